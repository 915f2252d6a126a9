// The enable step with a user interface over the real main frame on the fake
// scanner: the four tool windows at the places of the layout rules, the
// menus fitted to the scanner, the kept preview, a second enable, unload,
// the Tab key, and the windows following the current job.
#include "colour_header.h"
#include "frame_fixture.h"
#include "bindings/ipm.h"
#include "image/image.h"
#include "jobs/job_manager.h"
#include "main_layout.h"
#include "main_ui.h"
#include "skin_test.h"
#include "tooltip.h"
#include "uwndcontrol.h"
#include "uwndinfo.h"
#include "uwndjoblist.h"
#include "uwndpreview.h"
#include "uwndpreviewview.h"
#include "uwndscale.h"
#include "ubutton.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One text per line: a key, a space, then the text up to the end of the line. The asterisks let a
// test tell that a title or menu item was taken from this file. "dots" and "lines" are joined to
// numbers, giving "9600 dots" or "60 lines". In the bits text %d is replaced and %% becomes one
// percent sign, while %s stays as it stands, so the menu shows "30 bits %s%".
constexpr char kEnableTexts[] =
    "PopResolutionDpi dots\n"
    "PopResolution Resolution*\n"
    "PopResolutionHigher Higher*\n"
    "MenuShortcutPreviewWnd Preview*\n"
    "TipWindowScanControl Control*\n"
    "MenuShortcutJobListWnd Jobs*\n"
    "MenuInfo Info*\n"
    "MenuInfoShowRuler Show rulers*\n"
    "MenuInfoHideRuler Hide rulers*\n"
    "XBitsScan %d bits %s%%\n"
    "PopResolutionLpi lines\n";

// The second argument carries the address of the caller's counter. TRUE keeps the enumeration
// going; FALSE would end it after the first window.
BOOL CALLBACK CountOne(HWND, LPARAM data)
{
    ++*reinterpret_cast<int*>(data);
    return TRUE;
}

// Counts the top-level windows of the calling thread, hidden ones included and child windows left
// out. The result means something only against an earlier count in the same test, since other
// windows may already exist.
int CountThreadWindows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountOne, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Size that the borders, the caption and, if asked for, one menu row add to a client area. A 100 x
// 100 client is grown to the outer rectangle and the 100 taken off again: with an outer rectangle
// of 106 x 125 the result is 6 x 25. The styles must match those of the tool windows, or the
// places expected from it are wrong.
TSize FrameOf(bool menu)
{
    RECT r{0, 0, 100, 100};
    AdjustWindowRectEx(&r, WS_CAPTION, menu, WS_EX_DLGMODALFRAME);
    return TSize(r.right - r.left - 100, r.bottom - r.top - 100);
}

// Outer rectangle in screen coordinates, frame included. For a minimised window Windows reports
// the parking place of the icon instead of the restored place, so check IsIconic before comparing.
TRect WindowRect(TWindow* window)
{
    RECT r{};
    GetWindowRect(window->GetHandle(), &r);
    return TRect(r);
}

// Holds one open frame and its current job for the tests. Tests that need something set before the
// windows are built call Open and BuildMainUi themselves; the others go through Enable.
class EnableStepTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // GTEST_SKIP returns from SetUp, so nothing below runs and the test body is not entered.
        // The base class has been set up by then.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // The texts must be on disk before a test opens the frame and builds the windows, as the
        // titles and menu items are compared with them.
        std::ofstream(local.path, std::ios::binary) << kEnableTexts;
        // Starts without a kept preview, so that an image left by an earlier run cannot get in; a
        // test that needs one writes it with WriteCache.
        DeleteFileA(cache.path.c_str());
    }
    // Opens the frame, notes its current job and builds the four windows. Null means that either
    // the opening or the building failed, so callers assert on the result before using frame or
    // job. It can be called again after VeloraLibraryDetach, and then replaces both pointers.
    UVeloraControl* Enable()
    {
        frame = Open();
        if (!frame)
            return nullptr;
        job = frame->GetCurrentJob();
        if (!frame->BuildMainUi(true, frame))
            return nullptr;
        skin_test::Pump();
        return frame;
    }
    // Works out the places from the screen size, the frame sizes and the saved rectangles that the
    // frame holds at the moment of the call. It needs an open frame, so call it before
    // VeloraLibraryDetach.
    UMainLayout Expected()
    {
        UMainLayoutInput in;
        in.screenWidth = GetSystemMetrics(SM_CXSCREEN);
        in.screenHeight = GetSystemMetrics(SM_CYSCREEN);
        in.captionFrame = FrameOf(false);
        in.menuFrame = FrameOf(true);
        in.savedControl = frame->wndControlRect;
        in.savedPreview = frame->wndPreviewRect;
        in.savedJobList = frame->wndJobListRect;
        in.savedInfo = frame->wndPixelInfoRect;
        return ComputeMainLayout(in);
    }

    SavedFile cache{"UPREVIEW.TMP"};
    // Not owned here. After VeloraLibraryDetach a test that goes on assigns it again from Open or
    // Enable before using it; job goes stale in the same way.
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
};

