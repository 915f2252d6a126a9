// Bitmap sliders on a test parent that hands their scroll notifications back
// as a dialog would. Geometry: W = 200, end pictures and thumb 15 x 16, so
// the thumb travels 155 pixels.
#include "skin_test.h"
#include "uslider.h"
#include "views_ids.h"

namespace {

using namespace skin_test;

using Scroll = std::pair<int, int>;

// Drives UHSlider with mouse and key messages and compares the scroll notifications, kept by the
// parent as pairs of code and position, with the expected sequence. The parent hands each
// notification back, and for keys that is how the slider's position changes. Take empties the
// record, so a test calls it before an action to drop what came earlier and after it to see the
// result. SliderDrag holds the window and device context of the current drag outside any single
// slider, so tests check that it is cleared when a drag ends.
class Sliders : public DisplayTest {
protected:
    // The range is set after Create because creating the window puts it back to 0 to 100.
    UHSlider* Make(int width = 200, int x = 20, int y = 20)
    {
        auto* slider = new UHSlider(&parent, 700, x, y, width, 0, 0, 0, 0, IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END,
                                    IDC_CURSOR_SLIDER);
        EXPECT_TRUE(slider->Create());
        slider->SetRange(0, 255);
        slider->UpdateWindow();
        return slider;
    }
    void Press(UHSlider& slider, int x, int y)
    {
        slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    }
    void Release(UHSlider& slider, int x, int y) { slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    // The low word of a WM_KEYDOWN lParam is the repeat count, so the number can be passed as it
    // is.
    void Key(UHSlider& slider, UINT key, int repeat = 1) { slider.SendMessage(WM_KEYDOWN, key, repeat); }
    // The slider's pixels, in its own client coordinates.
    Pixels Read(UHSlider& slider) { return ReadClient(slider.GetHandle(), TRect(0, 0, 200, 32)); }
    // Swapping with an empty vector returns the record and clears it in one step.
    std::vector<Scroll> Take()
    {
        std::vector<Scroll> taken;
        taken.swap(parent.scrolls);
        return taken;
    }
};

TEST_F(Sliders, ValuesPlaceTheThumb)
{
    UHSlider* slider = Make();
    EXPECT_EQ(slider->trackTop, 8);  // (32 - 16) / 2
    EXPECT_EQ(slider->leftMargin, 14);
    EXPECT_EQ(slider->rightMargin, 16);
    // The left edge is 15 + value x 155 / 255, cut to a whole number. For 128 that is 15 + 77 =
    // 92, and for 1 it is still 15, so neighbouring values can share a pixel.
    const struct {
        int value;
        int left;
    } cases[] = {{0, 15}, {255, 170}, {128, 92}, {1, 15}, {254, 169}};
    for (auto c : cases) {
        slider->SetPosition(c.value);
        EXPECT_EQ(slider->GetPosition(), c.value);
        EXPECT_EQ(slider->thumbRect.left, c.left) << c.value;
        EXPECT_EQ(slider->thumbRect.right, c.left + 15) << c.value;
    }
    // Outside the limits: ignored, not clamped.
    slider->SetPosition(300);
    // The refused 300 leaves the last value of the table.
    EXPECT_EQ(slider->GetPosition(), 254);
}

TEST_F(Sliders, DragSendsGrabTrackThenPositionAndEnd)
{
    UHSlider* slider = Make();
    slider->SetPosition(128);
    Take();
    const int x = slider->thumbRect.left + 3;
    const int y = slider->trackTop + 5;
    Press(*slider, x, y);
    // The thumb's left edge 92 maps back to (92 - 15) x 255 / 155 = 126.
    EXPECT_EQ(Take(), (std::vector<Scroll>{{9, 126}, {5, 126}}));
    EXPECT_EQ(GetCapture(), slider->GetHandle());
    EXPECT_EQ(SliderDrag::window, slider->GetHandle());
    // Grabbing without moving already changes 128 to 126. The track has fewer pixels than values,
    // and both conversions cut off the fraction.
    EXPECT_EQ(slider->GetPosition(), 126);
    Release(*slider, x, y);
    EXPECT_EQ(Take(), (std::vector<Scroll>{{4, 126}, {8, 126}}));
    EXPECT_NE(GetCapture(), slider->GetHandle());
    EXPECT_EQ(SliderDrag::dc, nullptr);

    // Moving with the button down tracks; a move with the button up ends the drag.
    slider->SetPosition(0);
    Press(*slider, 20, 12);
    Take();
    // The thumb was grabbed 5 pixels from its left edge and keeps that distance, so a pointer at
    // 51 puts the edge at 46, which is 31 pixels of travel.
    slider->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20 + 31, 12));
    EXPECT_EQ(Take(), (std::vector<Scroll>{{5, 51}}));  // 31 x 255 / 155
    EXPECT_EQ(slider->thumbRect.left, 15 + 51 * 155 / 255);
    // Stands for a release the slider never received: the missing button flag alone must finish
    // the drag, with the same two notifications as a normal release.
    slider->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20 + 31, 12));
    EXPECT_EQ(Take(), (std::vector<Scroll>{{4, 51}, {8, 51}}));
    EXPECT_FALSE(slider->dragging);
}

