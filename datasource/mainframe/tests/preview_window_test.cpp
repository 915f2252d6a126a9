// The preview window over the real main frame on the fake scanner, made as
// the enable step makes it: the main menu loaded and localised, the main
// frame's window as parent, the caption of key 20115. Every command is seen
// at the dispatcher's recording seam; timers are driven by posted WM_TIMER.
#include "uwndjoblist.h"
#include "preview_window_fixture.h"
#include "modal_dialog_driver.h"
#include "image_model.h"
#include "jobs/job_manager.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "menu_text.h"
#include "skin_test.h"
#include "tooltip.h"
#include "ubutton.h"
#include "uwndpreview.h"
#include "wine_test_setup.h"

#include "bindings/ipm_kit.h"

#include <cstring>
#include <functional>
#include <fstream>

namespace {

// Drives a live preview window through posted and sent Windows messages and direct calls, then
// checks the places, texts, states and recorded commands that result. Each test first builds the
// window with Make(), or through the scaling panel fixture that does so, because the fixture's
// helpers work on that window. With the fixture's log installed, dispatched commands are collected
// in it, so tests clear it before a step to tie the ids to that step. Posted messages take effect
// only when skin_test::Pump() runs, while sent ones act at once. The scaling panel tests share a
// frame of 2 x 1 inch at 300 dpi, from which their expected numbers follow.
TEST_F(PreviewWindowTest, ControlsSitOnTheirTemplatePlacesWithTheirTips)
{
    Make();
    EXPECT_EQ(window->GetWindowText(), "Preview window*");
    EXPECT_EQ(window->GetParentHandle(), frame->GetHandle());
    EXPECT_EQ(window->GetClientRect(), TRect(0, 0, 360, 470));

    // Menu buttons: as wide as their captions in the interface font they are
    // drawn in, from 8 pixels in and with 4 to spare, 6 pixels apart, from (5, 1).
    const char* captions[] = {"Setting*", "Frame*", "Info*", "Image*", "Windows*"};
    int x = 5;
    const std::vector<UWndPopupMenu*> buttons = MenuButtons();
    ASSERT_EQ(buttons.size(), 5u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->GetWindowText(), captions[i]);
        // The comparison works both ways: the fifth button must be a UWndWindowMenu and the first
        // four must not be.
        EXPECT_EQ(i == 4, dynamic_cast<UWndWindowMenu*>(buttons[i]) != nullptr);
        const int width = TextWidth(captions[i]) + 12;
        EXPECT_EQ(Place(buttons[i]->GetHandle()), TRect(x, 1, x + width, 17)) << captions[i];
        // The next button starts from this one's right edge. A caption 40 pixels wide gives a
        // button 52 wide from 5 to 57, and the next one begins at 63.
        x += width + 6;
    }

