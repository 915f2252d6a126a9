/*
 * Drives the pages that set hue, saturation and lightness with window messages and compares their
 * edits, pixels, cursors and stored triple with values worked out here. Geometry rebuilds the
 * hexagon's centre, radius and stretch from the control's area, so the expected points follow the
 * size the dialog gets. A press sets a value at once and moves change it further, but the dialog
 * hears of a drag only through the pause timer, whose message the tests send themselves. Lightness
 * has two scales: the edit shows -100 to 100, the triple holds 0 to 200.
 */
#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "dlgcurve.h"
#include "enhance_page_fixture.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// The hexagon's geometry from its area, as the pages lay it out.
struct Geometry {
    // The radius leaves 12 pixels above and below, the size of a hue box; sideways the figure is
    // stretched by width over height. An area 150 wide and 100 high gives radius 38 and aspect
    // 1.5, so the circle reaches 57 pixels to the side.
    explicit Geometry(HWND page)
    {
        const RECT area = ControlArea(page, kIdAdjustHexagon);
        const int w = area.right - area.left, h = area.bottom - area.top;
        cx = area.left + w / 2;
        cy = area.top + h / 2;
        radius = float(h / 2 - 12);
        aspect = float(w) / float(h);
    }
    int cx, cy;
    float radius, aspect;
};

// The saturation of a point at distance d from the centre.
int Saturation(const Geometry& g, int d)
{
    // Adding 0.5 before the cut rounds to the nearest per cent: with radius 38, distance 19 gives
    // 50 and distance 20 (52.6) gives 53. Nothing limits the result to 100, so d must not exceed
    // the radius.
    return int(float(d) / g.radius * 100 + 0.5f);
}

// The base depends on Page, so its members have to be named by using-declarations before this
// template can call them unqualified.
template <class Page>
class AdjustPageTest : public PageTest<Page> {
protected:
    using PageTest<Page>::Handle;
    using PageTest<Page>::Text;
    void Click(int x, int y)
    {
        Mouse(Handle(), WM_LBUTTONDOWN, x, y);
        Mouse(Handle(), WM_LBUTTONUP, x, y);
    }
    std::string HueSat() const { return Text(kIdAdjustHue) + "/" + Text(kIdAdjustSaturation); }
};

using AdjustPage = AdjustPageTest<UDlgAdjust2>;
using NeutralizePage = AdjustPageTest<UDlgNeutralize>;

TEST_F(AdjustPage, TheDefaultTripleIsMidGrey)
{
    EXPECT_EQ(Text(kIdAdjustHue), "0");
    EXPECT_EQ(Text(kIdAdjustSaturation), "0");
    EXPECT_EQ(Text(kIdAdjustLightness), "0");
    for (int id : {kIdAdjustRed, kIdAdjustGreen, kIdAdjustBlue})
        EXPECT_EQ(Text(id), "127") << id;
    int32_t h, s, l;
    // The triple holds 100 where the edit shows 0, the middle of the stored range.
    page->GetValues(h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 100);
}

TEST_F(AdjustPage, ClicksOnTheHexagonAndItsHueBoxesSetHueAndSaturation)
{
    const Geometry g(Handle());
    // Hue is the angle counter-clockwise from the right. The corner at 120 degrees lies half a
    // radius to the left, stretched by the aspect, and 0.866 of a radius (the sine of 60 degrees)
    // up.
    const float v = g.radius * g.aspect / 2;
    const int k = int(g.radius * 0.866f);
    // The hue box at the upper left corner: hue 120.
    const RECT box120{int(g.cx - v - 12), g.cy - k - 12, int(g.cx - v), g.cy - k};
    const struct {
        const char* what;
        POINT at;
        const char* hueSat;
    } cases[] = {
        {"upper left hue box", {(box120.left + box120.right) / 2, (box120.top + box120.bottom) / 2}, "120/100"},
        {"centre", {g.cx, g.cy}, "0/0"},
        {"straight above at distance R", {g.cx, g.cy - int(g.radius)}, "90/100"},
        {"half way to the right", {g.cx + int(g.radius * g.aspect / 2), g.cy}, nullptr},
    };
    // Half way: the saturation of the distance the integer point has.
    const std::string half = "0/" + std::to_string(Saturation(g, int(int(g.radius * g.aspect / 2) / g.aspect)));
    // With radius 50 and aspect 1.5 the half-way click lands 37 pixels out, 24 in circle units
    // after the cut, so 48 is expected and not 50. That case has to stay last, because the check
    // after the loop expects its values to be still shown.
    for (const auto& c : cases) {
        Click(c.at.x, c.at.y);
        EXPECT_EQ(HueSat(), c.hueSat ? std::string(c.hueSat) : half) << c.what;
    }
    // Outside the circle and every box nothing changes.
    Click(g.cx + int(g.radius * g.aspect) + 30, g.cy + int(g.radius));
    EXPECT_EQ(HueSat(), half);
}

