// The job strip and its thumbnails in a window under the private display,
// over a test main frame with a synthetic preview: slot geometry, adding,
// selecting, scrolling, removing, the strip's notifications and the
// thumbnails' pictures compared with the image view drawing the job's frame
// on its own.
#include "image_model.h"
#include "job_strip_ids.h"
#include "jobs/job_services.h"
#include "recording_frame.h"
#include "screen_capture.h"
#include "skin_test.h"
#include "support/support.h"
#include "uwndezview.h"
#include "uwndlist.h"
#include "uwndthumbnail.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using skin_test::Pump;
using skin_test::Rgb;
using skin_test::Texture;

// Red is in the high byte, the reverse of a COLORREF, where 0xFF0000 would be blue. The values
// compare directly with the pixels that ReadClient returns.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kLightGray = 0xC0C0C0;
constexpr uint32_t kWhite = 0xFFFFFF;

// A main frame with a preview, its matched copy and display tables of its
// own; two jobs differ in colour settings when their mode or inversion does.
class ThumbnailFrame : public URecordingMainFrame {
public:
    // The flags of one BuildDisplayTables call, kept so that a test can check what a thumbnail
    // asked for while painting.
    struct TableCall {
        bool withMonitorGamma, composeReference, noInvert;
    };
    // Both images stay null until a fixture sets them, so tests on the plain JobStrip fixture run
    // without a preview. The frame keeps ownership and hands out bare pointers.
    std::unique_ptr<UImage> preview;
    std::unique_ptr<UImage> matched;
    // Mode and gamma are read through the overrides at each call, so a test may change them
    // between two paints of the same thumbnail.
    int mode = kControlFull;
    float gamma = 1.0f;
    image_model::Tables tables;
    std::vector<TableCall> tableCalls;

    UImage* GetPreviewImage(bool m) override { return m ? matched.get() : preview.get(); }
    int GetControlMode() override { return mode; }
    // The same tables are copied out whatever the flags say. A wrong flag therefore never alters a
    // picture and can be noticed only through tableCalls.
    bool BuildDisplayTables(const UScanJob& job, ULookupTable& r, ULookupTable& g, ULookupTable& b,
                            bool withMonitorGamma, bool composeReference, bool noInvert) override
    {
        r.Assign(tables.red);
        g.Assign(tables.green);
        b.Assign(tables.blue);
        tableCalls.push_back({withMonitorGamma, composeReference, noInvert});
        return job.IsLineart();
    }
    // Only these two fields count as colour settings here; two jobs with different rectangles or
    // rotations still match.
    bool JobColorSettingsDiffer(const UScanJob& a, const UScanJob& b) override
    {
        return a.ScanMode != b.ScanMode || a.ImageInvert != b.ImageInvert;
    }
    float GetScannerDefaultGamma(int) override { return gamma; }
};

