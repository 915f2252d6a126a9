// The user guide in the stand-in browser: the DDE requests it gets, the
// failures' messages, and the guide opened by the last wizard page.
#include "browser_rig.h"
#include "setup.h"
#include "setup_fixture.h"
#include "setuputil.h"
#include "wizard.h"

#include "local/msgseam.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using browser_rig::Kind;
using namespace setup_test;

namespace {

// The browser log reports a request as the DDE topic, a tab and the item. The activation request
// must come before the one that opens the file.
const std::string kActivate = "WWW_Activate\t0xFFFFFFFF,0x0";
const std::string kOpenUrl = "WWW_OpenURL\t";
// Parameters that follow the URL in WWW_OpenURL. The tests expect them whenever the path is sent
// whole; where the anchor had to be cut off, the URL ends at the file name.
const std::string kUrlParameters = ",,0xFFFFFFFF,0x1,,,";

struct Box {
    std::string text, caption;
};
// The hooks are plain functions without a context argument, so what they record lives in globals
// that SetUp resets for each test.
std::vector<Box> gBoxes;
std::vector<DWORD> gSleeps;
DWORD gNow;

int RecordBox(HWND, const char* text, const char* caption, UINT)
{
    gBoxes.push_back({text, caption});
    return IDOK;
}

DWORD FakeTick()
{
    return gNow;
}

// Moving the clock on by the time slept lets a wait measured in ticks reach its end without real
// time passing.
void FakeSleep(DWORD ms)
{
    gSleeps.push_back(ms);
    gNow += ms;
}

class HtmlViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        gBoxes.clear();
        gSleeps.clear();
        gNow = 1000;
        // Both seams are process-wide, so the earlier hook and clock are kept here and put back by
        // TearDown.
        previousHook_ = SetMessageBoxHook(RecordBox);
        previousClock_ = SetupClockSeam();
        SetupClockSeam() = {FakeTick, FakeSleep};
    }
    void TearDown() override
    {
        SetMessageBoxHook(previousHook_);
        SetupClockSeam() = previousClock_;
    }

    MessageBoxHook previousHook_ = nullptr;
    SetupClock previousClock_{};
};

TEST_F(HtmlViewer, EachBrowserKindGetsTheFileWithOrWithoutItsAnchor)
{
    const std::string path = "C:\\VESK\\HELP\\VELOSCAN.HTM#start";
    struct Case {
        Kind kind;
        std::string url;
    } cases[] = {
        {Kind::KeepsAnchors, "file:///" + path + kUrlParameters},
        {Kind::Other, "file:///C:\\VESK\\HELP\\VELOSCAN.HTM"},
    };
    // The log, registration and browser belong to one pass; they are destroyed in reverse order
    // before the next kind is set up.
    for (const Case& c : cases) {
        browser_rig::Log log("setupview");
        browser_rig::Registration registration(c.kind, browser_rig::Command(c.kind, log));
        browser_rig::Running browser(c.kind, log);
        ASSERT_TRUE(browser.ready);
        EXPECT_EQ(OpenHtmlFile(path.c_str()), 1);
        EXPECT_EQ(log.Requests(), (std::vector<std::string>{kActivate, kOpenUrl + c.url}));
        EXPECT_TRUE(gBoxes.empty());
    }
}

