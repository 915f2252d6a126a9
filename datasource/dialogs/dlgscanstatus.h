// The modeless progress and abort box shown while a long operation runs on
// the caller's thread: a status text, optionally a progress bar with its
// percentage, optionally an Abort button, an animated busy cursor, and the
// message pump the operation calls between its steps.
#pragma once

#include "dialog_ids.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/gdi.h>

#include <cstdint>
#include <memory>
#include <string>

class UDlgScanStatus : public UDialog {
public:
    UDlgScanStatus(TWindow* parent, TResId resId = IDD_SCAN_STATUS, TModule* module = nullptr);
    // Gives the main frame's preview window the focus back, then destroys the box.
    ~UDlgScanStatus() override;

    void SetupWindow() override;

    // 1: progress 0, empty text, abort cleared, box shown (and the pointer put
    // on Abort); 0: box hidden. Nothing when the host wants no indicators.
    void ShowStatus(int show);
    void SetText(const std::string& newText);
    void SetTextById(int keyId);
    // Clamped to 0..100; with showText the text becomes the percentage.
    void SetProgress(int newPercent, int showText);
    // Dispatches every waiting message of the thread; answers the abort flag.
    int PumpMessages();

    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void EvPaint() override;

    int GetPercent() const { return percent; }
    const std::string& GetText() const { return text; }

    // Set by the owner before creation (showProgressBar may change later).
    int32_t showProgressBar = 1;
    int32_t hideAbort = 0;

    DECLARE_RESPONSE_TABLE(UDlgScanStatus);

private:
    void AdvanceBusyCursor();
    bool PointerOverAbort() const;
    void RepaintTextArea(bool erase);
    void PaintTextArea(TDC& dc);

    uint32_t lastCursorTick;
    int32_t cursorInterval = 1000;
    TRect textRect;
    int32_t percent = 0;
    std::string text;
    int32_t abortFlag = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 6;
    std::unique_ptr<TCursor> busyCursor;
    TButton* abortButton;
};
