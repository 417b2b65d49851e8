#pragma once
// The program's icon and desktop identity: the drawing that the desktop entry names, built into
// the program so that the window shows it also when run from a build tree.

#include <QIcon>

// The id of the desktop entry (org.kxpz.Demo.desktop), the AppStream component and the icon.
inline constexpr char kDesktopId[] = "org.kxpz.Demo";

// The icon in every size that is installed under share/icons/hicolor.
QIcon AppIcon();
