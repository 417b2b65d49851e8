#pragma once
// Failures and the usual trap: a routine that can fail catches its own failure and shows the
// description in a "Warning" box with the stop icon; the failure never reaches its caller.

#include <QString>

#include <exception>
#include <utility>

struct Failure : std::exception {
    explicit Failure(QString text)
        : description(std::move(text)), bytes(description.toLocal8Bit()) {}
    const char *what() const noexcept override { return bytes.constData(); }

    QString description;
    QByteArray bytes;

    // A position or count does not fit the 16-bit signed range.
    static Failure Overflow(const QString &detail = QString());
    // An argument the routine cannot work with (for example a text too short to cut).
    static Failure InvalidArgument(const QString &detail = QString());
};

// The description of whatever was thrown.
QString DescribeFailure(const std::exception &e);

// The usual trap's box: the description, titled "Warning", stop icon.
void ShowFailure(const QString &description);

// The failures that traps show while it lives, for a caller that reports them in its result
// rather than leave the box as their only trace. Watches nest; each sees every failure shown in
// its time.
class FailureWatch {
public:
    FailureWatch();
    ~FailureWatch();
    FailureWatch(const FailureWatch &) = delete;
    FailureWatch &operator=(const FailureWatch &) = delete;

    bool Any() const { return seen; }
    // The description of the last failure shown.
    const QString &Last() const { return last; }

private:
    friend void ShowFailure(const QString &description);
    FailureWatch *outer;
    bool seen = false;
    QString last;
};

// Runs body inside the usual trap. Returns true when it ended normally, false when it failed
// (the box has then been shown). onFailure runs after the box, to restore what must not stay
// half-set, and may not throw.
template <typename Body, typename Restore> bool Trapped(Body &&body, Restore &&onFailure) {
    QString description;
    try {
        body();
        return true;
    } catch (const Failure &f) {
        description = f.description;
    } catch (const std::exception &e) {
        description = DescribeFailure(e);
    }
    ShowFailure(description);
    onFailure();
    return false;
}

template <typename Body> bool Trapped(Body &&body) {
    return Trapped(std::forward<Body>(body), [] {});
}
