// The ruler along the top or the left edge of the preview pane, and the
// magnifier grid of the pixel picker.
#pragma once

#include <owl/window.h>

#include "image_view_ids.h"

#include <windows.h>

#include <cstdint>
#include <memory>

// Ruler units.
enum : int32_t {
    kRulerInch = 0,
    kRulerCm = 1,
    kRulerMm = 2,
    kRulerPixel = 3,
    kRulerPica = 4,
    kRulerPoint = 5,
};

class UWndRuler : public TWindow {
public:
    UWndRuler(TWindow* parent, int32_t isVertical);
    ~UWndRuler() override;

    int32_t labelFactor = 1;
    float halfStep = 0.5f;
    int32_t setUpDone = 0;
    std::unique_ptr<TFont> labelFont;
    int32_t rulerUnit = kRulerInch;
    int32_t scrollOffset = 0;
    int32_t pixelResolution = 100;
    int32_t pixelsPerInch = 28;
    int32_t tickLength = 4;
    int32_t origin = 0;
    float lengthInches = 8.5f;
    int32_t vertical;
    int32_t horizontal;
    int32_t markers[2] = {-1, -1};
    int32_t markersShown = 0;

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvEraseBkgnd(HDC dc) override;

    void Update();
    void SetUnit(int32_t code, int32_t resolution);
    void SetOrigin(int32_t pixels);
    // In 1/1200 inch.
    void SetLength(int32_t length);
    void SetPixelsPerInch(int32_t pixels);
    void SetScrollOffset(int32_t pixels);
    void Refresh() { Update(); }
    // Marker lines in 1/1200 inch from the start of the image area; -1 none.
    void SetMarkers(int32_t first, int32_t second);

    // The client rectangle shortened to the image area along the axis.
    TRect GetRulerRect() const;

private:
    void DrawTicks(TDC& dc, const TRect& ruler);
    void DrawMarkers(HDC dc);
};

class UWndMicro : public TWindow {
public:
    static constexpr int kColumns = 7;
    static constexpr int kRows = 5;

    UWndMicro(TWindow* parent, const char* caption = nullptr, TModule* module = nullptr);

    int32_t columns = kColumns;
    int32_t rows = kRows;
    COLORREF cellColors[kColumns * kRows];
    TRect cellRects[kColumns * kRows];

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    // Only a grid of the magnifier's own size is taken, row by row.
    void SetColors(const COLORREF* colours, int32_t columnCount, int32_t rowCount);
};
