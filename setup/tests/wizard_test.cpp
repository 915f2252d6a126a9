// The wizard's flow as tables over the switches, and the real wizard driven
// by messages from a copy of the install media.
#include "setup.h"
#include "setup_fixture.h"
#include "setuplocal.h"
#include "setuputil.h"
#include "wizard.h"

#include "local/msgseam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace setup_test;

namespace {

// --- Flow without windows ----------------------------------------------------------

struct Switches {
    // The defaults describe a plain install in English: no language page, typical components, all
    // SCSI cards. A case in the flow table names just the switches that differ from them.
    BOOL localize = 0, license = 1, custom = 1, userPath = 1, allCards = 1, scsi = 1, notice = 0, help = 0;
    BOOL customChosen = 0, guideSelected = 1;
    int language = kLangEnglish;
};

// Rebuilds gSetting and the component table from nothing, so a case cannot inherit a value from
// the one before it.
void Apply(const Switches& s)
{
    gSetting = SETTING{};
    gSetting.SupportLocalize = s.localize;
    gSetting.ShowLicense = s.license;
    gSetting.SupportCustomInstall = s.custom;
    gSetting.ShowUserPath = s.userPath;
    gSetting.InstallAllSCSICard = s.allCards;
    gSetting.InstallSCSIDriver = s.scsi;
    gSetting.InstallVedudUzorezu = s.notice;
    gSetting.ShowHelp = s.help;
    gSetting.CustomInstall = s.customChosen;
    gSetting.Language = s.language;
    for (SW_COMPONENT& c : gComponent)
        c = SW_COMPONENT{1, 1, 1, 0, 0, 0};
    // The three flags move together because leaving a page can recompute selected from typical or
    // custom. With just selected cleared, the guide could come back during the call under test.
    gComponent[kCompGuide].typical = gComponent[kCompGuide].custom = gComponent[kCompGuide].selected = s.guideSelected;
}

// One row: the page to start from and the pages expected by Next and by Back. A next of -1 leaves
// Next unchecked, while prev is checked in every row. A prev equal to from means there is no page
// to go back to.
struct FlowCase {
    const char* name;
    Switches s;
    int from;
    int next;
    int prev;
};

// Returns a copy of the defaults with the change applied. It takes a plain function pointer, so
// the lambdas passed in cannot capture anything.
Switches With(void (*change)(Switches&))
{
    Switches s;
    change(s);
    return s;
}

TEST(WizardFlow, NextAndBackFollowTheSwitches)
{
    // Back retraces the pages that were asked, not the page numbers. From the confirmation with
    // typical chosen it goes to the method page; with customChosen 1, userPath 0 and allCards 0
    // the folder page was skipped, so it goes to the adapter page. Back from the method page
    // passes over the licence and lands on the welcome page.
    const FlowCase cases[] = {
        {"start without language page", {}, 0, kPageWelcome, kPageWelcome},
        {"start with language page", With([](Switches& s) { s.localize = 1; }), 0, kPageLanguage, kPageWelcome},
        {"language page", {}, kPageLanguage, kPageWelcome, kPageLanguage},
        {"welcome to licence", {}, kPageWelcome, kPageLicense, kPageWelcome},
        {"welcome back to language", With([](Switches& s) { s.localize = 1; }), kPageWelcome, kPageLicense,
         kPageLanguage},
        {"licence to method", {}, kPageLicense, kPageMethod, kPageWelcome},
        {"no licence, no custom, all cards: folder",
         With([](Switches& s) { s.license = 0, s.custom = 0; }), kPageWelcome, kPageFolder, kPageWelcome},
        {"no licence, no custom, one card: adapter",
         With([](Switches& s) { s.license = 0, s.custom = 0, s.allCards = 0; }), kPageWelcome, kPageAdapter,
         kPageWelcome},
        {"no licence, nothing to ask: confirm",
         With([](Switches& s) { s.license = 0, s.custom = 0, s.userPath = 0; }), kPageWelcome, kPageConfirm,
         kPageWelcome},
        {"typical method to confirm", {}, kPageMethod, kPageConfirm, kPageWelcome},
        {"custom method to components", With([](Switches& s) { s.customChosen = 1; }), kPageMethod,
         kPageComponents, kPageWelcome},
        {"components to adapter", With([](Switches& s) { s.allCards = 0; }), kPageComponents, kPageAdapter,
         kPageMethod},
        {"components to folder", {}, kPageComponents, kPageFolder, kPageMethod},
        {"components to confirm", With([](Switches& s) { s.userPath = 0; }), kPageComponents, kPageConfirm,
         kPageMethod},
        {"adapter to folder", With([](Switches& s) { s.allCards = 0; }), kPageAdapter, kPageFolder,
         kPageComponents},
        {"adapter back without custom", With([](Switches& s) { s.allCards = 0, s.custom = 0; }), kPageAdapter,
         kPageFolder, kPageWelcome},
        {"adapter to confirm", With([](Switches& s) { s.userPath = 0; }), kPageAdapter, kPageConfirm,
         kPageComponents},
        {"folder back to adapter", With([](Switches& s) { s.allCards = 0; }), kPageFolder, -1, kPageAdapter},
        {"folder back to components", {}, kPageFolder, -1, kPageComponents},
        {"folder back to welcome", With([](Switches& s) { s.custom = 0; }), kPageFolder, -1, kPageWelcome},
        {"invalid folder", {}, kPageBadFolder, kPageFolder, kPageFolder},
        {"folder exists", {}, kPageFolderExists, kPageConfirm, kPageFolder},
        {"confirm back to method (typical)", {}, kPageConfirm, kPageCheckSpace, kPageMethod},
        {"confirm back to folder (custom)", With([](Switches& s) { s.customChosen = 1; }), kPageConfirm,
         kPageCheckSpace, kPageFolder},
        {"confirm back to adapter",
         With([](Switches& s) { s.customChosen = 1, s.userPath = 0, s.allCards = 0; }), kPageConfirm,
         kPageCheckSpace, kPageAdapter},
        {"confirm back to components", With([](Switches& s) { s.customChosen = 1, s.userPath = 0; }),
         kPageConfirm, kPageCheckSpace, kPageComponents},
        {"confirm back to welcome", With([](Switches& s) { s.custom = 0, s.userPath = 0; }), kPageConfirm,
         kPageCheckSpace, kPageWelcome},
        {"disk low", {}, kPageDiskLow, kPageCheckSpace, kPageConfirm},
        {"space check", {}, kPageCheckSpace, kPageCopy, kPageConfirm},
        {"copy done", {}, kPageCopy, kPageGroups, kPageDiskLow},
        {"groups", {}, kPageGroups, kPageIniFiles, kPageGroups},
        {"ini files", {}, kPageIniFiles, kPageDrivers, kPageIniFiles},
        {"drivers", {}, kPageDrivers, kPageSearch, kPageDrivers},
        {"search to finish", {}, kPageSearch, kPageFinish, kPageSearch},
        {"search to notice", With([](Switches& s) { s.notice = 1; }), kPageSearch, kPageNotice, kPageSearch},
        {"search to help", With([](Switches& s) { s.help = 1; }), kPageSearch, kPageHelp, kPageSearch},
        {"help needs the guide", With([](Switches& s) { s.help = 1, s.guideSelected = 0; }), kPageSearch,
         kPageFinish, kPageSearch},
        {"help needs English", With([](Switches& s) { s.help = 1, s.language = kLangGerman; }), kPageSearch,
         kPageFinish, kPageSearch},
        {"notice to help", With([](Switches& s) { s.help = 1; }), kPageNotice, kPageHelp, kPageNotice},
        {"notice to finish", {}, kPageNotice, kPageFinish, kPageNotice},
        {"help to finish", {}, kPageHelp, kPageFinish, kPageHelp},
        {"quit page stays", {}, kPageQuit, kPageQuit, kPageQuit},
        {"finish stays", {}, kPageFinish, kPageFinish, kPageFinish},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With no node left, the copying page counts as finished, which the "copy done" row relies
        // on.
        gpNextCopyItem = nullptr;
        Apply(c.s);
        // The folder page's Next depends on the disk, so those rows carry -1 and
        // FolderCheckByWhatIsOnDisk covers them.
        if (c.next >= 0) {
            EXPECT_EQ(NextPageOf(c.from), c.next);
        }
        // NextPageOf can change the components' selected flags, so the switches are applied again
        // before Back is asked.
        Apply(c.s);
        EXPECT_EQ(PrevPageOf(c.from), c.prev);
    }
}

// The copying page is its own successor as long as gpNextCopyItem points to a node.
TEST(WizardFlow, CopyingStaysWhileNodesAreLeft)
{
    Apply({});
    COPYITEM node{};
    gpNextCopyItem = &node;
    EXPECT_EQ(NextPageOf(kPageCopy), kPageCopy);
    // Besides testing the finished copy, this takes the global off a local node that ends with the
    // test.
    gpNextCopyItem = nullptr;
    EXPECT_EQ(NextPageOf(kPageCopy), kPageGroups);
}

// Match and Network get opposite flags, so the result shows which column was copied into selected.
// Leaving the welcome page copies typical: Match off, Network on. Leaving the method page with
// CustomInstall set copies custom, and the two swap.
TEST(WizardFlow, LeavingWelcomeAppliesTheComponentChoice)
{
    Apply({});
    gComponent[kCompMatch].typical = 0;
    gComponent[kCompNetwork].custom = 0;
    NextPageOf(kPageWelcome);
    EXPECT_FALSE(gComponent[kCompMatch].selected);
    EXPECT_TRUE(gComponent[kCompNetwork].selected);
    gSetting.CustomInstall = 1;
    NextPageOf(kPageMethod);
    EXPECT_TRUE(gComponent[kCompMatch].selected);
    EXPECT_FALSE(gComponent[kCompNetwork].selected);
}

// Next on the folder page judges gszUserPath: an existing folder asks for confirmation, a new one
// goes straight on, and a path without a drive or with too many characters is refused.
TEST(WizardFlow, FolderCheckByWhatIsOnDisk)
{
    ScratchFolder folder{"wzfolder"};
    Apply({});
    struct Case {
        std::string path;
        int page;
    } cases[] = {
        {folder.Path(), kPageFolderExists},
        {folder.File("new folder"), kPageConfirm},
        {"no drive path", kPageBadFolder},
        // Too long for the destinations below it.
        {folder.File(std::string(250, 'x')), kPageBadFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CopyText(gszUserPath, sizeof gszUserPath, c.path.c_str());
        EXPECT_EQ(NextPageOf(kPageFolder), c.page);
    }
}

// Whether the install is usable matters on Windows 3.1 alone; NT and 9x give the same four text
// ids either way. An unusable 3.1 install shares its head and confirm texts with NT, a usable one
// with 9x, but both keep their own pair of items.
TEST(WizardPages, RestartTextsByWindowsKind)
{
    struct Case {
        int kind;
        BOOL usable;
        RestartTexts texts;
    } cases[] = {
        {kWindowsNT, 1, {24067, 24162, 24069, 24070}},
        {kWindowsNT, 0, {24067, 24162, 24069, 24070}},
        {kWindows31, 0, {24067, 24162, 24070, 24071}},
        {kWindows31, 1, {24161, 24068, 24070, 24071}},
        {kWindows9x, 0, {24161, 24068, 24069, 24070}},
        {kWindows9x, 1, {24161, 24068, 24069, 24070}},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number for the trace: the last digit is usable, the digits
        // before it the kind.
        SCOPED_TRACE(c.kind * 10 + c.usable);
        const RestartTexts got = RestartPageTexts(c.kind, c.usable);
        EXPECT_EQ(got.head, c.texts.head);
        EXPECT_EQ(got.confirm, c.texts.confirm);
        EXPECT_EQ(got.itemA, c.texts.itemA);
        EXPECT_EQ(got.itemB, c.texts.itemB);
    }
}

// The default and the selected adapter are set to different indexes, 0 and 1, so the summary shows
// which one it used: false names the default, true the selected one.
TEST(WizardPages, InterfaceSummaryListsTheInterfacesInOrder)
{
    ResetSetupGlobals();
    gAdapterInfo.count = 2;
    CopyText(gAdapterInfo.adapters[0].name, 32, "KRV-ZR27");
    CopyText(gAdapterInfo.adapters[1].name, 32, "DTC-PCI");
    gAdapterInfo.defaultIndex = 0;
    gAdapterInfo.nSelected = 1;
    gSetting.InstallSCSIDriver = 1;
    gSetting.InstallAllSCSICard = 1;
    gSetting.InstallUSBDriver = 1;
    gSetting.InstallEPPDriver = 1;
    EXPECT_EQ(InterfaceSummary(false), "SCSI,USB,EPP");
    // With all cards installed the summary says just "SCSI"; without that switch the adapter's
    // name takes its place.
    gSetting.InstallAllSCSICard = 0;
    gSetting.Install1394Driver = 1;
    EXPECT_EQ(InterfaceSummary(false), "KRV-ZR27,1394,USB,EPP");
    EXPECT_EQ(InterfaceSummary(true), "DTC-PCI,1394,USB,EPP");
    // Keeps the two made-up adapters from reaching the next test.
    ResetSetupGlobals();
}

// --- The real wizard ---------------------------------------------------------------

std::string MediaFolder()
{
    // The media folder is found beside the current directory, so the tests depend on where they
    // are started: from C:\work\bin the result is C:\work\bin\..\media\. The trailing backslash
    // lets callers append a file name directly.
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    return std::string(folder) + "\\..\\media\\";
}

std::string Text(HWND window)
{
    // Starts empty, so a control that does not exist reads as "". Text beyond 2047 characters is
    // cut.
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::vector<std::string> gBoxes;

// Stands in for the message box: it keeps the text, drops the caption and answers OK at once, so a
// test does not wait for a user.
int RecordBox(HWND, const char* text, const char*, UINT)
{
    gBoxes.push_back(text);
    return IDOK;
}

// Runs the wizard on the test's own thread against a scratch copy of the media. Settings must be
// changed with Set before Start, which reads SETUP.INF; Command, Click and Key need the window
// that Start creates. Each of these three empties the message queue before returning, so the
// checks after them see the finished page change.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        ResetWizardState();
        gBoxes.clear();
        previousHook_ = SetMessageBoxHook(RecordBox);
        ghInstance = GetModuleHandleA(nullptr);
        const std::string media = MediaFolder();
        for (const char* name : {"SETUP.INF", "ADAPTER.INF", "SETUP.LOC", "LICENSE.TXT"})
            CopyFileA((media + name).c_str(), media_.File(name).c_str(), FALSE);
        // Makes the adapter page appear and the summaries name a single adapter. A test that wants
        // to skip that page sets the value back to TRUE.
        Set("InstallAllSCSICard", "FALSE");
    }
    void TearDown() override
    {
        // Tests that just load data have no window to destroy.
        if (ghWizard)
            DestroyWindow(ghWizard);
        // Empties the thread's queue while the wizard's globals still hold, so that no leftover
        // message, a quit included, reaches the next test.
        Pump();
        SetMessageBoxHook(previousHook_);
        ResetSetupGlobals();
        ResetWizardState();
    }

    // Writes to the scratch copy of SETUP.INF, so the real media stays as it is.
    void Set(const char* key, const char* value)
    {
        WritePrivateProfileStringA("Settings", key, value, media_.File("SETUP.INF").c_str());
    }

    // Loads the install data as the program's start does and shows the first page.
    void Start()
    {
        SetSourceDirectory(media_.Path().c_str());
        ASSERT_EQ(LoadSetupInf(), 1);
        // With a language page, the texts can be loaded only after the user has chosen, so that
        // page's Next does it. Without one they are loaded here, before the first page is made. A
        // failed ASSERT leaves Start but not the test that called it.
        if (!gSetting.SupportLocalize) {
            ASSERT_EQ(LoadLocalization(gSetting.Language), 1);
            ASSERT_EQ(CheckLicenseFile(), 1);
        }
        ASSERT_TRUE(CreateWizard(nullptr, false));
        Pump();
        // The wizard begins at page 0, which shows nothing to test; Next leads from there to the
        // language or welcome page, as the first two rows of the flow table have it.
        Command(kIdNext);
    }

    void Command(int id)
    {
        // Posted rather than sent, so the command passes through the queue and Pump's filters like
        // a real one.
        PostMessageA(ghWizard, WM_COMMAND, id, 0);
        Pump();
    }

    // Runs every waiting message; a quit is remembered, not re-posted.
    void Pump()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit_ = true;
                continue;
            }
            // The page sees a key before the wizard does, and a message taken by either is not
            // dispatched. Both handles are tested for every message because the one before it may
            // have changed the page.
            if (ghCurrentPage && ghWizard &&
                (PageKeyFilter(ghCurrentPage, &message) || WizardKeyFilter(ghWizard, &message)))
                continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Looks on the current page, not on the wizard's frame. The licence page has its own Next and
    // Exit buttons, so tests use Click there and Command on the other pages.
    HWND Item(int id) const { return GetDlgItem(ghCurrentPage, id); }
    // A key pressed on a control that has the focus, Shift held or not.
    void Key(HWND control, WPARAM key, bool shift = false)
    {
        // A posted WM_KEYDOWN does not say whether Shift is down; that is read from the thread's
        // key state. The high bit, 0x80, marks a key as held.
        BYTE keys[256];
        GetKeyboardState(keys);
        const BYTE previous = keys[VK_SHIFT];
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        SetFocus(control);
        PostMessageA(control, WM_KEYDOWN, key, 0);
        Pump();
        // Put back only after Pump, because the key is handled there and Shift must still read as
        // held.
        keys[VK_SHIFT] = previous;
        SetKeyboardState(keys);
    }
    void Click(int id)
    {
        // BM_CLICK makes the button notify its page before the call returns; Pump then runs
        // whatever the page posted in answer.
        SendMessageA(Item(id), BM_CLICK, 0, 0);
        Pump();
    }

