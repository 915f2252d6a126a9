/*
 * Tests the page with three sliders, each a coloured track with a thumb zone below it and an edit.
 * The nine values are stored as tone + 3 * axis, and the edits and thumbs show the three of the
 * chosen tone. Typing and SetBalance reach the dialog at once, whereas a drag changes the value
 * immediately but is reported only by the pause timer, whose message the test sends itself.
 * Positions are taken from the page's own zones and from the track controls, so the checks do not
 * depend on the dialog's size.
 */
#include "dlgbalance.h"
#include "enhance_page_fixture.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

class BalancePage : public PageTest<UDlgBalance> {
protected:
    // Rows count from 1 and their edit ids lie 2 apart, so row 3 is kIdBalanceEdit1 + 4.
    std::string Edit(int row) const { return ItemText(Handle(), kIdBalanceEdit1 + 2 * (row - 1)); }
    void TypeRow(int row, const char* text) { Type(kIdBalanceEdit1 + 2 * (row - 1), text); }
    // Axis is the row less 1. Tone 1 on axis 1 is values[4], the number that row 2 shows while
    // tone 1 is chosen.
    int32_t Value(int tone, int axis)
    {
        int32_t values[9];
        page->GetBalance(values);
        return values[tone + 3 * axis];
    }
};

TEST_F(BalancePage, TypedValuesBeyondTheRangeAreCorrectedInTheEdit)
{
    // Stray letters are dropped. A lone minus stays in the edit and counts as 0, so the shown text
    // and the stored number differ there.
    const struct {
        const char* typed;
        const char* shown;
        int32_t stored;
    } cases[] = {{"150", "100", 100}, {"-250", "-100", -100}, {"37", "37", 37}, {"x5", "5", 5}, {"-", "-", 0}};
    for (const auto& c : cases) {
        TypeRow(2, c.typed);
        EXPECT_EQ(Edit(2), c.shown) << c.typed;
        EXPECT_EQ(Value(1, 1), c.stored) << c.typed;
    }
    // Every change reached the dialog, at once.
    EXPECT_FALSE(dialog.updates.empty());
}

TEST_F(BalancePage, ThumbsStandAtTheZoneEdgesAndMiddle)
{
    // Tone 1 owns the indices 1, 4 and 7, so the three rows get -100, 0 and 100.
    const int32_t values[9] = {0, -100, 0, 0, 0, 0, 0, 100, 0};
    page->SetBalance(values, 1);
    const TRect track = ControlArea(Handle(), kIdBalanceTrack1);
    for (int row = 1; row <= 3; ++row) {
        const TRect& zone = page->Zone(row);
        EXPECT_EQ(zone.left, track.left);
        EXPECT_EQ(zone.right, track.right + 1);
        EXPECT_EQ(zone.top, ControlArea(Handle(), kIdBalanceTrack1 + 2 * (row - 1)).bottom + 1);
        EXPECT_EQ(page->ThumbPosition(row).y, zone.top);
    }
    // The value moves the thumb across the full zone: -100 stands on its left edge, 0 in the
    // middle and 100 on the right edge, one pixel past the track.
    EXPECT_EQ(page->ThumbPosition(1).x, track.left);
    EXPECT_EQ(page->ThumbPosition(2).x, track.left + (track.right + 1 - track.left) / 2);
    EXPECT_EQ(page->ThumbPosition(3).x, track.right + 1);
    EXPECT_EQ(Edit(1), "-100");
    EXPECT_EQ(Edit(2), "0");
    EXPECT_EQ(Edit(3), "100");

    // The thumb, drawn inverted, shows light grey turned dark in the zone.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(Handle());
    const TPoint mid = page->ThumbPosition(2);
    const COLORREF background = GetPixel(dc, mid.x + 30, mid.y + 12);
    const COLORREF tip = GetPixel(dc, mid.x, mid.y + 13);
    EXPECT_NE(tip, background);
    // At its top the thumb is narrow, so 5 pixels beside the tip the background must be untouched.
    EXPECT_EQ(GetPixel(dc, mid.x - 5, mid.y), background);
    ReleaseDC(Handle(), dc);
}