class JobStrip : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function only. A derived fixture that calls this SetUp has
        // to test IsSkipped itself before it goes on.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Large enough for the widest strip used: 10 + 600 = 610 across and 10 + 140 = 150 down.
        parent.Attr.W = 700;
        parent.Attr.H = 300;
        ASSERT_TRUE(parent.Create());
        // The parent must be visible because IsWindowVisible is true for a child only when its
        // parents are visible too, and because the tests read painted pixels.
        parent.ShowWindow(SW_SHOWNOACTIVATE);
        parent.UpdateWindow();
    }

    // The id 3200 comes back in parent.commands when the strip notifies its parent, so the click
    // test depends on it.
    UWndList& MakeStrip(int width, int height)
    {
        auto* strip = new UWndList(&parent, 3200, "", 10, 10, width, height);
        EXPECT_TRUE(strip->Create());
        return *strip;
    }
    // As the job list window adds a job: a square of the area's height,
    // created off the strip, then numbered and appended.
    UWndThumbnail* AddThumbnail(UWndList& strip, UScanJob* job = nullptr)
    {
        // The side depends on the strip's height: a strip 140 high has an area 118 high, so the
        // thumbnail is 118 square and starts at (-118, -118), wholly outside the strip.
        const int side = strip.GetThumbnailArea().Height();
        auto* thumbnail = new UWndThumbnail(&strip);
        thumbnail->Attr.X = -side;
        thumbnail->Attr.Y = -side;
        thumbnail->Attr.W = side;
        thumbnail->Attr.H = side;
        EXPECT_TRUE(thumbnail->Create());
        thumbnail->job = job;
        // Labels count from 1 while GetItem counts from 0. The number is taken before Add, when
        // the count does not yet include this thumbnail.
        thumbnail->index = strip.GetCount() + 1;
        strip.Add(thumbnail);
        return thumbnail;
    }
    void Fill(UWndList& strip, int count)
    {
        for (int i = 0; i < count; ++i)
            AddThumbnail(strip);
    }
    static TRect PlaceInStrip(const UWndList& strip, const TWindow& child)
    {
        // The window rectangle is in screen coordinates. Mapping it as two points turns both
        // corners into strip coordinates, which compare directly with GetSlotRect.
        TRect r = child.GetWindowRect();
        MapWindowPoints(nullptr, strip.GetHandle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    static void Scroll(UWndList& strip, UINT code, int position = 0)
    {
        // The bar's handle in lParam marks the message as coming from a scroll bar control and not
        // from a window's own bar. The position travels in the high word and has meaning only for
        // the two thumb codes.
        strip.SendMessage(WM_HSCROLL, MAKEWPARAM(code, position),
                          reinterpret_cast<LPARAM>(strip.GetScrollBar()->GetHandle()));
    }
    static uint32_t OutlinePixel(const UWndThumbnail& thumbnail)
    {
        thumbnail.GetHandle();
        // Outstanding paint messages are handled first; otherwise the pixel could still show the
        // outline from before a selection change.
        Pump();
        // The outline's left edge: two pixels in, half way down.
        const int y = thumbnail.GetClientRect().Height() / 2;
        // One pixel is read, and At takes client coordinates, not offsets into the rectangle that
        // was read.
        return skin_test::ReadClient(thumbnail.GetHandle(), {2, y, 3, y + 1}).At(2, y);
    }
    // Every occupant is the thumbnail first + slot, in its slot; every
    // other thumbnail is parked just off the strip's top-left corner.
    void ExpectRange(const UWndList& strip, int first)
    {
        // The smaller of the slots and the thumbnails left from first on. With three slots, eight
        // thumbnails and first 5 it is 3; with five slots and three thumbnails it is also 3, and
        // the two empty slots are left to the caller to check.
        const int shown = std::min(strip.GetSlotCount(), strip.GetCount() - first);
        const TRect any = strip.GetSlotRect(0);
        // Slots share one size, so slot 0 gives it. For a side of 92 the parking place is (-92,
        // -92, 0, 0), which touches the strip's corner without covering a pixel of it.
        const TRect parked(-any.Width(), -any.Height(), 0, 0);
        for (int i = 0; i < strip.GetCount(); ++i) {
            const int slot = i - first;
            const bool visible = slot >= 0 && slot < shown;
            if (visible) {
                EXPECT_EQ(strip.GetSlotOccupant(slot), strip.GetItem(i)) << "slot " << slot;
            }
            EXPECT_EQ(PlaceInStrip(strip, *strip.GetItem(i)), visible ? strip.GetSlotRect(slot) : parked)
                << "thumbnail " << i;
            // Thumbnails out of range are moved away, not hidden, so visibility holds for parked
            // ones as well.
            EXPECT_TRUE(strip.GetItem(i)->IsWindowVisible()) << "thumbnail " << i;
        }
        EXPECT_EQ(strip.GetFirstVisible(), first);
        // The bar's position is counted in thumbnails, not pixels, and must agree with the first
        // visible index.
        EXPECT_EQ(strip.GetScrollBar()->GetPosition(), first);
    }

    // The strip's slots show what a full redraw of the strip shows.
    static void ExpectAsRedrawn(UWndList& strip, const std::string& what)
    {
        // The height stops at the thumbnail area, which keeps the scroll bar out of the
        // comparison.
        const RECT all{0, 0, strip.GetClientRect().Width(), strip.GetThumbnailArea().Height()};
        // This read must come before RedrawWindow, which would paint over any leftover pixels the
        // test is looking for.
        const skin_test::Pixels shown = skin_test::ReadClient(strip.GetHandle(), all);
        // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN includes the
        // thumbnails, so the second read needs no message pump.
        RedrawWindow(strip.GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const skin_test::Pixels redrawn = skin_test::ReadClient(strip.GetHandle(), all);
        int differing = 0;
        std::string where;
        for (int y = all.top; y < all.bottom; ++y) {
            for (int x = all.left; x < all.right; ++x) {
                // The counter rises for each differing pixel, but only the first three positions
                // go into the message, to keep it readable when a whole slot is wrong.
                if (shown.At(x, y) != redrawn.At(x, y) && ++differing < 4)
                    where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(differing, 0) << what << ":" << where;
    }

    ThumbnailFrame frame;
    skin_test::Parent parent;
};

TEST_F(JobStrip, SlotsAndScrollBarFollowTheStripSize)
{
    const struct {
        int width, height;
        // The margin is half of what the slots leave over: (600 - 5 * 118) / 2 = 5 and (320 - 3 *
        // 92) / 2 = 22. The bar sits at the bottom edge: 140 - 18 = 122 and 110 - 18 = 92.
        int areaHeight, slots, margin, barTop, barHeight;
    } cases[] = {
        {600, 140, 118, 5, 5, 122, 18},  // 140 * 6 / 7 - 2 = 118; 600 / 118 = 5 rest 10
        {320, 110, 92, 3, 22, 92, 18},   // the job list's strip: 660 / 7 - 2 = 92; 320 mod 92 = 44
    };
    for (const auto& c : cases) {
        UWndList& strip = MakeStrip(c.width, c.height);
        EXPECT_EQ(strip.GetThumbnailArea(), TRect(0, 0, c.width, c.areaHeight));
        // An empty strip has no slots; the count is worked out once the first thumbnail is added.
        EXPECT_EQ(strip.GetSlotCount(), 0);
        AddThumbnail(strip);
        EXPECT_EQ(strip.GetSlotCount(), c.slots) << c.width;
        EXPECT_EQ(strip.GetSlotMargin(), c.margin) << c.width;
        for (int i = 0; i < c.slots; ++i) {
            // Slots touch each other without a gap. In the first case slot 1 runs from 5 + 118 =
            // 123 to 5 + 236 = 241.
            EXPECT_EQ(strip.GetSlotRect(i),
                      TRect(c.margin + i * c.areaHeight, 0, c.margin + (i + 1) * c.areaHeight, c.areaHeight));
        }
        EXPECT_EQ(PlaceInStrip(strip, *strip.GetScrollBar()), TRect(0, c.barTop, c.width, c.barTop + c.barHeight));
        // A page is one full set of slots, so paging shows entirely new thumbnails unless the end
        // of the range cuts it short.
        EXPECT_EQ(strip.GetScrollBar()->PageMagnitude, c.slots);
        EXPECT_EQ(strip.GetScrollBar()->LineMagnitude, 1);
        // The next case creates its strip at the same place with the same id, so this one has to
        // go first.
        delete &strip;
    }
}

TEST_F(JobStrip, FirstThumbnailIsSelectedWithARedOutlineAndLaterOnesAreNot)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 3);
    // Adding to an empty strip selects the new thumbnail; the two added later leave that selection
    // alone.
    EXPECT_EQ(strip.GetSelectedIndex(), 0);
    EXPECT_TRUE(strip.GetItem(0)->IsSelected());
    EXPECT_FALSE(strip.GetItem(1)->IsSelected());
    EXPECT_EQ(OutlinePixel(*strip.GetItem(0)), kRed);
    EXPECT_EQ(OutlinePixel(*strip.GetItem(1)), kLightGray);
    // An index outside the list gives null. That includes -1, the value GetSelectedIndex returns
    // when nothing is selected.
    EXPECT_EQ(strip.GetItem(3), nullptr);
    EXPECT_EQ(strip.GetItem(-1), nullptr);
}

TEST_F(JobStrip, BackgroundTilesTheTextureAndThumbnailsContinueIt)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 2);
    Pump();
    // Both the queued messages and any remaining update region are dealt with before pixels are
    // read.
    strip.UpdateWindow();
    // Left of slot 0 and below the slots: the strip's own tiling.
    const skin_test::Pixels left = skin_test::ReadClient(strip.GetHandle(), {0, 0, 5, 118});
    for (auto [x, y] : {std::pair{0, 0}, {4, 60}, {2, 117}})
        EXPECT_EQ(left.At(x, y), Texture(x, y)) << x << "," << y;
    // A thumbnail's corner continues the pattern from its place in the strip;
    // inside the frame the picture without a preview is plain white.
    const UWndThumbnail& second = *strip.GetItem(1);
    const TRect slot = strip.GetSlotRect(1);
    const skin_test::Pixels corner = skin_test::ReadClient(second.GetHandle(), {0, 0, 2, 2});
    // Slot 1 begins at 5 + 118 = 123, so the thumbnail's own pixel (0, 0) must equal the texture
    // at (123, 0). Tiling from the thumbnail's own origin would show a seam.
    EXPECT_EQ(corner.At(0, 0), Texture(slot.left, 0));
    EXPECT_EQ(corner.At(1, 1), Texture(slot.left + 1, 1));
    const TRect area = second.GetImageArea();
    const skin_test::Pixels inside = skin_test::ReadClient(second.GetHandle(), area);
    // The frame has no preview image in this fixture, and the centre pixel stands for the picture.
    EXPECT_EQ(inside.At(area.left + area.Width() / 2, area.top + area.Height() / 2), kWhite);
}

