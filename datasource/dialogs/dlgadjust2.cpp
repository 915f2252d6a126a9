/*
 * Lets the user pick hue, saturation and lightness in a hexagon picture, on a lightness bar or in
 * three edits, and converts the result to red, green and blue. The edits are the hub: mouse
 * handlers and program calls write numbers into them, and their EN_UPDATE handlers clamp, store in
 * values, recompute the colour, redraw and notify the enhance dialog. During a drag the
 * notification waits for a timer. Lightness is held as 0..200 with 100 neutral and shown as
 * -100..100. UDlgNeutralize adds a picker whose colour enters through the same edits.
 */
#include "dlgadjust2.h"

#include "enhance_page_util.h"
#include "support/support.h"

#include <owl/module.h>
#include <owl/validate.h>

#include <cmath>
#include <cstring>

namespace {

constexpr UINT kDragPauseMs = 100;
constexpr int kBarSteps = 64;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

int32_t Clamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : v > high ? high : v;
}

size_t RowBytes(int width, int bits)
{
    // Bitmap rows are padded to four bytes: 10 pixels at 24 bits take 32 bytes, at 1 bit 4.
    return ((size_t(width) * bits + 31) / 32) * 4;
}

size_t DibHeaderBytes(const BITMAPINFO* dib)
{
    return size_t(enhance_page::DibBits(dib) - reinterpret_cast<const uint8_t*>(dib));
}

} // namespace

int32_t ScaleLightness(int32_t value, int32_t lightness)
{
    // 0 gives black, 100 leaves the value and 200 gives 255. For a value of 100, a lightness of 50
    // yields 50, and 150 yields 100 + 77 = 177, as the fraction is cut.
    int32_t result;
    if (lightness < 100)
        result = int32_t(value * lightness * 0.01);
    else
        result = value + int32_t((255 - value) * (lightness - 100) * 0.01);
    return Clamp(result, 0, 255);
}

DEFINE_RESPONSE_TABLE1(UDlgAdjust2, UDialog)
    EV_EN_UPDATE(kIdAdjustHue, EnUpdateHue)
    EV_EN_UPDATE(kIdAdjustSaturation, EnUpdateSaturation)
    EV_EN_UPDATE(kIdAdjustLightness, EnUpdateLightness)
    EV_WM_PAINT
    EV_WM_LBUTTONDOWN
    EV_WM_MOUSEMOVE
    EV_WM_LBUTTONUP
    EV_WM_SETCURSOR
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgAdjust2::UDlgAdjust2(TWindow* parent, TResId resId, TModule* module) : UDialog(parent, resId, module)
{
    hexagonArea = new TStatic(this, kIdAdjustHexagon);
    lightnessBar = new TStatic(this, kIdAdjustBar);
    swatch = new TStatic(this, kIdAdjustSwatch);
    redText = new TStatic(this, kIdAdjustRed);
    greenText = new TStatic(this, kIdAdjustGreen);
    blueText = new TStatic(this, kIdAdjustBlue);
    hueEdit = new TEdit(this, kIdAdjustHue, 255);
    saturationEdit = new TEdit(this, kIdAdjustSaturation, 255);
    lightnessEdit = new TEdit(this, kIdAdjustLightness, 255);
}