    ScratchFolder media_{"wzmedia"};
    // Set by Pump and not cleared again, so false means that no quit has come since the test
    // began.
    bool quit_ = false;
    MessageBoxHook previousHook_ = nullptr;
};

TEST_F(Wizard, WalksFromWelcomeToTheConfirmation)
{
    Start();
    ASSERT_EQ(gnPage, kPageWelcome);
    EXPECT_EQ(Text(Item(24020)), "Welcome to VeloraScan Setup");
    EXPECT_EQ(Text(GetDlgItem(ghWizard, kIdNext)), "Next >");
    // Without a language page the welcome page is the first, so there is nothing to go back to.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ghWizard, kIdBack)));

    Command(kIdNext);
    ASSERT_EQ(gnPage, kPageLicense);
    // The licence is a top-level window of its own, shown while the wizard is hidden.
    EXPECT_EQ(GetParent(ghCurrentPage), nullptr);
    EXPECT_FALSE(IsWindowVisible(ghWizard));
    // The first 20 bytes are enough to tell that the file was loaded; Text may cut the rest.
    EXPECT_NE(Text(Item(100)).find(ReadBytes(media_.File("LICENSE.TXT")).substr(0, 20)), std::string::npos);
    EXPECT_EQ(Text(Item(kIdNext)), "Yes");
    Click(kIdNext);

    ASSERT_EQ(gnPage, kPageMethod);
    EXPECT_TRUE(IsWindowVisible(ghWizard));
    EXPECT_EQ(Text(Item(24204)), "2. Interface: KRV-ZR27,EPP");
    // Choosing custom is what leads to the component page; typical would go straight to the
    // confirmation.
    Click(141);
    EXPECT_TRUE(gSetting.CustomInstall);
    Command(kIdNext);

    ASSERT_EQ(gnPage, kPageComponents);
    HWND list = Item(151);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 4);  // automatic scan not offered
    // Only the data source is checked at start; Space on the guide checks it.
    EXPECT_FALSE(gComponent[kCompGuide].custom);
    // The size is taken before the guide is checked, so the test needs no fixed byte count from
    // the media.
    const uint64_t before = ApproximateSize();
    // LB_SETCURSEL moves the selection without notifying the page; the Space key that follows
    // makes the change.
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    Pump();
    EXPECT_TRUE(gComponent[kCompGuide].custom);
    EXPECT_GT(gComponent[kCompGuide].size, 0u);
    EXPECT_EQ(ApproximateSize(), before + gComponent[kCompGuide].size);
    char expected[64];
    // Sizes are kept in bytes and shown in units of 1024 * 1024, padded to seven places: 1572864
    // bytes appear as "   1.50 MB".
    std::snprintf(expected, sizeof expected, "Approximate size:  %7.2f MB", ApproximateSize() / 1024.0 / 1024.0);
    EXPECT_EQ(Text(Item(24208)), expected);
    // Space again clears it and the size drops by the guide's size.
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    Pump();
    EXPECT_FALSE(gComponent[kCompGuide].custom);
    EXPECT_EQ(ApproximateSize(), before);
    Command(kIdNext);

    ASSERT_EQ(gnPage, kPageAdapter);
    EXPECT_EQ(gAdapterInfo.nSelected, 1);  // the default, KRV-ZR27
    // The list can be used only while the other radio button, 24041, is chosen. Going back to
    // 24040 restores the default index 1 and disables the list again.
    EXPECT_FALSE(IsWindowEnabled(Item(109)));
    Click(24041);
    EXPECT_TRUE(IsWindowEnabled(Item(109)));
    EXPECT_EQ(gAdapterInfo.nSelected, 0);  // the list's first entry, KRV-ZR25
    Click(24040);
    EXPECT_EQ(gAdapterInfo.nSelected, 1);
    EXPECT_FALSE(IsWindowEnabled(Item(109)));
    Command(kIdNext);

    ASSERT_EQ(gnPage, kPageFolder);
    // The folder does not exist yet, so Next leads to the confirmation and not to the page for
    // existing folders.
    const std::string folder = media_.File("my folder");
    // Setting the text makes the edit control report a change, and the page stores the path at
    // once, before Next is pressed.
    SetWindowTextA(Item(110), folder.c_str());
    Pump();
    EXPECT_EQ(std::string(gszUserPath), folder);
    Command(kIdNext);

    ASSERT_EQ(gnPage, kPageConfirm);
    EXPECT_EQ(Text(Item(114)), folder);
    EXPECT_EQ(Text(Item(112)), "KRV-ZR27,EPP");
    EXPECT_NE(Text(Item(151)).find("a.VeloraScan data source and drivers"), std::string::npos);
    // The guide was checked and cleared again above, so it must not be listed.
    EXPECT_EQ(Text(Item(151)).find("User guide"), std::string::npos);
    // The test stops before pressing Install, so nothing is copied.
    EXPECT_EQ(Text(GetDlgItem(ghWizard, kIdNext)), "Install");
    EXPECT_FALSE(quit_);
}

