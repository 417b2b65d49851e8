#pragma once
// What the transaction engine may do to the window: append a monitor line and set the caption
// of the message line. Beeps, message boxes and event processing go through the Seam.

#include <QByteArray>

class EngineWindow {
public:
    virtual ~EngineWindow() = default;
    // Appends CR LF and one line: Mode "SD:" or "RD:" renders Source; empty Mode shows it as is.
    virtual void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) = 0;
    // The caption of labMessage; a CR LF in it is a line break.
    virtual void SetMessage(const QByteArray &caption) = 0;
};
