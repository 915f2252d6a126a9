// The monitor gamma dialog: red, green and blue display gammas from 0.10 to
// 10.00 on scroll bars and edits, judged on test swatches that set a
// checkerboard beside the level a display of that gamma shows at half
// intensity.
#pragma once

#include "settings_dialog_ids.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <cstdint>

class UDlgMonitor : public UDialog {
public:
    UDlgMonitor(TWindow* parent, TResId resId = IDD_MONITOR_GAMMA, TModule* module = nullptr);

    // Gammas x 100; called before the dialog runs.
    void SetGammas(int32_t red, int32_t green, int32_t blue);
    // Gammas x 100, rounded; called after OK.
    void GetGammas(int32_t& red, int32_t& green, int32_t& blue) const;
    void SetGamma(int channel, float gamma);
    // The level a display of gamma g shows for half intensity.
    static int GammaLevel(float g);

    void SetupWindow() override;
    void EvHScroll(UINT scrollCode, int thumbPos, HWND hWndCtl) override;
    void EvPaint() override;
    void EnUpdateGamma(int channel);
    void CmDefault();
    void CmKeepSame();
    void DrawSwatch(TDC& dc, int row);

    int32_t sameGamma = 1;

    DECLARE_RESPONSE_TABLE(UDlgMonitor);

private:
    void EnUpdateRed() { EnUpdateGamma(0); }
    void EnUpdateGreen() { EnUpdateGamma(1); }
    void EnUpdateBlue() { EnUpdateGamma(2); }
    void RedrawSwatch(int row);

    TScrollBar* scrollBars[3];
    TEdit* edits[3];
    TStatic* swatchAreas[4];
    TCheckBox* keepSameBox;
    float gammas[3] = {1.0f, 1.0f, 1.0f};
};