TEST_F(Wizard, ExitOpensTheQuitPageAndBackReturns)
{
    Start();
    Command(kIdNext);
    Click(kIdNext);
    ASSERT_EQ(gnPage, kPageMethod);
    // The first Exit only opens the quit page, where Back is enabled and Next is not. Back returns
    // to the page that was left, and a second Exit on the quit page ends the program.
    Command(kIdExit);
    ASSERT_EQ(gnPage, kPageQuit);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ghWizard, kIdBack)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ghWizard, kIdNext)));
    Command(kIdBack);
    EXPECT_EQ(gnPage, kPageMethod);
    Command(kIdExit);
    Command(kIdExit);
    EXPECT_TRUE(quit_);
}

TEST_F(Wizard, LicenceNoEndsTheWizard)
{
    Start();
    Command(kIdNext);
    ASSERT_EQ(gnPage, kPageLicense);
    // No on the licence ends the program directly, without the quit page in between.
    Click(kIdExit);
    EXPECT_TRUE(quit_);
}

TEST_F(Wizard, EnterActsAsNextAndTabCrossesToTheWizard)
{
    // Without the licence, Next on the welcome page leads to the method page, which is part of the
    // wizard window and so has neighbours for Tab.
    Set("ShowLicense", "FALSE");
    Start();
    Command(kIdNext);
    ASSERT_EQ(gnPage, kPageMethod);
    // Tab from the page's last tab stop reaches the wizard's first button.
    Key(Item(141), VK_TAB);
    HWND back = GetDlgItem(ghWizard, kIdBack);
    EXPECT_EQ(GetFocus(), back);
    // The default mark follows the focus among the wizard's buttons, so Enter would press Back
    // here and not Next.
    EXPECT_TRUE(IsDefPushButton(back));
    EXPECT_FALSE(IsDefPushButton(GetDlgItem(ghWizard, kIdNext)));
    // Tab from the wizard's last button goes back into the page.
    Key(GetDlgItem(ghWizard, kIdExit), VK_TAB);
    EXPECT_TRUE(IsChild(ghCurrentPage, GetFocus()));
    // Once the focus is inside the page again, Next gets the mark back; Enter in the page depends
    // on that.
    EXPECT_TRUE(IsDefPushButton(GetDlgItem(ghWizard, kIdNext)));
    // Enter on the page acts as Next.
    Key(Item(140), VK_RETURN);
    // The method is typical, so Enter skips the component, adapter and folder pages.
    EXPECT_EQ(gnPage, kPageConfirm);
}

