// The tooltip with skinned buttons as tools on a test window, the real
// pointer, timer ticks sent as messages and time from the injectable clock;
// a tip with a help topic opens its page in the stand-in browser.
#include "browser_rig.h"
#include "help_launcher.h"
#include "local_texts.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "tip_pump.h"
#include "tooltip.h"
#include "ubutton.h"
#include "viewclock.h"

#include <owl/framewin.h>

#include <windows.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

using skin_test::Rgb;

// Time stands still until a test writes to now, so limits can be checked to the millisecond.
class SetClock : public ViewClock {
public:
    DWORD TickCount() override { return now; }
    DWORD now = 100000;
};

class SettingsFrame : public UDialogMainFrame {
public:
    std::string GetSettingsFile() override { return settingsFile; }
    std::string settingsFile;
};

// The help mark as its generator draws it: 'n' navy, 'w' white.
const char* const kHelpMark[12] = {
    "    nnnn    ", "  nnnnnnnn  ", " nnnwwwwnnn ", " nnwwnnwwnn ", "nnnnnnnwwnnn", "nnnnnnwwnnnn",
    "nnnnnwwnnnnn", "nnnnnwwnnnnn", " nnnnnnnnnn ", " nnnnwwnnnn ", "  nnnwwnnn  ", "    nnnn    ",
};

// Adds one for each matching character: 92 for 'n' and 20 for 'w'. The other 32 of the 144 places
// are blank.
int MarkCount(char kind)
{
    int count = 0;
    for (const char* row : kHelpMark)
        for (int x = 0; x < 12; ++x)
            count += row[x] == kind;
    return count;
}