TEST_F(EnableStepTest, FourWindowsAtTheirPlacesAndNothingLeftAfterUnload)
{
    // Both counts are taken before the frame is opened, so that what exists already is not blamed
    // on the enable step.
    const int windowsBefore = CountThreadWindows();
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    ASSERT_NE(Enable(), nullptr);
    ASSERT_NE(frame->previewWindow, nullptr);
    ASSERT_NE(frame->controlPanel, nullptr);
    ASSERT_NE(frame->jobListWindow, nullptr);
    ASSERT_NE(frame->infoWindow, nullptr);
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const TSize caption = FrameOf(false);
    const TSize menu = FrameOf(true);
    // Default places: the control panel at the origin, the preview window
    // right of it, the information window right of that (pulled back from
    // the right edge), the job list under the control panel's height.
    const TRect control(0, 0, 233 + caption.cx, 313 + caption.cy);
    // The client width grows with screens wider than 800 and the frame is added unscaled: 1024
    // gives 360 * 1024 / 800 = 460 after integer division, plus menu.cx. At 800 and below it stays
    // 360.
    const int pw = (sw > 800 ? 360 * sw / 800 : 360) + menu.cx;
    EXPECT_EQ(WindowRect(frame->controlPanel), control);
    EXPECT_EQ(WindowRect(frame->previewWindow).left, control.right);
    EXPECT_EQ(WindowRect(frame->previewWindow).Width(), pw);
    EXPECT_EQ(frame->defaultPreviewWidth, pw);
    const TRect info = WindowRect(frame->infoWindow);
    // The smaller value wins. Frame widths left aside, an 800 wide screen gives 233 + 360 = 593
    // against 700, so the window stands right of the preview; at 640 it is 593 against 540, and
    // the window is pulled back to 540.
    EXPECT_EQ(info.left, std::min<LONG>(control.right + pw, sw - (100 + caption.cx)));
    EXPECT_EQ(WindowRect(frame->jobListWindow).right, info.right);
    EXPECT_EQ(WindowRect(frame->jobListWindow).top, control.Height());
    // Texts of the titles.
    EXPECT_EQ(frame->previewWindow->GetWindowText(), "Preview*");
    EXPECT_EQ(frame->controlPanel->GetWindowText(), "Control*");
    EXPECT_EQ(frame->jobListWindow->GetWindowText(), "Jobs*");
    EXPECT_EQ(frame->infoWindow->GetWindowText(), "Info*");
    // Enabled at the end, the splash gone.
    EXPECT_TRUE(frame->previewWindow->IsWindowEnabled());
    EXPECT_TRUE(frame->controlPanel->IsWindowEnabled());
    EXPECT_EQ(frame->jobListWindow->GetParentO(), frame->previewWindow);

    // Ends the frame and its windows. The counts below are taken after the pointer is dropped and
    // the message queue has been run.
    VeloraLibraryDetach();
    frame = nullptr;
    skin_test::Pump();
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
    // GetGuiResources returns 0 when it has no count to give, and then the comparison is left out.
    // Otherwise up to two more GDI objects than before are accepted, while the window count has to
    // match exactly.
    if (gdiBefore) {
        EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore + 2);
    }
}

// Windows without a caption destroyed while the hook is set: the splash.
std::vector<RECT>& DestroyedPlainPopups()
{
    // A hook procedure gets no user data, so the rectangles go through this static list. It
    // outlives a single test and has to be cleared before the hook is set.
    static std::vector<RECT> rects;
    return rects;
}