TEST_F(JobStrip, AsManyThumbnailsAsSlotsFillFromTheLeftAndNeverScroll)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 3);
    ExpectRange(strip, 0);
    EXPECT_EQ(strip.GetSlotOccupant(3), nullptr);
    EXPECT_EQ(strip.GetSlotOccupant(4), nullptr);
    int min = -1, max = -1;
    strip.GetScrollBar()->GetRange(min, max);
    // The range is count minus slots but never below zero: 3 - 5 = -2 becomes 0, so the arrow
    // click below has nowhere to go.
    EXPECT_EQ(max, 0);
    Scroll(strip, SB_LINEDOWN);
    Scroll(strip, SB_ENDSCROLL);
    ExpectRange(strip, 0);
}

TEST_F(JobStrip, SelectingOutOfViewMakesTheThumbnailLeftmostExceptNearTheEnd)
{
    UWndList& strip = MakeStrip(320, 110);  // three slots
    Fill(strip, 8);
    ExpectRange(strip, 0);
    int min = -1, max = -1;
    strip.GetScrollBar()->GetRange(min, max);
    // Eight thumbnails less three slots: 5 is the last start that still fills every slot.
    EXPECT_EQ(max, 5);

    const struct {
        int index;
        int first;
    } cases[] = {{4, 4}, {5, 4}, {7, 5}, {1, 1}, {6, 5}, {0, 0}, {2, 0}};
    // The cases build on each other. 4 becomes leftmost, 5 is already among 4 to 6 and moves
    // nothing, 7 is held at the limit 5, 1 becomes leftmost, 6 is held at 5, 0 becomes leftmost,
    // and 2 is in view from 0.
    for (const auto& c : cases) {
        ASSERT_TRUE(strip.SelectItem(c.index));
        EXPECT_EQ(strip.GetSelectedIndex(), c.index);
        ExpectRange(strip, c.first);
        EXPECT_EQ(strip.GetLastVisible(), c.first + 2);
    }
    // A refused index returns false and leaves the selection at 2, where the last case put it.
    EXPECT_FALSE(strip.SelectItem(8));
    EXPECT_FALSE(strip.SelectItem(-1));
    EXPECT_EQ(strip.GetSelectedIndex(), 2);
}

