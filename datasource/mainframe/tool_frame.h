// What the three tool windows (control panel, information, job list) share
// in their frames.
#pragma once

#include <windows.h>

// Gives the window the data source's icon at the large and the small size,
// whichever module made it, and greys Close, Maximize, Size and Move in its
// system menu: a tool window lives as long as the main frame and keeps the
// place the layout gives it.
void SetUpToolFrame(HWND window, int iconId);
