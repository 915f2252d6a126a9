// The histogram dialog of the enhancement dialog: one channel's histogram at
// a time over its ramp, its mean, standard deviation and median, and the
// level and share of pixels under the pointer or in a dragged range. And the
// drawing of a histogram and its ramp that the levels page shares.
#pragma once

#include "enhance_ids.h"
#include "tone/histogram.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/listbox.h>

#include <windows.h>

#include <cstdint>
#include <memory>

class UPaintHistAndBar {
public:
    UPaintHistAndBar(const RECT& histogramRect, const RECT& barRect);

    // Channel 0 master or gray (black), 1 red, 2 green, 3 blue.
    void PaintHistogram(HDC dc, int32_t channel, const UHistogram& histogram) const;
    void PaintBar(HDC dc, int32_t channel) const;

    // The scale of a column's length per count: the highest bin reaches 95 %
    // of the height, unless it is more than twice the fourth highest
    // distinct value, which then fills the height.
    static double Scale(const UHistogram& histogram, int32_t height);

    RECT histogramRect;
    RECT barRect;
};

class UDlgHistogram : public UDialog {
public:
    UDlgHistogram(TWindow* parent, TResId resId = IDD_HISTOGRAM, TModule* module = nullptr);

    void SetHistograms(const UHistogram& master, const UHistogram& red, const UHistogram& green,
                       const UHistogram& blue);
    void SetHistogram(const UHistogram& gray);

    void SetupWindow() override;
    void EvPaint() override;
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void ChooseChannel(int32_t choice);

    // The level under a point inside the histogram area.
    int32_t LevelAt(int x) const;

    int32_t GetChannel() const { return channel; }
    int32_t GetChannelCount() const { return channelCount; }
    const RECT& GetHistogramRect() const { return histogramRect; }
    const RECT& GetBarRect() const { return barRect; }
    bool IsDragging() const { return dragging != 0; }

    DECLARE_RESPONSE_TABLE(UDlgHistogram);

private:
    void CmMaster() { ChooseChannel(0); }
    void CmRed() { ChooseChannel(1); }
    void CmGreen() { ChooseChannel(2); }
    void CmBlue() { ChooseChannel(3); }
    void ShowStatistics();
    void ShowShare(int32_t lower, int32_t higher, bool range);
    void InvertSelection();
    void EnableColourButtons();

    TRadioButton* channelButtons[4];
    TStatic* histogramArea;
    TStatic* barArea;
    TStatic* meanText;
    TStatic* stdDevText;
    TStatic* medianText;
    TStatic* levelText;
    TStatic* percentText;
    TButton* okButton;
    std::unique_ptr<UPaintHistAndBar> paintHelper;
    RECT histogramRect{};
    RECT barRect{};
    RECT selection{-999, 0, 0, 0};
    RECT dragClip{};
    int32_t dragging = 0;
    int32_t channel = 0;
    int32_t channelCount = 1;
    int32_t dragStartLevel = 0;
    int32_t dragStartX = 0;
    UHistogram histograms[4];
};

// The rectangle of a dialog's control in the dialog's client coordinates.
RECT ControlClientRect(HWND dialog, int id);