TEST_F(JobStrip, ArrowAndPageClicksMoveTheRangeAtTheEndOfScrollingOnly)
{
    UWndList& strip = MakeStrip(320, 110);
    Fill(strip, 8);
    Scroll(strip, SB_LINEDOWN);
    // The arrow moves the bar at once, but the thumbnails stay until SB_ENDSCROLL arrives.
    EXPECT_EQ(strip.GetScrollBar()->GetPosition(), 1);
    EXPECT_EQ(strip.GetFirstVisible(), 0);
    Scroll(strip, SB_ENDSCROLL);
    ExpectRange(strip, 1);
    Scroll(strip, SB_PAGEDOWN);
    Scroll(strip, SB_ENDSCROLL);
    // A page is three slots: 1 + 3 = 4.
    ExpectRange(strip, 4);
    // Dragging the thumb does not move the thumbnails. Letting it go, which sends
    // SB_THUMBPOSITION, moves them without an SB_ENDSCROLL.
    Scroll(strip, SB_THUMBTRACK, 2);
    EXPECT_EQ(strip.GetFirstVisible(), 4);
    Scroll(strip, SB_THUMBPOSITION, 2);
    ExpectRange(strip, 2);
    Scroll(strip, SB_PAGEDOWN);
    Scroll(strip, SB_ENDSCROLL);
    ExpectRange(strip, 5);  // the range ends at count - slots
    // Scrolling never touches the selection, even with the selected thumbnail out of view.
    EXPECT_EQ(strip.GetSelectedIndex(), 0);
}