// The hook runs before the window is destroyed, so its style and rectangle can still be read here.
LRESULT CALLBACK RecordDestroy(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_DESTROYWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        const LONG style = GetWindowLongA(window, GWL_STYLE);
        // WS_CAPTION is WS_BORDER and WS_DLGFRAME together. Masking with it and comparing with
        // WS_BORDER accepts a window with a plain border and turns away one with a caption, where
        // both bits are set. Hidden pop-ups are left out too.
        if ((style & WS_POPUP) && (style & WS_CAPTION) == WS_BORDER && IsWindowVisible(window)) {
            RECT r{};
            GetWindowRect(window, &r);
            DestroyedPlainPopups().push_back(r);
        }
    }
    // The result is passed on because a nonzero value from this hook would stop the window from
    // being destroyed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(EnableStepTest, SplashCentredOnTheWorkAreaAndGoneWhenTheStepReturns)
{
    // Opened without Enable, because the hook has to be in place before BuildMainUi creates and
    // destroys the splash.
    frame = Open();
    ASSERT_NE(frame, nullptr);
    DestroyedPlainPopups().clear();
    HHOOK hook = SetWindowsHookExA(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    UnhookWindowsHookEx(hook);
    // None would mean that the splash was not shown or still stood when the step returned; more
    // than one, that another plain pop-up came and went.
    ASSERT_EQ(DestroyedPlainPopups().size(), 1u);
    const RECT splash = DestroyedPlainPopups()[0];
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int width = splash.right - splash.left;
    const int height = splash.bottom - splash.top;
    // Keeps an empty or tiny window from passing the centring checks below.
    EXPECT_GT(width, 100);
    // Integer halving as in the code under test: a work area 1024 wide and a splash 401 wide give
    // 623 / 2 = 311.
    EXPECT_EQ(splash.left, ((work.right - work.left) - width) / 2);
    EXPECT_EQ(splash.top, ((work.bottom - work.top) - height) / 2);
}

TEST_F(EnableStepTest, SavedPlacesTable)
{
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    // An empty rectangle means that no place was saved, and a top of -1 that the window was saved
    // minimised. The last row puts the control panel just past the right edge, the job list just
    // past the bottom, leaves 40 pixels of the preview on the screen and starts the information
    // window 30 pixels left of it.
    struct Row {
        const char* name;
        TRect control, preview, jobList, info;
    } rows[] = {
        {"defaults", {}, {}, {}, {}},
        {"saved", {40, 30, 500, 500}, {300, 20, 300 + 900, 20 + 900}, {10, 200, 20, 210}, {500, 100, 600, 300}},
        {"minimised", {40, -1, 500, 500}, {}, {10, -1, 20, 210}, {500, -1, 600, 300}},
        {"off screen", {sw, 30, sw + 200, 300}, {sw - 40, 10, sw - 40 + 900, 910}, {10, sh, 20, sh + 10}, {-30, 10, 70, 250}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        frame = Open();
        ASSERT_NE(frame, nullptr);
        // The rectangles are set between Open and BuildMainUi, so they replace what Open left
        // there and are in place when the windows are created.
        frame->wndControlRect = row.control;
        frame->wndPreviewRect = row.preview;
        frame->wndJobListRect = row.jobList;
        frame->wndPixelInfoRect = row.info;
        ASSERT_TRUE(frame->BuildMainUi(true, frame));
        skin_test::Pump();
        // The expected places come from ComputeMainLayout itself, so this test shows that the
        // windows obey the layout and not that its rules are right; the default places are worked
        // out by hand in the first test.
        const UMainLayout expected = Expected();
        EXPECT_EQ(IsIconic(frame->controlPanel->GetHandle()) != 0, row.control.top == -1);
        EXPECT_EQ(IsIconic(frame->jobListWindow->GetHandle()) != 0, row.jobList.top == -1);
        EXPECT_EQ(IsIconic(frame->infoWindow->GetHandle()) != 0, row.info.top == -1);
        // A minimised window reports the place of its icon, so its rectangle cannot be compared
        // with the layout. The preview window has no minimised row and is compared each time.
        if (row.control.top != -1) {
            EXPECT_EQ(WindowRect(frame->controlPanel), expected.control);
        }
        if (row.jobList.top != -1) {
            EXPECT_EQ(WindowRect(frame->jobListWindow), expected.jobList);
        }
        if (row.info.top != -1) {
            EXPECT_EQ(WindowRect(frame->infoWindow), expected.info);
        }
        EXPECT_EQ(WindowRect(frame->previewWindow), expected.preview);
        VeloraLibraryDetach();
    }
}

TEST_F(EnableStepTest, SavedPlacesRoundTripThroughTheSettings)
{
    ASSERT_NE(Enable(), nullptr);
    ::SetWindowPos(frame->controlPanel->GetHandle(), nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(frame->infoWindow->GetHandle(), SW_MINIMIZE);
    skin_test::Pump();
    // Saved while the windows still stand, moved and minimised, and before the detach ends the
    // frame. The next Enable has to bring both states back from the settings.
    frame->SaveSettings();
    VeloraLibraryDetach();

    ASSERT_NE(Enable(), nullptr);
    EXPECT_EQ(WindowRect(frame->controlPanel).left, 50);
    EXPECT_EQ(WindowRect(frame->controlPanel).top, 60);
    EXPECT_TRUE(IsIconic(frame->infoWindow->GetHandle()));
    // The job list was left alone, which shows that the minimised state is kept for each window
    // apart.
    EXPECT_FALSE(IsIconic(frame->jobListWindow->GetHandle()));
}

TEST_F(EnableStepTest, MenusFittedToTheScanner)
{
    struct Row {
        bool lamp, feeder, negativeHolder, stripHolder, altLens, focus;
    } rows[] = {
        {true, true, true, true, true, true},
        {false, false, false, false, false, false},
        {true, true, false, true, false, false},
    };
    for (const Row& row : rows) {
        // The abilities are set before Enable because the menus are fitted to the scanner while
        // the step runs. All, none and a mix are tried, each with a new frame.
        fake.scanner.lampControl = row.lamp;
        fake.scanner.feeder = row.feeder;
        fake.scanner.negativeHolder = row.negativeHolder;
        fake.scanner.stripHolder = row.stripHolder;
        fake.scanner.altLens = row.altLens;
        fake.scanner.focus = row.focus;
        ASSERT_NE(Enable(), nullptr);
        HMENU menu = frame->mainMenu;
        // GetMenuState gives UINT(-1) for an id that is not in the menu. This therefore tells
        // whether an item was removed, not whether it is greyed.
        auto has = [&](UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1); };
        EXPECT_EQ(has(1070), row.lamp);
        EXPECT_EQ(has(1274), row.feeder);
        EXPECT_EQ(has(1277), row.stripHolder);
        EXPECT_EQ(has(2131), row.negativeHolder);
        EXPECT_EQ(has(1060), row.altLens);
        EXPECT_EQ(has(1110), row.focus);
        // Reached by position, since a pop-up has no command id: the first pop-up inside the
        // fourth menu of the bar.
        HMENU original = GetSubMenu(GetSubMenu(menu, 3), 0);
        const int last = GetMenuItemCount(original) - 1;
        // A separator has the id 0. With both holders gone the last item must be a real one; in
        // the third row the strip holder stays, so there is still something below the separator.
        if (!row.negativeHolder && !row.stripHolder) {
            EXPECT_NE(GetMenuItemID(original, last), 0u) << "the separator goes too";
        }
        // Titles by position, the pop-ups kept.
        char text[64] = {};
        GetMenuStringA(GetSubMenu(menu, 3), 2, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "Resolution*");
        GetMenuStringA(frame->GetDpiMenu(), 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "Higher*");
        // Renaming an item by position can turn a pop-up into a plain command. A sub-menu that can
        // still be fetched shows that this did not happen.
        EXPECT_NE(frame->GetHigherMenu(), nullptr);
        GetMenuStringA(frame->GetHigherMenu(), 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "9600 dots");
        VeloraLibraryDetach();
    }
}

TEST_F(EnableStepTest, SecondEnableLeavesNoWindowOfTheFirst)
{
    ASSERT_NE(Enable(), nullptr);
    const int windows = CountThreadWindows();
    // The handle is kept by value because frame->previewWindow points to another window after the
    // second build.
    HWND firstPreview = frame->previewWindow->GetHandle();
    // The second build runs on the same frame, without Open or a detach between. The windows of
    // the first one are still there after HideMainUi, so BuildMainUi has to replace them, and the
    // count must come out the same.
    frame->HideMainUi();
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    skin_test::Pump();
    EXPECT_FALSE(IsWindow(firstPreview));
    EXPECT_EQ(CountThreadWindows(), windows);
    EXPECT_TRUE(IsWindowVisible(frame->previewWindow->GetHandle()));
}

// Writes the header as it lies in memory and then pixelBytes filler bytes. The length is not
// checked against the header, which lets a row make a file shorter than its header promises.
void WriteCache(const std::string& path, const RawImageHeader& header, size_t pixelBytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    std::vector<char> pixels(pixelBytes, 'x');
    out.write(pixels.data(), std::streamsize(pixels.size()));
}

TEST_F(EnableStepTest, KeptPreviewReturnsAndDamagedCachesGiveAnEmptyPreview)
{
    RawImageHeader good = ColourHeader(10, 4, 50);
    // The image is 10 pixels wide and 4 lines high: colour takes 30 bytes a line, 120 in all,
    // 16-bit gray 20 and 80, line art 2 and 8, since 10 bits fill two bytes. Each damaged row
    // spoils one thing. "part pixel" has 31 bytes a line, no multiple of 3, but a matching length
    // of 124, so the length alone cannot turn it down.
    struct Row {
        const char* name;
        int mode, bits, units, bytesPerLine, lines, resolution;
        size_t bytes;
        bool kept;
    } rows[] = {
        {"colour", 6, 8, 1200, 30, 4, 50, 120, true},
        {"gray 16", 2, 16, 1200, 20, 4, 50, 80, true},
        {"line art", 0, 1, 1200, 2, 4, 50, 8, true},
        {"short file", 6, 8, 1200, 30, 4, 50, 100, false},
        {"part pixel", 6, 8, 1200, 31, 4, 50, 124, false},
        {"mode 5", 5, 8, 1200, 30, 4, 50, 120, false},
        {"line art 8 bits", 0, 8, 1200, 30, 4, 50, 120, false},
        {"origin unit", 6, 8, 300, 30, 4, 50, 120, false},
        {"no resolution", 6, 8, 1200, 30, 4, 0, 120, false},
        {"negative lines", 6, 8, 1200, 30, -4, 50, 120, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawImageHeader h = good;
        h.mode = row.mode;
        h.bitsPerSample = row.bits;
        h.originUnits = row.units;
        h.bytesPerLine = row.bytesPerLine;
        h.lines = row.lines;
        h.xResolution = h.yResolution = row.resolution;
        WriteCache(cache.path, h, row.bytes);
        Boxes().clear();
        frame = Open();
        ASSERT_NE(frame, nullptr);
        // Asks for the kept image after Open and before the build that reads the file. The status
        // texts are cleared here too, so that those of Open are not counted.
        frame->keepPreviewImage = 1;
        fake.dialogState.statusTexts.clear();
        ASSERT_TRUE(frame->BuildMainUi(true, frame));
        // The image object exists even for a damaged file; HasPixels tells whether anything was
        // loaded. A refused file raises no message box, and the status text still appears once and
        // is taken down again.
        ASSERT_NE(frame->previewImage, nullptr);
        EXPECT_EQ(frame->previewImage->HasPixels(), row.kept);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(std::count(fake.dialogState.statusTexts.begin(), fake.dialogState.statusTexts.end(), 24546), 1);
        EXPECT_EQ(fake.dialogState.liveStatusBoxes, 0);
        VeloraLibraryDetach();
    }
}

TEST_F(EnableStepTest, TabMinimisesAndRestoresTheThreeToolWindows)
{
    ASSERT_NE(Enable(), nullptr);
    // lParam is 0 in all these messages, so the bit that marks a held key is not set in the second
    // one. The frame has to remember by itself that Tab is down.
    MSG down{frame->previewWindow->GetHandle(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    MSG up{frame->previewWindow->GetHandle(), WM_KEYUP, VK_TAB, 0, 0, {}};
    frame->PreProcessMsg(down);
    frame->PreProcessMsg(down);  // held: toggles once
    skin_test::Pump();
    EXPECT_TRUE(IsIconic(frame->controlPanel->GetHandle()));
    EXPECT_TRUE(IsIconic(frame->jobListWindow->GetHandle()));
    EXPECT_TRUE(IsIconic(frame->infoWindow->GetHandle()));
    EXPECT_FALSE(IsIconic(frame->previewWindow->GetHandle()));
    // Without the key-up the next key-down would count as the same press and the windows would
    // stay minimised.
    frame->PreProcessMsg(up);
    frame->PreProcessMsg(down);
    skin_test::Pump();
    EXPECT_FALSE(IsIconic(frame->controlPanel->GetHandle()));
    EXPECT_FALSE(IsIconic(frame->jobListWindow->GetHandle()));
    EXPECT_FALSE(IsIconic(frame->infoWindow->GetHandle()));
}

// Plays the host for the processor test. It answers three codes by storing a pointer and returning
// 1; any other code returns 0 and leaves the answer untouched.
int16_t WINAPI ProcessorHostQuery(int16_t code, void** answer)
{
    // Static because the caller receives their addresses and reads them after this function has
    // returned.
    static int32_t version = 256;
    static int16_t mode = 1;
    switch (code) {
    case 11:
        *answer = &mode;
        return 1;
    // The cast only fits the pointer type of the interface. The text is a literal and must not be
    // written to.
    case 13:
        *answer = const_cast<char*>("D:\\Host\\Out");
        return 1;
    case 14:
        *answer = &version;
        return 1;
    default:
        return 0;
    }
}

TEST_F(EnableStepTest, ProcessorHostGivesMode1941AndTheOutputFolder)
{
    frame = Open();
    ASSERT_NE(frame, nullptr);
    // The callback and the host level have to be set before BuildMainUi, which asks the host. The
    // second job is there to show that the folder reaches all jobs and not just the current one.
    UIpm().SetHostCallback(ProcessorHostQuery);
    frame->GetJobManager()->DuplicateCurrent();
    ASSERT_EQ(frame->GetJobManager()->Count(), 2);
    frame->processorHostLevel = 1;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    EXPECT_EQ(frame->operatorType, 1941);
    // The host names the folder without a closing backslash, and the job path has to end with one:
    // D:\Host\Out becomes D:\Host\Out\.
    for (int i = 0; i < frame->GetJobManager()->Count(); ++i)
        EXPECT_EQ(frame->GetJobManager()->JobAt(i)->JobPath, "D:\\Host\\Out\\");
}

TEST_F(EnableStepTest, ColourMatchingWithoutTheColourLibraryFallsBackTo1940)
{
    frame = Open();
    ASSERT_NE(frame, nullptr);
    // Chosen before the build, which has to succeed all the same and put 1940 in its place.
    frame->operatorType = 1942;
    ASSERT_TRUE(frame->BuildMainUi(true, frame));
    EXPECT_EQ(frame->operatorType, 1940);
}

TEST_F(EnableStepTest, ToolWindowsDisabledAndEnabledWithTheirTooltip)
{
    ASSERT_NE(Enable(), nullptr);
    frame->EnableToolWindows(false);
    // The casts give the list one element type; four different window pointers would not deduce to
    // one.
    for (TWindow* w : {static_cast<TWindow*>(frame->controlPanel), static_cast<TWindow*>(frame->previewWindow),
                       static_cast<TWindow*>(frame->jobListWindow), static_cast<TWindow*>(frame->infoWindow)})
        EXPECT_FALSE(w->IsWindowEnabled());
    // The tooltip may be null, so its state is checked only where there is one.
    if (frame->tooltip) {
        EXPECT_FALSE(frame->tooltip->IsActive());
    }
    frame->EnableToolWindows(true);
    for (TWindow* w : {static_cast<TWindow*>(frame->controlPanel), static_cast<TWindow*>(frame->previewWindow),
                       static_cast<TWindow*>(frame->jobListWindow), static_cast<TWindow*>(frame->infoWindow)})
        EXPECT_TRUE(w->IsWindowEnabled());
    if (frame->tooltip) {
        EXPECT_TRUE(frame->tooltip->IsActive());
    }
    // Enabling also hands the keyboard focus to the preview window, whichever window had it
    // before.
    EXPECT_EQ(GetFocus(), frame->previewWindow->GetHandle());

    // Between a disable and the next enable nothing happens.
    frame->HideMainUi();
    // After HideMainUi the windows still exist, so the call could reach them; it has to leave them
    // enabled.
    frame->EnableToolWindows(false);
    EXPECT_TRUE(frame->controlPanel->IsWindowEnabled());
}

// The windows follow the job: each row changes the job or a setting, runs
// the full refresh and reads the menus, the pane and the panel.
TEST_F(EnableStepTest, WindowsFollowTheJob)
{
    ASSERT_NE(Enable(), nullptr);
    HMENU menu = frame->mainMenu;
    // For an id that is not in the menu GetMenuState gives UINT(-1), which has all bits set and
    // reads as both greyed and checked. Use these two with ids that the fitted menu still holds.
    auto greyed = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    auto checked = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    auto text = [&](UINT id) {
        char buffer[128] = {};
        GetMenuStringA(menu, id, buffer, sizeof buffer, MF_BYCOMMAND);
        return std::string(buffer);
    };
    UWndPreviewView* pane = frame->GetPreviewPane();
    ASSERT_NE(pane, nullptr);

    // Line art greys the negatives and the descreen items.
    job->Original = kOriginalFlatbed;
    job->ScanMode = kModeLineart;
    // Writing to the job changes no window by itself; RefreshControls carries the new values into
    // the menus and the pane.
    frame->RefreshControls(false);
    EXPECT_TRUE(greyed(1281));
    EXPECT_TRUE(greyed(1461));
    EXPECT_TRUE(greyed(1482));
    EXPECT_EQ(pane->scanMode, kModeLineart);
    job->ScanMode = kModeRgb;
    frame->RefreshControls(false);
    EXPECT_FALSE(greyed(1461));
    EXPECT_FALSE(greyed(1482));
    EXPECT_TRUE(checked(1241));

    // The slide tray greys and unchecks every preview size and locks the frame.
    job->Original = kOriginalSlideTray;
    frame->RefreshControls(false);
    for (UINT id = 1011; id <= 1019; ++id) {
        EXPECT_TRUE(greyed(id)) << id;
        EXPECT_FALSE(checked(id)) << id;
    }
    EXPECT_EQ(pane->previewAreaEditable, 0);
    job->Original = kOriginalFlatbed;
    frame->RefreshControls(false);
    EXPECT_EQ(pane->previewAreaEditable, 1);
    EXPECT_FALSE(greyed(1018));

    // Rulers and the ruler item's text.
    frame->showRuler = 1;
    frame->RefreshControls(false);
    // The item names what a click would do, so shown rulers give the "Hide" text.
    EXPECT_EQ(text(1233), "Hide rulers*");
    EXPECT_EQ(pane->rulersShown, 1);
    frame->showRuler = 0;
    frame->RefreshControls(false);
    EXPECT_EQ(text(1233), "Show rulers*");
    EXPECT_EQ(pane->rulersShown, 0);

    // Item 1009: the number filled in, other conversions kept as text.
    EXPECT_EQ(text(1009), "30 bits %s%");

    // Custom screen rulings.
    job->CustomDescreenLpi = ValueTriple(60, 70, 80);
    frame->RefreshControls(true);
    // The three values go to the items 1467 to 1469 in order. The first and the last are read
    // here, with the unit word from the text file.
    EXPECT_EQ(text(1467), "60 lines");
    EXPECT_EQ(text(1469), "80 lines");

    // Frame commands: rename with scan to file, delete with two jobs.
    job->ScanToFile = 0;
    frame->RefreshControls(true);
    // Two reasons at once: renaming needs scan to file, and deleting needs more than one job. The
    // button in the job list window has the id of the delete command and has to agree with the
    // menu.
    EXPECT_TRUE(greyed(1224));
    EXPECT_TRUE(greyed(1222));
    EXPECT_FALSE(IsWindowEnabled(frame->jobListWindow->GetDlgItem(1222)));
    job->ScanToFile = 1;
    frame->GetJobManager()->DuplicateCurrent();
    // The current job is fetched again after the duplication, since job may point to the other one
    // by now. ScanToFile is then set on the job that the refresh looks at.
    job = frame->GetCurrentJob();
    job->ScanToFile = 1;
    frame->RefreshControls(true);
    EXPECT_FALSE(greyed(1224));
    EXPECT_FALSE(greyed(1222));
    EXPECT_TRUE(IsWindowEnabled(frame->jobListWindow->GetDlgItem(1222)));

    // The monitor gamma item in colour matching.
    frame->operatorType = 1942;
    frame->RefreshControls(false);
    EXPECT_TRUE(greyed(1007));
    frame->operatorType = 1940;
    frame->RefreshControls(false);
    EXPECT_FALSE(greyed(1007));

    // Nothing between a disable and the next enable.
    frame->HideMainUi();
    // With line art a working refresh would grey item 1461, so finding it still available shows
    // that the call did nothing.
    job->ScanMode = kModeLineart;
    frame->RefreshControls(false);
    EXPECT_FALSE(greyed(1461));
}

// The scaling panel and the information window follow the job: the scale
// record, resolution and frame size in the panel's unit, and the frame's
// size and angle in the view unit.
TEST_F(EnableStepTest, ScalePanelAndInfoWindowFollowTheJob)
{
    ASSERT_NE(Enable(), nullptr);
    ASSERT_NE(frame->previewWindow, nullptr);
    UWndScale* panel = frame->previewWindow->scalePanel;
    ASSERT_NE(panel, nullptr);
    UWndInfo* info = frame->infoWindow;
    ASSERT_NE(info, nullptr);
    // Sizes are divided by 1200 to get inches: 2400 gives 2.0, and in pixels 3600 / 1200 * 200 dpi
    // gives 600. In centimetres 2 inches are 5.08, shown as 5.1. Inches, centimetres and the angle
    // are padded to five characters with one decimal, hence "W:  2.0" but "W:600".
    struct Row {
        const char* name;
        int scaleCommand;  // the panel's unit
        UScale scale;
        LONG width, height;  // 1/1200 inch
        int dpi;
        int viewUnit;
        float rotation;
        const char* shownWidth;
        const char* shownHeight;
        const char* infoWidth;
        const char* infoHeight;
        const char* infoAngle;
    } rows[] = {
        // 150 % and 50 % shown as they are; 2 x 3 inches.
        {"percent", kCmdScalePercent, {1, 150.0f, 50.0f, kUnitPercent, 0}, 2400, 3600, 300, 1031, 0.0f,
         "150", "50", "W:  2.0", "H:  3.0", "R:  0.0"},
        // Inches shown as inches; the frame in pixels at 200 dpi.
        {"inch", kCmdScaleInch, {0, 3.0f, 1.5f, kUnitInch, 0}, 3600, 1200, 200, 1034, 12.5f,
         "3.000", "1.500", "W:600", "H:200", "R: 12.5"},
        // 3 inches of a 2-inch frame is 150 %; the frame in centimetres.
        {"inch as percent", kCmdScalePercent, {1, 3.0f, 1.0f, kUnitInch, 0}, 2400, 1200, 150, 1032, 0.0f,
         "150", "100", "W:  5.1", "H:  2.5", "R:  0.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both units belong to the frame and not to the job, so they are set before the refresh
        // together with the job's own values.
        frame->scaleUnit = row.scaleCommand;
        frame->viewUnit = row.viewUnit;
        job->Scale = row.scale;
        job->ScanRect = TRect(0, 0, row.width, row.height);
        job->SetCustomResolution(row.dpi);
        job->Rotation = row.rotation;
        frame->RefreshControls(false);
        ASSERT_NE(panel->scale, nullptr);
        // The panel holds the job's scale in the unit it was given. In the third row the record
        // stays in inches and only the edits are converted: 3 / 2 gives 150 and 1 / 1 gives 100.
        EXPECT_TRUE(*panel->scale == row.scale);
        EXPECT_EQ(panel->GetUnitCommand(), row.scaleCommand);
        EXPECT_EQ(panel->resolution, row.dpi);
        EXPECT_EQ(panel->frameWidth, job->ScanRect.Width());
        EXPECT_EQ(panel->frameHeight, job->ScanRect.Height());
        EXPECT_EQ(panel->widthEdit->GetWindowText(), row.shownWidth);
        EXPECT_EQ(panel->heightEdit->GetWindowText(), row.shownHeight);
        EXPECT_EQ(panel->lockButton->IsChecked(), row.scale.locked != 0);
        EXPECT_EQ(info->texts[UWndInfo::kLineW]->GetWindowText(), row.infoWidth);
        EXPECT_EQ(info->texts[UWndInfo::kLineH]->GetWindowText(), row.infoHeight);
        EXPECT_EQ(info->texts[UWndInfo::kLineAngle]->GetWindowText(), row.infoAngle);
        EXPECT_FALSE(info->texts[UWndInfo::kLineImageSize]->GetWindowText().empty());
    }
}

// The control panel follows the job: its pop-up fields, channel buttons and
// level edits.
TEST_F(EnableStepTest, ControlPanelFollowsTheJob)
{
    ASSERT_NE(Enable(), nullptr);
    UWndControl* panel = frame->controlPanel;
    // The shown ids are kept apart from the job's ids because they differ for line art: the job
    // keeps 1464 and 1483 while the disabled fields show 1461 and 1481. The channel mode follows
    // the channel in RGB, 0 for master, 2 for green and 3 for blue; gray gives 4 and line art 5.
    struct Row {
        const char* name;
        int scanMode, original, resolution, descreen, filter, channel;
        int shownOriginal, shownDescreen, shownFilter, channelMode;
        bool descreenEnabled, filterEnabled;
    } rows[] = {
        {"rgb master", kModeRgb, kOriginalFlatbed, 1296, 1463, 1482, kChannelMaster, kOriginalFlatbed, 1463, 1482, 0, true, true},
        {"rgb green", kModeRgb, kOriginalFlatbed, 1299, 1462, 1484, kChannelGreen, kOriginalFlatbed, 1462, 1484, 2, true, true},
        {"gray", kModeGray, kOriginalFlatbed, 1300, 1464, 1483, kChannelMaster, kOriginalFlatbed, 1464, 1483, 4, true, true},
        {"line art", kModeLineart, kOriginalFlatbed, 1300, 1464, 1483, kChannelMaster, kOriginalFlatbed, 1461, 1481, 5, false, false},
        {"back to rgb", kModeRgb, kOriginalFlatbed, 1302, 1463, 1485, kChannelBlue, kOriginalFlatbed, 1463, 1485, 3, true, true},
    };
    // The rows share one panel, so each starts from the state the one before left. The last row
    // depends on this: it shows that the fields disabled by line art come back.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        job->ScanMode = row.scanMode;
        job->Original = row.original;
        job->ResolutionID = row.resolution;
        job->DescreenID = row.descreen;
        job->FilterID = row.filter;
        job->ActiveChannel = row.channel;
        frame->RefreshControls(false);
        EXPECT_EQ(panel->popupButtons[0]->shownItemId, UINT(row.shownOriginal));
        EXPECT_EQ(panel->popupButtons[1]->shownItemId, UINT(row.scanMode));
        EXPECT_EQ(panel->popupButtons[2]->shownItemId, UINT(row.resolution));
        EXPECT_EQ(panel->popupButtons[3]->shownItemId, UINT(row.shownDescreen));
        EXPECT_EQ(panel->popupButtons[4]->shownItemId, UINT(row.shownFilter));
        EXPECT_EQ(panel->popupButtons[3]->IsWindowEnabled(), row.descreenEnabled);
        EXPECT_EQ(panel->popupButtons[4]->IsWindowEnabled(), row.filterEnabled);
        EXPECT_EQ(ControlPanelLastChannelMode(), row.channelMode);
    }
    // The level edits show the active channel's values.
    job->ScanMode = kModeRgb;
    job->ActiveChannel = kChannelRed;
    job->Highlight.At(kChannelRed) = 201;
    job->Shadow.At(kChannelRed) = 12;
    // Highlight is read back from the first edit and shadow from the second. The two values
    // differ, so swapped edits would be noticed.
    frame->RefreshControls(true);
    EXPECT_EQ(panel->edits[0]->GetWindowText(), "201");
    EXPECT_EQ(panel->edits[1]->GetWindowText(), "12");
}

TEST_F(EnableStepTest, PreviewSizesFollowTheScanArea)
{
    ASSERT_NE(Enable(), nullptr);
    HMENU menu = frame->mainMenu;
    auto greyed = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    // Widths in 1/1200 inch. A3 is 14031 wide, and up to 399 units may be missing: 14031 - 13632 =
    // 399 is kept, 14031 - 13631 = 400 is not. At 10200 letter fits exactly and A4 easily; 9000 is
    // too narrow for both, although the height of 14031 would do for A4.
    struct Row {
        LONG width, height;
        bool a3, a4, letter;
    } rows[] = {
        {14031, 20000, true, true, true},
        {13632, 20000, true, true, true},   // 399 short of A3: kept
        {13631, 20000, false, true, true},  // 400 short: greyed
        {10200, 14031, false, true, true},
        {9000, 14031, false, false, false},
    };
    for (const Row& row : rows) {
        // The area changes under windows that are already built, so the update has to ask the
        // scanner again.
        fake.scanner.area = TRect(0, 0, row.width, row.height);
        // Each row starts with the A3 size chosen. The check mark on 1019 then shows whether the
        // choice was dropped because A3 no longer fits.
        frame->previewSizeId = 1016;
        frame->UpdatePreviewSizeMenu();
        EXPECT_EQ(greyed(1016), !row.a3) << row.width;
        EXPECT_EQ(greyed(1017), !row.a4) << row.width;
        EXPECT_EQ(greyed(1014), !row.letter) << row.width;
        const bool customChecked = (GetMenuState(menu, 1019, MF_BYCOMMAND) & MF_CHECKED) != 0;
        EXPECT_EQ(customChecked, !row.a3) << row.width;
    }
}

TEST_F(EnableStepTest, UnitOtherThanPixelTouchesTheRulersOnce)
{
    ASSERT_NE(Enable(), nullptr);
    UWndPreviewView* pane = frame->GetPreviewPane();
    ASSERT_NE(pane, nullptr);
    frame->viewUnit = 1032;
    frame->UpdateUnitMenu();
    EXPECT_EQ(pane->unitCommand, 1032);
    // With the unit unchanged the second update must leave the pane alone, so this value survives.
    // The check mark in the menu still belongs to 1032.
    pane->unitCommand = 1031;  // a change the update would undo
    frame->UpdateUnitMenu();
    EXPECT_EQ(pane->unitCommand, 1031);
    EXPECT_NE(GetMenuState(frame->mainMenu, 1032, MF_BYCOMMAND) & MF_CHECKED, 0u);

    frame->viewUnit = 1034;
    frame->UpdateUnitMenu();
    EXPECT_EQ(pane->unitCommand, 1034);
    // The pixel unit behaves the other way round: each update writes it to the pane again, so the
    // value set here is replaced by 1034 although the unit has not changed.
    pane->unitCommand = 1031;
    frame->UpdateUnitMenu();
    EXPECT_EQ(pane->unitCommand, 1034);
    EXPECT_EQ(GetMenuState(frame->mainMenu, 1032, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

} // namespace