void UDlgAdjust2::SetupWindow()
{
    UDialog::SetupWindow();
    hexagonRect = enhance_page::ControlRect(GetHandle(), kIdAdjustHexagon);
    const int w = hexagonRect.Width(), h = hexagonRect.Height();
    // The 12 pixels left above and below hold the hue boxes. A 200 x 160 control gives radius 68
    // and aspect 1.25, so the shape reaches 85 pixels sideways.
    radius = float(h / 2 - 12);
    aspect = h ? float(w) / float(h) : 1.0f;
    centre = TPoint(hexagonRect.left + w / 2, hexagonRect.top + h / 2);

    barRect = enhance_page::ControlRect(GetHandle(), kIdAdjustBar);
    barRect.right += 1;
    lightnessZone = TRect(barRect.left, barRect.bottom + 2, barRect.right, barRect.bottom + 12);
    swatchRect = enhance_page::ControlRect(GetHandle(), kIdAdjustSwatch);

    values.Set(0, 0, 100);
    MoveThumb();

    // Box i sits at the corner of hue 60 * i, anticlockwise from the right. 0.866 is the sine of
    // 60 degrees, and v is half of u for its cosine; EvLButtonDown relies on this order.
    const float u = radius * aspect, v = u / 2;
    const int k = int(radius * 0.866f);
    const int cx = centre.x, cy = centre.y;
    hueBoxes[0] = TRect(int(cx + u), cy - 6, int(cx + u + 12), cy + 6);
    hueBoxes[1] = TRect(int(cx + v), cy - k - 12, int(cx + v + 12), cy - k);
    hueBoxes[2] = TRect(int(cx - v - 12), cy - k - 12, int(cx - v), cy - k);
    hueBoxes[3] = TRect(int(cx - u - 12), cy - 6, int(cx - u), cy + 6);
    hueBoxes[4] = TRect(int(cx - v - 12), cy + k, int(cx - v), cy + k + 12);
    hueBoxes[5] = TRect(int(cx + v), cy + k, int(cx + v + 12), cy + k + 12);
    UpdateRgb();
    marker = HueSatToPoint(values.hue, values.saturation);

    hueEdit->SetValidator(new TFilterValidator("0-9"));
    saturationEdit->SetValidator(new TFilterValidator("0-9"));
    // Only this edit admits a minus sign, as it shows the lightness less 100.
    lightnessEdit->SetValidator(new TFilterValidator("-0-9"));

    hexagon = enhance_page::FindPackedDib(IDB_HUE_HEXAGON);
    mask = enhance_page::FindPackedDib(IDB_HUE_HEXAGON_MASK);
    // ApplyLightness steps through three bytes a pixel and one mask bit a pixel; a resource of
    // another format is dropped. Without the hexagon no picture is drawn, without the mask it
    // stays unshaded.
    if (hexagon && (hexagon->bmiHeader.biBitCount != 24 || hexagon->bmiHeader.biCompression != BI_RGB))
        hexagon = nullptr;
    if (mask && mask->bmiHeader.biBitCount != 1)
        mask = nullptr;
    // Has to build the working copy before ShowValues forces a paint.
    ApplyLightness();
    ShowValues();
}

void UDlgAdjust2::UpdateRgb()
{
    int32_t r = 0, g = 0, b = 0;
    // 0.005 maps 0..200 to 0..1, so the neutral 100 becomes 0.5.
    HslToRgb(float(values.hue), values.saturation * 0.01f, values.lightness * 0.005f, r, g, b);
    red = uint32_t(r);
    green = uint32_t(g);
    blue = uint32_t(b);
    if (GetHandle()) {
        enhance_page::WriteNumber(*redText, r);
        enhance_page::WriteNumber(*greenText, g);
        enhance_page::WriteNumber(*blueText, b);
    }
}

void UDlgAdjust2::SetValues(int32_t hue, int32_t saturation, int32_t lightness)
{
    values.Set(hue, saturation, lightness);
    UpdateRgb();
    marker = HueSatToPoint(values.hue, values.saturation);
    if (!GetHandle())
        return;
    InvalidateRect(thumbRect, true);
    MoveThumb();
    InvalidateRect(thumbRect, false);
    ShowValues();
}

void UDlgAdjust2::GetValues(int32_t& hue, int32_t& saturation, int32_t& lightness)
{
    hue = values.hue;
    saturation = values.saturation;
    lightness = values.lightness;
}

TPoint UDlgAdjust2::HueSatToPoint(int32_t hue, int32_t saturation) const
{
    // With centre (100, 80), radius 68 and aspect 1.25, hue 90 at 50 percent gives (100, 46): y is
    // subtracted because screen rows grow downwards.
    const float t = float(hue <= 180 ? hue : hue - 360) * 3.1415926f / 180.0f;
    const float f = saturation * 0.01f * radius;
    return TPoint(centre.x + int(std::cos(t) * f * aspect + 0.5f), centre.y - int(std::sin(t) * f + 0.5f));
}

