#pragma once
// The signals that end a run that nobody watches: SIGINT (Ctrl-C), SIGTERM (a CI job's timeout,
// timeout(1)) and SIGHUP (the terminal went away). Each is taken from its handler through a
// pipe into the event loop, so the run ends between two events (never inside a write) by its
// one end path, however deep in a wait it was. SIGPIPE is ignored: a reader of standard output
// that goes away early does not end the run (a failed write is an error of that write only),
// and so is SIGXFSZ: a log past the file size limit is a log that could not be written.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class RunSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (once per process), then unblocks the three signals; ignores
    // SIGPIPE.
    explicit RunSignals(QObject *parent = nullptr);
    ~RunSignals() override;

    // "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
    static QString Name(int signal);

    // SIGINT, SIGTERM and SIGHUP blocked for as long as it lives (the mask before is put back
    // at its end): a signal that comes meanwhile waits, pending, and is not lost. A process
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
    // One of the signals arrived; emitted from the event loop.
    void Received(int signal);

private:
    static sigset_t EndingSet();
    void drain();
    QSocketNotifier *notifier = nullptr;
};
