#pragma once
// The sinks of a run's events, each registered in Sinks.cpp: the formats of standard output
// and the reports of the run's end.

#include "LineFormat.h"
#include "ReportSink.h"

#include <memory>
#include <vector>

struct RunOptions;

// The format that --format names.
std::unique_ptr<LineFormat> LineFormatFor(const RunOptions &options);

// The reports that the options ask for, written when the run ends.
std::vector<std::unique_ptr<ReportSink>> ReportSinks(const RunOptions &options);
