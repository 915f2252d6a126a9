// The preview window the main frame holds, made as the enable step makes it,
// with a test's own pane standing in for the window's pane.
#pragma once

#include "uwndpreview.h"
#include "uwndpreviewview.h"
#include "velora_control.h"

inline UWndPreview* MakePreviewWindowFor(UVeloraControl* frame, UWndPreviewView* pane)
{
    auto* window = new UWndPreview(frame, "Preview");
    // Beyond the screen: the test's own parent window is what is looked at.
    window->Attr.X = 4000;
    window->Attr.Y = 0;
    if (!window->Create())
        return nullptr;
    window->view = pane;
    frame->previewWindow = window;
    return window;
}