TEST_F(AdjustPage, DraggingBeyondTheCircleKeepsTheHueAndNotifiesAfterThePause)
{
    const Geometry g(Handle());
    const int d = int(g.radius / 2);
    const std::string sat = std::to_string(Saturation(g, d));
    Mouse(Handle(), WM_LBUTTONDOWN, g.cx, g.cy - d);
    EXPECT_EQ(HueSat(), "90/" + sat);
    // The distance to the left is stretched by the aspect and rounded, so that undoing the stretch
    // comes back to d and the saturation stays the same while the hue turns to 180.
    Mouse(Handle(), WM_MOUSEMOVE, g.cx - int(d * g.aspect + 0.5f), g.cy);
    EXPECT_EQ(HueSat(), "180/" + sat);
    // This point lies up and to the right, so its own angle would be below 90. The 180 kept from
    // the move before shows that outside the circle the hue stands still and the saturation is
    // held at 100.
    Mouse(Handle(), WM_MOUSEMOVE, g.cx + 3 * int(g.radius), g.cy - 2 * int(g.radius));
    EXPECT_EQ(HueSat(), "180/100");
    EXPECT_TRUE(dialog.updates.empty());
    // Sending the timer message stands in for the pause, so the test does not have to wait.
    SendMessageA(Handle(), WM_TIMER, UDlgAdjust2::kDragTimer, 0);
    EXPECT_EQ(dialog.updates.size(), 1u);
    Mouse(Handle(), WM_LBUTTONUP, 0, 0);
    int32_t h, s, l;
    page->GetValues(h, s, l);
    EXPECT_EQ(h, 180);
    EXPECT_EQ(s, 100);
}

TEST_F(AdjustPage, TypedNumbersAreCorrectedAndTheHueEditsRefuseAMinus)
{
    Type(kIdAdjustHue, "400");
    EXPECT_EQ(Text(kIdAdjustHue), "359");
    Type(kIdAdjustSaturation, "250");
    EXPECT_EQ(Text(kIdAdjustSaturation), "100");
    // The number is limited to the shown range, so -300 becomes -100, which is 0 in the triple
    // read below.
    Type(kIdAdjustLightness, "-300");
    EXPECT_EQ(Text(kIdAdjustLightness), "-100");
    int32_t h, s, l;
    page->GetValues(h, s, l);
    EXPECT_EQ(h, 359);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(l, 0);
    EXPECT_FALSE(dialog.updates.empty());

    // A lone minus leaves the number that stood in the edit; the lightness edit, by contrast,
    // takes a sign.
    Type(kIdAdjustHue, "-");
    Type(kIdAdjustSaturation, "-");
    EXPECT_EQ(Text(kIdAdjustHue), "359");
    EXPECT_EQ(Text(kIdAdjustSaturation), "100");
    // Pure red at full saturation and lightness 0 shown.
    Type(kIdAdjustHue, "0");
    // Saturation is still 100 from the typing above, and the red expected here depends on it.
    Type(kIdAdjustLightness, "0");
    EXPECT_EQ(Text(kIdAdjustRed), "255");
    EXPECT_EQ(Text(kIdAdjustGreen), "0");
    EXPECT_EQ(Text(kIdAdjustBlue), "0");
}

