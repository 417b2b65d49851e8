#include "SessionRecorder.h"

#include <cstdio>

void SessionRecorder::ShowMonitor(const QByteArray &Source, const QByteArray &Mode) {
    window.ShowMonitor(Source, Mode);
    if (!Mode.isEmpty())
        write(Record::Traffic(Mode, Source));
}

void SessionRecorder::SetMessage(const QByteArray &caption) {
    window.SetMessage(caption);
    write(caption);
}

void SessionRecorder::PortOpened(const QString &device, const QByteArray &settings) {
    write(Record::PortOpened(device, settings));
}

void SessionRecorder::PortClosed(const QString &device) {
    write(Record::PortClosed(device));
}

void SessionRecorder::OpenFailed(const QString &description) {
    write(Record::OpenFailed(description));
}

void SessionRecorder::Ended(const QString &program) {
    if (ended)
        return;
    ended = true;
    write(Record::Ended(program));
}

void SessionRecorder::LineEvent(const QString &text) {
    const QByteArray line = text.toLatin1();
    window.ShowMonitor(line, QByteArray());
    write(line);
}

void SessionRecorder::write(const QByteArray &text) {
    if (!log || !log->IsOpen() || log->Write(text))
        return;
    // The session goes on without its log: a box here would hold up the exchange under way.
    // The log is closed at the first lost line, so what it holds is the session without a gap
    // up to the moment it stopped.
    std::fprintf(stderr, "kxpz-demo: the session log stopped, nothing more is written to it: %s\n",
                 qPrintable(log->Error()));
    log->Close();
}