// The frame is a borderless pop-up over the whole screen, so the buttons' rectangles are screen
// coordinates as well. Tests move the real pointer with MoveTo, let the tip decide with Tick, and
// look at the result through Shown and TipRect.
class TooltipOnButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(texts.Loaded());
        screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        frame.Attr.Style = WS_POPUP | WS_VISIBLE;
        frame.Attr.X = frame.Attr.Y = 0;
        frame.Attr.W = screen.cx;
        frame.Attr.H = screen.cy;
        // The buttons are made before the frame's Create so that their windows are created along
        // with it; AddTool needs those handles and so comes after.
        plain = Button(101, "Plain", {100, 100, 200, 124});
        help = Button(102, "Help", {100, 200, 200, 224});
        // The next three force the special placements: low leaves 10 pixels beneath it, right ends
        // 2 pixels from the screen edge, and tall is 300 pixels high.
        low = Button(103, "Low", {300, screen.cy - 34, 400, screen.cy - 10});
        right = Button(104, "Right", {screen.cx - 120, 100, screen.cx - 2, 124});
        tall = Button(105, "Tall", {500, 100, 560, 400});
        ASSERT_TRUE(frame.Create());
        frame.UpdateWindow();
        tip->SetDelayTime(1000);
        for (UButton* b : {plain, low, right, tall})
            tip->AddTool(UToolInfo(frame.GetHandle(), b->GetHandle(), "Press to scan", 0));
        // The only tool with a topic other than 0, which is what gives its tip the help mark.
        tip->AddTool(UToolInfo(frame.GetHandle(), help->GetHandle(), "Help on scanning", 2000));
        previousClock = SetViewClock(&clock);
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so it must be out of use before the fixture is
        // destroyed.
        SetViewClock(previousClock);
        // A hovered button or a hot tip may still hold the capture, which would draw the next
        // test's mouse messages.
        if (GetCapture())
            ReleaseCapture();
    }
    UButton* Button(int id, const char* text, RECT r)
    {
        return new UButton(&frame, id, text, r.left, r.top, r.right, r.bottom, 0);
    }
    POINT On(UButton* b, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(b->GetHandle(), &p);
        return p;
    }
    void Pump() { PumpRelaying(*tip); }
    void MoveTo(POINT p)
    {
        SetCursorPos(p.x, p.y);
        Pump();
    }
    // Sent rather than posted, because PumpRelaying drops queued ticks with this timer id. The
    // pump comes after the tick, so the tick sees only pointer moves relayed earlier.
    void Tick()
    {
        SendMessageA(tip->GetHandle(), WM_TIMER, kTooltipTimerId, 0);
        Pump();
    }
    // Asks for both the tip's own record and the visible window, so a tip that is only half shown
    // counts as not shown.
    bool Shown() const { return tip->ShownTool() && IsWindowVisible(tip->GetHandle()); }
    RECT TipRect() const
    {
        RECT r;
        GetWindowRect(tip->GetHandle(), &r);
        return r;
    }
    SIZE TextExtent(const char* text)
    {
        return skin_test::TextSize(tip->GetFont(), text);
    }
    // The pointer onto the tip while the hovered button holds the capture,
    // the tip told of it as the window under the pointer.
    void OntoTip()
    {
        RECT r = TipRect();
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(tip->GetHandle(), &inside);
        SendMessageA(tip->GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
        Pump();
    }
    HCURSOR CursorOverTip()
    {
        // Windows sends no WM_SETCURSOR while the mouse is captured, so the test sends it: the
        // hit-test code in the low word, the mouse message in the high word.
        SendMessageA(tip->GetHandle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(tip->GetHandle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    }

    LocalTextsFile texts{"MsgError Error\n"};
    SIZE screen{};
    TFrameWindow frame{nullptr, "tools"};
    UTooltip* tip = new UTooltip(&frame);  // a child: the frame deletes it
    UButton* plain = nullptr;
    UButton* help = nullptr;
    UButton* low = nullptr;
    UButton* right = nullptr;
    UButton* tall = nullptr;
    SetClock clock;
    ViewClock* previousClock = nullptr;
};

TEST_F(TooltipOnButtons, ShowsAfterRestAndHidesByTheTimerRules)
{
    // Shown at the first tick after the pointer came to rest.
    MoveTo(On(plain, 10, 10));
    // The relayed move only makes the button pending; showing is left to the tick.
    ASSERT_EQ(tip->PendingTool() ? tip->PendingTool()->tool : nullptr, plain->GetHandle());
    Tick();
    EXPECT_TRUE(Shown());

    // On the tool, hidden at the first tick after 4000 ms.
    const DWORD shown = clock.now;
    // The limit itself still counts as inside: the tip shown at 100000 stays at 104000 and goes at
    // 104001.
    clock.now = shown + 4000;
    Tick();
    EXPECT_TRUE(Shown());
    clock.now = shown + 4001;
    Tick();
    EXPECT_FALSE(Shown());

    // Not again at the spot of the last tip; one pixel on, it comes back.
    MoveTo(On(plain, 30, 10));
    // The pointer really left the spot and came back, so it is the position that counts here, not
    // whether the pointer moved.
    MoveTo(On(plain, 10, 10));
    Tick();
    EXPECT_FALSE(Shown());
    MoveTo(On(plain, 11, 10));
    Tick();
    EXPECT_TRUE(Shown());

    // Leaving the tool and the tip hides it.
    MoveTo(On(plain, 150, 10));
    EXPECT_FALSE(Shown());

    // The pointer moved on since the last relayed event: the second tick shows.
    MoveTo(On(plain, 20, 12));
    // Moved without pumping, so the tick compares the pointer at 21, 12 with the last relayed
    // point 20, 12 and holds the tip back. The pump that follows relays the new point.
    SetCursorPos(On(plain, 21, 12).x, On(plain, 21, 12).y);
    Tick();
    EXPECT_FALSE(Shown());
    Pump();
    Tick();
    EXPECT_TRUE(Shown());

    // A press on the tool hides its tip.
    MSG press{plain->GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(21, 12), 0, On(plain, 21, 12)};
    // Handed to the tip alone and never dispatched, so the button itself does not react to the
    // press.
    tip->RelayEvent(press);
    EXPECT_FALSE(Shown());
}

TEST_F(TooltipOnButtons, PlacesTheTipByToolCursorAndScreen)
{
    const SIZE text = TextExtent("Press to scan");
    // The tip is its text plus fixed margins. A text of 70 x 13 would give 116 x 21; with the
    // cursor at 150, 120 on the plain button, whose bottom is 124, the tip would then start at 92,
    // 122.
    const int width = text.cx + 46;
    const int height = text.cy + 8;
    struct Case {
        const char* what;
        UButton* tool;
        POINT cursor;  // in the tool
        // Expected top-left on the screen.
        std::function<POINT(const RECT& tool, POINT cursor)> place;
    } cases[] = {
        {"below the tool", plain, {50, 20},
         [&](const RECT& t, POINT c) { return POINT{c.x - width / 2, t.bottom - 2}; }},
        {"above when it does not fit below", low, {50, 12},
         [&](const RECT& t, POINT c) { return POINT{c.x - width / 2, t.top - height + 1}; }},
        {"4 pixels from the right edge", right, {110, 12},
         [&](const RECT&, POINT) { return POINT{screen.cx - width - 4, 0}; }},
        {"10 pixels below a cursor far from the bottom", tall, {30, 250},
         [&](const RECT&, POINT c) { return POINT{c.x - width / 2, c.y + 10}; }},
    };
    int step = 0;
    for (const Case& c : cases) {
        // Each case stands one pixel further right than its table entry, at 50, 51, 112 and 33,
        // all inside their tools. The expected place is worked out from this shifted point.
        const POINT cursor = On(c.tool, c.cursor.x + step++, c.cursor.y);
        MoveTo(cursor);
        Tick();
        ASSERT_TRUE(Shown()) << c.what;
        RECT tool;
        GetWindowRect(c.tool->GetHandle(), &tool);
        const POINT expected = c.place(tool, cursor);
        const RECT r = TipRect();
        EXPECT_EQ(r.left, expected.x) << c.what;
        // The right-edge case is only about the horizontal place; the 0 it returns for y is a
        // filler.
        if (c.tool != right) {
            EXPECT_EQ(r.top, expected.y) << c.what;
        }
        EXPECT_EQ(r.right - r.left, width) << c.what;
        EXPECT_EQ(r.bottom - r.top, std::max(height, 20)) << c.what;
        // This is 50 pixels past the button's right edge, on the bare frame, so the tip is gone
        // before the next tool is tried.
        MoveTo(On(plain, 150, 10));
        ASSERT_FALSE(Shown()) << c.what;
    }
}

// Adds a temporary folder with a help page and a settings file naming that folder, and makes a
// frame that answers with this file the main frame for the test.
class TooltipHelpMark : public TooltipOnButtons {
protected:
    void SetUp() override
    {
        TooltipOnButtons::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before anything is created.
        if (IsSkipped())
            return;
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = browser_rig::TempFolder() + "vesk_tiphelp" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        page = folder + "veloscan.htm";
        if (std::FILE* f = std::fopen(page.c_str(), "wb"))
            std::fclose(f);
        settings.settingsFile = folder + "velora32.ini";
        WritePrivateProfileStringA("VESK_TWAIN", "HTML File", folder.c_str(), settings.settingsFile.c_str());
        previousFrame = SetDialogMainFrame(&settings);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            SetDialogMainFrame(previousFrame);
            // A call with all names null flushes the cached settings, so that nothing is written
            // back once the file is deleted. The folder goes last because it must be empty.
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings.settingsFile.c_str());
            DeleteFileA(settings.settingsFile.c_str());
            DeleteFileA(page.c_str());
            RemoveDirectoryA(folder.c_str());
        }
        TooltipOnButtons::TearDown();
    }
    // Pixels of a colour in the help mark's square, its border rows left out.
    int InSquare(uint32_t colour)
    {
        RECT client;
        GetClientRect(tip->GetHandle(), &client);
        // The square is as wide as the client area is high and ends 8 pixels from the right edge.
        // A client area of 116 x 21 gives columns 87 to 107 and, without two rows at top and
        // bottom, rows 2 to 18.
        const RECT square{client.right - 8 - client.bottom, 2, client.right - 8, client.bottom - 2};
        return skin_test::ReadClient(tip->GetHandle(), square).Count(colour);
    }

    std::string folder;
    std::string page;
    SettingsFrame settings;
    UDialogMainFrame* previousFrame = nullptr;
};

