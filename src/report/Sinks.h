#pragma once
// The sinks of a run's events, each registered in Sinks.cpp.

#include "ReportSink.h"

#include <memory>
#include <vector>

struct RunOptions;

// The reports that the options ask for, written when the run ends.
std::vector<std::unique_ptr<ReportSink>> ReportSinks(const RunOptions &options);
