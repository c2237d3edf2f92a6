#pragma once

#include <QIcon>

// The icon from the desktop's icon theme, else the copy built into the program.
QIcon picsortIcon();

// How docks, task bars and menus know picsort's windows: the window class "picsort" (X11
// groups by it), the desktop entry they belong to (Wayland's app id) and the icon.
void presentAsDesktopApplication();
