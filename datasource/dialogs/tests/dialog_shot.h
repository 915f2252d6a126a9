// For the dialogs' screenshot programs: a modeless dialog made, shown
// without taking the focus, captured and written as <name>.bmp.
#pragma once

#include "screen_capture.h"
#include "udialog.h"

#include <string>

inline screen_capture::Capture Shoot(UDialog& dialog, const char* name, screen_capture::Checks& checks)
{
    checks.Check(dialog.Create(), std::string(name) + " created");
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    screen_capture::Capture c = screen_capture::CaptureWindow(dialog.GetHandle());
    checks.Write(c, std::string(name) + ".bmp");
    return c;
}
