// What the dialogs use of the data source's main frame: its interface font
// and its preview window. There is none until the main frame installs itself.
#pragma once

#include <windows.h>

class UDialogMainFrame {
public:
    virtual ~UDialogMainFrame() = default;
    // Null when the main frame has no interface font.
    virtual HFONT GetInterfaceFont() = 0;
    // Null when the main frame has no preview window.
    virtual HWND GetPreviewWindow() = 0;
};

// Installs the main frame (null: none); answers the one installed before.
UDialogMainFrame* SetDialogMainFrame(UDialogMainFrame* mainFrame);
UDialogMainFrame* GetDialogMainFrame();
