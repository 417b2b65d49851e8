#pragma once
// The units' processes of a run over many units come from a starter: a copy of kxpz-run made
// at the top of main, before Qt starts, that forks a unit's process when the run asks. The unit
// then shares the pages that the dynamic loader and the program's start wrote (relocated
// libraries, their start-up data: some 0.7 MB that each exec of kxpz-run writes afresh) with
// the run and every other unit, and skips that start's CPU. Each unit is still a process of its
// own, as one that the run executed: a child of the run (the run is their subreaper; the
// starter forks through a middle process that ends at once), in a process group of its own,
// tied to the run's life, its output and errors on pipes to the run, standard input
// /dev/null. Without a starter (one could not be made, or it is gone) the run executes
// kxpz-run for each unit.

#include <QByteArray>

#include <csignal>
#include <sys/types.h>
#include <vector>

namespace UnitStarter {

// Whether these words ask for several units (two --port or a --units before "--"): the
// parser's own reading comes later, with Qt; this one only decides whether a starter is made.
bool AsksForUnits(int argc, char **argv);

// Called by main right after RunSignals::CatchFirst. When the words ask for several units,
// makes the starter and returns false. In a unit's process it returns true, with argc and argv
// the unit's, its signals reset and held as the run held them when it asked.
bool Prepare(int &argc, char **&argv);

// Whether a starter serves the run.
bool Serves();

// Asks the starter for a unit's process running argv (argv[0] the program), its standard
// output on outFd and errors on errFd, tied to the run that made the starter, with the signal
// mask of the calling thread and the signal pending (when not 0) raised in it. The unit's pid;
// or -1 with error the errno of the failed fork, or 0 when the starter is gone (Serves is false
// from then on).
pid_t Start(const std::vector<QByteArray> &argv, int outFd, int errFd, int pending, int &error);

// Ends the starter and waits for it: the run's units have all ended.
void Stop();

} // namespace UnitStarter