TEST_F(Sliders, KeysStepThroughTheParent)
{
    UHSlider* slider = Make();
    slider->SetPosition(250);
    Take();
    Key(*slider, VK_NEXT);
    EXPECT_EQ(Take(), (std::vector<Scroll>{{3, 250}, {8, 250}}));
    EXPECT_EQ(slider->GetPosition(), 250);  // 260 is past the end
    Key(*slider, VK_END);
    // The step is announced with the position before it, 250. The closing SB_ENDSCROLL carries the
    // position after the parent has applied the step, 255.
    EXPECT_EQ(Take(), (std::vector<Scroll>{{7, 250}, {8, 255}}));
    EXPECT_EQ(slider->GetPosition(), 255);
    // A repeat count of 3 gives three single steps but one closing notification. Each step sees
    // the result of the one before: 255, 254, 253 and finally 252.
    Key(*slider, VK_LEFT, 3);
    EXPECT_EQ(Take(), (std::vector<Scroll>{{0, 255}, {0, 254}, {0, 253}, {8, 252}}));
    Key(*slider, VK_HOME);
    EXPECT_EQ(slider->GetPosition(), 0);
    Take();
    Key(*slider, 'A');
    EXPECT_TRUE(Take().empty());
    // With this answer a dialog leaves the arrow keys to the slider instead of using them to move
    // the focus.
    EXPECT_EQ(slider->SendMessage(WM_GETDLGCODE), LRESULT(DLGC_WANTARROWS));
}

TEST_F(Sliders, PressesByZone)
{
    UHSlider* slider = Make();
    slider->SetPosition(128);
    const int top = slider->trackTop;
    // With the value at 128 the thumb covers x from 92 to 107 and the track y from 8 to 24. The
    // first four rows hit the track beside the thumb or an end picture and send position 0; below
    // the track the press sends the value under the pointer.
    const struct {
        int x, y;
        std::vector<Scroll> sent;
    } cases[] = {
        {5, top + 5, {{0, 0}}},       // left end picture
        {195, top + 5, {{1, 0}}},     // right end picture
        {50, top + 5, {{2, 0}}},      // track left of the thumb
        {150, top + 5, {{3, 0}}},     // track right of the thumb
        {97, top - 3, {}},            // above the thumb
        {60, 30, {{4, 74}}},          // below the thumb: (60 - 15) x 255 / 155
    };
    for (const auto& c : cases) {
        // Earlier presses may have moved the thumb, which would shift the zones, so each row
        // starts from 128 again.
        slider->SetPosition(128);
        Take();
        Press(*slider, c.x, c.y);
        std::vector<Scroll> sent = Take();
        EXPECT_EQ(sent, c.sent) << c.x << "," << c.y;
        Release(*slider, c.x, c.y);
    }
}

