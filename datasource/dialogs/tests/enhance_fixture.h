// For the enhancement dialog's tests and pictures: a main frame with a
// synthetic preview (uniform colour patches and a gray ramp), its own display
// tables and counters of the preview refreshes it was asked for.
#pragma once

#include "colour_header.h"
#include "dlgenhance.h"
#include "dlglevel.h"
#include "modal_driver.h"
#include "recording_frame.h"

#include "image/image.h"
#include "tone/lookup_table.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace enhance_test {

// The preview: 100 dpi, 300 x 200 pixels at the bed's origin; six patches of
// 100 x 100 pixels (three across), each one colour, except the lower right
// one, a gray ramp from left to right.
inline constexpr int kPreviewDpi = 100;
inline constexpr int kPreviewWidth = 300;
inline constexpr int kPreviewHeight = 200;
inline const uint8_t kPatches[5][3] = {
    {200, 40, 90}, {30, 160, 220}, {128, 128, 128}, {60, 60, 60}, {240, 240, 20},
};

inline void PatchColour(int x, int y, uint8_t rgb[3])
{
    const int patch = (y / 100) * 3 + x / 100;
    if (patch == 5) {
        rgb[0] = rgb[1] = rgb[2] = uint8_t((x - 200) * 255 / 99);
        return;
    }
    for (int c = 0; c < 3; ++c)
        rgb[c] = kPatches[patch][c];
}

// A picture made from a colour function of the pixel; gray takes the red.
template <class Colour>
std::unique_ptr<UImage> MakeImage(int width, int height, int dpi, bool gray, Colour colour)
{
    RawImageHeader h = EightBitHeader(gray ? kRawModeGray : kRawModeColor, width, height, dpi);
    auto image = std::make_unique<UImage>();
    if (!image->Create(h))
        return nullptr;
    std::vector<uint8_t> line(h.bytesPerLine);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t rgb[3];
            colour(x, y, rgb);
            if (gray)
                line[x] = rgb[0];
            else
                std::copy(rgb, rgb + 3, &line[size_t(x) * 3]);
        }
        image->WriteLines(y, line.data(), uint32_t(line.size()));
    }
    return image;
}

inline std::unique_ptr<UImage> MakePreview()
{
    return MakeImage(kPreviewWidth, kPreviewHeight, kPreviewDpi, false, PatchColour);
}

// A job on the whole preview with identity levels and automatic levels on.
inline void MakePreviewJob(UScanJob& job, int32_t mode)
{
    job.ScanMode = mode;
    job.ScanRect = TRect(0, 0, kPreviewWidth * 12, kPreviewHeight * 12);
    job.Rotation = 0.0f;
    job.FlipRotateID = kOrientNone;
    job.Highlight.Fill(255);
    job.Shadow.Fill(0);
    job.Gamma.Fill(100);
    job.OutHighlight.Fill(255);
    job.OutShadow.Fill(0);
    job.ImageInvert = 0;
    job.AutoAdjust = 1;
}

class EnhanceFrame : public URecordingMainFrame {
public:
    int controlMode = 1940;
    std::unique_ptr<UImage> preview;
    std::unique_ptr<UImage> matched;
    float monitorGamma = 1.6f;
    float defaultGamma = 1.0f;
    int32_t applyToPreviewSetting = 1;
    int previewTables = 0, previewImages = 0, refreshedJobs = 0, colourMatches = 0, refreshedControls = 0;
    int transformsMade = 0, transformsRestored = 0;
    // The current job as each preview table update found it.
    std::vector<UScanJob> jobsAtRefresh;

