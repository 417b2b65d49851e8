#include "Failure.h"

#include "Seam.h"

#include <new>

Failure Failure::Overflow(const QString &detail) {
    return Failure(detail.isEmpty() ? QStringLiteral("Overflow")
                                    : QStringLiteral("Overflow: %1").arg(detail));
}

Failure Failure::InvalidArgument(const QString &detail) {
    return Failure(detail.isEmpty()
                       ? QStringLiteral("Invalid procedure call or argument")
                       : QStringLiteral("Invalid procedure call or argument: %1").arg(detail));
}

QString DescribeFailure(const std::exception &e) {
    if (const auto *f = dynamic_cast<const Failure *>(&e))
        return f->description;
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(e.what());
}

namespace {
FailureWatch *innermostWatch = nullptr;
} // namespace

FailureWatch::FailureWatch() : outer(innermostWatch) {
    innermostWatch = this;
}

FailureWatch::~FailureWatch() {
    innermostWatch = outer;
}

void ShowFailure(const QString &description) {
    for (FailureWatch *watch = innermostWatch; watch; watch = watch->outer) {
        watch->seen = true;
        watch->last = description;
    }
    Seam::MsgBox(description, QStringLiteral("Warning"), Seam::Icon::Stop);
}