void UDlgAdjust2::PointToHueSat(const TPoint& point, int32_t& hue, int32_t& saturation) const
{
    // Undoes the stretch first, so that angles are measured in a circle. With the figures of
    // HueSatToPoint, (142, 46) gives p = 33 and q = 34, hence hue 46 and saturation 70.
    const int p = int((point.x - centre.x) / aspect);
    const int q = centre.y - point.y;
    if (p == 0 && q == 0) {
        hue = saturation = 0;
        return;
    }
    double t = std::atan2(double(q), double(p));
    if (t < 0)
        t += 6.2831852;
    hue = int32_t(t * (1 / 3.14159265358979) * 180 + 0.5);
    if (hue == 360)
        hue = 0;
    float d = std::sqrt(float(p * p + q * q));
    if (d > radius)
        d = radius;
    saturation = radius > 0 ? int32_t(d / radius * 100 + 0.5f) : 0;
}

float UDlgAdjust2::Distance(const TPoint& point) const
{
    const float dx = (point.x - centre.x) / aspect;
    const float dy = float(point.y - centre.y);
    return radius > 0 ? std::sqrt(dx * dx + dy * dy) / radius * 100 : 0;
}

int32_t UDlgAdjust2::LightnessAt(int x) const
{
    const int w = lightnessZone.Width();
    // In a zone 201 pixels wide, 100 pixels from the left gives 100. The result is not limited:
    // the right edge gives 201, which the lightness edit's handler cuts back.
    return w ? int32_t(double(x - lightnessZone.left) / w * 201 + 0.5) : 0;
}

void UDlgAdjust2::MoveThumb()
{
    // The inverse of LightnessAt: lightness 100 in a 201-pixel zone lies 100 pixels from its left.
    const int x = int(lightnessZone.Width() * values.lightness / 201.0 + 0.5 + lightnessZone.left);
    thumbRect = TRect(x - 5, lightnessZone.top, x + 5, lightnessZone.top + 10);
}

void UDlgAdjust2::ApplyLightness()
{
    if (!hexagon) {
        working.clear();
        return;
    }
    const BITMAPINFOHEADER& h = hexagon->bmiHeader;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const size_t rowBytes = RowBytes(width, 24);
    const size_t headerBytes = DibHeaderBytes(hexagon);
    const auto* source = reinterpret_cast<const uint8_t*>(hexagon);
    // Starts from the resource each time, since scaling an already scaled copy would add up the
    // losses. The header is copied along, so DrawPicture can use the buffer as a bitmap of its
    // own.
    working.assign(source, source + headerBytes + rowBytes * height);
    const int32_t l = values.lightness;
    if (l == 100 || !mask || mask->bmiHeader.biWidth != width)
        return;
    const uint8_t* maskBits = enhance_page::DibBits(mask);
    const size_t maskRow = RowBytes(width, 1);
    uint8_t* bits = working.data() + headerBytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the high bit: x = 10 tests 0x20 of byte 1. Pixels with a clear
            // bit keep their colour.
            if (!(maskBits[y * maskRow + x / 8] & (0x80 >> (x % 8))))
                continue;
            uint8_t* p = bits + y * rowBytes + 3 * size_t(x);
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(ScaleLightness(p[c], l));
        }
    }
}

void UDlgAdjust2::DrawPicture(HDC dc)
{
    if (working.empty())
        return;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(working.data());
    const int width = info->bmiHeader.biWidth;
    const int height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchDIBits(dc, hexagonRect.left, hexagonRect.top, hexagonRect.Width(), hexagonRect.Height(), 0, 0, width,
                    height, enhance_page::DibBits(info), info, DIB_RGB_COLORS, SRCCOPY);
}

void UDlgAdjust2::DrawLightnessBar(HDC dc)
{
    int32_t r0 = 0, g0 = 0, b0 = 0;
    // Lightness 0.5 matches the neutral 100 of ScaleLightness, from which each strip is darkened
    // or lightened: c = 32 gives m = 100, and c = 64 gives 201, cut to 200.
    HslToRgb(float(values.hue), values.saturation * 0.01f, 0.5f, r0, g0, b0);
    const double s = barRect.Width() / double(kBarSteps);
    double x = barRect.left;
    for (int c = 0; c <= kBarSteps; ++c) {
        const int32_t m = Clamp(int32_t(4 * c * 200 / 255.0 + 0.5), 0, 200);
        int right = int(x + s);
        if (right > barRect.right)
            right = barRect.right;
        const TRect step(int(x), barRect.top, right, barRect.bottom);
        HBRUSH brush =
            ::CreateSolidBrush(RGB(ScaleLightness(r0, m), ScaleLightness(g0, m), ScaleLightness(b0, m)));
        ::FillRect(dc, &step, brush);
        ::DeleteObject(brush);
        x += s;
    }
}