    // An empty tip still demands a registered tool. The test texts hold five Tip keys, so the
    // other controls have a tool with no words but with a help topic.
    struct Expected {
        int id;
        TRect place;
        const char* tip;
        int topic;
    } expected[] = {
        {1820, TRect(7, 94, 43, 130), "Frame tool tip", 2015},
        {1822, TRect(7, 197, 43, 233), "Zoom tool tip", 2017},
        {1826, TRect(7, 166, 43, 202), "", 2021},
        {1825, TRect(7, 310, 43, 346), "", 2020},
        {1881, TRect(7, 429, 43, 465), "", 2053},
        {1930, TRect(186, 26, 266, 51), "", 2029},
        {1933, TRect(271, 52, 351, 77), "Exit tip", 0},
        {3104, TRect(50, 454, 110, 470), "Resolution tip", 2049},
        {3105, TRect(116, 454, 360, 470), "Zoom slider tip", 2050},
    };
    for (const Expected& e : expected) {
        HWND control = window->GetDlgItem(e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(Place(control), e.place) << e.id;
        const UToolInfo* tool = frame->tooltip->FindTool(control);
        ASSERT_NE(tool, nullptr) << e.id;
        EXPECT_EQ(tool->text, e.tip) << e.id;
        EXPECT_EQ(tool->helpTopic, e.topic) << e.id;
    }
    // Every button and the slider is a tool with its help topic.
    const int topics[][2] = {{1820, 2015}, {1821, 2016}, {1822, 2017}, {1823, 2018}, {1824, 2019},
                             {1825, 2020}, {1826, 2021}, {1870, 2022}, {1880, 2023}, {1881, 2053},
                             {1930, 2029}, {1931, 2030}, {1932, 2031}, {1933, 0},    {3104, 2049},
                             {3105, 2050}};
    for (const auto& t : topics) {
        const UToolInfo* tool = frame->tooltip->FindTool(window->GetDlgItem(t[0]));
        ASSERT_NE(tool, nullptr) << t[0];
        EXPECT_EQ(tool->helpTopic, t[1]) << t[0];
    }
    EXPECT_EQ(Button(1930)->GetWindowText(), "Preview*");
    EXPECT_EQ(Button(1931)->GetWindowText(), "Proof*");
    // The number is the previewDpi of 150 set by the fixture, and the word is the PopResolutionDpi
    // text, so this caption shows that both reach the button.
    EXPECT_EQ(Button(3104)->GetWindowText(), "150 dots");
    EXPECT_EQ(Place(window->scalePanel->GetHandle()), TRect(2, 25, 176, 79));
    // The pane ends at 454, where the 16 pixel bottom bar begins in a client area 470 high.
    EXPECT_EQ(Place(window->view->GetHandle()), TRect(50, 82, 360, 454));
    EXPECT_EQ(window->viewOrigin, TPoint(50, 82));

    // A larger window: the bottom bar on the bottom edge, the pane fills the rest.
    window->SetWindowPos(nullptr, TRect(0, 0, window->Attr.W + 100, window->Attr.H + 60),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    // The window frame keeps its thickness, so the client area grows by exactly the 100 and 60
    // pixels added to the window: 360 + 100 and 470 + 60.
    const TRect client = window->GetClientRect();
    EXPECT_EQ(client, TRect(0, 0, 460, 530));
    // The bar's top is 530 - 16 = 514. The resolution button keeps its width of 60, while the
    // slider stretches to the new right edge.
    EXPECT_EQ(Place(window->dpiButton->GetHandle()), TRect(50, 514, 110, 530));
    EXPECT_EQ(Place(window->zoomSlider->GetHandle()), TRect(116, 514, 460, 530));
    EXPECT_EQ(Place(window->view->GetHandle()), TRect(50, 82, 460, 514));
    EXPECT_EQ(Place(window->GetDlgItem(1933)), TRect(271, 52, 351, 77));

    // Dragging below the default preview size is refused.
    MINMAXINFO info{};
    // The message is sent directly, as the system does before a resize, and the window writes its
    // limits into the structure.
    window->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, frame->defaultPreviewWidth);
    EXPECT_EQ(info.ptMinTrackSize.y, frame->defaultPreviewHeight);
}

TEST_F(PreviewWindowTest, ClicksReachTheDispatcher)
{
    Make();
    // Ids are expected in order. A double click arrives as down, up, double click, up, so the list
    // starts with the single click's command and then holds what the double click adds. Tools 1823
    // and 1930 add nothing.
    struct Case {
        int id;
        bool twice;
        std::vector<int32_t> ids;
    } cases[] = {
        {1820, false, {1820}}, {1821, false, {1821}}, {1822, false, {1822}}, {1823, false, {1823}},
        {1824, false, {1824}}, {1825, false, {1825}}, {1826, false, {1826}}, {1870, false, {1870}},
        {1880, false, {1880}}, {1881, false, {1881}}, {1930, false, {1930}}, {1931, false, {1931}},
        {1932, false, {1932}}, {1933, false, {1933}},
        {1822, true, {1822, 1827}}, {1826, true, {1826, 1229}}, {1821, true, {1821, 1221, 1820}},
        {1823, true, {1823}}, {1930, true, {1930}},
    };
    for (const Case& c : cases) {
        log.clear();
        Click(c.id, c.twice);
        EXPECT_EQ(Ids(), c.ids) << c.id << (c.twice ? " twice" : "");
        // The id alone is not enough here: 1229 also carries the scaling panel's records, so the
        // command must be compared whole, as an angle of zero.
        if (c.id == 1826 && c.twice) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1], UDispatchedCommand::Angle(1229, 0.0f));
        }
    }

    // A menu button drops its pop-up; the item chosen by keys arrives.
    HWND settings = nullptr;
    for (TWindow* child : window->GetChildren())
        if (dynamic_cast<UWndPopupMenu*>(child) && !settings)
            settings = child->GetHandle();
    ASSERT_NE(settings, nullptr);
    log.clear();
    // The keys are queued before the press because the pop-up runs its own message loop inside the
    // sent press. That loop takes Down, which highlights the first item, and Return, which chooses
    // it. Without waiting keys the call would not come back.
    PostMessageA(settings, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(settings, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageA(settings, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    skin_test::Pump();
    EXPECT_EQ(Ids(), std::vector<int32_t>{1001});

    // The close box asks for Exit; the window stays.
    log.clear();
    // Closing is turned into the Exit command. As the log only records it, nothing destroys the
    // window, and the check below would fail if the default close handling ran as well.
    window->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    skin_test::Pump();
    EXPECT_EQ(Ids(), std::vector<int32_t>{1933});
    EXPECT_TRUE(IsWindow(window->GetHandle()));
}

// Captions with an underlined letter: the "&" takes no room, and Alt with the
// letter drops that button's menu, whose item chosen by keys arrives.
TEST_F(PreviewWindowTest, MenuBarLettersDropTheirMenus)
{
    // The captions are loaded before the window is made, so that the buttons are built from them.
    UseMnemonicCaptions();
    Make();
    const char* shown[] = {"Setting", "Frame", "Info", "Image", "Windows"};
    const std::vector<UWndPopupMenu*> buttons = MenuButtons();
    ASSERT_EQ(buttons.size(), 5u);
    // TextWidth measures the caption without its "&". A button sized from the raw caption would
    // come out wider by that character.
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(Place(buttons[i]->GetHandle()).Width(), TextWidth(shown[i]) + 12) << shown[i];

    // The letters mix cases on purpose: 'f' and 'w' must find "&Frame" and "&Windows", so the
    // match ignores case. The second value is the first command in the menu that drops.
    struct Case {
        char letter;
        int32_t firstItem;
    } cases[] = {{'f', 1221}, {'S', 1001}, {'w', 2074}};
    for (const Case& c : cases) {
        log.clear();
        PostMessageA(window->GetHandle(), WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(window->GetHandle(), WM_KEYDOWN, VK_RETURN, 0);
        // KF_ALTDOWN is 0x2000; shifted by 16 it becomes bit 29 of the message parameter, the flag
        // that says Alt is held. The two keys above are queued first, since this call returns only
        // when the menu closes.
        window->SendMessage(WM_SYSCHAR, WPARAM(c.letter), LPARAM(KF_ALTDOWN) << 16);
        skin_test::Pump();
        EXPECT_EQ(Ids(), std::vector<int32_t>{c.firstItem}) << c.letter;
    }
    // A letter no caption underlines drops nothing.
    log.clear();
    // No keys are queued this time, because no menu is expected to open and take them.
    window->SendMessage(WM_SYSCHAR, WPARAM('q'), LPARAM(KF_ALTDOWN) << 16);
    skin_test::Pump();
    EXPECT_TRUE(Ids().empty());
}

// The check mark is brought up to date when the button drops its menu, so every round changes the
// job list window's state, opens the menu and only then reads the mark.
TEST_F(PreviewWindowTest, WindowsButtonChecksTheToolWindowsNotMinimised)
{
    Make();
    UWndJobList jobList(nullptr, "jobs");
    ASSERT_TRUE(jobList.Create());
    jobList.ShowWindow(SW_SHOW);
    // The frame gets a plain pointer to an object on this test's stack, so it is set back to null
    // before the test ends.
    frame->jobListWindow = &jobList;
    HMENU windows = GetSubMenu(frame->mainMenu, 4);
    HWND button = nullptr;
    for (TWindow* child : window->GetChildren())
        if (dynamic_cast<UWndWindowMenu*>(child))
            button = child->GetHandle();
    ASSERT_NE(button, nullptr);
    // Three rounds show that the mark is taken away when the window is minimised and also comes
    // back when it is restored.
    for (bool iconic : {false, true, false}) {
        jobList.ShowWindow(iconic ? SW_MINIMIZE : SW_RESTORE);
        // Escape waits in the queue to close the menu without a choice, so opening it sends no
        // command.
        PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 0);
        SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        skin_test::Pump();
        EXPECT_EQ((GetMenuState(windows, 2075, MF_BYCOMMAND) & MF_CHECKED) != 0, !iconic);
    }
    // The log has not been cleared in this test, so opening the frame, making the window and
    // dropping the menu three times must all have sent nothing.
    EXPECT_TRUE(log.empty());
    frame->jobListWindow = nullptr;
}

TEST_F(PreviewWindowTest, ButtonsFollowTheJobAndTheMode)
{
    // An earlier window showed an inverted job and a pressed tool; a new
    // window starts with fresh buttons and shows the invert picture at once.
    Make();
    // The first window is left with swapped invert pictures and tool 1823 pressed, then deleted,
    // so any state shared between windows would show up in the second one.
    job->ImageInvert = 1;
    window->UpdateJobButtons();
    window->SelectToolButton(1823);
    delete window;
    Make();
    window->UpdateJobButtons();
    UButton* invert = Button(1880);
    // Inverting swaps the two pictures: 565 normal and 570 pressed become 570 normal and 565
    // pressed. The hover picture follows the normal one.
    EXPECT_EQ(invert->normalBitmap, 570);
    EXPECT_EQ(invert->pressedBitmap, 565);
    EXPECT_EQ(invert->hoverBitmap, 570);
    job->ImageInvert = 0;
    window->UpdateJobButtons();
    EXPECT_EQ(invert->normalBitmap, 565);
    EXPECT_EQ(invert->pressedBitmap, 570);

    // One tool button pressed at a time.
    for (int tool : {1822, 1826, 1820, 9999}) {
        // An id that is no tool button, here 9999, falls back to the frame tool 1820. Checking all
        // seven buttons each time proves that the earlier one was released.
        window->SelectToolButton(tool);
        for (int id = 1820; id <= 1826; ++id)
            EXPECT_EQ(Button(id)->IsChecked(), id == (tool == 9999 ? 1820 : tool)) << tool << " " << id;
    }

    // Orientation pictures.
    struct Flip {
        int32_t orientation, picture;
    } flips[] = {{1871, 555}, {1872, 960}, {1873, 970}, {1874, 980}, {1875, 990},
                 {1876, 1000}, {1877, 1010}, {1878, 1020}};
    // Each orientation has three pictures in a row. For 1872 they are 960 normal, 961 pressed and
    // 962 under the mouse.
    UButton* flip = Button(1870);
    for (const Flip& f : flips) {
        job->FlipRotateID = f.orientation;
        window->UpdateJobButtons();
        EXPECT_EQ(flip->normalBitmap, f.picture);
        EXPECT_EQ(flip->pressedBitmap, f.picture + 1);
        EXPECT_EQ(flip->hoverBitmap, f.picture + 2);
    }

    // Line art: no rotate, flip and enhance hidden; a colour job brings them back.
    UButton* rotate = Button(1826);
    UButton* enhance = Button(1881);
    // Line art turns off all three controls in both modes, while 1942 hides only enhance for a
    // colour job. The rows run on one window and alternate, so each control must be brought back
    // as well as turned off.
    struct Mode {
        int32_t scanMode;
        int controlMode;
        bool rotate, flip, enhance;
    } modes[] = {
        {kModeLineart, 1940, false, false, false},
        {kModeRgb, 1940, true, true, true},
        {kModeRgb, 1942, true, true, false},
        {kModeLineart, 1942, false, false, false},
        {kModeGray, 1940, true, true, true},
    };
    for (const Mode& m : modes) {
        job->ScanMode = m.scanMode;
        frame->operatorType = m.controlMode;
        window->SelectToolButton(1820);
        window->UpdateJobButtons();
        EXPECT_EQ(rotate->IsWindowEnabled(), m.rotate) << m.scanMode;
        EXPECT_EQ(flip->IsWindowVisible(), m.flip) << m.scanMode;
        EXPECT_EQ(enhance->IsWindowVisible(), m.enhance) << m.scanMode << " " << m.controlMode;
    }

    window->EnableButtons(false);
    for (int id = 1930; id <= 1933; ++id)
        EXPECT_FALSE(Button(id)->IsWindowEnabled()) << id;
    // This switches on all four buttons together, Proof included, although this test has set no
    // preview image. Weighing the image and the job is left to UpdateActionButtons.
    window->EnableButtons(true);
    for (int id = 1930; id <= 1933; ++id)
        EXPECT_TRUE(Button(id)->IsWindowEnabled()) << id;
}

// UpdateActionButtons works the two states out again at each call from the preview image, the
// scanner model, the job and the operator type. The test changes one or more of these and calls it
// again.
TEST_F(PreviewWindowTest, PreviewAndProofFollowTheImageTheFeederAndTheKit)
{
    Make();
    UButton* preview = Button(1930);
    UButton* proof = Button(1931);
    window->UpdateActionButtons();
    EXPECT_FALSE(proof->IsWindowEnabled());  // no preview yet
    EXPECT_TRUE(preview->IsWindowEnabled());

    // The test owns the image and the frame only borrows it, so the frame's pointer is cleared at
    // the end, before the image is freed.
    std::unique_ptr<UImage> image = image_model::MakeImage(40, 30, 100, 0, 0);
    frame->previewImage = image.get();
    job->ScanMode = kModeRgb;
    job->Original = 1271;
    // Original 1274 blocks both buttons on models 20 and 29 but not on 35, and model 20 allows
    // both with 1271, so only the pair decides. Line art takes away Proof alone.
    struct Case {
        int model;
        int32_t original, scanMode;
        bool preview, proof;
    } cases[] = {
        {35, 1271, kModeRgb, true, true},     {35, 1271, kModeLineart, true, false},
        {20, 1274, kModeRgb, false, false},   {29, 1274, kModeRgb, false, false},
        {35, 1274, kModeRgb, true, true},     {20, 1271, kModeRgb, true, true},
    };
    for (const Case& c : cases) {
        fake.scanner.model = c.model;
        job->Original = c.original;
        job->ScanMode = c.scanMode;
        window->UpdateActionButtons();
        EXPECT_EQ(preview->IsWindowEnabled(), c.preview) << c.model << " " << c.original;
        EXPECT_EQ(proof->IsWindowEnabled(), c.proof) << c.model << " " << c.original;
    }

    // Outside kit mode without the kit: Proof off, the box once, the kit's
    // use count as before.
    fake.scanner.model = 35;
    job->Original = 1271;
    // The last case left a colour job and an image in place, which gave an enabled Proof. The
    // operator type is therefore what turns it off here.
    frame->operatorType = 1941;
    // The count is compared with its earlier value and not with zero, because other users of the
    // kit in the process may hold it. A failed load must leave no use behind.
    const int uses = IpmKitUseCount();
    Boxes().clear();
    // Repeated calls must neither show the box again nor change the use count.
    for (int i = 0; i < 3; ++i)
        window->UpdateActionButtons();
    EXPECT_FALSE(proof->IsWindowEnabled());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Can not load ZEDUVE.DLL");
    EXPECT_EQ(IpmKitUseCount(), uses);
    frame->operatorType = 1940;
    frame->previewImage = nullptr;
}

TEST_F(PreviewWindowTest, SliderAndPaneZoomTogether)
{
    Make();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    // Coordinates are in 1/1200 inch, so this area is 8.5 x 11.7 inch.
    window->view->SetImageArea(0, 0, 10200, 14040);
    UWndPreviewView* pane = window->view;
    ASSERT_EQ(pane->GetZoom(), 100);

    // The slider zooms the pane about the frame's centre (2400, 1800).
    window->zoomSlider->SetPosition(400);
    // The slider's position is set first and the window is then told by the scroll message, as it
    // would be after a drag. The centre comes from the job's scan rectangle: (1200 + 3600) / 2 =
    // 2400 and (1200 + 2400) / 2 = 1800.
    window->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 400),
                        reinterpret_cast<LPARAM>(window->zoomSlider->GetHandle()));
    EXPECT_EQ(pane->GetZoom(), 400);
    const TRect view = pane->GetViewRect();
    const TPoint centre = pane->ViewToImage(TPoint(view.left + view.Width() / 2, view.top + view.Height() / 2));
    // The margin of 60 is 0.05 inch and leaves room for rounding between view pixels and image
    // units.
    EXPECT_NEAR(centre.x, 2400, 60);
    EXPECT_NEAR(centre.y, 1800, 60);

    // The pane's zoom moves the slider.
    pane->ZoomAtCenter(800);
    EXPECT_EQ(window->zoomSlider->GetPosition(), 800);

    // The slider at the pane's own zoom does nothing.
    TRect before;
    pane->GetViewport(before);
    // The slider already stands at 800, so this message must not zoom again. The viewport is
    // compared too, because a repeated zoom could move the picture while leaving the zoom value
    // the same.
    window->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(window->zoomSlider->GetHandle()));
    TRect after;
    pane->GetViewport(after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(pane->GetZoom(), 800);
}

