// The line errors that a port reports on its own (an rfc2217 server's line state): counted by
// kind for the Summary and the reports, and with --fail-on-line-errors a failure of the step
// in which they came.

#include "ComPortClient.h"
#include "Runner.h"

namespace {
// The kinds in the order the counts keep them.
constexpr quint8 kindBits[] = {ComPortClient::FramingError, ComPortClient::ParityError,
                               ComPortClient::Overrun, ComPortClient::Break};
} // namespace

bool Runner::reportsLineErrors() const {
    // Only a server's COM port option reports the line's errors; elsewhere a count of none
    // would claim what nobody watched.
    return options.port.startsWith(QLatin1String("rfc2217://"));
}

void Runner::lineErrors(quint8 errors) {
    for (size_t k = 0; k < counts.lineErrors.size(); ++k) {
        if (!(errors & kindBits[k]))
            continue;
        ++counts.lineErrors[k];
        if (current)
            ++stepLineErrors[k];
    }
}

void Runner::failLineErrors(const Step &step) {
    const std::array<qint64, 4> kinds = stepLineErrors;
    stepLineErrors = {};
    if (!options.failOnLineErrors || kinds == std::array<qint64, 4>{})
        return;
    fail(step, "the line reported errors: " + LineErrorsText(kinds, false), JUnit::Case::Error,
         "line");
}
