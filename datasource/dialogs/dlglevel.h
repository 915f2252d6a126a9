// The levels page of the enhancement dialog: per channel the input levels
// (shadow, midtone gamma, highlight) and output levels over the histogram,
// by dragging markers or typing, with Auto from the histograms.
#pragma once

#include "dlghistogram.h"
#include "enhance_ids.h"
#include "enhance_page.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <windows.h>

#include <cstdint>
#include <memory>

class UDlgLevel : public UDialog, public UEnhanceLevelPage {
public:
    // Markers, as dragMarker names them.
    enum Marker : int32_t { kNone = 0, kHighlight, kMidtone, kShadow, kOutHighlight, kOutShadow };
    // Timers: the samples after a drag, and one validation timer per edit.
    static constexpr UINT kSampleTimer = 99;
    static constexpr UINT kSampleTimerMs = 100;
    static constexpr UINT kValidateMs = 1500;

    UDlgLevel(TWindow* parent, TResId resId = IDD_LEVEL_PAGE, TModule* module = nullptr);

    void SetHistograms(const UHistogram& master, const UHistogram& red, const UHistogram& green,
                       const UHistogram& blue) override;
    void SetHistogram(const UHistogram& gray) override;
    void SetLevels(const ChannelValues& highlight, const ChannelValues& shadow, const ChannelValues& gamma,
                   const ChannelValues& outHighlight, const ChannelValues& outShadow) override;
    void GetLevels(ChannelValues& highlight, ChannelValues& shadow, ChannelValues& gamma,
                   ChannelValues& outHighlight, ChannelValues& outShadow) override;

    static int32_t XFromLevel(int32_t level, const RECT& strip);
    static int32_t LevelFromX(int32_t x, const RECT& strip);
    static int32_t MidLevelFromGamma(int32_t gamma, int32_t shadow, int32_t highlight);
    static int32_t GammaFromMidLevel(int32_t mid, int32_t shadow, int32_t highlight);
    static int32_t ClampInt(int32_t v, int32_t low, int32_t high);
    static float ClampFloat(float v, float low, float high);
    static RECT MarkerRect(int32_t x, int32_t top);

    void SetupWindow() override;
    void UpdateControls();
    void EvPaint() override;
    void DrawMarkers(HDC dc);
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void ChooseChannel(int32_t choice);
    void AutoLevels();
    void EvTimer(UINT id);

    // For tests and the owner: the page-order values of the channel being
    // edited and the marker positions.
    int32_t channel = 0;
    int32_t channelCount = 1;
    int32_t dragMarker = kNone;
    int32_t highlight[5], shadow[5], gamma[5], outHighlight[5], outShadow[5];
    int32_t midLevel[4] = {};
    float midRatio[4] = {};
    int32_t highlightX[4] = {}, midX[4] = {}, shadowX[4] = {}, outHighlightX[4] = {}, outShadowX[4] = {};
    RECT histogramRect{}, barRect{}, inputStrip{}, outputStrip{};
    RECT markerRects[5][4] = {};
    RECT dragClip{};
    uint8_t editTimerPending[5] = {};

    DECLARE_RESPONSE_TABLE(UDlgLevel);

private:
    void CmMaster() { ChooseChannel(0); }
    void CmRed() { ChooseChannel(1); }
    void CmGreen() { ChooseChannel(2); }
    void CmBlue() { ChooseChannel(3); }
    void EnHighlight() { EditTyped(0); }
    void EnGamma() { EditTyped(1); }
    void EnShadow() { EditTyped(2); }
    void EnOutHighlight() { EditTyped(3); }
    void EnOutShadow() { EditTyped(4); }
    // Edit index 0 highlight, 1 gamma, 2 shadow, 3 output highlight, 4 output shadow.
    void EditTyped(int edit);
    void ValidateEdit(int edit);
    void PlaceMarkers(int32_t c);
    void UpdateMarkerRects(int32_t c);
    void RepaintMarkers(int32_t c, const RECT (&before)[5]);
    void InvalidateMarkers(int32_t c);
    int32_t HitMarker(const TPoint& point) const;
    void MoveMarker(int32_t x);
    void SetEditInt(int edit, int32_t value);
    void SetEditGamma(int32_t value);
    void EnableColourButtons();
    void NotifySamples();

    TEdit* edits[5];
    TStatic* barArea;
    TStatic* histogramArea;
    TButton* autoButton;
    TRadioButton* channelButtons[4];
    UHistogram histograms[4];
    std::unique_ptr<UPaintHistAndBar> paintHelper;
};
