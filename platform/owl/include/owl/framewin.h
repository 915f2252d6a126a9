// Top-level (or tool) windows with an optional client window that fills
// their client area.
#pragma once

#include "owl/window.h"

class TFrameWindow : public TWindow {
public:
    TFrameWindow(TWindow* parent, const char* title = nullptr, TWindow* client = nullptr,
                 bool shrinkToClient = false, TModule* module = nullptr);
    // Adopts a window made elsewhere (a modeless dialog that has its own
    // object): the frame shows and decorates it but neither binds nor
    // destroys it.
    explicit TFrameWindow(HWND adopted, TModule* module = nullptr);
    ~TFrameWindow() override;

    bool Create() override;
    // Large and small icon from a resource of the frame's module.
    bool SetIcon(TResId iconId);

    const char* GetClassName() override { return "OwlFrameWindow"; }
    void GetWindowClass(WNDCLASSA& wndClass) override;
    void SetupWindow() override;

    TWindow* GetClientWindow() const { return ClientWnd; }
    // Loads a menu resource of the window's module and shows it in the frame.
    bool AssignMenu(TResId menuId);

    DECLARE_RESPONSE_TABLE(TFrameWindow);

protected:
    void EvSize(UINT sizeType, TSize size);

private:
    TWindow* ClientWnd;
    bool ShrinkToClient;
    HMENU OwnedMenu = nullptr;
    bool Adopted = false;
    HICON LargeIcon = nullptr;
    HICON SmallIcon = nullptr;
};
