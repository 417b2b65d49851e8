// Where a long run stands, on its own line: every --progress TIME, and at once on SIGUSR1.

#include "Runner.h"

#include <QTimer>

void Runner::progress() {
    if (ending)
        return;
    RunEvent::Progress e;
    // Before the first round begins (the port still opening) the line is about that round.
    e.round = qMax(round, 1);
    e.of = options.repeat;
    e.passed = roundsPassed;
    e.failed = roundsFailed;
    e.firstFailedRound = firstFailedRound;
    e.ms = qint64(Seam::NowMs() - startMs);
    e.durationMs = options.durationMs;
    e.reconnects = counts.reconnects;
    events.Emit(e);
}