void UDlgAdjust2::DrawLightnessThumb(HDC dc)
{
    DrawDibResourceInRect(dc, thumbRect, IDB_LIGHTNESS_THUMB, true, kLightGrey);
}

void UDlgAdjust2::DrawSwatch(HDC dc)
{
    HBRUSH brush = ::CreateSolidBrush(RGB(red, green, blue));
    ::FillRect(dc, &swatchRect, brush);
    ::DeleteObject(brush);
}

void UDlgAdjust2::DrawMarker(HDC dc, const TPoint& at, int32_t lightness)
{
    HPEN pen = ::CreatePen(PS_SOLID, 1, lightness >= 100 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    // The hollow brush leaves the picture visible inside the circle. LineTo omits its end pixel,
    // so + 10 makes the arms equal.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::MoveToEx(dc, at.x - 9, at.y, nullptr);
    ::LineTo(dc, at.x + 10, at.y);
    ::MoveToEx(dc, at.x, at.y - 9, nullptr);
    ::LineTo(dc, at.x, at.y + 10);
    ::Ellipse(dc, at.x - 6, at.y - 6, at.x + 7, at.y + 7);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
}

void UDlgAdjust2::DrawMarkerNow()
{
    TClientDC dc(GetHandle());
    DrawMarker(dc, marker, values.lightness);
}

void UDlgAdjust2::EraseMarker(const TPoint& at)
{
    InvalidateRect(TRect(at.x - 9, at.y - 9, at.x + 11, at.y + 11), false);
    // UpdateWindow paints at once, and EvPaint would draw the marker straight back without this
    // flag.
    markerSuppressed = 1;
    UpdateWindow();
    markerSuppressed = 0;
}

void UDlgAdjust2::MoveMarker(const TPoint& to)
{
    if (!GetHandle()) {
        marker = to;
        return;
    }
    // The old place is repainted while marker still holds it; only then is the new one stored and
    // drawn.
    EraseMarker(marker);
    marker = to;
    DrawMarkerNow();
}

void UDlgAdjust2::RedrawBarAndSwatch()
{
    TClientDC dc(GetHandle());
    DrawLightnessBar(dc);
    DrawSwatch(dc);
}

void UDlgAdjust2::RestartDragTimer()
{
    // Each new movement puts the notification off by another 100 ms, so the enhance dialog hears
    // of a drag when the pointer rests.
    KillTimer(kDragTimer);
    SetTimer(kDragTimer, kDragPauseMs);
}

void UDlgAdjust2::EvPaint()
{
    TPaintDC dc(GetHandle());
    TRect edge = hexagonRect.InflatedBy(3, 3);
    ::DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    edge = swatchRect.InflatedBy(3, 3);
    ::DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    ::SetStretchBltMode(dc, COLORONCOLOR);
    if (::RectVisible(dc, &hexagonRect))
        DrawPicture(dc);
    if (::RectVisible(dc, &barRect))
        DrawLightnessBar(dc);
    DrawLightnessThumb(dc);
    DrawSwatch(dc);
    if (!markerSuppressed)
        DrawMarker(dc, marker, values.lightness);
}

void UDlgAdjust2::ShowValues()
{
    if (!GetHandle())
        return;
    InvalidateRect(hexagonRect, false);
    InvalidateRect(barRect, false);
    InvalidateRect(swatchRect, false);
    UpdateWindow();
    // Read before writing: each write stores its own value.
    const UAdjust2 shown = values;
    enhance_page::WriteNumber(*saturationEdit, shown.saturation);
    enhance_page::WriteNumber(*hueEdit, shown.hue);
    enhance_page::WriteNumber(*lightnessEdit, shown.lightness - 100);
    enhance_page::WriteNumber(*redText, int32_t(red));
    enhance_page::WriteNumber(*greenText, int32_t(green));
    enhance_page::WriteNumber(*blueText, int32_t(blue));
}

void UDlgAdjust2::EnUpdateHue()
{
    // Taken before SetText can clear the flag. A program write only stores the hue and updates the
    // colour; redrawing and notifying are left to the saturation write that goes with it.
    const bool typed = hueEdit->IsModified();
    int32_t hue = enhance_page::ReadNumber(*hueEdit);
    if (hue >= 360) {
        hue = 359;
        hueEdit->SetText("359");
    } else if (hue < 0) {
        hue = 0;
        hueEdit->SetText("0");
    }
    values.hue = hue;
    UpdateRgb();
    if (!typed)
        return;
    RedrawBarAndSwatch();
    MoveMarker(HueSatToPoint(values.hue, values.saturation));
    NotifyEnhanceDialog();
}

void UDlgAdjust2::EnUpdateSaturation()
{
    int32_t saturation = enhance_page::ReadNumber(*saturationEdit);
    if (saturation > 100) {
        saturation = 100;
        saturationEdit->SetText("100");
    } else if (saturation < 0) {
        saturation = 0;
        saturationEdit->SetText("0");
    }
    values.saturation = saturation;
    UpdateRgb();
    // SetPickedColor redraws the bar and swatch itself once the three edits are written; the
    // marker moves with the lightness.
    if (fromPickedColor)
        return;
    RedrawBarAndSwatch();
    MoveMarker(HueSatToPoint(values.hue, values.saturation));
    if (hexagonDrag)
        RestartDragTimer();
    else
        NotifyEnhanceDialog();
}

void UDlgAdjust2::EnUpdateLightness()
{
    int32_t lightness = enhance_page::ReadNumber(*lightnessEdit);
    if (lightness > 100) {
        lightness = 100;
        lightnessEdit->SetText("100");
    } else if (lightness < -100) {
        lightness = -100;
        lightnessEdit->SetText("-100");
    }
    values.lightness = lightness + 100;
    UpdateRgb();
    InvalidateRect(thumbRect, true);
    MoveThumb();
    InvalidateRect(thumbRect, false);
    // The thumb is repainted first; picture, marker and swatch then go straight to the window, in
    // this order because the picture covers the marker.
    UpdateWindow();
    ApplyLightness();
    {
        TClientDC dc(GetHandle());
        DrawPicture(dc);
        if (fromPickedColor) {
            // The hue and saturation writes left the marker at its old place, so it is moved here.
            EraseMarker(marker);
            marker = HueSatToPoint(values.hue, values.saturation);
        }
        DrawMarker(dc, marker, values.lightness);
        DrawSwatch(dc);
    }
    if (lightnessDrag)
        RestartDragTimer();
    else
        NotifyEnhanceDialog();
}

void UDlgAdjust2::EvTimer(UINT timerId)
{
    KillTimer(timerId);
    if (timerId == kDragTimer)
        NotifyEnhanceDialog();
}

void UDlgAdjust2::EvLButtonDown(UINT, TPoint point)
{
    if (lightnessZone.Contains(point) || thumbRect.Contains(point)) {
        TRect bar = enhance_page::ControlRect(GetHandle(), kIdAdjustBar);
        // A strip one pixel high under the bar, so that the pointer can move only sideways while
        // dragging. ClipCursor wants screen coordinates.
        TPoint a(bar.left, bar.bottom + 2), b(bar.right + 2, bar.bottom + 3);
        ClientToScreen(a);
        ClientToScreen(b);
        clipRect = TRect(a.x, a.y, b.x, b.y);
        ::ClipCursor(&clipRect);
        // Set before the write, so that the edit's handler starts the timer rather than notify at
        // once.
        lightnessDrag = 1;
        enhance_page::WriteNumber(*lightnessEdit, LightnessAt(point.x) - 100);
        return;
    }
    if (Distance(point) > 100) {
        // Outside the hexagon only the six boxes react: box 2 sets hue 120 at full saturation.
        for (int i = 0; i < 6; ++i) {
            if (!hueBoxes[i].Contains(point))
                continue;
            enhance_page::WriteNumber(*hueEdit, 60 * i);
            enhance_page::WriteNumber(*saturationEdit, 100);
            MoveMarker(HueSatToPoint(60 * i, 100));
            return;
        }
        return;
    }
    hexagonDrag = 1;
    int32_t hue = 0, saturation = 0;
    PointToHueSat(point, hue, saturation);
    // Both are stored before the edits are written, so no handler works with a new hue and the old
    // saturation.
    values.hue = hue;
    values.saturation = saturation;
    enhance_page::WriteNumber(*hueEdit, hue);
    enhance_page::WriteNumber(*saturationEdit, saturation);
    MoveMarker(point);
}

void UDlgAdjust2::EvMouseMove(UINT, TPoint point)
{
    if (hexagonDrag) {
        if (Distance(point) > 100) {
            // Past the rim the hue stays and the saturation goes to 100; the saturation handler
            // then puts the marker on the rim.
            enhance_page::WriteNumber(*saturationEdit, 100);
        } else {
            int32_t hue = 0, saturation = 0;
            PointToHueSat(point, hue, saturation);
            enhance_page::WriteNumber(*hueEdit, hue);
            enhance_page::WriteNumber(*saturationEdit, saturation);
            MoveMarker(point);
        }
    }
    if (lightnessDrag)
        enhance_page::WriteNumber(*lightnessEdit, LightnessAt(point.x) - 100);
}

void UDlgAdjust2::EvLButtonUp(UINT, TPoint)
{
    // The clip would otherwise go on confining the pointer after the drag. A timer still running
    // is left alone, so that it delivers the last change.
    if (lightnessDrag)
        ::ClipCursor(nullptr);
    hexagonDrag = lightnessDrag = 0;
}

bool UDlgAdjust2::EvSetCursor(HWND, UINT, UINT)
{
    TPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(point);
    // The same areas that EvLButtonDown reacts to.
    bool active = Distance(point) <= 100 || lightnessZone.Contains(point) || thumbRect.Contains(point);
    for (const TRect& box : hueBoxes)
        active = active || box.Contains(point);
    ::SetCursor(active ? enhance_page::PickCursor() : ::LoadCursorA(nullptr, IDC_ARROW));
    // True keeps the default handling from putting another cursor in its place.
    return true;
}

DEFINE_RESPONSE_TABLE1(UDlgNeutralize, UDlgAdjust2)
    EV_BN_CLICKED(kIdNeutralizePick, CmPick)
END_RESPONSE_TABLE

UDlgNeutralize::UDlgNeutralize(TWindow* parent, TResId resId, TModule* module) : UDlgAdjust2(parent, resId, module)
{
    pickButton = new TGlyphButton(this, kIdNeutralizePick);
    pickButton->SetGlyph(GetGlobalModule(), IDB_PICKER_GLYPH);
}

uint32_t UDlgNeutralize::GetPickedColor()
{
    int32_t r = 0, g = 0, b = 0;
    HslToRgb(float(values.hue), values.saturation * 0.01f, values.lightness * 0.005f, r, g, b);
    return RGB(r, g, b);
}

void UDlgNeutralize::SetPickedColor(uint32_t color)
{
    red = GetRValue(color);
    green = GetGValue(color);
    blue = GetBValue(color);
    int32_t h = 0, s = 0, l = 0;
    RgbToHsl(int32_t(red), int32_t(green), int32_t(blue), h, s, l);
    // The edits' handlers clamp and store the triple, the lightness as l + 100.
    values.Set(h > 359 ? 359 : h, s, l + 100);
    if (!GetHandle())
        return;
    // The flag holds back the saturation handler's redraw and notification. The lightness goes
    // last, because its handler moves the marker and needs the new hue and saturation.
    fromPickedColor = 1;
    enhance_page::WriteNumber(*hueEdit, h);
    enhance_page::WriteNumber(*saturationEdit, s);
    enhance_page::WriteNumber(*lightnessEdit, l);
    fromPickedColor = 0;
    RedrawBarAndSwatch();
}

void UDlgNeutralize::CmPick()
{
    if (CurrentEnhanceDialog)
        CurrentEnhanceDialog->StartPicker();
}