TEST_F(BalancePage, APressJumpsTheValueAndADragNotifiesAfterItsPause)
{
    const TRect zone = page->Zone(3);
    Mouse(Handle(), WM_LBUTTONDOWN, zone.left, zone.top + 2);
    EXPECT_EQ(page->DraggedRow(), 3);
    EXPECT_EQ(Edit(3), "-100");
    EXPECT_EQ(Value(1, 2), -100);
    // The pointer is held on the zone's top row.
    RECT clip;
    GetClipCursor(&clip);
    POINT topLeft{page->Zone(1).left, zone.top};
    // The clip rectangle is in screen coordinates, the zone in client coordinates.
    ClientToScreen(Handle(), &topLeft);
    EXPECT_EQ(clip.top, topLeft.y);
    EXPECT_EQ(clip.bottom, topLeft.y + 1);
    EXPECT_EQ(clip.left, topLeft.x);

    Mouse(Handle(), WM_MOUSEMOVE, zone.right - 1, zone.top);
    EXPECT_EQ(Edit(3), "100");
    EXPECT_EQ(Value(1, 2), 100);
    const int x = zone.left + (zone.Width() - 1) / 4;
    Mouse(Handle(), WM_MOUSEMOVE, x, zone.top);
    // The last pixel of the zone is to give exactly 100, hence Width() - 1. With 151 pixels,
    // offset 37 gives 49.33 - 100 = -50.67, which the cast cuts towards zero to -50.
    const int32_t expected = int32_t(double(x - zone.left) / (zone.Width() - 1) * 200 - 100);
    EXPECT_EQ(Value(1, 2), expected);
    // Nothing reached the dialog during the drag; the pause timer does.
    EXPECT_TRUE(dialog.updates.empty());
    SendMessageA(Handle(), WM_TIMER, UDlgBalance::kDragTimer, 0);
    EXPECT_EQ(dialog.updates.size(), 1u);

    Mouse(Handle(), WM_LBUTTONUP, x, zone.top);
    // Row 0 means that no thumb is being dragged.
    EXPECT_EQ(page->DraggedRow(), 0);
    GetClipCursor(&clip);
    EXPECT_GT(clip.bottom - clip.top, 1);

    // A press outside the zones changes nothing.
    Mouse(Handle(), WM_LBUTTONDOWN, zone.left, zone.bottom + 2);
    EXPECT_EQ(page->DraggedRow(), 0);
}

TEST_F(BalancePage, EachToneKeepsItsOwnValues)
{
    const int32_t values[9] = {-10, 20, 30, -40, 50, 60, -70, 80, 90};
    page->SetBalance(values, 1);
    EXPECT_EQ(dialog.updates.back(), 0);
    int32_t back[9];
    page->GetBalance(back);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back[i], values[i]) << i;
    // Tone 1 is chosen, so the edits show the indices 1, 4 and 7.
    EXPECT_EQ(Edit(1), "20");
    EXPECT_EQ(Edit(2), "50");
    EXPECT_EQ(Edit(3), "80");

    SendMessageA(GetDlgItem(Handle(), kIdBalanceShadow), BM_CLICK, 0, 0);
    EXPECT_EQ(page->Tone(), 0);
    EXPECT_EQ(Edit(1), "-10");
    EXPECT_EQ(Edit(2), "-40");
    EXPECT_EQ(Edit(3), "-70");
    EXPECT_EQ(page->ThumbPosition(1).x, page->ValueToPosition(1, -10).x);
    // Typed while the shadow tone is shown, so only index 0 may change; the switch to the
    // highlights must not lose it.
    TypeRow(1, "5");
    SendMessageA(GetDlgItem(Handle(), kIdBalanceHighlight), BM_CLICK, 0, 0);
    EXPECT_EQ(Edit(1), "30");
    page->GetBalance(back);
    const int32_t expected[9] = {5, 20, 30, -40, 50, 60, -70, 80, 90};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(back[i], expected[i]) << i;
}

TEST_F(BalancePage, TheTracksRunFromTheirLeftColourToTheirRightColour)
{
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(Handle());
    const struct {
        int id;
        COLORREF left, right;
    } rows[] = {{kIdBalanceTrack1, RGB(0, 255, 255), RGB(255, 0, 0)},
                {kIdBalanceTrack2, RGB(255, 0, 255), RGB(0, 255, 0)},
                {kIdBalanceTrack3, RGB(255, 255, 0), RGB(0, 0, 255)}};
    for (const auto& row : rows) {
        // The right edge of the area is itself a pixel of the track, so it can be read below
        // without subtracting 1.
        const RECT t = ControlArea(Handle(), row.id);
        const int y = (t.top + t.bottom) / 2;
        EXPECT_EQ(GetPixel(dc, t.left, y), row.left) << row.id;
        // The last step (d = 255) at the track's right edge.
        EXPECT_EQ(GetPixel(dc, t.right, y), row.right) << row.id;
    }
    ReleaseDC(Handle(), dc);
}

TEST_F(BalancePage, ThePointerShowsThePickCursorOverTheZones)
{
    // If the page's cursor failed to load, comparing with null would prove nothing.
    ASSERT_NE(PageCursor(), nullptr);
    const TRect zone = page->Zone(2);
    EXPECT_EQ(CursorAt(Handle(), {zone.left, zone.top}), PageCursor());
    EXPECT_EQ(CursorAt(Handle(), {zone.right - 1, zone.bottom - 1}), PageCursor());
    // The zone is half-open: its right edge is already outside, and the row above its top belongs
    // to the track.
    EXPECT_EQ(CursorAt(Handle(), {zone.right, zone.top}), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(CursorAt(Handle(), {zone.left, zone.top - 1}), LoadCursorA(nullptr, IDC_ARROW));
}

} // namespace