TEST_F(TooltipHelpMark, HotTipTakesTheCaptureAndAClickOpensTheTopic)
{
    browser_rig::Log log("tipbrowser");
    browser_rig::Registration registration(browser_rig::Kind::Other,
                                           browser_rig::Command(browser_rig::Kind::Other, log));
    browser_rig::Running browser(browser_rig::Kind::Other, log);
    ASSERT_TRUE(browser.ready);

    MoveTo(On(help, 30, 12));
    Tick();
    ASSERT_TRUE(Shown());
    ASSERT_EQ(GetCapture(), help->GetHandle());  // the hovered button's
    EXPECT_EQ(InSquare(Rgb(0, 0, 128)), MarkCount('n'));

    // Onto the tip: inverted, the capture taken, the pointing hand.
    OntoTip();
    EXPECT_TRUE(tip->IsHot());
    EXPECT_EQ(GetCapture(), tip->GetHandle());
    // The inverse of navy 0, 0, 128 is 255, 255, 127, so the same 92 pixels are expected in the
    // new colour.
    EXPECT_EQ(InSquare(Rgb(255, 255, 127)), MarkCount('n'));
    // Checked first, since two null cursors would also compare equal below.
    ASSERT_NE(UTooltip::TipCursor(), nullptr);
    EXPECT_EQ(CursorOverTip(), UTooltip::TipCursor());

    // Back onto the button: the tip stays, the button has its capture again.
    MoveTo(On(help, 31, 12));
    EXPECT_TRUE(Shown());
    EXPECT_FALSE(tip->IsHot());
    EXPECT_EQ(GetCapture(), help->GetHandle());
    EXPECT_EQ(InSquare(Rgb(0, 0, 128)), MarkCount('n'));

    // A click on the hot tip opens the topic and ends the tip.
    OntoTip();
    ASSERT_TRUE(tip->IsHot());
    // Real input goes to the window with the capture, here the tip; it is queued and takes effect
    // in the pump.
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    Pump();
    EXPECT_FALSE(Shown());
    // Compares the whole log, so the order counts and an extra request fails too.
    EXPECT_EQ(log.Requests(), (std::vector<std::string>{"WWW_Activate\t0xFFFFFFFF,0x0",
                                                        "WWW_OpenURL\tfile:///" + page + ",,0xFFFFFFFF,0x1,,,"}));
}