TEST_F(PreviewWindowTest, KeysReachThePane)
{
    // With the zoom tool a key lets the pane choose its zoom cursor.
    Make();
    frame->currentTool = 1822;
    HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    SetCursor(arrow);
    // The key goes to the preview window and not to the pane, so a changed cursor proves that it
    // was passed on. The arrow set before gives a known starting point.
    window->PostMessage(WM_KEYDOWN, VK_MENU, 0);
    skin_test::Pump();
    EXPECT_NE(GetCursor(), arrow);

    // Without a pane the key goes nowhere.
    delete window->view;
    // The pointer is cleared right after the delete, so the key handler meets a null pane and not
    // a freed one.
    window->view = nullptr;
    SetCursor(arrow);
    window->PostMessage(WM_KEYDOWN, VK_MENU, 0);
    skin_test::Pump();
    EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(PreviewWindowTest, ResolutionButtonOpensTheDialog)
{
    Make();
    frame->previewRect = TRect(0, 0, 10200, 13200);  // 8.5 x 11 inch: at most 300 dpi
    // Cancel runs first, so the second round still starts from 150 and shows that only OK takes
    // the new value.
    for (bool ok : {false, true}) {
        // The driver is set up before the click because the dialog is modal: the click does not
        // return until this callback has pressed one of its buttons.
        ModalDialogDriver driver(3541, [ok](HWND dialog) {
            SetDlgItemTextA(dialog, 3541, "250");
            // Setting the text from code clears the edit's modified flag. The flag and the update
            // notice are therefore supplied by hand, to make the change look typed.
            SendMessageA(GetDlgItem(dialog, 3541), EM_SETMODIFY, TRUE, 0);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(3541, EN_UPDATE), LPARAM(GetDlgItem(dialog, 3541)));
            ModalDialogDriver::PostClick(dialog, ok ? 22000 : 22001);
        });
        Click(3104, false);
        // The window handles this button itself, so the dispatcher sees no command.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(frame->previewDpi, ok ? 250 : 150);
        EXPECT_EQ(window->dpiButton->GetWindowText(), ok ? "250 dpi" : "150 dots");
    }
    // This call builds the caption with the text file's word, so the "dpi" shown after OK turns
    // into "dots".
    window->SetDpiButtonText(frame->previewDpi);
    EXPECT_EQ(window->dpiButton->GetWindowText(), "250 dots");
}