TEST_F(HtmlViewer, FailuresShowTheirMessage)
{
    struct Case {
        const char* what;
        std::string browserOptions;  // empty: none running
        bool registerCommand;
        std::string text;
    } cases[] = {
        {"refuses the file", "--refuse", true,
         "DDE Command not processed. Please install Internet Explorer V4.01 or Netscape V4.04."},
        {"none registered", "", false, "Cannot find HTML viewer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so the previous case's box has to be dropped here
        // for the count of one to hold.
        gBoxes.clear();
        browser_rig::Log log("setupview");
        browser_rig::Registration registration(Kind::Other,
                                               c.registerCommand ? browser_rig::Command(Kind::Other, log) : "");
        std::unique_ptr<browser_rig::Running> browser;
        if (!c.browserOptions.empty())
            browser = std::make_unique<browser_rig::Running>(Kind::Other, log, c.browserOptions);
        EXPECT_EQ(OpenHtmlFile("C:\\VESK\\HELP\\VELOSCAN.HTM"), 0);
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_EQ(gBoxes[0].text, c.text);
        EXPECT_EQ(gBoxes[0].caption, "Error");
    }
}

TEST_F(HtmlViewer, BrowserThatNeverAnswersIsPolledForFifteenSeconds)
{
    browser_rig::Log log("setupview");
    browser_rig::Registration registration(Kind::Other,
                                           browser_rig::Command(Kind::Other, log, "--slow 600000 --idle 1000"));
    // The 30 sleeps of 500 ms take gNow from 1000 to 16000, which is the fifteen seconds, while
    // the test itself hardly waits.
    EXPECT_EQ(OpenHtmlFile("C:\\VESK\\HELP\\VELOSCAN.HTM"), 0);
    ASSERT_FALSE(gSleeps.empty());
    for (DWORD sleep : gSleeps)
        EXPECT_EQ(sleep, 500u);
    EXPECT_EQ(gSleeps.size(), 30u);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, "Can not find a HTML view.\nPlease refer to readme to install a proper viewer");
    // This browser was started by OpenHtmlFile from the registered command, so no Running object
    // stands for it and it is ended through the log.
    log.EndBrowser();
}

// The one check in real time: a browser that is not running is started and
// polled until it answers.
TEST_F(HtmlViewer, BrowserNotRunningIsStartedFromItsCommand)
{
    // A started browser needs real time to come up, and FakeSleep returns at once. TearDown
    // restores the same clock again, which changes nothing.
    SetupClockSeam() = previousClock_;
    browser_rig::Log log("setupview");
    browser_rig::Registration registration(Kind::Other,
                                           browser_rig::Command(Kind::Other, log, "--slow 300 --idle 5000"));
    EXPECT_EQ(OpenHtmlFile("C:\\VESK\\HELP\\VELOSCAN.HTM"), 1);
    // Only the last request is compared, because polling may have logged others before it.
    EXPECT_EQ(log.Requests().back(), kOpenUrl + "file:///C:\\VESK\\HELP\\VELOSCAN.HTM" + kUrlParameters);
    log.EndBrowser();
}

TEST_F(HtmlViewer, LastPageOpensTheGuideOfTheInstallationFolderAndWaits)
{
    ResetSetupGlobals();
    ResetWizardState();
    ghInstance = GetModuleHandleA(nullptr);
    gSetting.ShowHelp = 1;
    gComponent[kCompGuide].selected = 1;
    gComponent[kCompVeloraScan].selected = 1;
    ScannerFound = 1;
    CopyText(ScannerModelName, sizeof ScannerModelName, "JarvoWend II");
    CopyText(gszUserPath, sizeof gszUserPath, "C:\\VESK\\");
    browser_rig::Log log("setupview");
    browser_rig::Registration registration(Kind::KeepsAnchors, browser_rig::Command(Kind::KeepsAnchors, log));
    // The browser must be running before the page is shown, since the fake clock would give a
    // newly started one no time to answer.
    browser_rig::Running browser(Kind::KeepsAnchors, log);
    ASSERT_TRUE(browser.ready);
    HWND wizard = CreateWizard(nullptr, false);
    ASSERT_TRUE(wizard);
    ShowPage(wizard, kPageFinish);
    EXPECT_EQ(gnPage, kPageFinish);
    char model[64] = "";
    GetDlgItemTextA(ghCurrentPage, 121, model, sizeof model);
    EXPECT_STREQ(model, "JarvoWend II");
    EXPECT_EQ(log.Requests(),
              (std::vector<std::string>{kActivate, kOpenUrl + "file:///C:\\VESK\\HELP\\VELOSCAN.HTM" + kUrlParameters}));
    // The only sleep is the page's own wait of 3000 ms; a 500 ms entry would mean that the browser
    // had been polled for.
    EXPECT_EQ(gSleeps, std::vector<DWORD>{3000});
    // Not offered in another language.
    gSleeps.clear();
    // Everything else stays as it was for the first showing, so the missing wait is due to the
    // language alone.
    gSetting.Language = kLangGerman;
    ShowPage(wizard, kPageFinish);
    EXPECT_TRUE(gSleeps.empty());
    DestroyWindow(wizard);
    // The fixture resets only boxes, sleeps and clock, so the setup globals changed here are
    // cleared by the test.
    ResetSetupGlobals();
}

}  // namespace
