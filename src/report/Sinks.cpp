/*
 * Picks output objects from the run's options: one line format, looked up by word in a table of
 * factory functions, and a list of reports that is empty without a JUnit path.
 */
#include "Sinks.h"

#include "JUnitSink.h"
#include "RunOptions.h"

#include <QString>

// Each format's file makes its own.
std::unique_ptr<LineFormat> MakeTextFormat();
std::unique_ptr<LineFormat> MakeJsonlFormat();

namespace {
struct Format {
    const char *name; // the --format word
    std::unique_ptr<LineFormat> (*make)();
};
const Format formats[] = {
    {"text", MakeTextFormat},
    {"jsonl", MakeJsonlFormat},
};
} // namespace

std::unique_ptr<LineFormat> LineFormatFor(const RunOptions &options) {
    // Only these two words are ever looked up, so a new table row also needs a way to be chosen
    // here.
    const QLatin1String wanted(options.jsonl ? "jsonl" : "text");
    for (const Format &format : formats)
        if (wanted == QLatin1String(format.name))
            return format.make();
    return MakeTextFormat();
}

std::vector<std::unique_ptr<ReportSink>> ReportSinks(const RunOptions &options) {
    std::vector<std::unique_ptr<ReportSink>> sinks;
    if (!options.junit.isEmpty())
        sinks.push_back(std::make_unique<JUnitSink>(options.junit));
    return sinks;
}
