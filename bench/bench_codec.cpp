// Codec throughput: MakeFrame, CheckBCC and the HEX rendering of the monitor for frames of 16
// and of 32,000 bytes, in nanoseconds per byte of the frame. Google Benchmark's own report goes
// to stderr; the table rows go to stdout.

#include "BenchUtil.h"
#include "modFunction.h"
#include "modResorce.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {
// At the start-up framing a frame is the command plus header, terminator and block check.
constexpr int Overhead = 3;

QByteArray command(int frameBytes) {
    QByteArray c(frameBytes - Overhead, '\0');
    for (int i = 0; i < c.size(); ++i)
        c[i] = char(0x20 + i % 90);
    return c;
}

void nsPerByte(benchmark::State &state, int bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ns/B"] =
        benchmark::Counter(double(state.iterations()) * bytes * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void MakeFrame(benchmark::State &state) {
    const int n = int(state.range(0));
    const QByteArray c = command(n);
    if (modFunction::MakeFrame(c).size() != n)
        state.SkipWithError("MakeFrame does not add header, terminator and block check");
    for (auto _ : state)
        benchmark::DoNotOptimize(modFunction::MakeFrame(c));
    nsPerByte(state, n);
}

void CheckBCC(benchmark::State &state) {
    const int n = int(state.range(0));
    const QByteArray frame = modFunction::MakeFrame(command(n));
    if (!modFunction::CheckBCC(frame))
        state.SkipWithError("CheckBCC refuses an intact frame");
    for (auto _ : state)
        benchmark::DoNotOptimize(modFunction::CheckBCC(frame));
    nsPerByte(state, n);
}

void HexRendering(benchmark::State &state) {
    const int n = int(state.range(0));
    const QByteArray frame = modFunction::MakeFrame(command(n));
    const QString view = QStringLiteral("HEX");
    if (modFunction::ConvertDisplay(frame, view).size() != 3 * n - 1)
        state.SkipWithError("the HEX rendering is not two digits and a blank a byte");
    for (auto _ : state)
        benchmark::DoNotOptimize(modFunction::ConvertDisplay(frame, view));
    nsPerByte(state, n);
}

BENCHMARK(MakeFrame)->Arg(16)->Arg(32000);
BENCHMARK(CheckBCC)->Arg(16)->Arg(32000);
BENCHMARK(HexRendering)->Arg(16)->Arg(32000);

struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const auto it = r.counters.find("ns/B");
            QString figure = QStringLiteral("?");
            if (r.error_occurred)
                figure = QString::fromStdString("not measured: " + r.error_message);
            else if (it != r.counters.end())
                figure = QStringLiteral("%1 ns/byte").arg(bench::num(it->second, 2));
            results.emplace_back(r.benchmark_name(), figure);
        }
    }
    std::vector<std::pair<std::string, QString>> results;
};
} // namespace

int main(int argc, char *argv[]) {
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &[name, figure] : reporter.results)
        bench::row(QStringLiteral("codec"),
                   QString::fromStdString(name).replace('/', ' ') + QStringLiteral("-byte frame"),
                   figure);
    benchmark::Shutdown();
    return 0;
}
