#include "Sinks.h"

#include "JUnitSink.h"
#include "RunOptions.h"

std::vector<std::unique_ptr<ReportSink>> ReportSinks(const RunOptions &options) {
    std::vector<std::unique_ptr<ReportSink>> sinks;
    if (!options.junit.isEmpty())
        sinks.push_back(std::make_unique<JUnitSink>(options.junit));
    return sinks;
}
