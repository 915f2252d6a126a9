// Shows the skinned controls on a panel of the background texture and a
// dropped owner-drawn menu, captures both from the screen into BMP files in
// the current folder and checks some of their pixels. The host script turns
// the files into PNG pictures for a reviewer.
#include "screen_capture.h"
#include "shot_menu.h"
#include "skin_test.h"
#include "ubutton.h"
#include "uslider.h"
#include "uwndpopupmenu.h"
#include "views_ids.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using screen_capture::Capture;
using skin_test::Rgb;

// Shared by Panel and DroppedMenu; a failed check is counted and the run goes on, and main turns
// the count into the exit code.
screen_capture::Checks checks;

// The rectangle is handed over as four edges, not as a position and size. All four pictures are
// set on each button, so the state alone decides which one the capture shows.
UButton* PictureButton(TWindow* panel, int id, const char* text, TRect r, int kind)
{
    auto* b = new UButton(panel, id, text, r.left, r.top, r.right, r.bottom, kind);
    b->normalBitmap = skin_test::kNormal;
    b->pressedBitmap = skin_test::kPressed;
    b->hoverBitmap = skin_test::kHover;
    b->disabledBitmap = skin_test::kDisabled;
    return b;
}

// Both halves of the program use this menu, and its order matters: DroppedMenu looks for the check
// mark in the top third and reaches the second item with two key presses. The doubled ampersand
// shows as a single one. The caller destroys the menu.
HMENU FilmMenu()
{
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | MF_CHECKED, 10, "Positive");
    AppendMenuA(menu, MF_STRING, 11, "Negative && Slide");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 12, "Greyed");
    return menu;
}

// Builds all controls first, creates them with the panel, then sets the states that need a window,
// and finally compares single pixels of one capture. The pixel positions repeat the layout numbers
// below, so moving a control means moving its checks.
void Panel(HMENU menu)
{
    skin_test::Parent panel;
    panel.Attr.W = 560;
    panel.Attr.H = 300;
    HFONT font = skin_test::TestFont();

    // Buttons: normal, hover, checked (pressed look), disabled; with an
    // edge; caption only.
    UButton* normal = PictureButton(&panel, 101, "Normal", TRect(10, 10, 110, 34), 1);
    UButton* hover = PictureButton(&panel, 102, "Hover", TRect(120, 10, 220, 34), 1);
    UButton* checked = PictureButton(&panel, 103, "Checked", TRect(230, 10, 330, 34), 1);
    UButton* disabled = PictureButton(&panel, 104, "Disabled", TRect(340, 10, 440, 34), 1);
    UButton* edged = PictureButton(&panel, 105, "Edge", TRect(450, 10, 550, 38), 3);
    edged->edge3d = 1;
    UButton* captionOnly = new UButton(&panel, 106, "Caption &only", 10, 44, 110, 68, 0);
    UButton* pictureOnly = PictureButton(&panel, 107, "", TRect(120, 44, 150, 68), 0);

    auto* label = new UStatic(&panel, 201, "Enabled label", 160, 48, 120, 20);
    auto* grey = new UStatic(&panel, 202, "Disabled label", 290, 48, 120, 20);

    // Two columns, at x = 10 and 285, and rows 36 pixels apart from y = 80. Slider 2 thus stands
    // at (10, 116) and slider 4 at (10, 152), where the checks below look for them.
    UHSlider* sliders[5];
    for (int i = 0; i < 5; ++i)
        sliders[i] = new UHSlider(&panel, 300 + i, 10 + (i % 2) * 275, 80 + (i / 2) * 36, 260, 0, 0, 0, 0, IDB_THUMB,
                                  IDB_LEFT_END, IDB_RIGHT_END, IDC_CURSOR_SLIDER);

    auto* field = new UWndPopupMenu(&panel, menu, 0);
    field->Attr.X = 10;
    field->Attr.Y = 200;
    field->Attr.W = 150;
    field->Attr.H = 22;
    auto* caption = new UWndPopupMenu(&panel, menu, 1);
    caption->Attr.X = 180;
    caption->Attr.Y = 200;
    caption->Attr.W = 80;
    caption->Attr.H = 22;
    caption->SetWindowText("Film");

    checks.Check(panel.Create(), "panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    for (TWindow* child : panel.GetChildren())
        child->SetFont(font, false);
    field->SetFont(font, false);
    caption->SetFont(font, false);
    checked->Check();
    edged->Check();
    disabled->EnableWindow(false);
    grey->EnableWindow(false);
    for (int i = 0; i < 5; ++i) {
        sliders[i]->SetRange(0, 255);
        sliders[i]->SetPosition(64 * i);
        // The first four sliders take a channel each; the fifth repeats channel 3 and differs by
        // its end order, set after the loop.
        sliders[i]->SetChannel(i < 4 ? i : 3);
    }
    sliders[4]->SetEndOrder(0);
    field->CheckMenuItem(10, MF_BYCOMMAND | MF_CHECKED);
    (void)normal;
    (void)captionOnly;
    (void)pictureOnly;
    (void)label;

    // The hover look holds while the pointer is over the button.
    POINT over{5, 5};
    // The real pointer has to be over the button, not just the message, for the look to last until
    // the capture. The move is sent rather than posted, so the button has handled it before the
    // capture starts.
    ClientToScreen(hover->GetHandle(), &over);
    SetCursorPos(over.x, over.y);
    hover->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));

    Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    checks.Write(c, "panel.bmp");
    // The texture continues across the panel and its labels.
    bool tiled = true;
    // Row 290 lies below the controls, and row 49 crosses the enabled label from x = 160 to 259.
    // Both are compared in panel coordinates, so a label that started the texture at its own
    // corner would fail.
    for (int x = 0; x < 560; x += 7)
        tiled = tiled && c.AtClient(x, 290) == skin_test::Texture(x, 290) &&
                c.AtClient(x % 100 + 160, 49) == skin_test::Texture(x % 100 + 160, 49);
    checks.Check(tiled, "texture tiled from the panel's origin");
    // Five pixels in from a button's corner is just inside its picture, which starts at 4, and
    // clear of the hole, so one pixel tells which of the four pictures was drawn.
    checks.Check(c.AtClient(10 + 5, 10 + 5) == skin_test::kNormalColour, "normal picture");
    checks.Check(c.AtClient(120 + 5, 10 + 5) == skin_test::kHoverColour, "hover picture");
    checks.Check(c.AtClient(230 + 5, 10 + 5) == skin_test::kPressedColour, "checked picture");
    checks.Check(c.AtClient(340 + 5, 10 + 5) == skin_test::kDisabledColour, "disabled picture");
    // A 24-pixel face: the picture at (4, 4), its hole at 10 to 13.
    checks.Check(c.AtClient(10 + 11, 10 + 11) == skin_test::Texture(10 + 11, 10 + 11),
          "texture through a picture's transparent hole");
    // Thumbs and track tints: red channel at the slider's left, blue at its middle.
    checks.Check((c.AtClient(10 + 15 + 40, 80 + 16) & 0xFF) < ((c.AtClient(10 + 15 + 40, 80 + 16) >> 16) & 0xFF),
          "red track");
    // Slider 2, with channel 2, at half its height. Colours hold red in bits 16 to 23 and blue in
    // the lowest byte, so the check only asks which of the two is stronger, not for an exact tint.
    const uint32_t blueTrack = c.AtClient(10 + 150, 80 + 36 + 16);
    checks.Check((blueTrack & 0xFF) > ((blueTrack >> 16) & 0xFF), "blue track");
    checks.Check(c.AtClient(10 + 7, 80 + 16) == Rgb(40, 40, 40), "dark left end");
    // Slider 4 has end order 0, so the light end is on the left, where slider 0 has its dark one.
    checks.Check(c.AtClient(10 + 7, 80 + 72 + 16) == Rgb(235, 235, 235), "ends exchanged in order 0");
    // The field's arrow at its right end.
    bool arrow = false;
    // Searches the last 30 pixels of the field over its full height; a single pixel in the arrow's
    // grey is enough, so the arrow's exact place and shape don't matter.
    for (int x = 130; x < 160; ++x)
        for (int y = 200; y < 222; ++y)
            arrow = arrow || c.AtClient(x, y) == Rgb(64, 64, 64);
    checks.Check(arrow, "field arrow");
    // ReleaseCapture frees the mouse from whichever window of this thread holds it, and the
    // pointer goes to the screen's corner, so the hover doesn't carry over into the menu part.
    ReleaseCapture();
    SetCursorPos(0, 0);
}

