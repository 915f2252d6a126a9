// The data source's main working window: menu buttons for the main menu's
// pop-ups, the scaling panel, the Preview, Proof, Scan and Exit buttons, the
// tool and job buttons, the preview pane, the preview resolution button and
// the zoom slider. It decides nothing itself: every button and menu command
// goes to the main frame's dispatcher, and the main frame's state updates
// bring the buttons in step with the current job.
#pragma once

#include "uwndpopupmenu.h"
#include "uwndpreviewview.h"
#include "uwndscale.h"

#include <owl/framewin.h>
#include <owl/slider.h>

#include <cstdint>

class UButton;

inline constexpr int kPreviewTemplate = 302;
inline constexpr int kPreviewIcon = 111;

// The Windows menu's button: its check marks are brought up to date before
// the menu drops.
class UWndWindowMenu : public UWndPopupMenu {
public:
    using UWndPopupMenu::UWndPopupMenu;

    // The checks follow the tool windows before the menu drops.
    void DropBelow() override;
};

class UWndPreview : public TFrameWindow, public UPreviewOwner {
public:
    UWndPreview(TWindow* parent, const char* caption);
    ~UWndPreview() override;

    TSize minTrackSize{100, 100};
    UButton* dpiButton = nullptr;
    THSlider* zoomSlider = nullptr;
    TPoint viewOrigin{0, 0};
    UWndPreviewView* view = nullptr;
    TRect separators[2];
    int32_t toolButtonCount = 0;
    UButton** toolButtons = nullptr;
    int32_t jobButtonCount = 0;
    UButton** jobButtons = nullptr;
    int32_t actionButtonCount = 0;
    UButton** actionButtons = nullptr;
    UWndScale* scalePanel = nullptr;

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    // Closing asks the host to close the data source; the window stays.
    void CloseWindow(int retValue = 0) override;
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;

    // Tool command 1820-1826.
    void SelectToolButton(int32_t tool);
    void UpdateJobButtons();
    void UpdateActionButtons();
    void EnableButtons(bool enable);
    void SetDpiButtonText(int32_t dpi);
    void ShowZoom(int32_t zoom) override;

    // The button states shown, shared by every preview window of the
    // process: the pressed tool's index (-1 none), whether rotate was last
    // enabled, and the invert state last shown.
    static int32_t pressedToolIndex;
    static int32_t rotateEnabled;
    static int32_t invertShown;

    DECLARE_RESPONSE_TABLE(UWndPreview);

protected:
    bool EvEraseBkgnd(HDC dc) override;
    void EvSize(UINT sizeType, TSize size);
    LRESULT EvGetMinMaxInfo(WPARAM, LPARAM info);
    LRESULT EvPaletteChanged(WPARAM changer, LPARAM);
    LRESULT EvQueryNewPalette(WPARAM, LPARAM);
    void EvKeyDown(UINT key, UINT repeatCount, UINT flags);
    // Alt and a menu button's underlined letter drop that button's menu.
    LRESULT EvSysCommand(WPARAM command, LPARAM key);
    void EvZoomDoubleClicked();
    void EvRotateDoubleClicked();
    void EvNewFrameDoubleClicked();

private:
    UButton* MakeButton(int id, const TRect& rect, int kind);
    void AddTip(HWND tool, int textId, int helpTopic);
    void Layout(TSize client);
    void OpenDpiDialog();
};