TEST_F(Sliders, SixteenBitValuesAboveSixtyThousandAreNegative)
{
    UHSlider* slider = Make();
    slider->SetRange(-200, 200);
    // The position has just 16 bits in the message, so -100 travels as 65536 - 100 = 65436.
    parent.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 65436), LPARAM(slider->GetHandle()));
    EXPECT_EQ(slider->GetPosition(), -100);
    slider->SetRange(0, 255);
    slider->SetPosition(10);
    // Read as -100 this is below the range of 0 to 255, so it is ignored and 10 stays.
    slider->SetPosition(65436);
    EXPECT_EQ(slider->GetPosition(), 10);
}

TEST_F(Sliders, TrackIsTintedByChannelAndOrder)
{
    UHSlider* slider = Make();
    // At x = 101 lies the band of offset 128: 15 + trunc(128 / 255 x 170) = 100, 3 wide.
    const struct {
        int channel;
        int endOrder;
        // In order 1 the band has the value 128, in order 0 it has 255 - 128 = 127. Channels 0 to
        // 2 give it to red, green or blue and a quarter of it, 32 or 31, to the other two;
        // channels 3 and 4 give it to all three.
        uint32_t colour;
    } cases[] = {
        {0, 1, Rgb(128, 32, 32)}, {1, 1, Rgb(32, 128, 32)}, {2, 1, Rgb(32, 32, 128)},
        {3, 1, Rgb(128, 128, 128)}, {4, 1, Rgb(128, 128, 128)}, {3, 0, Rgb(127, 127, 127)},
        {0, 0, Rgb(127, 31, 31)},
    };
    for (auto c : cases) {
        slider->SetEndOrder(c.endOrder);
        slider->SetChannel(c.channel);
        slider->Invalidate();
        slider->UpdateWindow();
        Pixels pixels = Read(*slider);
        EXPECT_EQ(pixels.At(101, 16), c.colour) << c.channel << " " << c.endOrder;
        // Dark at the left in order 1, bright in order 0.
        const uint32_t left = pixels.At(40, 16) & 0xFF00;
        const uint32_t right = pixels.At(180, 16) & 0xFF00;
        if (c.channel == 3) {
            EXPECT_EQ(left < right, c.endOrder != 0);
        }
        // The end pictures, exchanged in order 0.
        EXPECT_EQ(pixels.At(7, 16), c.endOrder ? Rgb(40, 40, 40) : Rgb(235, 235, 235));
        EXPECT_EQ(pixels.At(192, 16), c.endOrder ? Rgb(235, 235, 235) : Rgb(40, 40, 40));
        // The thumb at 0 and the texture above the track.
        EXPECT_EQ(pixels.At(22, 16), Rgb(70, 90, 160));
        EXPECT_EQ(pixels.At(101, 3), Texture(20 + 101, 20 + 3));
    }
    // Channel 7 tints nothing, so the parent's texture shows through the track. The slider stands
    // at (20, 20), which is added to get the parent's coordinates.
    slider->SetChannel(7);
    Pixels untinted = Read(*slider);
    EXPECT_EQ(untinted.At(101, 16), Texture(20 + 101, 20 + 16));
}

TEST_F(Sliders, DisablingSwapsToTheDisabledPictures)
{
    UHSlider* slider = Make();
    slider->SetPosition(128);
    // The thumb is 15 pixels wide, so 7 from its left edge is the middle column.
    const int thumbX = slider->thumbRect.left + 7;
    slider->EnableWindow(false);
    EXPECT_FALSE(slider->IsWindowEnabled());
    Pixels off = Read(*slider);
    EXPECT_EQ(off.At(thumbX, 16), Rgb(150, 150, 150));
    EXPECT_EQ(off.At(7, 16), Rgb(110, 110, 110));
    EXPECT_EQ(off.At(192, 16), Rgb(200, 200, 200));
    EXPECT_EQ(slider->thumbBitmap, IDB_THUMB_OFF);

    slider->SetEndOrder(0);  // back to the enabled set, ends exchanged
    slider->EnableWindow(true);
    Pixels on = Read(*slider);
    EXPECT_EQ(on.At(thumbX, 16), Rgb(70, 90, 160));
    EXPECT_EQ(on.At(7, 16), Rgb(235, 235, 235));
    EXPECT_EQ(on.At(192, 16), Rgb(40, 40, 40));
}

