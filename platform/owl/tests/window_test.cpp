/*
 * Exercises the window classes against a real display: creation and deletion of window trees, the
 * order of setup, and the routing of commands, scroll messages and owner drawing to objects. Apart
 * from the application test, each test builds a frame, gives it children made with new, and calls
 * Create on the frame alone, which creates the children in turn. The frame deletes its children,
 * so tests do not free them. Messages are sent synchronously, so results can be checked on the
 * next line.
 */
#include <owl/applicat.h>
#include <owl/controls.h>
#include <owl/framewin.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test tries to create a window
        // without a display.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
};

// Counts how many probes were deleted.
struct ProbeWindow : TWindow {
    // Static, because the objects counted are gone when it is read. Other tests delete probes too,
    // so a test must reset it before counting.
    static inline int Deleted = 0;
    ProbeWindow(TWindow* parent, int id) : TWindow(parent) { Attr.Id = id; Attr.W = Attr.H = 10; Attr.X = Attr.Y = 0; }
    ~ProbeWindow() override { ++Deleted; }
};

TEST_F(WindowTest, ChildrenAreCreatedWithTheirParentAndDeletedWithIt)
{
    ProbeWindow::Deleted = 0;
    auto* frame = new TFrameWindow(nullptr, "Frame");
    auto* a = new ProbeWindow(frame, 1);
    auto* grandchild = new ProbeWindow(a, 3);
    auto* b = new TButton(frame, 2, "b", 0, 20, 40, 14);
    auto* lazy = new ProbeWindow(frame, 4);
    // Must come before the frame is created, since CreateChildren reads the flag then. The object
    // stays in the frame's list all the same.
    lazy->EnableAutoCreate(false);

    // Builds the tree depth first: the frame's setup creates a, whose own setup creates grandchild
    // before b gets its turn.
    ASSERT_TRUE(frame->Create());
    ASSERT_NE(a->GetHandle(), nullptr);
    ASSERT_NE(grandchild->GetHandle(), nullptr);
    ASSERT_NE(b->GetHandle(), nullptr);
    EXPECT_EQ(lazy->GetHandle(), nullptr);
    EXPECT_EQ(GetParent(a->GetHandle()), frame->GetHandle());
    EXPECT_EQ(GetParent(grandchild->GetHandle()), a->GetHandle());
    EXPECT_EQ(GetDlgCtrlID(b->GetHandle()), 2);
    EXPECT_EQ(frame->ChildWithId(2), b);
    // The handle leads back to the object, for our own classes and for a
    // subclassed predefined control alike.
    EXPECT_EQ(TWindow::GetWindowPtr(a->GetHandle()), a);
    EXPECT_EQ(TWindow::GetWindowPtr(b->GetHandle()), b);

    // Kept aside because the objects that know these handles are gone after the delete.
    HWND aHandle = a->GetHandle();
    HWND grandHandle = grandchild->GetHandle();
    delete a;
    // One for a and one for grandchild, which a's destructor deletes.
    EXPECT_EQ(ProbeWindow::Deleted, 2);
    EXPECT_FALSE(IsWindow(aHandle));
    EXPECT_FALSE(IsWindow(grandHandle));
    // b and lazy remain; a took itself out of the list in its destructor.
    EXPECT_EQ(frame->GetChildren().size(), 2u);
    EXPECT_EQ(frame->ChildWithId(1), nullptr);

    HWND bHandle = b->GetHandle();
    HWND frameHandle = frame->GetHandle();
    delete frame;
    // The two from before plus lazy, which is deleted although it never had a window. b is a
    // TButton and does not count.
    EXPECT_EQ(ProbeWindow::Deleted, 3);
    EXPECT_FALSE(IsWindow(bHandle));
    EXPECT_FALSE(IsWindow(frameHandle));
}

// Notes when it is set up and when it hears of its size.
struct SizeProbe : TWindow {
    explicit SizeProbe(TWindow* parent) : TWindow(parent)
    {
        Attr.Style = WS_CHILD | WS_VISIBLE;
        Attr.X = Attr.Y = 0;
        Attr.W = 40;
        Attr.H = 30;
    }
    void SetupWindow() override
    {
        TWindow::SetupWindow();
        events += "setup ";
    }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Noted before the base class handles the message, so the string shows the order of
        // arrival.
        if (msg == WM_SIZE)
            events += "size ";
        return TWindow::WindowProc(msg, wParam, lParam);
    }
    std::string events;
};