TEST_F(AdjustPage, LightnessDarkensAndLightensTheHexagonInsideTheMask)
{
    const BITMAPINFO* hexagon = enhance_page::FindPackedDib(IDB_HUE_HEXAGON);
    const BITMAPINFO* mask = enhance_page::FindPackedDib(IDB_HUE_HEXAGON_MASK);
    ASSERT_NE(hexagon, nullptr);
    ASSERT_NE(mask, nullptr);
    const int size = hexagon->bmiHeader.biWidth;
    ASSERT_EQ(size, 111);
    // DIB rows are padded to 4 bytes: 111 pixels of 3 bytes are 333, padded to 336; 111 mask bits
    // need 4 words of 32 bits, 16 bytes.
    const size_t row = (size * 3 + 3) / 4 * 4, maskRow = ((size + 31) / 32) * 4;
    const uint8_t* original = enhance_page::DibBits(hexagon);
    const uint8_t* maskBits = enhance_page::DibBits(mask);
    // Light grey outside, 1 inside.
    const struct {
        const char* typed;
        int inside;  // -1: the original bytes
    } cases[] = {{"-100", 0}, {"100", 255}, {"0", -1}};
    // The order of the cases matters: after 255 was written everywhere inside, typing 0 must bring
    // the original bytes back, so a picture may not be built on the one before it.
    for (const auto& c : cases) {
        Type(kIdAdjustLightness, c.typed);
        const std::vector<uint8_t>& working = page->WorkingPicture();
        ASSERT_FALSE(working.empty());
        const uint8_t* bits = enhance_page::DibBits(reinterpret_cast<const BITMAPINFO*>(working.data()));
        int wrong = 0, insideCount = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 10 is tested in byte 1
                // with 0x80 >> 2 = 0x20.
                const bool in = maskBits[y * maskRow + x / 8] & (0x80 >> (x % 8));
                insideCount += in;
                for (int b = 0; b < 3; ++b) {
                    const uint8_t got = bits[y * row + 3 * x + b], was = original[y * row + 3 * x + b];
                    // Inside the mask the case's level is expected if it names one; outside the
                    // mask, and for -1, the byte must equal the original.
                    wrong += in && c.inside >= 0 ? got != c.inside : got != was;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.typed;
        // With a mask that has hardly any bits set, the comparison above would prove nothing about
        // the inside.
        EXPECT_GT(insideCount, 4000) << c.typed;
    }
}

TEST_F(AdjustPage, TheMarkerIsWhiteBelowLightnessZero)
{
    const Geometry g(Handle());
    HDC dc = GetDC(Handle());
    const struct {
        const char* typed;
        COLORREF marker;
    } cases[] = {{"-50", RGB(255, 255, 255)}, {"0", RGB(0, 0, 0)}, {"60", RGB(0, 0, 0)}, {"-1", RGB(255, 255, 255)}};
    for (const auto& c : cases) {
        Type(kIdAdjustLightness, c.typed);
        // RDW_UPDATENOW paints before the call returns, so GetPixel reads the new picture. Hue and
        // saturation are still 0, which puts the marker at the centre.
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        // The marker's horizontal stroke left of the centre.
        EXPECT_EQ(GetPixel(dc, g.cx - 8, g.cy), c.marker) << c.typed;
        EXPECT_EQ(GetPixel(dc, g.cx, g.cy + 9), c.marker) << c.typed;
    }
    ReleaseDC(Handle(), dc);
}

TEST_F(AdjustPage, ALightnessDragFollowsTheMouseOnTheConfinedRow)
{
    const RECT bar = ControlArea(Handle(), kIdAdjustBar);
    // The control's right edge belongs to the zone, hence the added pixel.
    const int zoneLeft = bar.left, zoneWidth = bar.right + 1 - bar.left;
    const int y = bar.bottom + 4;
    const int x = zoneLeft + zoneWidth / 4;
    Mouse(Handle(), WM_LBUTTONDOWN, x, y);
    // 201 steps cover -100 to 100. In a zone 200 pixels wide the offset 50 gives 50.25 + 0.5, cut
    // to 50, and so -50.
    const int expected = int(double(x - zoneLeft) / zoneWidth * 201 + 0.5) - 100;
    EXPECT_EQ(Text(kIdAdjustLightness), std::to_string(expected));
    RECT clip;
    GetClipCursor(&clip);
    POINT corner{bar.left, bar.bottom + 2};
    // GetClipCursor reports screen coordinates, so the expected corner has to be converted before
    // the comparison.
    ClientToScreen(Handle(), &corner);
    EXPECT_EQ(clip.top, corner.y);
    EXPECT_EQ(clip.bottom, corner.y + 1);
    EXPECT_EQ(clip.left, corner.x);
    // Past the end of the zone the value is held at 100 instead of running on.
    Mouse(Handle(), WM_MOUSEMOVE, zoneLeft + zoneWidth + 5, y);
    EXPECT_EQ(Text(kIdAdjustLightness), "100");
    EXPECT_TRUE(dialog.updates.empty());
    SendMessageA(Handle(), WM_TIMER, UDlgAdjust2::kDragTimer, 0);
    EXPECT_EQ(dialog.updates.size(), 1u);
    Mouse(Handle(), WM_LBUTTONUP, 0, 0);
    GetClipCursor(&clip);
    // The release must free the pointer: the clip area is no longer a single row.
    EXPECT_GT(clip.bottom - clip.top, 1);
}

TEST_F(AdjustPage, SetValuesShowsTheTriple)
{
    // SetValues takes the stored scale, so lightness 150 appears as 50 in the edit.
    page->SetValues(240, 80, 150);
    EXPECT_EQ(Text(kIdAdjustHue), "240");
    EXPECT_EQ(Text(kIdAdjustSaturation), "80");
    EXPECT_EQ(Text(kIdAdjustLightness), "50");
    int32_t r, g, b;
    // The conversion wants fractions: saturation 80 / 100 and lightness 150 / 200.
    HslToRgb(240, 0.8f, 0.75f, r, g, b);
    EXPECT_EQ(Text(kIdAdjustRed), std::to_string(r));
    EXPECT_EQ(Text(kIdAdjustBlue), std::to_string(b));
    EXPECT_FALSE(dialog.updates.empty());
    int32_t h, s, l;
    page->GetValues(h, s, l);
    EXPECT_EQ(h * 10000 + s * 1000 + l, 240 * 10000 + 80 * 1000 + 150);
}

TEST_F(NeutralizePage, APickedColourBecomesTheTripleAndNotifiesOnce)
{
    // RGB(40, 80, 120) traced: the largest part is 120 and the smallest 40, so the saturation is
    // 80 / 160 = 50 %, the hue 240 - 60 * 40 / 80 = 210, and the lightness 160 / 510 * 200 = 62.7,
    // rounded to 63.
    const struct {
        COLORREF picked;
        int32_t hue, saturation, lightness;
    } cases[] = {
        {RGB(128, 128, 128), 0, 0, 100},   // grey: nothing to neutralize
        {RGB(255, 0, 1), 359, 100, 100},   // hue 360 stored as 359
        {RGB(255, 0, 0), 0, 100, 100},
        {RGB(40, 80, 120), 210, 50, 63},
    };
    for (const auto& c : cases) {
        // Cleared in each round, so that the count below belongs to this pick alone.
        dialog.updates.clear();
        page->SetPickedColor(c.picked);
        int32_t h, s, l;
        page->GetValues(h, s, l);
        EXPECT_EQ(h, c.hue) << std::hex << c.picked;
        EXPECT_EQ(s, c.saturation) << std::hex << c.picked;
        EXPECT_EQ(l, c.lightness) << std::hex << c.picked;
        EXPECT_EQ(Text(kIdAdjustLightness), std::to_string(c.lightness - 100));
        EXPECT_EQ(dialog.updates.size(), 1u) << std::hex << c.picked;
    }
    page->SetPickedColor(RGB(255, 0, 0));
    EXPECT_EQ(page->GetPickedColor(), RGB(255, 0, 0));
}

TEST_F(NeutralizePage, ThePickerButtonStartsThePicker)
{
    HWND button = GetDlgItem(Handle(), kIdNeutralizePick);
    ASSERT_NE(button, nullptr);
    char name[32] = {};
    GetClassNameA(button, name, sizeof name);
    EXPECT_STREQ(name, "OWL_GlyphBtn");
    EXPECT_NE(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    Mouse(button, WM_LBUTTONDOWN, 3, 3);
    Mouse(button, WM_LBUTTONUP, 3, 3);
    EXPECT_EQ(dialog.pickers, 1);
    // Without a current dialog the click must do nothing; the count stays at 1.
    CurrentEnhanceDialog = nullptr;
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.pickers, 1);
    // Put back so that the global pointer is not left null for what runs after this.
    CurrentEnhanceDialog = &dialog;
}

TEST_F(AdjustPage, ThePointerShowsThePickCursorOverTheActiveParts)
{
    const Geometry g(Handle());
    const RECT bar = ControlArea(Handle(), kIdAdjustBar);
    EXPECT_EQ(CursorAt(Handle(), {g.cx, g.cy}), PageCursor());
    EXPECT_EQ(CursorAt(Handle(), {bar.left + 3, bar.bottom + 5}), PageCursor());
    // Upper-left hue box, outside the circle.
    const float v = g.radius * g.aspect / 2;
    const int k = int(g.radius * 0.866f);
    // The middle of the 12-pixel box, which lies up and to the left of the corner.
    EXPECT_EQ(CursorAt(Handle(), {int(g.cx - v) - 6, g.cy - k - 6}), PageCursor());
    // The bar itself is not active, only the zone below it, so the arrow is expected here.
    EXPECT_EQ(CursorAt(Handle(), {bar.left + 3, bar.top + 2}), LoadCursorA(nullptr, IDC_ARROW));
}

uintptr_t ResourceNumber(const UDialog& page)
{
    // A resource given by number travels as a pointer whose value is that number, so casting it
    // back yields the number; the pointer must not be read as text.
    return reinterpret_cast<uintptr_t>(static_cast<LPCSTR>(page.GetResId()));
}

TEST(EnhancePages, TakeTheirTabPositions)
{
    // Valid tab numbers run from 1 to 4; the neighbours on both sides and -1 give null.
    for (int32_t tab : {0, 5, -1})
        EXPECT_EQ(CreateEnhancePage(tab, nullptr), nullptr) << tab;
    // The caller owns the page it gets, hence the unique_ptr.
    const std::unique_ptr<UDialog> curves(CreateEnhancePage(1, nullptr));
    const std::unique_ptr<UDialog> neutralize(CreateEnhancePage(2, nullptr));
    const std::unique_ptr<UDialog> adjust(CreateEnhancePage(3, nullptr));
    const std::unique_ptr<UDialog> balance(CreateEnhancePage(4, nullptr));
    EXPECT_NE(dynamic_cast<UDlgCurve*>(curves.get()), nullptr);
    EXPECT_NE(dynamic_cast<UEnhanceNeutralizePicker*>(neutralize.get()), nullptr);
    EXPECT_EQ(ResourceNumber(*neutralize), uintptr_t(IDD_NEUTRALIZE_PAGE));
    // The two hexagon pages are easily mixed up, so the adjust page is also checked not to be a
    // UDlgNeutralize.
    EXPECT_EQ(dynamic_cast<UDlgNeutralize*>(adjust.get()), nullptr);
    EXPECT_NE(dynamic_cast<UEnhanceAdjustPage*>(adjust.get()), nullptr);
    EXPECT_EQ(ResourceNumber(*adjust), uintptr_t(IDD_ADJUST_PAGE));
    EXPECT_NE(dynamic_cast<UEnhanceBalancePage*>(balance.get()), nullptr);
}

} // namespace