TEST_F(JobStrip, ScrollingLeavesNoPictureOfTheFormerThumbnails)
{
    UWndList& strip = MakeStrip(320, 110);
    Fill(strip, 8);
    Pump();
    // Going from 0 to 1 keeps two thumbnails in view and shifts them by a slot, while the jumps to
    // 5 and then 2 replace all three. Both kinds of move could leave old pixels behind.
    for (int first : {1, 5, 2}) {
        Scroll(strip, SB_THUMBPOSITION, first);
        ExpectAsRedrawn(strip, "first " + std::to_string(first));
    }
}

TEST_F(JobStrip, OnlyAClickThatChangesTheSelectionNotifiesTheParent)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 3);
    UWndThumbnail* second = strip.GetItem(1);
    // The message goes to the thumbnail itself, yet the notification must carry the strip's id:
    // the parent deals with the strip and not with its children.
    second->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0].id, 3200u);
    EXPECT_EQ(parent.commands[0].notifyCode, kStripClicked);
    EXPECT_EQ(strip.GetSelectedIndex(), 1);
    EXPECT_EQ(OutlinePixel(*second), kRed);
    EXPECT_EQ(OutlinePixel(*strip.GetItem(0)), kLightGray);

    // Neither a click on the selected thumbnail nor one on slot 4, empty with three thumbnails in
    // five slots, may add a command or change the selection.
    second->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
    const TRect empty = strip.GetSlotRect(4);
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(empty.left + 10, 20));
    EXPECT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(strip.GetSelectedIndex(), 1);

    // A double click the strip itself receives on another slot.
    const TRect first = strip.GetSlotRect(0);
    strip.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(first.left + 10, 20));
    // The double click selects and notifies in a single command with its own code; no click
    // notification comes with it.
    ASSERT_EQ(parent.commands.size(), 2u);
    EXPECT_EQ(parent.commands[1].notifyCode, kStripDoubleClicked);
    EXPECT_EQ(strip.GetSelectedIndex(), 0);
    // Double clicks handled by the strip go to its parent only. The job commands on the main frame
    // come from double clicks on a thumbnail.
    EXPECT_TRUE(frame.log.empty());
}

TEST_F(JobStrip, DoubleClickOnAThumbnailAsksForFileOptionsOrInformation)
{
    UWndList& strip = MakeStrip(600, 140);
    UScanJob toFile, toHost;
    // This field decides the command: set, the double click asks for file options; left unset in
    // the other job, it asks for information.
    toFile.ScanToFile = 1;
    AddThumbnail(strip, &toFile);
    AddThumbnail(strip, &toHost);
    AddThumbnail(strip);  // no job: ignored
    for (int i = 0; i < 3; ++i)
        strip.GetItem(i)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 40));
    // The whole log is compared, so the order counts and the third double click must have added
    // nothing.
    EXPECT_EQ(frame.log, (UDispatchLog{UDispatchedCommand::Plain(kCmdJobFileOptions),
                                       UDispatchedCommand::Plain(kCmdJobInfo)}));
    EXPECT_TRUE(parent.commands.empty());
}