    UImage* GetPreviewImage(bool m) override { return m ? matched.get() : preview.get(); }
    int GetControlMode() override { return controlMode; }
    bool BuildDisplayTables(const UScanJob& job, ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                            bool withMonitorGamma, bool, bool noInvert) override
    {
        job.BuildRgbTables(red, green, blue, job.IsImageInvert() && !noInvert && controlMode != 1942);
        if (withMonitorGamma && controlMode != 1942 && !job.IsLineart()) {
            ApplyMonitorGamma(0, red);
            ApplyMonitorGamma(1, green);
            ApplyMonitorGamma(2, blue);
        }
        return job.IsLineart();
    }
    void ApplyMonitorGamma(int, ULookupTable& table) override
    {
        ULookupTable curve(256);
        curve.SetGamma(monitorGamma);
        table.ComposeWith(curve);
    }
    float GetScannerDefaultGamma(int) override { return defaultGamma; }
    void UpdatePreviewTables() override
    {
        ++previewTables;
        jobsAtRefresh.push_back(*jobs.GetCurrentJob());
    }
    void UpdatePreviewImage(bool) override { ++previewImages; }
    void RefreshJob(UScanJob*, bool, bool) override { ++refreshedJobs; }
    bool ApplyColorMatchToPreview(bool) override
    {
        ++colourMatches;
        return true;
    }
    void RefreshControls(bool) override { ++refreshedControls; }
    bool SetupColorTransform(const UScanJob&, bool) override
    {
        ++transformsMade;
        return true;
    }
    int UpdateColorTransform() override { return ++transformsRestored; }
    int32_t GetApplyToPreview() override { return applyToPreviewSetting; }
    void SetApplyToPreview(int32_t on) override { applyToPreviewSetting = on; }

    // The current job (made once, then reset) on the whole preview.
    UScanJob* AddPreviewJob(int32_t mode = kModeRgb)
    {
        UScanJob* job = jobs.GetCurrentJob();
        if (job)
            *job = UScanJob();
        else
            job = AddJob(TRect(0, 0, 0, 0));
        MakePreviewJob(*job, mode);
        return job;
    }
};

// The owner's protocol: runs the dialog for an enhancement command and
// stores the check box back after OK.
template <class Steps>
int RunEnhance(UDialogMainFrame& frame, int command, Steps steps,
               const std::function<UDialog*(int32_t, TWindow*)>& makePage = {})
{
    UDlgEnhance dialog(nullptr);
    if (makePage)
        dialog.makePage = makePage;
    CurrentEnhanceDialog = &dialog;
    dialog.SetApplyToPreview(frame.GetApplyToPreview());
    dialog.startPage = EnhanceStartPage(command);
    bool ran = false;
    const int result = RunModal(dialog,
                                [&](HWND) {
                                    // The steps come before the loop would show the dialog.
                                    dialog.ShowWindow(SW_SHOW);
                                    dialog.UpdateWindow();
                                    steps(dialog);
                                },
                                ran);
    if (result == IDOK)
        frame.SetApplyToPreview(dialog.applyToPreview);
    CurrentEnhanceDialog = nullptr;
    return ran ? result : -1;
}

inline UDlgLevel* LevelPage(UDlgEnhance& d)
{
    return dynamic_cast<UDlgLevel*>(d.pages[UDlgEnhance::kTabLevels]);
}

// Chooses a tab as a click on it does.
inline void SelectTab(UDlgEnhance& d, int tab)
{
    HWND tabs = GetDlgItem(d.GetHandle(), IDC_ENHANCE_TABS);
    SendMessageA(tabs, TCM_SETCURSEL, tab, 0);
    NMHDR note{tabs, UINT_PTR(IDC_ENHANCE_TABS), UINT(TCN_SELCHANGE)};
    SendMessageA(d.GetHandle(), WM_NOTIFY, IDC_ENHANCE_TABS, reinterpret_cast<LPARAM>(&note));
}

// A point of a sample's area inside a preview point (in preview pixels):
// the 3 x 2 inch preview fits the area at the smaller scale.
inline POINT SamplePoint(const RECT& area, int px, int py)
{
    const double scale = std::min((area.right - area.left) / 3.0, (area.bottom - area.top) / 2.0);
    return {area.left + int(px / 100.0 * scale), area.top + int(py / 100.0 * scale)};
}
// The centre of a patch (0..5) in preview pixels.
inline POINT PatchCentre(int patch)
{
    return {(patch % 3) * 100 + 50, (patch / 3) * 100 + 50};
}

// The first x on the levels page's input strip whose level is at least the
// given one.
inline int XAtLevel(const UDlgLevel& p, int level)
{
    for (int x = p.inputStrip.left; x < p.inputStrip.right; ++x) {
        if (UDlgLevel::LevelFromX(x, p.inputStrip) >= level)
            return x;
    }
    return -1;
}

// What a user does with the mouse on a window (client coordinates).
inline void Mouse(HWND window, UINT msg, int x, int y, WPARAM keys = 0)
{
    SendMessageA(window, msg, keys, MAKELPARAM(x, y));
}
inline void Drag(HWND window, POINT from, POINT to)
{
    Mouse(window, WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
    Mouse(window, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
    Mouse(window, WM_LBUTTONUP, to.x, to.y);
}

} // namespace enhance_test