TEST_F(Sliders, NoTravelAndNoTickGapDivideByNothing)
{
    // Narrower than its pictures: the thumb stays at the left end.
    UHSlider* narrow = Make(30);
    // Three pictures of 15 pixels do not fit into 30, so there is no travel to divide by. The
    // value is still kept; it just has no effect on the thumb, and any point maps back to 0.
    narrow->SetPosition(100);
    EXPECT_EQ(narrow->GetPosition(), 100);
    EXPECT_EQ(narrow->thumbRect.left, 15);
    EXPECT_EQ(narrow->ValueFromPoint({25, 8}), 0);
    Take();
    Press(*narrow, 20, 12);
    EXPECT_EQ(Take(), (std::vector<Scroll>{{9, 0}, {5, 0}}));
    Release(*narrow, 20, 12);
    // Paints the narrow slider as well, since drawing also has to cope with a track that has no
    // width.
    narrow->Invalidate();
    narrow->UpdateWindow();

    UHSlider* slider = Make(200, 20, 80);
    // A gap of 0 must switch the rounding off, because rounding to a multiple would divide by it.
    // With a gap of 10 the value 37 becomes 40, and a negative gap leaves it alone again.
    slider->SetTickGap(0, true);
    slider->SetPosition(37);
    EXPECT_EQ(slider->GetPosition(), 37);
    slider->SetTickGap(10, true);
    slider->SetPosition(37);
    EXPECT_EQ(slider->GetPosition(), 40);
    slider->SetTickGap(-5, true);
    EXPECT_EQ(slider->SnapValue(37), 37);
}

TEST_F(Sliders, ASliderDestroyedDuringItsDragFreesTheDrag)
{
    UHSlider* slider = Make();
    Press(*slider, slider->thumbRect.left + 2, 12);
    // The handle is copied now because the slider cannot be asked for it once it is deleted.
    HWND handle = slider->GetHandle();
    ASSERT_EQ(SliderDrag::window, handle);
    ASSERT_NE(SliderDrag::dc, nullptr);
    // No release arrives here, so destroying the window has to clear the drag state and the
    // capture. Otherwise the state would go on naming a window that no longer exists.
    delete slider;
    EXPECT_EQ(SliderDrag::window, nullptr);
    EXPECT_EQ(SliderDrag::dc, nullptr);
    EXPECT_NE(GetCapture(), handle);

    // Another slider drags as usual afterwards.
    UHSlider* next = Make();
    Press(*next, next->thumbRect.left + 2, 12);
    EXPECT_EQ(SliderDrag::window, next->GetHandle());
    Release(*next, next->thumbRect.left + 2, 12);
    EXPECT_EQ(SliderDrag::window, nullptr);
}

TEST_F(Sliders, RangeSetBeforeTheWindowReadsTheDefaultAfterwards)
{
    auto* slider = new UHSlider(&parent, 701, 20, 20, 200, 0, 0, 0, 0, IDB_THUMB, IDB_LEFT_END, IDB_RIGHT_END,
                                IDC_CURSOR_SLIDER);
    // There is no window yet to hold the range, and the values are not saved for later: once
    // created, the slider reports 0 to 100.
    slider->SetRange(10, 50);
    ASSERT_TRUE(slider->Create());
    // Starting from -1, a value that GetRange failed to write would be noticed.
    int min = -1, max = -1;
    slider->GetRange(min, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    char name[32] = {};
    GetClassNameA(slider->GetHandle(), name, sizeof name);
    EXPECT_STREQ(name, "USlider");
    EXPECT_EQ(slider->Attr.H, 32);
    EXPECT_NE(GetClassLongPtrA(slider->GetHandle(), GCLP_HCURSOR), 0);
}

} // namespace
