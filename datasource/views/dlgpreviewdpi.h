// The preview resolution dialog (360): a resolution between 50 dpi and the
// largest the preview area allows, typed or set with a scroll bar; a typed
// value outside the range snaps back after 1200 ms.
#pragma once

#include "udialog.h"

#include <owl/controls.h>

enum : int { kIdPreviewDpiDialog = 360 };

class UDlgPreviewDPI : public UDialog {
public:
    UDlgPreviewDPI(TWindow* parent, TResId resId = kIdPreviewDpiDialog, TModule* module = nullptr);

    void SetupWindow() override;
    // dpi clamped to the range; the clamped value is also stored.
    int GetValue();

    int minDpi = 50;
    int maxDpi;
    int dpi = 100;

    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;

    DECLARE_RESPONSE_TABLE(UDlgPreviewDPI);

private:
    static constexpr UINT kSnapBackTimer = 100;
    void EvEditUpdate();
    void EvTimer(UINT timerId);
    long ReadEdit() const;
    void ShowDpi();

    TEdit* dpiEdit;
    TScrollBar* dpiScrollBar;
};
