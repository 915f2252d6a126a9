// Top-level (or tool) windows with an optional client window that fills
// their client area.
#pragma once

#include "owl/window.h"

class TFrameWindow : public TWindow {
public:
    TFrameWindow(TWindow* parent, const char* title = nullptr, TWindow* client = nullptr,
                 bool shrinkToClient = false, TModule* module = nullptr);
    ~TFrameWindow() override;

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
};
