#pragma once
// The simulated unit on a line: runs a UnitModel on the master side of a pseudo-terminal,
// inside the event loop of the thread it lives on. kxpz-sim uses it on the main thread; a test
// can run it in its own event loop next to the window, or on a thread of its own
// (UnitSimThread).

#include "UnitModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTime>

class QSocketNotifier;
class QTimer;

class UnitSim : public QObject {
    Q_OBJECT
public:
    // masterFd is not owned; it is made non-blocking when the unit starts.
    UnitSim(const UnitConfig &config, int masterFd, QObject *parent = nullptr);
    ~UnitSim() override;

    // Only from the thread the unit lives on.
    const UnitModel &model() const { return unit; }

    // One log line: a millisecond time stamp, "recv", "send" or "note", the bytes in hex and
    // what the unit made of them. The stamp is the wall time given: for traffic, the moment
    // the bytes were taken off or put on the line, not the moment the line is logged.
    static QString LogLine(const UnitEvent &event, const QTime &at);
    static QString LogLine(const UnitEvent &event);

public slots:
    // Starts listening; call on (or queue to) the thread the unit lives on.
    void start();
    void swipe();
    // The program opened the line (see UnitModel::lineOpened).
    void lineOpened();
    // Watches the device for opens by programs (inotify); each is a lineOpened, taken before
    // any bytes that the same program sent after it.
    void WatchOpens(const QByteArray &devicePath);

signals:
    void logLine(const QString &line);
    // The line is gone (the master reports an error); the unit stops listening.
    void lineClosed();

private:
    qint64 now() const { return clock.elapsed(); }
    void take(const UnitEvents &events, const QTime &at = QTime::currentTime());
    void readLine();
    void sendDue();
    void expireDue();
    void armTimers();
    void write(const QByteArray &bytes);

    UnitModel unit;
    int fd;
    QElapsedTimer clock;
    QSocketNotifier *reader = nullptr;
    // The device's opens (inotify), or -1.
    bool takeOpens();
    int openWatch = -1;
    QSocketNotifier *openReader = nullptr;
    QTimer *sendTimer = nullptr;
    QTimer *expireTimer = nullptr;
    UnitEvents queue; // sends waiting for their time, in line order
};

// A UnitSim on a thread of its own, for tests that block the main thread in their waits.
class UnitSimThread {
public:
    UnitSimThread(const UnitConfig &config, int masterFd);
    ~UnitSimThread();
    UnitSimThread(const UnitSimThread &) = delete;
    UnitSimThread &operator=(const UnitSimThread &) = delete;

    // Connect to its signals with a queued connection; call its slots through swipe().
    UnitSim *sim() { return unit; }
    void swipe();

private:
    QThread thread;
    UnitSim *unit;
};
