// The colour adjustment and neutralize pages of the enhancement dialog: a
// hue, saturation and lightness triple on a hue hexagon (hue the angle,
// saturation the distance from the centre) with a lightness slider, number
// fields, the triple's RGB value and a swatch. The neutralize page adds a
// picker button that picks the colour on the dialog's sample.
#pragma once

#include "enhance_page.h"
#include "enhance_page_ids.h"
#include "tone/balance.h"
#include "udialog.h"

#include <owl/controls.h>
#include <owl/glyphbtn.h>

#include <cstdint>
#include <vector>

// Lightness l (0..200) applied to a level: 0 black, 100 the level, 200 white.
int32_t ScaleLightness(int32_t value, int32_t lightness);

class UDlgAdjust2 : public UDialog, public UEnhanceAdjustPage {
public:
    UDlgAdjust2(TWindow* parent, TResId resId = IDD_ADJUST_PAGE, TModule* module = nullptr);

    // The page protocol: the triple with the lightness stored 0..200.
    void SetValues(int32_t hue, int32_t saturation, int32_t lightness) override;
    void GetValues(int32_t& hue, int32_t& saturation, int32_t& lightness) override;

    void SetupWindow() override;
    void EvPaint() override;
    void EvLButtonDown(UINT modKeys, TPoint point);
    void EvMouseMove(UINT modKeys, TPoint point);
    void EvLButtonUp(UINT modKeys, TPoint point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    void EvTimer(UINT timerId);
    void EnUpdateHue();
    void EnUpdateSaturation();
    void EnUpdateLightness();
    void ShowValues();
    void ApplyLightness();

    TPoint HueSatToPoint(int32_t hue, int32_t saturation) const;
    void PointToHueSat(const TPoint& point, int32_t& hue, int32_t& saturation) const;
    // Distance from the centre in percent of the radius.
    float Distance(const TPoint& point) const;
    int32_t LightnessAt(int x) const;

    const TRect& HexagonRect() const { return hexagonRect; }
    const TRect& BarRect() const { return barRect; }
    const TRect& SwatchRect() const { return swatchRect; }
    const TRect& LightnessZone() const { return lightnessZone; }
    const TRect& ThumbRect() const { return thumbRect; }
    const TRect& HueBox(int i) const { return hueBoxes[i]; }
    const TPoint& Centre() const { return centre; }
    const TPoint& Marker() const { return marker; }
    float Radius() const { return radius; }
    float Aspect() const { return aspect; }
    COLORREF Color() const { return RGB(red, green, blue); }
    // The working picture: a packed 24-bit DIB.
    const std::vector<uint8_t>& WorkingPicture() const { return working; }

    static constexpr UINT kDragTimer = 99;

    DECLARE_RESPONSE_TABLE(UDlgAdjust2);

protected:
    void UpdateRgb();
    void MoveMarker(const TPoint& to);
    void EraseMarker(const TPoint& at);
    void DrawMarker(HDC dc, const TPoint& at, int32_t lightness);
    void DrawMarkerNow();
    void DrawLightnessBar(HDC dc);
    void DrawLightnessThumb(HDC dc);
    void DrawSwatch(HDC dc);
    void DrawPicture(HDC dc);
    void RedrawBarAndSwatch();
    void MoveThumb();
    void RestartDragTimer();

    TStatic* hexagonArea;
    TStatic* lightnessBar;
    TStatic* swatch;
    TStatic* redText;
    TStatic* greenText;
    TStatic* blueText;
    TEdit* hueEdit;
    TEdit* saturationEdit;
    TEdit* lightnessEdit;
    UAdjust2 values;
    TRect hexagonRect;
    TRect barRect;
    TRect clipRect;
    TRect swatchRect;
    TRect hueBoxes[6];
    TRect thumbRect;
    TRect lightnessZone;
    TPoint centre;
    TPoint marker;
    float radius = 0;
    float aspect = 1;
    uint8_t hexagonDrag = 0;
    uint8_t lightnessDrag = 0;
    uint8_t markerSuppressed = 0;
    uint32_t red = 0, green = 0, blue = 0;
    const BITMAPINFO* hexagon = nullptr;
    const BITMAPINFO* mask = nullptr;
    std::vector<uint8_t> working;
    int32_t fromPickedColor = 0;
};

class UDlgNeutralize : public UDlgAdjust2, public UEnhanceNeutralizePicker {
public:
    UDlgNeutralize(TWindow* parent, TResId resId = IDD_NEUTRALIZE_PAGE, TModule* module = nullptr);

    // The triple's colour as 0x00BBGGRR, and a picked colour as the triple.
    uint32_t GetPickedColor() override;
    void SetPickedColor(uint32_t color) override;
    void CmPick();

    DECLARE_RESPONSE_TABLE(UDlgNeutralize);

private:
    TGlyphButton* pickButton;
};

enum AdjustPageControl : int {
    kIdAdjustHexagon = 3440,
    kIdAdjustBar = 3423,
    kIdAdjustHue = 3582,
    kIdAdjustSaturation = 3444,
    kIdAdjustLightness = 3446,
    kIdAdjustRed = 3447,
    kIdAdjustGreen = 3448,
    kIdAdjustBlue = 3449,
    kIdAdjustSwatch = 3260,
    kIdNeutralizePick = 1824,
};