TEST_F(JobStrip, HandCursorOverTestedSlotsOnly)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 2);
    // LoadCursor returns the same shared handle for a repeated load, so comparing handles works.
    // The null check matters because a missing cursor could equal a null GetCursor result.
    const HCURSOR hand = LoadCursorA(ResourceModule(), MAKEINTRESOURCEA(230));
    ASSERT_NE(hand, nullptr);
    strip.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(strip.GetSlotRect(1).left + 3, 30));
    EXPECT_EQ(GetCursor(), hand);
    // With two thumbnails slot 3 is empty, and moving there must also replace the hand set by the
    // previous move.
    strip.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(strip.GetSlotRect(3).left + 3, 30));
    EXPECT_NE(GetCursor(), hand);
}

TEST_F(JobStrip, RemovingClearsTheSelectionAndLeavesOneOutlineAfterTheNext)
{
    UWndList& strip = MakeStrip(600, 140);
    Fill(strip, 3);
    // Kept by pointer because its index drops from 2 to 1 when the thumbnail before it is removed.
    UWndThumbnail* third = strip.GetItem(2);
    Pump();
    strip.Remove(strip.GetItem(1));
    Pump();
    ExpectAsRedrawn(strip, "removed");
    EXPECT_EQ(strip.GetCount(), 2);
    // Item 0 was selected and is not the one removed, but the selection is cleared all the same.
    // Callers that want one must select again after Remove.
    EXPECT_EQ(strip.GetSelectedIndex(), -1);
    EXPECT_EQ(strip.GetItem(1), third);
    ExpectRange(strip, 0);
    ASSERT_TRUE(strip.SelectItem(1));
    // Item 0 carried the red outline before the removal, so selecting another must draw it gray
    // although no index was selected in between.
    EXPECT_EQ(OutlinePixel(*strip.GetItem(0)), kLightGray);
    EXPECT_EQ(OutlinePixel(*third), kRed);
    int min = -1, max = -1;
    strip.GetScrollBar()->GetRange(min, max);
    EXPECT_EQ(max, 0);
}

TEST_F(JobStrip, RemovingFromAScrolledStripShiftsItOneToTheLeft)
{
    UWndList& strip = MakeStrip(320, 110);
    Fill(strip, 8);
    ASSERT_TRUE(strip.SelectItem(5));
    ExpectRange(strip, 5);
    Pump();
    // Seven thumbnails remain, so the last full start is 7 - 3 = 4. The strip was at 5 and has to
    // step back one, or its last slot would be empty.
    strip.Remove(strip.GetItem(6));
    EXPECT_EQ(strip.GetCount(), 7);
    ExpectRange(strip, 4);
    ExpectAsRedrawn(strip, "removed in view");
    int min = -1, max = -1;
    strip.GetScrollBar()->GetRange(min, max);
    EXPECT_EQ(max, 4);

    strip.Clear();
    EXPECT_EQ(strip.GetCount(), 0);
    EXPECT_EQ(strip.GetSelectedIndex(), -1);
    // Clear also drops the slot count, so the next Add behaves as on a new strip: it works out the
    // slots and selects the thumbnail.
    EXPECT_EQ(strip.GetSlotCount(), 0);
    AddThumbnail(strip);
    EXPECT_EQ(strip.GetSlotCount(), 3);
    EXPECT_EQ(strip.GetSelectedIndex(), 0);
}