TEST_F(Wizard, ShiftTabCrossesBackwards)
{
    // The three settings remove the licence, method and adapter pages, so a single Next reaches
    // the folder page with its edit field.
    Set("ShowLicense", "FALSE");
    Set("SupportCustomInstall", "FALSE");
    Set("InstallAllSCSICard", "TRUE");
    Start();
    Command(kIdNext);
    ASSERT_EQ(gnPage, kPageFolder);
    // Shift+Tab from the page's first tab stop reaches the wizard's last button.
    Key(Item(110), VK_TAB, true);
    HWND exitButton = GetDlgItem(ghWizard, kIdExit);
    EXPECT_EQ(GetFocus(), exitButton);
    EXPECT_TRUE(IsDefPushButton(exitButton));
    EXPECT_FALSE(IsDefPushButton(GetDlgItem(ghWizard, kIdNext)));
    // Shift+Tab from the wizard's first button goes to the page's last stop.
    HWND back = GetDlgItem(ghWizard, kIdBack);
    Key(back, VK_TAB, true);
    EXPECT_EQ(GetFocus(), Item(111));
    EXPECT_FALSE(IsDefPushButton(back));
    EXPECT_TRUE(IsDefPushButton(GetDlgItem(ghWizard, kIdNext)));
}

// The language page as the system language and the offered ones set it.
TEST_F(Wizard, LanguagePageOffersTheDetectedLanguage)
{
    Set("SupportLocalize", "TRUE");
    // Offers German as a second language using the files already copied, so the page has two
    // languages to list without any German media.
    Set("German", "LICENSE.TXT");
    WritePrivateProfileStringA("String-German", "%LocalFile", "SETUP.LOC", media_.File("SETUP.INF").c_str());
    char saved[16] = "";
    // The test changes the user's real language setting, so the old value is kept for the end.
    GetProfileStringA("Intl", "sLanguage", "", saved, sizeof saved);
    // No localization is loaded before the language page appears, so the expected texts are read
    // from the program's own string resources.
    auto plain = [](int id) {
        char text[256] = "";
        LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
        return std::string(text);
    };
    // Fills up to two language names into a text. The last case has one name and passes null for
    // the other; snprintf ignores arguments the format does not use.
    auto filled = [&](int id, const char* a, const char* b) {
        char text[512];
        std::snprintf(text, sizeof text, plain(id).c_str(), a, b);
        return std::string(text);
    };
    // The three outcomes: German is recognised and offered; French is recognised but not offered,
    // so English is used and the text names both; an unknown code falls back to English. The list
    // holds English, then German, and starts on the one not detected: index 0 for "deu", index 1
    // for the others.
    struct Case {
        const char* system;
        std::string text;
        int detected;
        int listSelection;  // first entry, or the second when the first is the detected one
    } cases[] = {
        {"deu", filled(10022, "German", "German"), kLangGerman, 0},
        {"fra", filled(10021, "French", "English"), kLangEnglish, 1},
        {"xxx", filled(10020, "English", nullptr), kLangEnglish, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        // Written before Start, so that the language is detected from this case's value.
        WriteProfileStringA("Intl", "sLanguage", c.system);
        // The cases share one fixture, so what SetUp does between tests is repeated here.
        ResetSetupGlobals();
        ResetWizardState();
        Start();
        ASSERT_EQ(gnPage, kPageLanguage);
        EXPECT_EQ(Text(Item(134)), c.text);
        EXPECT_EQ(gSetting.Language, c.detected);
        EXPECT_EQ(Text(Item(128)), c.detected == kLangGerman ? "German" : "English");
        EXPECT_EQ(IsDlgButtonChecked(ghCurrentPage, 128), BST_CHECKED);
        HWND list = Item(130);
        ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.listSelection);
        EXPECT_EQ(Text(GetDlgItem(ghWizard, kIdNext)), plain(10017));
        // The other radio takes the list's language; the first gives it back.
        Click(129);
        // For "deu" the list stands on English, so the second radio button switches to English; in
        // the other cases it switches to German.
        EXPECT_EQ(gSetting.Language, c.listSelection == 0 ? kLangEnglish : kLangGerman);
        EXPECT_FALSE(gSetting.UseDetectedLanguage);
        Click(128);
        EXPECT_EQ(gSetting.Language, c.detected);
        EXPECT_TRUE(gSetting.UseDetectedLanguage);
        // The next round creates its own wizard, and TearDown would destroy just the last one.
        DestroyWindow(ghWizard);
        Pump();
    }
    // A choice from the list is kept: Next loads it, Back shows it again.
    WriteProfileStringA("Intl", "sLanguage", "deu");
    ResetSetupGlobals();
    ResetWizardState();
    Start();
    SendMessageA(Item(130), CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL does not notify the parent, so the notification a user's choice would cause is
    // sent by hand. The page answers by taking the language and moving the mark to the second
    // radio button.
    SendMessageA(ghCurrentPage, WM_COMMAND, MAKEWPARAM(130, CBN_SELENDOK), reinterpret_cast<LPARAM>(Item(130)));
    Pump();
    EXPECT_EQ(gSetting.Language, kLangEnglish);
    EXPECT_EQ(IsDlgButtonChecked(ghCurrentPage, 129), BST_CHECKED);
    Command(kIdNext);
    ASSERT_EQ(gnPage, kPageWelcome);
    // This text comes from the localization that Next has just loaded, not from the resources.
    EXPECT_EQ(Text(GetDlgItem(ghWizard, kIdNext)), "Next >");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ghWizard, kIdBack)));
    Command(kIdBack);
    ASSERT_EQ(gnPage, kPageLanguage);
    EXPECT_EQ(IsDlgButtonChecked(ghCurrentPage, 129), BST_CHECKED);
    EXPECT_EQ(SendMessageA(Item(130), CB_GETCURSEL, 0, 0), 0);
    // An empty saved value means there was no entry, and writing null removes the key again.
    WriteProfileStringA("Intl", "sLanguage", saved[0] ? saved : nullptr);
}