// A window is set up as it is made, so the size messages that follow its
// creation find it ready; a system control is set up once made.
TEST_F(WindowTest, SetupRunsBeforeTheSizeMessagesOfCreation)
{
    TFrameWindow frame(nullptr, "Frame");
    auto* probe = new SizeProbe(&frame);
    auto* button = new TButton(&frame, 2, "b", 0, 40, 40, 14);
    ASSERT_TRUE(frame.Create());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // further size messages may follow.
    EXPECT_EQ(probe->events.rfind("setup size ", 0), 0u) << probe->events;
    // Starting at 1 steps over the first "setup", so a match here would mean the window was set up
    // twice.
    EXPECT_EQ(probe->events.find("setup", 1), std::string::npos) << probe->events;
    EXPECT_EQ(TWindow::GetWindowPtr(button->GetHandle()), button);
}

TEST_F(WindowTest, ChildWindowDestroyedBySystemLeavesItsObjectDetached)
{
    TFrameWindow frame(nullptr, "Frame");
    auto* child = new ProbeWindow(&frame, 1);
    ASSERT_TRUE(frame.Create());
    HWND handle = child->GetHandle();
    // Goes past the object on purpose. WM_NCDESTROY makes StdWndProc detach it, while the object
    // itself stays in the frame's list and is deleted with the frame.
    DestroyWindow(handle);
    EXPECT_EQ(child->GetHandle(), nullptr);
    EXPECT_EQ(TWindow::GetWindowPtr(handle), nullptr);
}

// A subclassed button whose own response table answers a private message,
// while the button's class still does the clicking.
struct AnsweringButton : TButton {
    using TButton::TButton;
    LRESULT Answer(WPARAM, LPARAM) { return 42; }
    DECLARE_RESPONSE_TABLE(AnsweringButton);
};
DEFINE_RESPONSE_TABLE1(AnsweringButton, TButton)
    EV_MESSAGE(WM_USER + 1, Answer)
END_RESPONSE_TABLE

struct CommandFrame : TFrameWindow {
    using TFrameWindow::TFrameWindow;
    int clicks = 0;
    void CmClicked() { ++clicks; }
    DECLARE_RESPONSE_TABLE(CommandFrame);
};
DEFINE_RESPONSE_TABLE1(CommandFrame, TFrameWindow)
    EV_BN_CLICKED(7, CmClicked)
END_RESPONSE_TABLE

TEST_F(WindowTest, SubclassedControlMessagesReachTheObject)
{
    CommandFrame frame(nullptr, "Frame");
    auto* button = new AnsweringButton(&frame, 7, "Press", 0, 0, 60, 20);
    ASSERT_TRUE(frame.Create());
    // The entry matches by message number alone, and the handler's answer comes back as the result
    // of the send.
    EXPECT_EQ(SendMessageA(button->GetHandle(), WM_USER + 1, 0, 0), 42);
    // The button has no entry for BM_CLICK, so it falls through to the system's button procedure,
    // which sends the frame a WM_COMMAND with id 7 and BN_CLICKED.
    SendMessageA(button->GetHandle(), BM_CLICK, 0, 0);
    EXPECT_EQ(frame.clicks, 1);
    // Another notification code of the same control has no entry.
    EXPECT_FALSE(frame.EvCommand(7, button->GetHandle(), BN_SETFOCUS));
}

// A scroll bar that keeps its own range and position instead of the
// window system's.
struct VirtualScrollBar : TScrollBar {
    using TScrollBar::TScrollBar;
    int min = 0, max = 0, pos = 0;
    void GetRange(int& lo, int& hi) const override { lo = min; hi = max; }
    int GetPosition() const override { return pos; }
    void SetRange(int lo, int hi) override { min = lo; max = hi; }
    // Clamps to the range: with 0 to 1000, a request for 1200 stores 1000 and one for -10 stores
    // 0.
    void SetPosition(int p) override { pos = p < min ? min : p > max ? max : p; }
};

