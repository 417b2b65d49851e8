#pragma once
// The one seam between the system and the desktop: message boxes, the beep, the processing of
// pending events and the steady clock of the waits. The window installs hooks that show real
// dialogs; tests install hooks that record them, so no test ever blocks on a modal dialog.

#include <QString>
#include <QtGlobal>

namespace Seam {

enum class Icon { Stop, Exclamation };

class Hooks {
public:
    virtual ~Hooks() = default;
    virtual void MsgBox(const QString &prompt, const QString &title, Icon icon) = 0;
    virtual void Beep() = 0;
    // Processes the pending events once. With deadlineMs >= 0 (a time on NowMs's clock) it
    // first blocks until an event arrives or the deadline is reached, whichever comes first;
    // with a negative deadline it only handles what is already pending.
    virtual void DoEvents(double deadlineMs) = 0;
    // Milliseconds on a steady clock (never jumps, unaffected by midnight or clock changes),
    // with their fraction: whole milliseconds would let a wait end up to one early.
    virtual double NowMs() = 0;
    // Ends the process at once: no close event, no clean-up.
    virtual void EndProgram() = 0;
};

// Hooks that need no window: boxes go to stderr, the beep is dropped, events and the clock are
// Qt's. The window and the tests derive from it and override what they show.
class CoreHooks : public Hooks {
public:
    void MsgBox(const QString &prompt, const QString &title, Icon icon) override;
    void Beep() override;
    void DoEvents(double deadlineMs) override;
    double NowMs() override;
    void EndProgram() override;
};

// Installs hooks (not owned); nullptr puts back the built-in CoreHooks. Returns the previous.
Hooks *Install(Hooks *hooks);
Hooks &Current();

inline void MsgBox(const QString &prompt, const QString &title, Icon icon) {
    Current().MsgBox(prompt, title, icon);
}
inline void Beep() {
    Current().Beep();
}
inline void DoEvents() {
    Current().DoEvents(-1);
}
inline void DoEventsUntil(double deadlineMs) {
    Current().DoEvents(deadlineMs);
}
inline double NowMs() {
    return Current().NowMs();
}
inline void EndProgram() {
    Current().EndProgram();
}

} // namespace Seam
