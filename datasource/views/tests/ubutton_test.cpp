// Skinned buttons and labels on a test parent: looks by pixels, clicks by
// messages, the real pointer where the hover capture reads it.
#include "skin_test.h"
#include "ubutton.h"

#include <algorithm>

namespace {

using namespace skin_test;

// Puts real button and label windows on a textured parent, brings them into a state by messages,
// calls or the real pointer, and judges the result by pixels read from the parent's client area.
// Make builds a control, Send and PointerOver drive it, and Area reads its pixels. Texture depends
// on the position in the parent, so button coordinates are shifted by the area's origin before any
// comparison. Clicks are judged by the commands the parent recorded, and repaints by a counter in
// a derived button.
enum class Condition { Plain, Hover, Pressed, Disabled };

// A button that counts its drawings.
class CountingButton : public UButton {
public:
    using UButton::UButton;
    // Counts first and then draws as usual, so the difference between two readings tells how many
    // repaints happened in between.
    void DrawItem(DRAWITEMSTRUCT& info) override
    {
        ++drawings;
        UButton::DrawItem(info);
    }
    int drawings = 0;
};

class Buttons : public DisplayTest {
protected:
    // The right and bottom edges are passed, not a width and height: 20 to 60 gives a button 40
    // pixels wide. The id comes from the number of children the parent has at that moment, so
    // buttons that live side by side get different ids. The font is set after Create because it
    // needs the window.
    CountingButton* Make(int kind, const char* text, TRect rect)
    {
        auto* button = new CountingButton(&parent, 500 + int(parent.GetChildren().size()), text, rect.left, rect.top,
                                          rect.right, rect.bottom, kind);
        button->normalBitmap = kNormal;
        button->pressedBitmap = kPressed;
        button->hoverBitmap = kHover;
        button->disabledBitmap = kDisabled;
        EXPECT_TRUE(button->Create());
        button->SetFont(TestFont());
        return button;
    }
    void PointerAway() { SetCursorPos(5, 5); }
    // Moves the real pointer to a client point of the button. It has to come before the
    // WM_MOUSEMOVE sent for a hover, since the message alone does not move the pointer.
    void PointerOver(const UButton& button, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(button.GetHandle(), &p);
        SetCursorPos(p.x, p.y);
    }
    // MAKELPARAM keeps the low 16 bits of each coordinate, so -10 travels as 0xFFF6 and is -10
    // again when read as a signed word.
    static void Send(UButton& button, UINT msg, int x, int y, WPARAM keys = 0)
    {
        button.SendMessage(msg, keys, MAKELPARAM(x, y));
    }
    // Converts the window rectangle from screen to parent client coordinates, the system in which
    // both the pixels and the texture are addressed.
    Pixels Area(const UButton& button)
    {
        TRect r = button.GetWindowRect();
        POINT origin{r.left, r.top};
        ScreenToClient(parent.GetHandle(), &origin);
        return ReadClient(parent.GetHandle(), TRect(origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()));
    }
    // The parent's pixel at a point of the button.
    uint32_t At(const Pixels& pixels, int x, int y) { return pixels.At(pixels.area.left + x, pixels.area.top + y); }
    uint32_t TextureAt(const Pixels& pixels, int x, int y)
    {
        return Texture(pixels.area.left + x, pixels.area.top + y);
    }
    // Columns of the button holding pixels of the colour.
    std::pair<int, int> InkColumns(const Pixels& pixels, uint32_t colour)
    {
        // Without a pixel of the colour the result stays {10000, -1}, an inverted range whose
        // width cannot equal that of real ink.
        int first = 10000, last = -1;
        for (auto [x, y] : pixels.Points(colour)) {
            first = std::min(first, x - int(pixels.area.left));
            last = std::max(last, x - int(pixels.area.left));
        }
        return {first, last};
    }
};

// One row of the table: how to set the button up, the colour expected inside the picture, and the
// value expected in drawnLook. The last two are separate because they do not always go together.
struct LookCase {
    int kind;
    bool checked;
    Condition condition;
    uint32_t picture;
    int look;
};

TEST_F(Buttons, EachKindStateAndConditionShowsItsLook)
{
    // Pressing a checked button of kind 2 or 3 brings back the normal picture while the look stays
    // 2. A checked button of kind 1 keeps the pressed picture.
    const LookCase cases[] = {
        {0, false, Condition::Plain, kNormalColour, 1},
        {0, false, Condition::Hover, kHoverColour, 3},
        {0, false, Condition::Pressed, kPressedColour, 2},
        {0, false, Condition::Disabled, kDisabledColour, 4},
        {0, true, Condition::Plain, kNormalColour, 1},  // kind 0 is never checked
        {1, false, Condition::Hover, kHoverColour, 3},
        {1, true, Condition::Plain, kPressedColour, 2},
        {1, true, Condition::Hover, kPressedColour, 2},
        {1, true, Condition::Pressed, kPressedColour, 2},
        {1, true, Condition::Disabled, kDisabledColour, 4},
        {2, true, Condition::Plain, kPressedColour, 2},
        {2, true, Condition::Pressed, kNormalColour, 2},
        {3, true, Condition::Hover, kPressedColour, 2},
        {3, true, Condition::Pressed, kNormalColour, 2},
        {3, false, Condition::Pressed, kPressedColour, 2},
        {9, true, Condition::Pressed, kPressedColour, 2},  // any other kind acts as kind 1
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " checked " << c.checked << " condition "
                                        << int(c.condition));
        // A hover case leaves the pointer over the middle of its button, and the next button is
        // created at the same place, so the pointer is moved off first.
        PointerAway();
        CountingButton* button = Make(c.kind, "", TRect(20, 20, 60, 60));
        if (c.checked)
            button->Check();
        EXPECT_EQ(button->IsChecked(), c.checked && c.kind != 0);
        switch (c.condition) {
        case Condition::Plain:
            button->Invalidate();
            button->UpdateWindow();
            break;
        case Condition::Hover:
            // The button is 40 x 40, so (20, 20) is its middle. The hover must also take the mouse
            // capture, which is what lets a button notice the pointer leaving.
            PointerOver(*button, 20, 20);
            Send(*button, WM_MOUSEMOVE, 20, 20);
            EXPECT_EQ(GetCapture(), button->GetHandle());
            break;
        case Condition::Pressed:
            Send(*button, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
            break;
        case Condition::Disabled:
            button->EnableWindow(false);
            button->UpdateWindow();
            break;
        }
        Pixels pixels = Area(*button);
        // The picture is centred: 16 x 16 at (12, 12), its hole at 18 to 21.
        EXPECT_EQ(At(pixels, 13, 13), c.picture);
        // Point (19, 19) lies in the picture's hole and (2, 2) outside the picture. Both must show
        // the parent's texture, in step with the parent's own origin.
        EXPECT_EQ(At(pixels, 19, 19), TextureAt(pixels, 19, 19));
        EXPECT_EQ(At(pixels, 2, 2), TextureAt(pixels, 2, 2));
        EXPECT_EQ(button->drawnLook, c.look);
        if (c.condition == Condition::Pressed) {
            // Ends the press before the button is deleted.
            Send(*button, WM_LBUTTONUP, -10, -10);
            EXPECT_EQ(button->IsChecked(), c.checked && c.kind != 0);  // released outside: no toggle
        }
        // A hovering button still holds the capture here, so it is given up before the window goes
        // away and the next case starts.
        ReleaseCapture();
        delete button;
    }
}

TEST_F(Buttons, CaptionColoursFollowTheLookAndDropEveryAmpersand)
{
    PointerAway();
    CountingButton* button = Make(1, "A&&B", TRect(20, 20, 120, 44));
    // A picture id of 0 means no picture, which leaves the whole face to the caption and keeps
    // picture pixels out of the colour counts.
    button->normalBitmap = button->pressedBitmap = button->hoverBitmap = button->disabledBitmap = 0;
    const auto ab = TextInk(TestFont(), 0, 0, "AB");
    const auto aAmpB = TextInk(TestFont(), 0, 0, "A&B");
    ASSERT_FALSE(ab.empty());
    // The ink count can only show that the ampersand is gone if the two texts differ in it.
    // Windows text drawing would normally turn the doubled ampersand into a single visible one.
    ASSERT_NE(ab.size(), aAmpB.size());

    button->Invalidate();
    button->UpdateWindow();
    Pixels plain = Area(*button);
    const uint32_t black = 0;
    // Centred: the ink of "AB" moved to the caption's place.
    const auto [first, last] = InkColumns(plain, black);
    int abFirst = 10000, abLast = -1;
    for (auto [x, y] : ab) {
        abFirst = std::min(abFirst, x);
        abLast = std::max(abLast, x);
    }
    // The texts were drawn at different places, so the widths of the ink are compared and not its
    // columns.
    EXPECT_EQ(last - first, abLast - abFirst);
    EXPECT_EQ(plain.Count(black), int(ab.size()));

    // Hover without a hover picture: the caption turns blue.
    PointerOver(*button, 5, 5);
    Send(*button, WM_MOUSEMOVE, 5, 5);
    Pixels hover = Area(*button);
    EXPECT_EQ(hover.Count(Rgb(0, 0, 200)), int(ab.size()));
    EXPECT_EQ(hover.Count(black), 0);
    EXPECT_EQ(button->drawnLook, 3);
    ReleaseCapture();
    // The hover flag is cleared by hand, because no further mouse message arrives that would end
    // the hover before the disabled look is taken.
    button->hover = 0;

    button->EnableWindow(false);
    button->UpdateWindow();
    Pixels disabled = Area(*button);
    // The darker grey has the full ink count, so nothing covers it. The lighter copy may be partly
    // hidden beneath it, so only its presence is checked.
    EXPECT_EQ(disabled.Count(Rgb(100, 100, 100)), int(ab.size()));
    EXPECT_GT(disabled.Count(Rgb(220, 220, 220)), 0);
    EXPECT_EQ(disabled.Count(black), 0);
}

TEST_F(Buttons, PictureAndCaptionShareTheFace)
{
    PointerAway();
    CountingButton* button = Make(0, "Go", TRect(20, 20, 100, 40));
    button->Invalidate();
    button->UpdateWindow();
    Pixels pixels = Area(*button);
    // The picture centred in the 20 x 20 square at the left: at (2, 2).
    EXPECT_EQ(At(pixels, 2, 2), kNormalColour);
    // Sixteen pixels starting at 2 end at 17, so 17 is the last picture pixel and 18 is texture
    // again.
    EXPECT_EQ(At(pixels, 17, 17), kNormalColour);
    EXPECT_EQ(At(pixels, 1, 1), TextureAt(pixels, 1, 1));
    EXPECT_EQ(At(pixels, 18, 18), TextureAt(pixels, 18, 18));
    // The caption starts 24 pixels in.
    const auto [first, last] = InkColumns(pixels, 0);
    // The range of three columns leaves room for blank columns at the left of the first letter.
    EXPECT_GE(first, 24);
    EXPECT_LE(first, 26);
    // Frees the place for the second button, which is created at the same corner.
    delete button;

    // With a 3-D edge the face (texture and picture) stays 2 pixels inside it.
    button = Make(0, "Go", TRect(20, 20, 100, 44));
    // This button is 24 pixels high instead of 20. Taking off 2 pixels of edge at the top and
    // bottom leaves a face of 20 again, so the picture lands at 2 + (20 - 16) / 2 = 4.
    button->edge3d = 1;
    button->Invalidate();
    button->UpdateWindow();
    pixels = Area(*button);
    EXPECT_NE(At(pixels, 0, 0), TextureAt(pixels, 0, 0));
    EXPECT_NE(At(pixels, 1, 1), TextureAt(pixels, 1, 1));
    EXPECT_EQ(At(pixels, 2, 2), TextureAt(pixels, 2, 2));
    EXPECT_EQ(At(pixels, 4, 4), kNormalColour);  // 16 x 16 centred in the 20 x 20 face square at (2, 2)
    EXPECT_EQ(At(pixels, 3, 3), TextureAt(pixels, 3, 3));
    const auto [edgeFirst, edgeLast] = InkColumns(pixels, 0);
    EXPECT_GE(edgeFirst, 2 + 24);
}

TEST_F(Buttons, KindThreeTogglesOncePerClickBeforeTheParentHears)
{
    PointerAway();
    CountingButton* button = Make(3, "", TRect(20, 20, 60, 60));
    const UINT id = button->Attr.Id;
    // Counts afresh on each call, and filters by id and notification code so that other commands
    // to the parent do not disturb the number.
    auto clicks = [&] {
        return std::count_if(parent.commands.begin(), parent.commands.end(),
                             [&](const Parent::Command& c) { return c.id == id && c.notifyCode == BN_CLICKED; });
    };

    Send(*button, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    Send(*button, WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(button->state, 1);
    ASSERT_EQ(clicks(), 1);
    // The recorded command carries the check state along with the click. A 1 here means the toggle
    // was done before the parent was told.
    EXPECT_EQ(parent.commands.back().checkedState, 1);

    // A double click: the first click toggles, the release after the double
    // click does not.
    Send(*button, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    Send(*button, WM_LBUTTONUP, 5, 5);
    Send(*button, WM_LBUTTONDBLCLK, 5, 5, MK_LBUTTON);
    Send(*button, WM_LBUTTONUP, 5, 5);
    // The state was 1 and the first click made it 0. A toggle on the second release would have
    // brought it back to 1, and a notification there would have made the clicks 3.
    EXPECT_EQ(button->state, 0);
    EXPECT_EQ(clicks(), 2);

    // Released outside: no toggle and no click.
    Send(*button, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    // The button is 40 pixels wide, so x = 80 is outside it while the mouse button is still down.
    Send(*button, WM_MOUSEMOVE, 80, 5, MK_LBUTTON);
    Send(*button, WM_LBUTTONUP, 80, 5);
    EXPECT_EQ(button->state, 0);
    EXPECT_EQ(clicks(), 2);
    EXPECT_NE(GetCapture(), button->GetHandle());
}

TEST_F(Buttons, SetCheckRepaintsOnlyAStateChange)
{
    CountingButton* push = Make(0, "", TRect(20, 20, 60, 60));
    CountingButton* holder = Make(1, "", TRect(80, 20, 120, 60));
    // Carries out the first paint now, so that drawings counted later belong to the calls under
    // test.
    push->UpdateWindow();
    holder->UpdateWindow();
    int pushDrawings = push->drawings;
    push->Check();
    EXPECT_EQ(push->drawings, pushDrawings);
    EXPECT_FALSE(push->IsChecked());

    int holderDrawings = holder->drawings;
    holder->Check();
    EXPECT_EQ(holder->drawings, holderDrawings + 1);  // repainted before Check returns
    EXPECT_TRUE(holder->IsChecked());
    // The hover flag is set by hand to show that SetCheck with an unchanged state still clears it,
    // yet causes no second drawing.
    holder->hover = 1;
    holder->SetCheck(1);
    EXPECT_EQ(holder->hover, 0);
    EXPECT_EQ(holder->drawings, holderDrawings + 1);
    holder->Uncheck();
    EXPECT_FALSE(holder->IsChecked());
}

TEST_F(Buttons, PointerOverAButtonIsTheHand)
{
    CountingButton* button = Make(0, "", TRect(20, 20, 60, 60));
    ASSERT_NE(ButtonCursor(), nullptr);
    // Clears the current cursor, so the hand found afterwards can only come from the WM_SETCURSOR
    // message.
    SetCursor(nullptr);
    button->SendMessage(WM_SETCURSOR, WPARAM(button->GetHandle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), ButtonCursor());
    // The two cursors may have different handles, so they are compared by their hot spots.
    HCURSOR hand = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(203));
    ICONINFO fromButton{}, fromResource{};
    ASSERT_TRUE(GetIconInfo(ButtonCursor(), &fromButton));
    ASSERT_TRUE(GetIconInfo(hand, &fromResource));
    EXPECT_EQ(fromButton.xHotspot, 6u);
    EXPECT_EQ(fromButton.xHotspot, fromResource.xHotspot);
    EXPECT_EQ(fromButton.yHotspot, fromResource.yHotspot);
    // GetIconInfo creates new bitmaps that the caller must delete. A monochrome cursor has no
    // colour bitmap, hence the check for null.
    for (HBITMAP b : {fromButton.hbmMask, fromButton.hbmColor, fromResource.hbmMask, fromResource.hbmColor})
        if (b)
            DeleteObject(b);
}

// Labels sit at one fixed place. Unlike the buttons they take a width and height, so 33, 27, 120,
// 20 covers the rectangle 33, 27, 153, 47 that LabelArea reads; the two must change together.
class Labels : public DisplayTest {
protected:
    UStatic* Make(const char* text)
    {
        auto* label = new UStatic(&parent, 600, text, 33, 27, 120, 20);
        EXPECT_TRUE(label->Create());
        label->SetFont(TestFont());
        label->UpdateWindow();
        return label;
    }
    Pixels LabelArea() { return ReadClient(parent.GetHandle(), TRect(33, 27, 153, 47)); }
};

TEST_F(Labels, DisabledTextIsWhiteWithABlackCopyLowerRight)
{
    UStatic* label = Make("Gamma");
    const auto ink = TextInk(TestFont(), 0, 0, "Gamma");
    ASSERT_FALSE(ink.empty());
    Pixels enabled = LabelArea();
    // Fixes the enabled look as the baseline: each ink pixel black and none white, so white found
    // later comes from disabling.
    EXPECT_EQ(enabled.Count(0), int(ink.size()));
    EXPECT_EQ(enabled.Count(Rgb(255, 255, 255)), 0);

    label->EnableWindow(false);
    label->Invalidate();
    label->UpdateWindow();
    Pixels disabled = LabelArea();
    const auto black = disabled.Points(0);
    const auto white = disabled.Points(Rgb(255, 255, 255));
    // A full count of black means the white copy hides none of it.
    EXPECT_EQ(black.size(), ink.size());
    EXPECT_FALSE(white.empty());
    // The white copy shows only where the black one, drawn last and one pixel
    // lower right, leaves it.
    std::set<std::pair<int, int>> expected = Shifted(black, -1, -1);
    expected.insert(black.begin(), black.end());
    for (auto p : white)
        EXPECT_TRUE(expected.count(p)) << p.first << "," << p.second;
}

TEST_F(Labels, TextureContinuesTheParentsWithoutASeam)
{
    // An empty text leaves nothing but background, so each pixel can be compared with the texture.
    Make("");
    // Reaches 5 pixels beyond the label at the left, top and bottom and 7 at the right, so the
    // area crosses all four edges where a seam could show.
    Pixels across = ReadClient(parent.GetHandle(), TRect(28, 22, 160, 52));
    for (int x = 28; x < 160; ++x)
        for (int y = 22; y < 52; ++y)
            ASSERT_EQ(across.At(x, y), Texture(x, y)) << x << "," << y;
}

TEST_F(Labels, SetTextHasRepaintedBeforeItReturns)
{
    UStatic* label = Make("Old");
    // No UpdateWindow follows, so the repaint has to come from SetText itself. Ink of the old text
    // left beside the new letters would raise the count.
    label->SetText("Scanning");
    Pixels pixels = LabelArea();
    EXPECT_EQ(pixels.Count(0), int(TextInk(TestFont(), 0, 0, "Scanning").size()));
    EXPECT_EQ(label->GetText(), "Scanning");
}

} // namespace