TEST_F(Wizard, MissingLicenceFileIsReported)
{
    // The steps of Start are done by hand, because the missing file would fail Start's own check.
    // No window is needed: the report comes from CheckLicenseFile.
    DeleteFileA(media_.File("LICENSE.TXT").c_str());
    SetSourceDirectory(media_.Path().c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    ASSERT_EQ(LoadLocalization(kLangEnglish), 1);
    EXPECT_EQ(CheckLicenseFile(), 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "The licence file " + media_.File("LICENSE.TXT") + " cannot be found.");
}

}  // namespace

namespace {

// Laid out as GetVersion returns it: low byte 5 for the major version, next byte 0 for the minor,
// high word 0x0A28 for build 2600. The top bit is clear, which marks NT.
DWORD WINAPI NtVersion()
{
    return 0x0A280005;  // 5.0, no 9x flag
}

// Gives the same version and platform as NtVersion, so both ways of asking agree.
BOOL WINAPI NtVersionEx(OSVERSIONINFOA* info)
{
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

TEST_F(Wizard, StartFailuresShowTheirMessageAndEnd)
{
    // Path ends with a backslash; it is cut off here so that RunSetup has to add it.
    const std::string folder = media_.Path().substr(0, media_.Path().size() - 1);
    // The older build takes its command line as the source folder and adds
    // the missing backslash.
    SetupSys().getVersion = NtVersion;
    SetupSys().getVersionEx = NtVersionEx;
    Set("SupportNT", "FALSE");
    // An unsupported system returns 1, while the missing SETUP.INF below returns 0. Each shows
    // exactly one message.
    EXPECT_EQ(RunSetup(GetModuleHandleA(nullptr), folder.c_str(), true), 1);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "This version of scanner drivers does not support Windows NT.");

    gBoxes.clear();
    DeleteFileA(media_.File("SETUP.INF").c_str());
    EXPECT_EQ(RunSetup(GetModuleHandleA(nullptr), folder.c_str(), true), 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "Setup information file " + media_.File("SETUP.INF") + " not found!");
    EXPECT_EQ(ghFrameWindow, nullptr);
}

}  // namespace

