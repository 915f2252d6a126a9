// The control panel over the real main frame: its layout from template 300,
// the three layouts per control mode, the values and commands it hands to
// the dispatcher, the channel modes and the two pop-up field subclasses.
#include "control_panel_fixture.h"
#include "skin_test.h"

#include <climits>
#include <cstring>
#include <fstream>

namespace {

// Template 300, client pixels: id, left, top, width, height.
struct Item {
    // Right and bottom edges are left plus width and top plus height, so 1940 spans 4 to 126
    // across.
    int id, left, top, width, height;
};
constexpr Item kTemplate[] = {
    {1940, 4, 8, 122, 16},    {1941, 4, 32, 220, 16},   {1942, 129, 8, 102, 16},  {1950, 8, 220, 60, 14},
    {1960, 91, 219, 30, 18},  {1961, 128, 219, 30, 18}, {1962, 158, 219, 30, 18}, {1963, 188, 219, 30, 18},
    {3001, 34, 248, 135, 15}, {3011, 181, 244, 38, 20}, {3002, 34, 269, 135, 15}, {3012, 181, 265, 38, 20},
    {3000, 34, 289, 135, 15}, {3010, 181, 286, 38, 20},
};
// The order is that of popupButtons, and the fields are found by that index; the ids only label a
// failure. The sixth field starts at 206, the line from which the two shorter layouts are
// measured.
constexpr Item kFields[] = {{1270, 44, 67, 170, 20},  {1240, 44, 94, 170, 20},  {1290, 44, 122, 170, 20},
                            {1460, 44, 150, 170, 20}, {1480, 44, 178, 170, 20}, {1523, 44, 206, 170, 20}};

struct Tip {
    int id;
    const char* text;
    int topic;
};
// A slider and the edit of the same value share one tip and one help topic, as 3001 and 3011 do
// with topic 2012.
constexpr Tip kTips[] = {
    {1940, "Tip full", 2001},       {1941, "Tip processor", 2002}, {1942, "Tip matching", 2003},
    {1960, "Tip channel", 2005},    {1961, "Tip channel", 2005},   {1962, "Tip channel", 2005},
    {1963, "Tip channel", 2005},    {1950, "Tip auto", 2004},      {3011, "Tip highlight", 2012},
    {3012, "Tip shadow", 2013},     {3010, "Tip gamma", 2014},     {3001, "Tip highlight", 2012},
    {3002, "Tip shadow", 2013},     {3000, "Tip gamma", 2014},
};

// Checks a fresh panel that has had no mode applied by the test, then ticks one item in each
// field's menu through CheckPopupItem.
TEST_F(ControlPanel, ControlsOnTheTemplateWithTipsAndAGreyedSystemMenu)
{
    Make();
    EXPECT_EQ(panel->GetWindowText(), "Scan Control");
    EXPECT_EQ(panel->GetWindowRect().Width(), FullSize().Width());
    EXPECT_EQ(Height(), FullSize().Height());
    EXPECT_NE(GetWindowLongA(panel->GetHandle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
    EXPECT_EQ(GetWindowLongA(panel->GetHandle(), GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    for (const Item& item : kTemplate) {
        SCOPED_TRACE(item.id);
        ASSERT_NE(Control(item.id), nullptr);
        EXPECT_EQ(ClientRectOf(Control(item.id)),
                  TRect(item.left, item.top, item.left + item.width, item.top + item.height));
    }
    for (int i = 0; i < 6; ++i) {
        const Item& item = kFields[i];
        EXPECT_EQ(ClientRectOf(panel->popupButtons[i]->GetHandle()),
                  TRect(item.left, item.top, item.left + item.width, item.top + item.height))
            << item.id;
    }
    HMENU system = GetSystemMenu(panel->GetHandle(), FALSE);
    for (UINT command : {SC_CLOSE, SC_MAXIMIZE, SC_SIZE, SC_MOVE})
        EXPECT_NE(GetMenuState(system, command, MF_BYCOMMAND) & MF_GRAYED, 0u) << command;
    // GetMenuState sets all bits for a missing item, so this also fails if the minimise command is
    // gone from the menu.
    EXPECT_EQ(GetMenuState(system, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);

    EXPECT_EQ(TextOf(1940), "Full");
    EXPECT_EQ(TextOf(1941), "Auto correction/vuzadado IPM");
    EXPECT_EQ(TextOf(1942), "Velora Match");
    EXPECT_EQ(TextOf(1961), "R");
    EXPECT_EQ(TextOf(3010), "edit");
    // Index 0 is the master button 1960, so 1 is red and 3 is blue.
    EXPECT_EQ(panel->channelButtons[1]->textColor, RGB(200, 0, 0));
    EXPECT_EQ(panel->channelButtons[3]->hoverTextColor, RGB(50, 50, 255));

    // Tips: every control with its text and help topic.
    const auto pending = [&](HWND tool) {
        POINT screen{3, 3};
        ClientToScreen(tool, &screen);
        // A made-up mouse move stands in for the real pointer. It carries the same spot twice, in
        // client coordinates for the tool and in screen coordinates for the message, and
        // PendingTool then tells which tool the tooltip has picked up.
        MSG msg{tool, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), 0, screen};
        frame->tooltip->RelayEvent(msg);
        return frame->tooltip->PendingTool();
    };
    for (const Tip& tip : kTips) {
        SCOPED_TRACE(tip.id);
        const UToolInfo* info = pending(Control(tip.id));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->text, tip.text);
        EXPECT_EQ(info->helpTopic, tip.topic);
    }
    const char* fieldTips[] = {"Tip original", "Tip mode", "Tip dpi", "Tip descreen", "Tip filter", "Tip printer"};
    for (int i = 0; i < 6; ++i) {
        const UToolInfo* info = pending(panel->popupButtons[i]->GetHandle());
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(info->text, fieldTips[i]);
        // The topics run from 2006 to 2011 in field order, just below the 2012 of the highlight
        // controls.
        EXPECT_EQ(info->helpTopic, 2006 + i);
    }

    // The fields stand for the Image menu's pop-ups and show their checked items.
    const int checked[] = {1272, 1243, 1296, 1463, 1482, 1521};
    // The texts have to match the fields' display texts letter for letter.
    const char* shown[] = {"UTA(Transmissive)", "Gray 256 scales", "600", "Magazine(133 lpi)", "Sharpen",
                           "Generic RGB Output Deivce"};
    for (int i = 0; i < 6; ++i) {
        panel->CheckPopupItem(i, checked[i]);
        EXPECT_EQ(panel->popupButtons[i]->GetDisplayText(), shown[i]);
        // The tick is looked up in the frame's own menu: pop-up 3 of the main menu, then the
        // pop-up with the field's index. The field and the menu must agree, since the choice can
        // be seen in both.
        EXPECT_NE(GetMenuState(GetSubMenu(GetSubMenu(frame->mainMenu, 3), i), checked[i], MF_BYCOMMAND) & MF_CHECKED,
                  0u);
    }
    panel->EnablePopup(2, false);
    EXPECT_FALSE(panel->popupButtons[2]->IsWindowEnabled());
}

// Goes from the full panel to the two short layouts and back, so both shrinking and growing are
// covered.
TEST_F(ControlPanel, EachModeHasItsLayout)
{
    Make();
    // The caption and top frame have the same height in each layout, so one measurement taken now
    // serves all the cases.
    const int offset = ClientOffset();
    struct Case {
        int mode;
        int height;
        bool tone;
        bool printer;
        int checked;
    };
    // Heights are of the whole window. Mode 1941 keeps 208 pixels below the client area's top,
    // which still holds the fifth field, ending at 178 + 20 = 198. Mode 1942 adds the sixth field
    // of 20 pixels and a margin of 10, giving 236.
    const Case cases[] = {
        {1941, offset + 206 + 2, false, false, 1},
        {1942, offset + 206 + 20 + 10, false, true, 2},
        {1940, FullSize().Height(), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const TRect before = panel->GetWindowRect();
        // The control mode is the settings' before the panel follows it.
        frame->operatorType = c.mode;
        panel->ApplyMode(c.mode);
        const TRect after = panel->GetWindowRect();
        EXPECT_EQ(after.Height(), c.height);
        EXPECT_EQ(after.Width(), FullSize().Width());
        EXPECT_EQ(after.TopLeft(), before.TopLeft());
        EXPECT_EQ(panel->modeIndex, c.checked);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panel->modeButtons[i]->IsChecked(), i == c.checked);
        for (int id : {1950, 1960, 1963, 3000, 3001, 3002, 3010, 3011, 3012})
            EXPECT_EQ(IsWindowVisible(Control(id)) != 0, c.tone) << id;
        // The printer field covers 206 to 226 and would lie over the channel buttons, which start
        // at 219, so the full layout hides it.
        EXPECT_EQ(panel->popupButtons[5]->IsWindowVisible(), c.printer);
        EXPECT_TRUE(panel->popupButtons[4]->IsWindowVisible());
        // The same mode again leaves a window that was moved where it is.
        SetWindowPos(panel->GetHandle(), nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        panel->ApplyMode(c.mode);
        // Both the new position and the height of the mode must survive, so applying a mode twice
        // neither moves nor shrinks the window again.
        EXPECT_EQ(panel->GetWindowRect(), TRect(50, 60, 50 + FullSize().Width(), 60 + c.height));
    }
}

// The control mode is changed only in the frame here; the panel has to read it when it is
// restored, without a call of ApplyMode from the test.
TEST_F(ControlPanel, RestoreAppliesTheModeAgainAlsoWhenMadeMinimised)
{
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        frame->operatorType = 1940;
        Make(minimised);
        const int offset = ClientOffset() ? ClientOffset() : GetSystemMetrics(SM_CYCAPTION);
        // The layouts are checked before the first restore, because a panel made minimised must
        // have worked them out without ever having had its full size on screen.
        EXPECT_EQ(panel->fullLayout.Height(), FullSize().Height());
        // The difference is 236 - 208, the two client heights of these modes.
        EXPECT_EQ(panel->processorLayout.Height(), panel->colorMatchingLayout.Height() - 28);
        frame->operatorType = 1941;
        ShowWindow(panel->GetHandle(), SW_MINIMIZE);
        ShowWindow(panel->GetHandle(), SW_RESTORE);
        EXPECT_FALSE(IsIconic(panel->GetHandle()));
        EXPECT_EQ(panel->modeIndex, 1);
        // The offset is measured again now that the window is restored, because an iconic window
        // has no usable client area. The 208 is 206 + 2, the height of the processor mode.
        EXPECT_EQ(Height(), ClientOffset() + 208);
        (void)offset;
        // Going back to full control shows that the short layout did not replace the stored full
        // size.
        frame->operatorType = 1940;
        ShowWindow(panel->GetHandle(), SW_MINIMIZE);
        ShowWindow(panel->GetHandle(), SW_RESTORE);
        EXPECT_EQ(Height(), FullSize().Height());
    }
}

TEST_F(ControlPanel, AnOutsideProcessorHostLeavesOnlyTheProcessorMode)
{
    // The level is set before Make because the buttons are checked straight after it. The frame's
    // mode is still 1940, yet that mode's button must be hidden.
    frame->processorHostLevel = 1;
    Make();
    EXPECT_FALSE(IsWindowVisible(Control(1940)));
    EXPECT_TRUE(IsWindowVisible(Control(1941)));
    EXPECT_FALSE(IsWindowVisible(Control(1942)));
}

// The log is cleared before each entry, so a size of 1 also proves that writing a capped text back
// into the edit does not dispatch a second command.
TEST_F(ControlPanel, TypedValuesReachTheDispatcherCapped)
{
    Make();
    struct Case {
        int id;
        const char* typed;
        int sent;
        const char* shown;
    };
    // Gamma is sent in hundredths with a cap of 1000: "12" would be 1200, so 1000 is sent and the
    // text becomes "10.0", while "1.25" is sent as 125 and stays as typed. The long entries don't
    // fit an int and must end at the cap rather than wrap. Leading zeros are no reason to rewrite,
    // so fifteen characters worth 42 stay. The low gamma 0.05 goes out uncorrected.
    const Case cases[] = {
        {3010, "12", 1000, "10.0"},
        {3010, "1.25", 125, "1.25"},
        {3010, "0.05", 5, "0.05"},
        {3010, "99999999999999", 1000, "10.0"},
        {3011, "300", 255, "255"},
        {3012, "300", 255, "255"},
        {3011, "128", 128, "128"},
        {3011, "999999999999999", 255, "255"},
        {3012, "000000000000042", 42, "000000000000042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        log.clear();
        Type(c.id, c.typed);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Last(), Value(c.id, c.sent));
        EXPECT_EQ(TextOf(c.id), c.shown);
    }
    // A notification from an edit the user did not change sends nothing.
    log.clear();
    SendMessageA(Control(3011), EM_SETMODIFY, FALSE, 0);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(3011, EN_KILLFOCUS), reinterpret_cast<LPARAM>(Control(3011)));
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlPanel, EverySliderNotificationSendsThePosition)
{
    Make();
    for (int id : {3001, 3002, 3000}) {
        SCOPED_TRACE(id);
        HWND slider = Control(id);
        // The position is kept by the window object behind the handle, and the cast fails the test
        // if the control is of another class.
        auto* object = dynamic_cast<UHSlider*>(TWindow::GetWindowPtr(slider));
        ASSERT_NE(object, nullptr);
        object->SetPosition(id == 3000 ? 100 : 50);
        const int start = object->GetPosition();
        struct Step {
            UINT code;
            int thumb;
            int expected;
        };
        // The steps build on each other, so their order matters. From 50, a line right gives 51, a
        // page of 10 gives 61 and a line left gives 60. The two thumb codes take the position from
        // the message. The end of scrolling carries 0 as its thumb, which must be ignored, so 130
        // is sent once more.
        const Step steps[] = {{SB_LINERIGHT, 0, start + 1}, {SB_PAGERIGHT, 0, start + 11},
                              {SB_LINELEFT, 0, start + 10}, {SB_THUMBTRACK, 120, 120},
                              {SB_THUMBPOSITION, 130, 130}, {SB_ENDSCROLL, 0, 130}};
        for (const Step& s : steps) {
            log.clear();
            panel->SendMessage(WM_HSCROLL, MAKEWPARAM(s.code, s.thumb), reinterpret_cast<LPARAM>(slider));
            ASSERT_EQ(log.size(), 1u) << s.code;
            EXPECT_EQ(Last(), Value(id, s.expected)) << s.code;
        }
    }
}

TEST_F(ControlPanel, ButtonsAndPickedItemsSendTheirIds)
{
    Make();
    for (int id : {1940, 1941, 1942, 1960, 1961, 1962, 1963, 1950}) {
        log.clear();
        HWND button = Control(id);
        // Mouse messages go to the button itself, so its own click handling is tested along with
        // the panel's answer. The point (5, 5) lies inside even the lowest button, which is 14
        // pixels high.
        SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        ASSERT_EQ(log.size(), 1u) << id;
        EXPECT_EQ(Last(), Plain(id));
    }
    // The second item of the filter field, picked in the dropped menu.
    log.clear();
    UWndPopupMenu* filter = panel->popupButtons[4];
    // The keys are queued before the menu opens, because TrackPopup does not return until the menu
    // closes and the menu's own loop has to find them. Two downs reach the second item and return
    // picks it.
    filter->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    filter->PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    filter->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    const TRect r = filter->GetWindowRect();
    filter->TrackPopup(r.left, r.bottom);
    skin_test::Pump();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Last(), Plain(1482));
}

TEST_F(ControlPanel, ChannelModes)
{
    Make();
    // The channel buttons and tone controls are visible only in the full layout, so it has to be
    // applied before their visibility is checked.
    panel->ApplyMode(1940);
    UHSlider& highlight = *panel->sliders[0];
    int low = 0, high = 0;
    struct Case {
        int mode;
        bool channels;
        bool toneEnabled;
        int low, high;
        int checked;  // channel button, -1 none
        int colour;
        const char* typed;  // accepted by the highlight edit
    };
    // The modes 1 and 3 give the sliders their number less one as colour, 0 and 2, and the others
    // give 4. Mode 5 is line art: it widens the highlight range to negative values and disables
    // shadow and gamma. Neighbouring cases have different modes, because a repeated mode is
    // skipped.
    const Case cases[] = {
        {1, true, true, 0, 255, 1, 0, "12"},
        {5, false, false, -100, 100, -1, 4, "-12"},
        {3, true, true, 0, 255, 3, 2, "12"},
        {4, false, true, 0, 255, -1, 4, "12"},
        {0, true, true, 0, 255, 0, 4, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        panel->SetChannelMode(c.mode);
        // The last mode is read through a free function, so it is not tied to one panel object.
        EXPECT_EQ(ControlPanelLastChannelMode(), c.mode);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(IsWindowVisible(Control(1960 + i)) != 0, c.channels) << i;
            // Without a channel of its own a mode makes no promise about which button stays
            // checked, so the buttons are compared only when one is named.
            if (c.checked >= 0) {
                EXPECT_EQ(panel->channelButtons[i]->IsChecked(), i == c.checked) << i;
            }
        }
        for (int id : {3002, 3000, 3012, 3010})
            EXPECT_EQ(IsWindowEnabled(Control(id)) != 0, c.toneEnabled) << id;
        highlight.GetRange(low, high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panel->sliders[i]->channel, c.colour);
        // The highlight edit takes a minus sign only in line art.
        SetWindowTextA(Control(3011), "");
        // The characters are sent one by one because the edit filters keys as they arrive; setting
        // the whole text would pass the filter by. Outside line art the minus is dropped and "12"
        // remains.
        for (const char* k = "-12"; *k; ++k)
            SendMessageA(Control(3011), WM_CHAR, *k, 1);
        EXPECT_EQ(TextOf(3011), c.typed);
        // The same mode again changes nothing.
        panel->channelButtons[0]->SetCheck(c.checked == 0 ? 0 : 1);
        panel->SetChannelMode(c.mode);
        EXPECT_EQ(panel->channelButtons[0]->IsChecked(), c.checked != 0);
        panel->channelButtons[0]->SetCheck(c.checked == 0 ? 1 : 0);
    }
}

// The last channel mode outlives a panel, and asking for the same mode twice does nothing. A new
// panel must not take the first panel's mode 5 for its own, or it would keep the range 0 to 255
// and its channel buttons.
TEST_F(ControlPanel, ASecondPanelAfterALineArtFirstOneShowsLineArtAtOnce)
{
    Make();
    panel->SetChannelMode(5);
    Make();
    panel->ApplyMode(1940);
    panel->SetChannelMode(5);
    int low = 0, high = 0;
    panel->sliders[0]->GetRange(low, high);
    EXPECT_EQ(low, -100);
    EXPECT_EQ(high, 100);
    EXPECT_FALSE(IsWindowVisible(Control(1960)));
}

TEST_F(ControlPanel, ValueSettersRewriteOnlyAChangedText)
{
    Make();
    struct Case {
        void (UWndControl::*set)(int);
        int edit, slider, value;
        const char* shown;
    };
    // Highlight and brightness share one edit and one slider. Gamma is given in hundredths and
    // written with two decimals, so 1000 becomes "10.00", unlike the "10.0" left by a capped
    // entry.
    const Case cases[] = {
        {&UWndControl::SetHighlightValue, 3011, 3001, 200, "200"},
        {&UWndControl::SetBrightnessValue, 3011, 3001, 17, "17"},
        {&UWndControl::SetShadowValue, 3012, 3002, 9, "9"},
        {&UWndControl::SetGammaValue, 3010, 3000, 125, "1.25"},
        {&UWndControl::SetGammaValue, 3010, 3000, 1000, "10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        (panel->*c.set)(c.value);
        EXPECT_EQ(TextOf(c.edit), c.shown);
        DWORD start = 0, end = 0;
        SendMessageA(Control(c.edit), EM_GETSEL, WPARAM(&start), LPARAM(&end));
        // An equal start and end at the text's length mean that the caret stands behind the last
        // character, where a user would go on typing.
        EXPECT_EQ(start, std::strlen(c.shown));
        EXPECT_EQ(end, std::strlen(c.shown));
        EXPECT_EQ(dynamic_cast<UHSlider*>(TWindow::GetWindowPtr(Control(c.slider)))->GetPosition(), c.value);
        // The same value again leaves the text (and a selection in it) alone.
        SendMessageA(Control(c.edit), EM_SETSEL, 0, 1);
        (panel->*c.set)(c.value);
        // Rewriting the text would have put the caret at the end again, so the selection 0 to 1
        // still being there shows that the edit was not touched.
        SendMessageA(Control(c.edit), EM_GETSEL, WPARAM(&start), LPARAM(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 1u);
    }
    // The gamma edit read as a number: "1.250" is 125, a long entry no overflow.
    SetWindowTextA(Control(3010), "1.250");
    panel->SetGammaValue(125);
    EXPECT_EQ(TextOf(3010), "1.250");
    SetWindowTextA(Control(3010), "999999999999999");
    // The smallest int has no positive counterpart, so splitting it into whole and hundredths must
    // not negate it as an int. The old entry differs from it in value, so the text is rewritten.
    panel->SetGammaValue(INT_MIN);
    EXPECT_EQ(TextOf(3010), "-21474836.48");
}

// The two fields fold in different ways: the scan mode field remembers the item it was given and
// ticks another one, while the filter field takes over the item it ticks.
TEST_F(ControlPanel, FieldsFoldTheItemsTheirMenusDoNotList)
{
    Make();
    HMENU image = GetSubMenu(frame->mainMenu, 3);
    UWndPopupMenu* mode = panel->popupButtons[1];
    panel->CheckPopupItem(1, 1248);
    // The field keeps 1248 although the tick goes to 1246, and its text comes from the
    // localisation file's entry for gray of red.
    EXPECT_EQ(mode->shownItemId, 1248u);
    EXPECT_NE(GetMenuState(GetSubMenu(image, 1), 1246, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(mode->GetDisplayText(), "Gray of red");
    panel->CheckPopupItem(1, 1241);
    EXPECT_EQ(GetMenuState(GetSubMenu(image, 1), 1246, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_NE(GetMenuState(GetSubMenu(image, 1), 1241, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(mode->GetDisplayText(), "True Color, RGB");

    UWndPopupMenu* filter = panel->popupButtons[4];
    panel->CheckPopupItem(4, 1491);
    // Here 1491 is replaced by 1487 in the field itself, so the number shown, the tick and the
    // text all belong to the same menu item.
    EXPECT_EQ(filter->shownItemId, 1487u);
    EXPECT_NE(GetMenuState(GetSubMenu(image, 4), 1487, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(filter->GetDisplayText(), "Unsharp Masking...");
}

} // namespace