TEST_F(PreviewWindowTest, SavingTheSettingsStoresThePanelsUnit)
{
    Make();
    window->scalePanel->SetUnit(2031);
    // SetUnit changes the panel alone. Saving copies its unit to the frame and to the settings
    // file, where the default of 0 would reveal a missing key.
    frame->SaveSettingsAndJob(*job);
    EXPECT_EQ(frame->scaleUnit, 2031);
    EXPECT_EQ(GetPrivateProfileIntA("Setting", "ScaleUnit", 0, settings.path.c_str()), 2031);
}

// With the shipped English texts every item of the main menu that has a key
// shows the file's words, none of the resource's; the ruler item follows the
// rulers and no item keeps a placeholder.
TEST_F(PreviewWindowTest, ShippedTextsNameEveryItemOfTheMainMenu)
{
    ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()));
    // The fixture's menu already carries the short test texts, so a fresh one is loaded from the
    // resource before the shipped texts are applied.
    DestroyMenu(frame->mainMenu);
    frame->mainMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
    frame->LocalizeMenu(frame->mainMenu);
    frame->showRuler = 1;
    // The two item updates come after the localising, so that the walk reads the texts they set.
    frame->UpdateRulerItem();
    frame->UpdateMoreBitsItem();

    int named = 0;
    std::function<void(HMENU)> walk = [&](HMENU menu) {
        for (int position = 0; position < GetMenuItemCount(menu); ++position) {
            char buffer[256] = {};
            GetMenuStringA(menu, position, buffer, sizeof buffer, MF_BYPOSITION);
            const std::string shown = buffer;
            HMENU popup = GetSubMenu(menu, position);
            // A pop-up has no command of its own, so its title is looked up by its first item's
            // command less one: 1001 gives 1000. If the first item is itself a pop-up, its id
            // reads as -1 and the result is -2, which names no text.
            const int id = popup ? int(GetMenuItemID(popup, 0)) - 1 : int(GetMenuItemID(menu, position));
            // Separators report the id 0 and have no caption to check.
            if (!popup && id == 0)
                continue;
            EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
            // The ruler item has two texts. The rulers are on during the walk, so 20095 is
            // expected; 20094 is checked after they are switched off.
            const int32_t textId = id == 1233 ? 20095 : LookupMenuTextId(id);
            std::string text;
            // Items without a key, without a text, or whose text holds a placeholder are not
            // compared with the file. The last kind is still covered by the check for a leftover
            // '%'.
            if (textId > 0 && ULocal().GetText(textId, text) && text.find('%') == std::string::npos) {
                // Some items add a suffix of the scanner's kind to the text.
                EXPECT_EQ(shown.compare(0, text.size(), text), 0) << id << ": " << shown << " for " << text;
                ++named;
            }
            if (popup)
                walk(popup);
        }
    };
    walk(frame->mainMenu);
    // Without this the walk would also pass if it had found no text to compare.
    EXPECT_GT(named, 0);
    char reset[64] = {};
    GetMenuStringA(frame->mainMenu, 1006, reset, sizeof reset, MF_BYCOMMAND);
    EXPECT_EQ(std::string(reset), "Reset Settings");
    char more[64] = {};
    GetMenuStringA(frame->mainMenu, 1009, more, sizeof more, MF_BYCOMMAND);
    EXPECT_NE(std::string(more).find("Bits Scan"), std::string::npos) << more;

    frame->showRuler = 0;
    frame->UpdateRulerItem();
    char ruler[64] = {};
    GetMenuStringA(frame->mainMenu, 1233, ruler, sizeof ruler, MF_BYCOMMAND);
    EXPECT_EQ(std::string(ruler), ULocal().Text(20094));
}