namespace {

// Takes every waiting command of the wizard off the queue without dispatching it and tells whether
// a Next was among them. The copying that this Next would drive therefore does not run.
bool NextPosted()
{
    MSG message;
    bool posted = false;
    while (PeekMessageA(&message, ghWizard, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        posted |= LOWORD(message.wParam) == kIdNext;
    return posted;
}

TEST_F(Wizard, QuitAndFailurePagesWhileCopying)
{
    SetSourceDirectory(media_.Path().c_str());
    ASSERT_EQ(LoadSetupInf(), 1);
    ASSERT_EQ(LoadLocalization(kLangEnglish), 1);
    ASSERT_TRUE(CreateWizard(nullptr, true));
    Pump();
    // Jumps straight to the copying page, without the pages before it and without a copy list.
    ShowPage(ghWizard, kPageCopy);
    // Exit while copying asks; Back shows the copying page and copies on.
    EXPECT_EQ(HandleWizardCommand(ghWizard, kIdExit, kPageCopy), kPageQuit);
    EXPECT_EQ(gnPage, kPageQuit);
    EXPECT_EQ(gnReturnPage, kPageCopy);
    // The quit page has two forms: control 24010 belongs to the ordinary one, 24015 to the one
    // shown after a failure.
    EXPECT_TRUE(GetDlgItem(ghCurrentPage, 24010));
    EXPECT_EQ(HandleWizardCommand(ghWizard, kIdBack, kPageQuit), kPageCopy);
    EXPECT_EQ(gnPage, kPageCopy);
    EXPECT_TRUE(NextPosted());
    // An aborted copy: the failure page takes nothing but Exit, and the quit
    // page then tells of the failure without a way back.
    gbSetupFailed = 1;
    ShowPage(ghWizard, kPageFailed);
    EXPECT_EQ(HandleWizardCommand(ghWizard, kIdNext, kPageFailed), kPageFailed);
    EXPECT_EQ(gnPage, kPageFailed);
    EXPECT_FALSE(quit_);
    ShowPage(ghWizard, kPageQuit);
    EXPECT_TRUE(GetDlgItem(ghCurrentPage, 24015));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ghWizard, kIdBack)));
    HandleWizardCommand(ghWizard, kIdExit, kPageFailed);
    // The quit is only a message in the queue until Pump takes it and sets quit_.
    Pump();
    EXPECT_TRUE(quit_);
}

}  // namespace
