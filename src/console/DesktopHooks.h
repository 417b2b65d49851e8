#pragma once
// The seam's hooks on the desktop: real message boxes and the system beep.

#include "Seam.h"

class DesktopHooks : public Seam::CoreHooks {
public:
    void MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) override;
    void Beep() override;
};