// The thumbnail's picture against the image view alone drawing the image
// through the given tables from the given frame.
class ThumbnailPicture : public JobStrip {
protected:
    void SetUp() override
    {
        JobStrip::SetUp();
        // A skip in the base SetUp does not stop this function, and without a display there is
        // nothing to prepare.
        if (IsSkipped())
            return;
        frame.preview = image_model::MakeImage(300, 300, 100, 0, 0);
        frame.matched = image_model::MakeImage(300, 300, 100, 0, 0);
        // Inverting the copy makes it differ clearly from the preview, so a thumbnail that draws
        // the wrong one fails the comparison.
        frame.matched->Invert();
        current = frame.AddJob(TRect(600, 600, 2400, 1800));
    }
    std::vector<uint32_t> Shown(UWndThumbnail& thumbnail)
    {
        // Forces a fresh paint, because tests change the frame's mode or gamma and the job's
        // fields directly, which by itself repaints nothing.
        thumbnail.Invalidate(true);
        thumbnail.UpdateWindow();
        Pump();
        // Only the picture's area is read, the same size that Expected draws, which leaves out the
        // selection outline.
        const TRect area = thumbnail.GetImageArea();
        return skin_test::ReadClient(thumbnail.GetHandle(), area).data;
    }
    std::vector<uint32_t> Expected(const UWndThumbnail& thumbnail, UImage& image, const UScanJob& job,
                                   const TRect& from, const ULookupTable& r, const ULookupTable& g,
                                   const ULookupTable& b)
    {
        const TRect area = thumbnail.GetImageArea();
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        // Made compatible with the screen DC on purpose: a new memory DC holds a monochrome
        // bitmap, and one made from it would have no colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, area.Width(), area.Height());
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // This view has no parent and is never created as a window; it serves only to draw into
        // the memory DC.
        UWndEZView view(nullptr);
        view.backgroundColor = RGB(192, 192, 192);
        view.SetImage(&image, 0);
        view.SetScanMode(job.ScanMode);
        view.SetTables(r, g, b);
        // The frame is passed in and not taken from the job, because a job with a quarter turn is
        // drawn from a different rectangle than its ScanRect.
        view.DrawFrameImage(memory, 0, 0, area.Width(), area.Height(), from.left, from.top, from.right, from.bottom,
                            job.Rotation, job.FlipRotateID);
        std::vector<uint32_t> pixels = screen_capture::ReadPixels(memory, {0, 0, area.Width(), area.Height()});
        // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        return pixels;
    }
    UScanJob* current = nullptr;
};

TEST_F(ThumbnailPicture, ShowsTheJobsFrameThroughItsTables)
{
    UWndList& strip = MakeStrip(600, 140);
    // Taller than wide, 1800 by 3000, where the current job is 1800 by 1200, so both shapes are
    // fitted into the square thumbnail.
    UScanJob* other = frame.AddJob(TRect(1200, 300, 3000, 3300), 12.0f);
    UWndThumbnail* first = AddThumbnail(strip, current);
    UWndThumbnail* second = AddThumbnail(strip, other);
    EXPECT_EQ(Shown(*first), Expected(*first, *frame.preview, *current, current->ScanRect, frame.tables.red,
                                      frame.tables.green, frame.tables.blue));
    EXPECT_EQ(Shown(*second), Expected(*second, *frame.preview, *other, other->ScanRect, frame.tables.red,
                                       frame.tables.green, frame.tables.blue));
    // Calling back on an empty vector is undefined, so the test stops here if no paint asked for
    // tables.
    ASSERT_FALSE(frame.tableCalls.empty());
    EXPECT_TRUE(frame.tableCalls.back().withMonitorGamma);
    EXPECT_TRUE(frame.tableCalls.back().composeReference);
    EXPECT_FALSE(frame.tableCalls.back().noInvert);
    EXPECT_EQ(first->GetIndexLabel()->GetText(), "1");
    EXPECT_EQ(second->GetIndexLabel()->GetText(), "2");
    EXPECT_EQ(first->GetSizeLabel()->GetText(), current->FormatImageSize());
}

TEST_F(ThumbnailPicture, AQuarterTurnIsDrawnFromTheExchangedFrame)
{
    UWndList& strip = MakeStrip(600, 140);
    // For each of these FlipRotateID values the thumbnail must exchange the frame's width and
    // height about its centre.
    for (int orientation : {1872, 1874, 1877, 1878}) {
        current->ScanRect = TRect(1200, 1200, 3600, 2400);
        current->FlipRotateID = orientation;
        UWndThumbnail* thumbnail = AddThumbnail(strip, current);
        // Same centre (2400, 1800), 1200 wide and 2400 high.
        const TRect exchanged(1800, 600, 3000, 3000);
        EXPECT_EQ(UWndThumbnail::FrameToDraw(*current), exchanged);
        EXPECT_EQ(Shown(*thumbnail), Expected(*thumbnail, *frame.preview, *current, exchanged, frame.tables.red,
                                              frame.tables.green, frame.tables.blue))
            << orientation;
        // Removed so that each round starts with an empty strip and its thumbnail lands in slot 0
        // again.
        strip.Remove(thumbnail);
    }
    // Odd sums are halved toward zero: top' = (0 + 2 + 0 - 3) / 2 = 0.
    current->ScanRect = TRect(0, 0, 3, 2);
    // Here left' = (0 + 3 + 0 - 2) / 2 = 0. Rounding down would make top' -1 and shift the frame
    // by one unit.
    current->FlipRotateID = 1872;
    EXPECT_EQ(UWndThumbnail::FrameToDraw(*current), TRect(0, 0, 2, 3));
}