TEST_F(PreviewWindowTest, LocalizedMenuKeepsStatesAndSubMenus)
{
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
    HMENU setting = GetSubMenu(menu, 0);
    HMENU image = GetSubMenu(menu, 3);
    HMENU dpi = GetSubMenu(image, 2);
    // The states are set before the localising, because replacing an item's text can also replace
    // its flags. One checked and one greyed item show that both survive.
    CheckMenuItem(menu, 1031, MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(menu, 1001, MF_BYCOMMAND | MF_GRAYED);
    frame->LocalizeMenu(menu);
    // Pop-ups are read by position, having no command id; ordinary items are found by command at
    // any depth.
    const auto text = [](HMENU m, UINT item, UINT flags) {
        char buffer[128] = {};
        GetMenuStringA(m, item, buffer, sizeof buffer, flags);
        return std::string(buffer);
    };
    EXPECT_EQ(text(menu, 0, MF_BYPOSITION), "Setting*");
    EXPECT_EQ(text(menu, 1001, MF_BYCOMMAND), "Load*");
    EXPECT_NE(GetMenuState(menu, 1001, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(text(menu, 1031, MF_BYCOMMAND), "inch*");
    EXPECT_NE(GetMenuState(menu, 1031, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(text(menu, 1002, MF_BYCOMMAND), "&Save Settings");  // no text in the file
    // The Unit pop-up is titled by its first item's command - 1, and stays a pop-up.
    const int unitPosition = 12;
    EXPECT_EQ(text(setting, unitPosition, MF_BYPOSITION), "Unit*");
    EXPECT_NE(GetSubMenu(setting, unitPosition), nullptr);
    EXPECT_EQ(text(GetSubMenu(image, 1), 1241, MF_BYCOMMAND), "RGB*");
    // Image and DPI start with a pop-up: no title of their own here.
    EXPECT_EQ(text(menu, 3, MF_BYPOSITION), "&Image");
    EXPECT_EQ(text(image, 2, MF_BYPOSITION), "DPI");
    // Resolution items gain the dpi text; the custom values keep theirs.
    EXPECT_EQ(text(dpi, 1292, MF_BYCOMMAND), "1200 dots");
    EXPECT_EQ(text(dpi, 1306, MF_BYCOMMAND), "50 dots");
    EXPECT_EQ(text(dpi, 1305, MF_BYCOMMAND), "Custom...");
    HMENU original = GetSubMenu(image, 0);
    EXPECT_EQ(text(original, 1272, MF_BYCOMMAND), "Film*");
    EXPECT_EQ(text(original, 3, MF_BYPOSITION), "Negative*");
    DestroyMenu(menu);

    // Transparencies on film holders: the two items say so.
    fake.scanner.filmHolder = true;
    menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
    frame->LocalizeMenu(menu);
    original = GetSubMenu(GetSubMenu(menu, 3), 0);
    EXPECT_EQ(text(original, 1272, MF_BYCOMMAND), "Film*(holder)");
    EXPECT_EQ(text(original, 3, MF_BYPOSITION), "Negative*(holder)");
    EXPECT_EQ(text(original, 1271, MF_BYCOMMAND), "Flatbed(Reflective)");
    DestroyMenu(menu);
}

// The scaling panel inside the window: typed values, units, the lock and
// the snap-back timers.
class ScalePanelTest : public PreviewWindowTest {
protected:
    void SetUp() override
    {
        PreviewWindowTest::SetUp();
        // A skip or a fatal failure leaves only the base SetUp, not this one. Without the check,
        // Make() would run with no frame behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        Make();
        panel = window->scalePanel;
        ASSERT_NE(panel, nullptr);
        panel->SetFrameSize(2400, 1200);  // 2 x 1 inch
        panel->SetResolution(300);
        // Each test starts from an empty log, whatever the set-up sent.
        log.clear();
    }
    // The stored unit and the shown unit are set apart: SetScale stores the values with their
    // unit, then SetUnit chooses how they are displayed. A stored 150 percent can thus be shown in
    // cm.
    void Set(int32_t locked, float width, float height, int32_t unit, int32_t unitCommand)
    {
        UScale scale;
        scale.locked = locked;
        scale.width = width;
        scale.height = height;
        scale.unit = unit;
        panel->SetScale(scale);
        panel->SetUnit(unitCommand);
    }
    // The old text is selected and removed with one Backspace, then the characters arrive singly,
    // so the panel reacts to each prefix: "150" is seen as "1", "15" and "150". An empty text
    // leaves the field blank.
    void Type(TEdit* edit, const std::string& text)
    {
        edit->SendMessage(EM_SETSEL, 0, -1);
        edit->SendMessage(WM_CHAR, VK_BACK, 1);
        for (char c : text)
            edit->SendMessage(WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    }
    void Timer(UINT id)
    {
        panel->PostMessage(WM_TIMER, id, 0);
        skin_test::Pump();
    }
    // Unpacks the five values of a scale command back into a UScale. A record of another size is
    // not copied, and the caller gets a default scale to compare.
    static UScale Sent(const UDispatchedCommand& command)
    {
        UScale scale;
        EXPECT_EQ(command.id, 1229);
        EXPECT_EQ(command.kind, UDispatchedCommand::kRecord);
        if (command.record.size() == 5)
            std::memcpy(static_cast<void*>(&scale), command.record.data(), sizeof scale);
        return scale;
    }
    std::string Width() const { return panel->widthEdit->GetText(); }
    std::string Height() const { return panel->heightEdit->GetText(); }

    UWndScale* panel = nullptr;
};

TEST_F(ScalePanelTest, TypedValuesFollowTheLockAndTheUnit)
{
    // In the locked inch case, 4 inch on a 2 inch frame is 200 percent, so the 1 inch height
    // becomes 2.000. In the unlocked cm case the height keeps its 150 percent: 1.5 inch x 2.54 =
    // 3.81 cm. Typing also changes the stored unit to the shown one.
    struct Case {
        const char* what;
        int32_t locked;
        float width, height;
        int32_t unit, unitCommand;
        const char* typed;
        const char* shownWidth;
        const char* shownHeight;
        UScale sent;
    } cases[] = {
        {"locked inch", 1, 100, 100, kUnitPercent, 2030, "4", "4", "2.000", {1, 4.0f, 2.0f, kUnitInch, 0}},
        {"locked percent", 1, 100, 100, kUnitPercent, 2036, "150", "150", "150", {1, 150.0f, 150.0f, kUnitPercent, 0}},
        {"unlocked cm", 0, 150, 150, kUnitPercent, 2031, "5", "5", "3.810", {0, 5.0f, 3.81f, kUnitCm, 0}},
        {"unlocked same unit", 0, 150, 120, kUnitPercent, 2036, "90", "90", "120", {0, 90.0f, 120.0f, kUnitPercent, 0}},
    };
    for (const Case& c : cases) {
        Set(c.locked, c.width, c.height, c.unit, c.unitCommand);
        log.clear();
        Type(panel->widthEdit, c.typed);
        EXPECT_EQ(Width(), c.shownWidth) << c.what;
        EXPECT_EQ(Height(), c.shownHeight) << c.what;
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.size(), std::strlen(c.typed)) << c.what;  // one record a keystroke
        const UScale sent = Sent(log.back());
        EXPECT_EQ(sent.locked, c.sent.locked) << c.what;
        EXPECT_NEAR(sent.width, c.sent.width, 0.001) << c.what;
        EXPECT_NEAR(sent.height, c.sent.height, 0.001) << c.what;
        EXPECT_EQ(sent.unit, c.sent.unit) << c.what;
        EXPECT_EQ(sent.heightLeads, 0) << c.what;
    }

    // Typing the height leads with the height, the width follows.
    Set(1, 100, 100, kUnitPercent, 2030);
    log.clear();
    Type(panel->heightEdit, "3");
    EXPECT_EQ(Width(), "6.000");
    const UScale sent = Sent(log.back());
    EXPECT_EQ(sent.heightLeads, 1);
    EXPECT_NEAR(sent.width, 6.0f, 0.001);
}

TEST_F(ScalePanelTest, UnitChangeShowsValuesButKeepsTheStoredUnit)
{
    Set(0, 150, 150, kUnitPercent, 2036);
    EXPECT_EQ(Width(), "150");
    panel->SetUnit(2031);
    EXPECT_EQ(Width(), "7.620");   // 3 inch
    EXPECT_EQ(Height(), "3.810");  // 1.5 inch
    // A change of unit is only a change of display: the stored values stay in percent and nothing
    // is sent until a value is typed.
    EXPECT_EQ(panel->scale->unit, kUnitPercent);
    EXPECT_EQ(panel->GetUnitCommand(), 2031);
    EXPECT_TRUE(log.empty());

    // Pixel: frame width x resolution / 1200 at 100 percent.
    Set(1, 100, 100, kUnitPercent, 2033);
    // At 1200 dpi one pixel is one frame unit, so 2400 x 1200 / 1200 shows 2400. The fields are
    // refreshed by the new resolution alone.
    panel->SetResolution(1200);
    EXPECT_EQ(Width(), "2400");
    EXPECT_EQ(Height(), "1200");

    // The pop-up's item reaches the panel as a unit change.
    panel->SetResolution(300);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(2035, 0), 0);
    EXPECT_EQ(panel->GetUnitCommand(), 2035);
    // A point is 1/72 inch, so 2 x 72 = 144.
    EXPECT_EQ(Width(), "144");  // 2 inch in points
    EXPECT_NE(GetMenuState(GetSubMenu(panel->scaleUnitMenu->GetHandle(), 0), 2035, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(GetSubMenu(panel->scaleUnitMenu->GetHandle(), 0), 2033, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScalePanelTest, OutOfRangeValuesSnapBackAtTheTimer)
{
    // Prefixes in range are stored as they are typed; the last keystroke
    // leaves the range and only the timer stores the clamped value.
    struct Case {
        const char* typed;
        UINT timer;
        size_t sentWhileTyping;
        float kept;
        const char* shown;
        float stored;
    } cases[] = {
        {"0", 100, 0, 100.0f, "0", 1.0f / 3.0f},  // the minimum, 0.333 percent
        {"", 100, 0, 100.0f, "0", 1.0f / 3.0f},
        {"9999", 100, 3, 999.0f, "3200", 3200.0f},  // 9600 dpi of 300
        {"0", 101, 0, 100.0f, "0", 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        Set(0, 100, 100, kUnitPercent, 2036);
        log.clear();
        TEdit* edit = c.timer == 100 ? panel->widthEdit : panel->heightEdit;
        // A reference, so that it shows the panel's stored value after typing. Timer 100 belongs
        // to the width and 101 to the height.
        float& value = c.timer == 100 ? panel->scale->width : panel->scale->height;
        Type(edit, c.typed);
        EXPECT_EQ(log.size(), c.sentWhileTyping) << c.typed;
        // The field keeps what was typed even when it is out of range, so the user can finish the
        // number before it is corrected.
        EXPECT_EQ(edit->GetText(), c.typed);
        EXPECT_NEAR(value, c.kept, 0.001) << c.typed;
        log.clear();
        Timer(c.timer);
        EXPECT_EQ(edit->GetText(), c.shown) << c.typed;
        ASSERT_EQ(log.size(), 1u) << c.typed;
        const UScale sent = Sent(log[0]);
        EXPECT_NEAR(c.timer == 100 ? sent.width : sent.height, c.stored, 0.001) << c.typed;
    }

    // A value corrected before the timer is still sent again.
    Set(0, 100, 100, kUnitPercent, 2036);
    log.clear();
    Type(panel->widthEdit, "0");
    // The timer reads the text as it stands when it fires, so it sends 50 and not the rejected 0.
    panel->widthEdit->SetText("50");
    Timer(100);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NEAR(Sent(log[0]).width, 50.0f, 0.001);
    EXPECT_EQ(Width(), "50");
    // Another timer id does nothing.
    Timer(102);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ScalePanelTest, LockingReappliesTheLastValueAndSendsTwice)
{
    Set(0, 150, 120, kUnitPercent, 2036);
    EXPECT_FALSE(panel->lockButton->IsChecked());
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(3573, BN_CLICKED), LPARAM(panel->lockButton->GetHandle()));
    // Locking sends two records, and the second holds the settled state: locked, with the height
    // of 120 drawn to the width of 150. Unlocking below changes no value and sends one.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Sent(log[1]).locked, 1);
    EXPECT_NEAR(Sent(log[1]).height, 150.0f, 0.001);
    EXPECT_EQ(Height(), "150");
    EXPECT_TRUE(panel->lockButton->IsChecked());
    log.clear();
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(3573, BN_CLICKED), LPARAM(panel->lockButton->GetHandle()));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Sent(log[0]).locked, 0);
    EXPECT_FALSE(panel->lockButton->IsChecked());
}

TEST_F(ScalePanelTest, EmptyFrameOrResolutionChangesNothingShown)
{
    Set(1, 100, 100, kUnitPercent, 2033);
    // In pixels the width is 2400 x 300 / 1200 = 600 and the height is 1200 x 300 / 1200 = 300.
    EXPECT_EQ(Width(), "600");
    // The plus sign turns each lambda into a plain function pointer, giving the list one common
    // type. The changes run one after another on the same panel, and a zero or negative value must
    // be refused each time.
    for (auto change : {+[](UWndScale* p) { p->SetResolution(0); }, +[](UWndScale* p) { p->SetResolution(-5); },
                        +[](UWndScale* p) { p->SetFrameSize(0, 1200); }, +[](UWndScale* p) { p->SetFrameSize(2400, -1); }}) {
        change(panel);
        EXPECT_EQ(Width(), "600");
        EXPECT_EQ(Height(), "300");
    }
    // The fields themselves are checked as well, since a bad value kept here would spoil a later
    // calculation even with the display unchanged.
    EXPECT_EQ(panel->resolution, 300);
    EXPECT_EQ(panel->frameWidth, 2400);
    EXPECT_TRUE(log.empty());
}

} // namespace