TEST_F(WindowTest, ScrollNotificationsGoToTheScrollBarObject)
{
    TFrameWindow frame(nullptr, "Frame");
    auto* plain = new TScrollBar(&frame, 10, 0, 0, 200, 16, true);
    auto* virtualBar = new VirtualScrollBar(&frame, 11, 0, 20, 16, 200, false);
    ASSERT_TRUE(frame.Create());
    // Needed before the steps, since in the initial range of 0 to 0 each position would be clamped
    // to 0.
    virtualBar->SetRange(0, 1000);

    // The order matters, as each step starts where the bar's previous one ended: a line makes 0
    // into 1, a page of 10 makes 11, the thumb jumps to 50, a line back gives 49, the bottom is
    // 100, and another page stays there.
    struct Step {
        TScrollBar* bar;
        UINT msg;
        UINT code;
        int thumb;
        int expected;
    } steps[] = {
        {plain, WM_HSCROLL, SB_LINEDOWN, 0, 1},
        {plain, WM_HSCROLL, SB_PAGEDOWN, 0, 11},
        {plain, WM_HSCROLL, SB_THUMBTRACK, 50, 50},
        {plain, WM_HSCROLL, SB_LINEUP, 0, 49},
        {plain, WM_HSCROLL, SB_BOTTOM, 0, 100},
        {plain, WM_HSCROLL, SB_PAGEDOWN, 0, 100},
        {virtualBar, WM_VSCROLL, SB_THUMBPOSITION, 500, 500},
        {virtualBar, WM_VSCROLL, SB_PAGEUP, 0, 490},
        {virtualBar, WM_VSCROLL, SB_BOTTOM, 0, 1000},
        {virtualBar, WM_VSCROLL, SB_TOP, 0, 0},
        {virtualBar, WM_VSCROLL, SB_LINEUP, 0, 0},
    };
    for (const Step& s : steps) {
        // Sent to the frame, as the system does for a scroll bar control. The handle in lParam
        // leads to the bar's object; the code is in the low word and the thumb position in the
        // high word.
        SendMessageA(frame.GetHandle(), s.msg, MAKEWPARAM(s.code, s.thumb),
                     reinterpret_cast<LPARAM>(s.bar->GetHandle()));
        EXPECT_EQ(s.bar->GetPosition(), s.expected) << "code " << s.code;
    }
    // The plain bar leaves its position with the system's control, so the last plain step must
    // show there as well.
    EXPECT_EQ(GetScrollPos(plain->GetHandle(), SB_CTL), 100);
}

struct DrawnButton : TButton {
    // The style has to change before Create, which passes Attr.Style to the system.
    DrawnButton(TWindow* parent, int id) : TButton(parent, id, "", 0, 0, 30, 30) { Attr.Style |= BS_OWNERDRAW; }
    int drawn = 0;
    UINT lastAction = 0;
    void DrawItem(DRAWITEMSTRUCT& info) override { ++drawn; lastAction = info.itemAction; }
};

TEST_F(WindowTest, OwnerDrawGoesToTheControlObject)
{
    TFrameWindow frame(nullptr, "Frame");
    auto* button = new DrawnButton(&frame, 12);
    ASSERT_TRUE(frame.Create());
    // Creation may already have caused drawing, so the count starts again before the message under
    // test.
    button->drawn = 0;
    DRAWITEMSTRUCT info{};
    info.CtlType = ODT_BUTTON;
    info.CtlID = 12;
    info.itemAction = ODA_SELECT;
    // Routing of WM_DRAWITEM goes by this handle, not by the id.
    info.hwndItem = button->GetHandle();
    info.hDC = GetDC(button->GetHandle());
    EXPECT_EQ(SendMessageA(frame.GetHandle(), WM_DRAWITEM, 12, reinterpret_cast<LPARAM>(&info)), TRUE);
    ReleaseDC(button->GetHandle(), info.hDC);
    EXPECT_EQ(button->drawn, 1);
    EXPECT_EQ(button->lastAction, static_cast<UINT>(ODA_SELECT));
}

struct HostedApp : TApplication {
    using TApplication::TApplication;
    void InitMainWindow() override
    {
        auto* frame = new TFrameWindow(nullptr, "Main");
        frame->Attr.X = -100;
        frame->Attr.Y = -100;
        frame->Attr.W = 50;
        frame->Attr.H = 50;
        SetMainWindow(frame);
    }
};

TEST_F(WindowTest, ApplicationStartedInsideALibraryRunsNoLoopAndNeverQuits)
{
    HostedApp app("Hosted");
    ASSERT_TRUE(app.Start());
    EXPECT_EQ(TApplication::GetApplicationObject(), &app);
    ASSERT_NE(app.GetMainWindow(), nullptr);
    // Negative coordinates must reach the system unchanged.
    EXPECT_EQ(app.GetMainWindow()->GetWindowRect().TopLeft(), TPoint(-100, -100));

    // WM_DESTROY for the main window would post a quit message if QuitsWithMainWindow said so; a
    // hosted application must leave its host's message loop running.
    app.GetMainWindow()->Destroy();
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace
