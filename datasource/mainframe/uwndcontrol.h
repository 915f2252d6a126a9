// The control panel: a small tool window where the user picks the control
// mode, the current job's six main settings from pop-up fields and, in full
// control, its tone. It decides nothing: every control becomes a command for
// the main frame's dispatcher, and the main frame brings the panel up to date
// through the operations below.
#pragma once

#include <owl/controls.h>
#include <owl/framewin.h>

#include "ubutton.h"
#include "uslider.h"
#include "uwndpopupmenu.h"

#include <cstdint>
#include <string>

// The scan-mode field: the colour-mode options the menu does not list are
// shown on the menu's "Option..." item.
class UWndModePopupMenu : public UWndPopupMenu {
public:
    using UWndPopupMenu::UWndPopupMenu;
    static bool IsOptionMode(UINT code) { return code >= 1247 && code <= 1253; }
    std::string GetDisplayText() override;
    bool CheckItem(UINT code, UINT flags) override;
};

// The filter field: the unsharp-mask presets are shown on "Unsharp Masking...".
class UWndFilterPopupMenu : public UWndPopupMenu {
public:
    using UWndPopupMenu::UWndPopupMenu;
    static bool IsUsmPreset(UINT code) { return code >= 1490 && code <= 1493; }
    bool CheckItem(UINT code, UINT flags) override;
};

class UWndControl : public TFrameWindow {
public:
    enum { kPopupCount = 6, kModeCount = 3, kChannelButtonCount = 5, kEditCount = 3, kSliderCount = 3 };
    // Channel modes of SetChannelMode.
    enum { kChannelMaster = 0, kChannelRed, kChannelGreen, kChannelBlue, kGrayJob, kLineartJob };

    UWndControl(TWindow* parent, const char* caption);
    ~UWndControl() override;

    void SetupWindow() override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvEraseBkgnd(HDC dc) override;

    void ApplyMode(int controlMode);
    void CheckPopupItem(int index, UINT commandId);
    void EnablePopup(int index, bool enable);
    void SetAutoState(int flag);
    void SetChannelMode(int mode);
    void SetBrightnessValue(int value) { SetHighlightValue(value); }
    void SetHighlightValue(int value);
    void SetShadowValue(int value);
    void SetGammaValue(int value);

    // The answer EvCommand got from the dispatcher for the last command.
    LRESULT lastResult = 0;

    int32_t popupCount = kPopupCount;
    int32_t modeButtonCount = kModeCount;
    int32_t channelButtonCount = kChannelButtonCount;
    int32_t editCount = kEditCount;
    int32_t sliderCount = kSliderCount;
    int32_t modeIndex = -1;
    TRect upperSeparator;
    TRect lowerSeparator;
    TRect fullLayout;
    TRect processorLayout;
    TRect colorMatchingLayout;
    UButton** modeButtons = nullptr;
    UButton** channelButtons = nullptr;
    TEdit** edits = nullptr;
    UWndPopupMenu** popupButtons = nullptr;
    UHSlider** sliders = nullptr;
    TFont* channelFont = nullptr;

    DECLARE_RESPONSE_TABLE(UWndControl);

protected:
    void EvSize(UINT sizeType, TSize size);
    LRESULT EvPaletteChanged(WPARAM changer, LPARAM);
    LRESULT EvQueryNewPalette(WPARAM, LPARAM);

private:
    void AddTip(HWND tool, int textId, int helpTopic);
    void ShowValue(TEdit& edit, UHSlider& slider, int value);
    TRect IconRect(const TWindow& control) const;
};

// Process-wide channel state of the panel, for tests.
int ControlPanelLastChannelMode();
