#pragma once
// The window's session log: what the engine shows (every traffic line, in hex whatever the
// view, and every status text) and each open and close of the port, one stamped line each, as
// the shared record writes them. It stands between the engine and the window and passes
// everything on unchanged; without a log it only passes on.

#include "EngineWindow.h"
#include "SessionLog.h"

#include <QString>

class SessionRecorder : public EngineWindow {
public:
    explicit SessionRecorder(EngineWindow &window) : window(window) {}

    // The log to write (not owned), or nullptr for none.
    void SetLog(Record::SessionLog *log) { this->log = log; }

    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override;
    void SetMessage(const QByteArray &caption) override;
    void PortOpened(const QString &device, const QByteArray &settings);
    void PortClosed(const QString &device);
    // An open that failed: "Cannot open DEVICE: reason".
    void OpenFailed(const QString &description);
    // The last line of the session, when the program ends: "End kxpz-demo". Written once.
    void Ended(const QString &program);
    // What the line reported on its own (a line error, a dropped carrier): a monitor line and
    // a record line.
    void LineEvent(const QString &text);

private:
    void write(const QByteArray &text);

    EngineWindow &window;
    Record::SessionLog *log = nullptr;
    bool ended = false;
};