// TrackPopup returns only after the menu has closed, so the picture must be taken while it runs;
// afterwards the button holds it in shot, with taken telling whether there is one.
void DroppedMenu(HMENU menu)
{
    skin_test::Parent owner;
    checks.Check(owner.Create(), "menu owner created");
    owner.ShowWindow(SW_SHOWNOACTIVATE);
    auto* button = new ShotMenu(&owner, menu, 0);
    button->Attr.X = 10;
    button->Attr.Y = 10;
    button->Attr.W = 150;
    button->Attr.H = 22;
    button->Create();
    button->SetFont(skin_test::TestFont(), true);
    // The second item selected, then the loop waits and the capture is taken.
    button->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    // Posted and not sent, so both presses wait in the queue until the menu's own loop reads them.
    // The first selects "Positive", the second "Negative & Slide".
    button->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    // Screen coordinates, so the menu drops from the button's lower left corner.
    TRect r = button->GetWindowRect();
    checks.Check(button->TrackPopup(r.left, r.bottom), "menu dropped");
    checks.Check(button->taken, "menu captured");
    if (!button->taken)
        return;
    const Capture& c = button->shot;
    checks.Write(c, "menu.bmp");
    int navy = 0;
    int checkMark = 0;
    // The check mark is sought as black pixels in the check column, past the menu's border and in
    // the top third only, which keeps the item texts out of the count.
    const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            navy += c.At(x, y) == Rgb(0, 0, 128);
            checkMark += x > 2 && x < checkWidth + 3 && y < c.height / 3 && c.At(x, y) == 0;
        }
    }
    // Both limits are low on purpose of tolerance: they ask that the navy bar and the mark are
    // there, not for their exact size, which changes with font and system metrics.
    checks.Check(navy > 100, "selected item in navy");
    checks.Check(checkMark > 5, "check picture on the checked item");
}

} // namespace

// The menu belongs to no window when the two parts are done, so it is destroyed here, after its
// last use. The exit code is 1 if any check failed.
int main()
{
    HMENU menu = FilmMenu();
    Panel(menu);
    DroppedMenu(menu);
    DestroyMenu(menu);
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}
