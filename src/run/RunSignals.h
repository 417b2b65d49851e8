#pragma once
// The signals that end a run that nobody watches: SIGINT (Ctrl-C), SIGTERM (a CI job's timeout,
// timeout(1)) and SIGHUP (the terminal went away). Each is taken from its handler through a
// pipe into the event loop, so the run ends between two events (never inside a write) by its
// one end path, however deep in a wait it was. SIGPIPE is ignored: a reader of standard output
// that goes away early does not end the run (a failed write is an error of that write only),
// and so is SIGXFSZ: a log past the file size limit is a log that could not be written.
// SIGUSR1 comes the same way but ends nothing: it asks for a progress line at once, as dd's
// does.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class RunSignals : public QObject {
    Q_OBJECT
public:
    // Takes the signals from the event loop; the handlers are those of CatchFirst (installed
    // now if main has not yet).
    explicit RunSignals(QObject *parent = nullptr);

    // The first thing main does: installs the handlers, ignores SIGPIPE and SIGXFSZ, then
    // unblocks the four signals. From here on a signal waits in the pipe for the run's end
    // path, however early it came (the dynamic loader and Qt's start take milliseconds).
    static void CatchFirst();

    // In a process forked from this one without an exec (the units' starter, and each unit it
    // makes): the pipe is the first process's, so it is closed here, and the handlers go, to
    // ignore the signals (the starter) or to their defaults, as an exec leaves them (a unit,
    // which then catches them anew with CatchFirst).
    static void Release(bool ignore);

    // Takes a signal that arrived but that the event loop has not yet seen (Received is
    // emitted at once): the run calls it before it sends, when no event may have come since.
    void Poll();

    // While one lives a signal ends the process at once with 128 + its number, one line on
    // standard error: for a read of standard input, before there is a run to end.
    class EndAtOnce {
    public:
        explicit EndAtOnce(const char *during);
        ~EndAtOnce();
        EndAtOnce(const EndAtOnce &) = delete;
        EndAtOnce &operator=(const EndAtOnce &) = delete;
    };
    ~RunSignals() override;

    // "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
    static QString Name(int signal);

    // SIGINT, SIGTERM, SIGHUP and SIGUSR1 blocked for as long as it lives (the mask before is put
    // back at its end): a signal that comes meanwhile waits, pending, and is not lost. A process
    // started meanwhile inherits the mask across fork and exec, and keeps such a signal
    // pending until its RunSignals is in place, which unblocks them.
    class HoldEnding {
    public:
        HoldEnding();
        ~HoldEnding();
        HoldEnding(const HoldEnding &) = delete;
        HoldEnding &operator=(const HoldEnding &) = delete;

    private:
        sigset_t previous;
    };

signals:
    // One of the ending signals arrived; emitted from the event loop.
    void Received(int signal);
    // SIGUSR1 arrived (once for several that came together); emitted from the event loop.
    void ProgressAsked();

private:
    static sigset_t EndingSet();
    void drain();
    QSocketNotifier *notifier = nullptr;
};