TEST_F(ThumbnailPicture, ColourMatchingShowsTheMatchedCopyOnlyForTheCurrentJobsSettings)
{
    UWndList& strip = MakeStrip(600, 140);
    frame.mode = kControlColorMatch;
    frame.gamma = 1.5f;
    ULookupTable identity(256);

    // The current job itself: the matched copy through its own tables.
    UWndThumbnail* same = AddThumbnail(strip, current);
    EXPECT_EQ(Shown(*same), Expected(*same, *frame.matched, *current, current->ScanRect, frame.tables.red,
                                     frame.tables.green, frame.tables.blue));
    // A CMYK and a Lab job with the current job's settings: identity tables.
    for (int mode : {int(kModeCmyk), int(kModeLab)}) {
        // The current job is changed in place, so it is compared with itself and its settings
        // never differ. The matched copy stays in use and only the tables change.
        current->ScanMode = mode;
        EXPECT_EQ(Shown(*same), Expected(*same, *frame.matched, *current, current->ScanRect, identity, identity,
                                         identity))
            << mode;
    }
    // Put back so that the mode of the current job is RGB again before another job is compared
    // with it.
    current->ScanMode = kModeRgb;

    // Another job with other colour settings: the plain preview, each table
    // c becoming c[T[i]] with T inverted and then through gamma 1.5.
    UScanJob* inverted = frame.AddJob(TRect(300, 300, 2100, 2700));
    inverted->ImageInvert = 1;
    UWndThumbnail* other = AddThumbnail(strip, inverted);
    ULookupTable gammaCurve(256);
    gammaCurve.SetGamma(1.5f);
    ULookupTable r(256), g(256), b(256);
    for (int i = 0; i < 256; ++i) {
        // The order matters: index 0 is first inverted to 255 and then sent through the curve.
        // Applying gamma before the inversion would give a different table.
        const int t = gammaCurve.At(255 - i);
        r.At(i) = frame.tables.red.At(t);
        g.At(i) = frame.tables.green.At(t);
        b.At(i) = frame.tables.blue.At(t);
    }
    EXPECT_EQ(Shown(*other), Expected(*other, *frame.preview, *inverted, inverted->ScanRect, r, g, b));

    // Without a scanner gamma only the inversion remains.
    frame.gamma = 1.0f;
    // Entry 10, for example, now takes the value at 255 - 10 = 245. The same thumbnail is used
    // again, so the new gamma must be picked up by the repaint alone.
    for (int i = 0; i < 256; ++i) {
        r.At(i) = frame.tables.red.At(255 - i);
        g.At(i) = frame.tables.green.At(255 - i);
        b.At(i) = frame.tables.blue.At(255 - i);
    }
    EXPECT_EQ(Shown(*other), Expected(*other, *frame.preview, *inverted, inverted->ScanRect, r, g, b));
}

// GCC 12 misreads the inlined vector's own allocation as freed at an offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
TEST_F(ThumbnailPicture, WithoutPixelsOnlyTheFrameShows)
{
    UWndList& strip = MakeStrip(600, 140);
    // The image object exists but holds no pixels, a different case from the null preview of the
    // plain strip tests.
    frame.preview = std::make_unique<UImage>();
    UWndThumbnail* thumbnail = AddThumbnail(strip, current);
    const std::vector<uint32_t> shown = Shown(*thumbnail);
    // Each pixel of the area must be white, not just the centre, so a stray background or a
    // partial drawing is caught.
    EXPECT_EQ(shown, std::vector<uint32_t>(shown.size(), kWhite));
}
#pragma GCC diagnostic pop

} // namespace