TEST_F(TooltipHelpMark, WithoutTopicNoMarkTheArrowAndAClickDoesNothing)
{
    MoveTo(On(plain, 30, 12));
    Tick();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(InSquare(Rgb(0, 0, 128)), 0);
    OntoTip();
    // Becoming hot does not depend on a topic; only the cursor and the click do.
    EXPECT_TRUE(tip->IsHot());
    EXPECT_EQ(CursorOverTip(), LoadCursorA(nullptr, IDC_ARROW));
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    Pump();
    EXPECT_TRUE(Shown());
}

TEST_F(TooltipOnButtons, FontIsMadeOnceOrTakenFromSetFont)
{
    HFONT made = tip->GetFont();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(tip->GetHandle(), WM_GETFONT, 0, 0)), made);
    HFONT given = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    SendMessageA(tip->GetHandle(), WM_SETFONT, reinterpret_cast<WPARAM>(given), 0);
    // GetObjectType answers 0 for a handle that is no longer a GDI object, which is how the next
    // check tells that the made font was freed.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(tip->GetHandle(), WM_GETFONT, 0, 0)), given);
    // The made font was freed; the given one is not owned.
    EXPECT_EQ(GetObjectType(made), 0u);
    SendMessageA(tip->GetHandle(), WM_SETFONT, 0, 0);
    EXPECT_NE(GetObjectType(given), 0u);
}

TEST_F(TooltipOnButtons, AddingAToolKeepsTheShownTip)
{
    MoveTo(On(plain, 40, 12));
    Tick();
    ASSERT_TRUE(Shown());
    // Keeps the address, not just the tool: twenty additions would make a plain growing array move
    // its entries, and the pointer to the shown tool must survive that.
    const UToolInfo* shown = tip->ShownTool();
    for (int i = 0; i < 20; ++i)
        tip->AddTool(UToolInfo(frame.GetHandle(), tall->GetHandle(), "more", 0));
    EXPECT_EQ(tip->ShownTool(), shown);
    EXPECT_EQ(tip->ShownTool()->tool, plain->GetHandle());
}

TEST_F(TooltipOnButtons, TipWindowIsATopMostPopUp)
{
    // The tip is created with the frame as its parent object, but its window must be a pop-up so
    // that it is not clipped to the frame.
    EXPECT_TRUE(GetWindowLongA(tip->GetHandle(), GWL_STYLE) & WS_POPUP);
    EXPECT_TRUE(GetWindowLongA(tip->GetHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

} // namespace

namespace {

// Uses no fixture, because the fixture's own tooltip would already be alive and the first check
// needs none to exist. The cursor is shared: the second tooltip gets the same handle, and
// destroying it leaves the cursor to the first.
TEST(TipCursor, LoadedByTheFirstTooltipAndFreedByTheLast)
{
    EXPECT_EQ(UTooltip::TipCursor(), nullptr);
    {
        TFrameWindow first(nullptr, "first");
        new UTooltip(&first);
        ASSERT_TRUE(first.Create());
        const HCURSOR cursor = UTooltip::TipCursor();
        ASSERT_NE(cursor, nullptr);
        {
            TFrameWindow second(nullptr, "second");
            new UTooltip(&second);
            ASSERT_TRUE(second.Create());
            EXPECT_EQ(UTooltip::TipCursor(), cursor);
        }
        EXPECT_EQ(UTooltip::TipCursor(), cursor);
    }
    EXPECT_EQ(UTooltip::TipCursor(), nullptr);
}

} // namespace
