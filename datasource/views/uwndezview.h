// The image view: a raw RGB image of the scanner bed drawn through three
// tone tables at a display resolution, as colour, one gray channel or line
// art, dithered into the 216-colour cube where the mode or the screen asks.
// Positions are in 1/1200 inch; the view shows an image area of the bed.
// Usable without a window: DrawFrameImage draws into any device context.
#pragma once

#include <owl/window.h>

#include "jobs/scan_job.h"
#include "tone/lookup_table.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

class UImage;

class UWndEZView : public TWindow {
public:
    UWndEZView(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    ~UWndEZView() override;

    int32_t trueColorDisplay;
    UScanJob* matchJob = nullptr;
    int32_t matchOn = 0;
    UImage* image = nullptr;
    int32_t ownsImage = 0;
    // Image pixels to advance per display pixel of one inch; entries wider
    // than a byte so that any ratio of resolutions fits.
    std::vector<int32_t> stepTable;
    ULookupTable redTable{256};
    ULookupTable greenTable{256};
    ULookupTable blueTable{256};
    int32_t displayDpi = 30;
    TRect imageArea{1200, 1200, 2400, 2400};
    int32_t scanMode = kModeRgb;
    int32_t layoutDirty = 1;
    TPoint scrollOrigin{0, 0};
    COLORREF backgroundColor = RGB(255, 255, 255);

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

    // Rebuilds the step table; the zooming view adds its scroll bars.
    virtual void UpdateLayout();
    // The resolution every conversion uses; never below 1.
    virtual int32_t GetDisplayDpi();
    // The client rectangle in which the image is shown.
    virtual TRect GetViewRect();

    void SetImage(UImage* newImage, int32_t owned);
    void SetScanMode(int32_t code) { scanMode = code; }
    void SetDisplayDpi(int32_t dpi);
    void SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue);
    void GetTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue) const;
    void SetColorMatch(int32_t on, UScanJob* job);

    void Redraw(int32_t force);
    // The rectangle in 1/1200 inch, repainted at once.
    void RedrawArea(const TRect& rect);
    // The view's image into a rectangle of another context, from a source
    // point in display pixels relative to the image area; 0 without pixels.
    int DrawImage(HDC dc, int left, int top, int right, int bottom, int srcX, int srcY);
    // The part of the image inside a frame (1/1200 inch), turned by the
    // angle and the orientation code, fitted into the destination. Changes
    // the display resolution.
    int DrawFrameImage(HDC dc, int left, int top, int right, int bottom, int frameLeft, int frameTop,
                       int frameRight, int frameBottom, float angle, int32_t orientation);

    // Conversions between 1/1200 inch, display pixels and view coordinates.
    int32_t UnitsToPixels(int32_t value);
    int32_t PixelsToUnits(int32_t pixels);
    TPoint ImageToView(const TPoint& point);
    TPoint ViewToImage(const TPoint& point);
    TRect RectUnitsToPixels(const TRect& rect);
    TRect RectPixelsToUnits(const TRect& rect);
    TRect RectImageToView(const TRect& rect);
    TRect RectViewToImage(const TRect& rect);
    TRect GetAreaInPixels();
    void GetViewport(TRect& rect);

    // Each 0x00BBGGRR value becomes what the view shows for it.
    void MapColorsThroughTables(COLORREF* colours, int count) const;

    static bool IsColorMode(int32_t code);
    static bool IsGrayMode(int32_t code);
    static bool IsLineartMode(int32_t code);
    bool IsColorMode() const { return IsColorMode(scanMode); }
    bool IsGrayMode() const { return IsGrayMode(scanMode); }
    bool IsLineartMode() const { return IsLineartMode(scanMode); }
    // Bits per pixel of the bitmap a paint builds: 24, 8 or 1.
    int GetDisplayBits();
    // The screen has more than 8 bits per pixel; asked each time.
    static bool IsTrueColorDisplay();
    // Selects and realises the mode's palette; answers the entries mapped.
    int SelectViewPalette(HDC dc);
    bool RealizeViewPalette();
    void PaletteChanged(HWND changer);

    int DrawImagePart(HDC dc, int left, int top, int right, int bottom, int srcX, int srcY, UImage& source);
    // Fills a zero-filled bitmap of the source rectangle's size (display
    // pixels) from the image; 0 for an image that is not RGB.
    int FillDibLines(uint8_t* bits, const TRect& source, UImage& source_image);

    DECLARE_RESPONSE_TABLE(UWndEZView);

protected:
    struct FrameDib;
    // The part of the image inside a frame, turned and fitted, as a packed
    // bitmap of the destination's size with the output kind's colours; null
    // when it cannot be allocated. Sets the display resolution.
    std::unique_ptr<FrameDib> BuildFrameDib(int width, int height, const TRect& frame, float angle,
                                            int32_t orientation);

    bool EvEraseBkgnd(HDC dc) override { return true; }
    void BuildStepTable();
    void FillBackground(HDC dc, const TRect& rect) const;
    // A dithered display: mode 1247, or a colour mode on a palette screen.
    bool IsDitheredDisplay();

private:
    LRESULT EvQueryNewPalette(WPARAM, LPARAM) { return RealizeViewPalette() ? TRUE : FALSE; }
    LRESULT EvPaletteChanged(WPARAM changer, LPARAM)
    {
        PaletteChanged(reinterpret_cast<HWND>(changer));
        return 0;
    }
};
