// The HTML help launcher against the stand-in browser, registered under
// HKEY_CLASSES_ROOT of the prefix; message boxes through the capture hook,
// the browser's start-up wait on an injectable clock.
#include "browser_rig.h"
#include "help_launcher.h"
#include "helptopic.h"
#include "local_texts.h"
#include "mainframe_services.h"
#include "msgbox.h"
#include "udialog.h"
#include "viewclock.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using browser_rig::Kind;

// Each line is a key, a space and the text shown for it. The tests compare recorded boxes with
// these words, so a change here needs the same change in the expectations. The path of the page
// fills %s.
constexpr char kTexts[] =
    "MsgError Error\n"
    "NoHtmlViewer No viewer answers\n"
    "NoHtmlFile Missing %s, choose its folder\n"
    "InstallHtmlFile Install %s\n";
constexpr int kHelpDialog = 600;

// The requests below are written as Log::Requests returns them: topic, tab, item.
const std::string kActivate = "WWW_Activate\t0xFFFFFFFF,0x0";
const std::string kOpenUrl = "WWW_OpenURL\t";
// Follows the address in the item of an open request.
const std::string kUrlParameters = ",,0xFFFFFFFF,0x1,,,";

// Each reading moves time on, so a wait of any length ends without real time passing.
class SteppingClock : public ViewClock {
public:
    // Time moves before it is returned, so the first reading is 250 and the second 500.
    DWORD TickCount() override { return now += step; }
    // Public so that a test can check how much time a wait has used up.
    DWORD now = 0;
    DWORD step = 250;
};

// The main frame as the launcher uses it: a settings file of the test's.
class SettingsFrame : public UDialogMainFrame {
public:
    std::string GetSettingsFile() override { return settingsFile; }
    // Holds a full path, because the profile functions look for a bare file name in the Windows
    // folder.
    std::string settingsFile;
};

struct Box {
    std::string text;
    std::string caption;
    UINT flags;
};

// Records every box and answers OK, or the next scripted answer; a script
// step may look at the world as the box shows.
std::vector<Box> boxes;
// Used from the front, one entry a box. The first part is the button to answer, the second an
// optional step to run.
std::deque<std::pair<int, std::function<void()>>> answers;

// The box is recorded before its step runs, so a step already finds it in boxes. Null text or
// caption is stored as an empty string.
int RecordBox(HWND, const char* text, const char* caption, UINT flags)
{
    boxes.push_back({text ? text : "", caption ? caption : "", flags});
    if (answers.empty())
        return IDOK;
    // The entry is copied out and removed before its step runs, so a step may add answers, and a
    // box raised inside it would take the next one.
    auto [answer, look] = answers.front();
    answers.pop_front();
    if (look)
        look();
    return answer;
}

// Creates one level for each backslash after the drive's, so the path must end in a backslash or
// its last part is not made. "C:\a\b\" gives "C:\a" and then "C:\a\b". The result is ignored
// because upper levels usually exist already.
void MakeFolder(const std::string& folder)
{
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
}

// The folder must exist first; if the file cannot be opened, nothing is written and nothing is
// reported.
void WriteFile(const std::string& path)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs("<html></html>", f);
        std::fclose(f);
    }
}

// The folder must end in a backslash, since the search pattern and the found names are appended
// directly. Contents go first because RemoveDirectoryA takes only an empty folder.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following these two entries would lead back into the same folder and up into its
            // parent.
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + name + "\\");
            else
                DeleteFileA((folder + name).c_str());
        } while (FindNextFileA(search, &found));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// A missing key and an empty one both read as an empty string.
std::string ReadHtmlFolderKey(const std::string& file)
{
    char value[1024] = {};
    GetPrivateProfileStringA("VESK_TWAIN", "HTML File", "", value, sizeof value, file.c_str());
    return value;
}

// The process's file-open dialog, found and worked from a second thread as
// a user would: a path typed into the name box and OK pressed.
class FileOpenDriver {
public:
    // The text is captured by copy because the thread outlives the constructor's parameter.
    explicit FileOpenDriver(std::string typed) : worker([this, typed] { Run(typed); }) {}
    // Waits for the thread to end. If no dialog appears, that takes the full 500 tries of 20 ms,
    // about 10 seconds.
    ~FileOpenDriver() { worker.join(); }
    // Set on the worker thread and read on the test's thread, hence atomic.
    std::atomic<bool> ran{false};

private:
    void Run(const std::string& typed)
    {
        for (int tries = 0; tries < 500 && !ran; ++tries) {
            EnumWindows(Find, reinterpret_cast<LPARAM>(&dialog));
            if (dialog) {
                Sleep(100);
                // The name box may have either id. Find accepts only a window that has one of
                // them, so one of the two lookups succeeds.
                HWND name = GetDlgItem(dialog, 1152) ? GetDlgItem(dialog, 1152) : GetDlgItem(dialog, 1148);
                SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
                // The text is sent, so it is in place before OK follows. OK is posted, so this
                // thread does not wait while the dialog closes.
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                ran = true;
                return;
            }
            Sleep(20);
        }
    }
    // EnumWindows also lists windows of other processes, so the process is checked first. TRUE
    // goes on to the next window; FALSE stops at the first match, which is stored through param.
    static BOOL CALLBACK Find(HWND window, LPARAM param)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
            (!GetDlgItem(window, 1152) && !GetDlgItem(window, 1148)))
            return TRUE;
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }

    HWND dialog = nullptr;
    // Declared last so that ran and dialog are initialised before the thread starts using them.
    std::thread worker;
};

class HelpLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(texts.Loaded());
        // The process id keeps test programs running at the same time out of each other's folders.
        root = browser_rig::TempFolder() + "vesk_help" + std::to_string(GetCurrentProcessId()) + "\\";
        folder = root + "help\\";
        MakeFolder(folder);
        for (const char* page : {"img_enhn.htm", "veloscan.htm", "adv_ctl.htm"})
            WriteFile(folder + page);
        frame.settingsFile = root + "velora32.ini";
        WritePrivateProfileStringA("VESK_TWAIN", "HTML File", folder.c_str(), frame.settingsFile.c_str());
        // Each setter returns what was set before; TearDown puts these back in reverse order.
        previousFrame = SetDialogMainFrame(&frame);
        previousClock = SetViewClock(&clock);
        previousHook = SetMessageBoxHook(RecordBox);
        // Both lists are globals that outlive a test, so leftovers of the previous one are dropped
        // here.
        boxes.clear();
        answers.clear();
    }
    void TearDown() override
    {
        SetMessageBoxHook(previousHook);
        SetViewClock(previousClock);
        SetDialogMainFrame(previousFrame);
        // The call with three nulls flushes cached settings of this file, and so comes before the
        // file is deleted with its folder.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, frame.settingsFile.c_str());
        RemoveTree(root);
    }

    LocalTextsFile texts{kTexts};
    SettingsFrame frame;
    SteppingClock clock;
    std::string root;
    std::string folder;
    UDialogMainFrame* previousFrame = nullptr;
    ViewClock* previousClock = nullptr;
    MessageBoxHook previousHook = nullptr;
};

class HelpDialog : public UDialog {
public:
    HelpDialog() : UDialog(nullptr, kHelpDialog) {}
};

TEST_F(HelpLauncher, HelpButtonOpensTheTopicsPageWithOrWithoutItsAnchor)
{
    struct Case {
        Kind kind;
        // The item expected after the topic. For Kind::Other the parameters are missing along with
        // the anchor; an address without an anchor keeps them, as
        // BrowserNotRunningIsStartedFromItsCommand expects.
        std::string url;
    } cases[] = {
        {Kind::KeepsAnchors, "file:///" + folder + "img_enhn.htm#level_adj" + kUrlParameters},
        {Kind::Other, "file:///" + folder + "img_enhn.htm"},
    };
    HelpTopicLauncher previousLauncher = SetHelpTopicLauncher(ShowHelpTopic);
    for (const Case& c : cases) {
        // The order of these three matters. They are destroyed in reverse: the browser is ended by
        // the process id in its log, then the registry is put back, then the log is deleted.
        browser_rig::Log log("browser");
        browser_rig::Registration registration(c.kind, browser_rig::Command(c.kind, log));
        browser_rig::Running browser(c.kind, log);
        ASSERT_TRUE(browser.ready);
        HelpDialog dialog;
        dialog.SetHelpTopic(2005, "", 0);
        ASSERT_TRUE(dialog.Create());
        // The click is sent, not posted, so the help button's handler has returned before the log
        // is read.
        SendMessageA(GetDlgItem(dialog.GetHandle(), kIdHelp), BM_CLICK, 0, 0);
        EXPECT_EQ(log.Requests(), (std::vector<std::string>{kActivate, kOpenUrl + c.url}));
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    }
    SetHelpTopicLauncher(previousLauncher);
}

TEST_F(HelpLauncher, TargetStartingWithHttpGetsNoPrefix)
{
    browser_rig::Log log("browser");
    browser_rig::Registration registration(Kind::KeepsAnchors, browser_rig::Command(Kind::KeepsAnchors, log));
    browser_rig::Running browser(Kind::KeepsAnchors, log);
    ASSERT_TRUE(browser.ready);
    EXPECT_EQ(OpenUrlInBrowser("HTTP://help.example/a.htm#b"), 1);
    EXPECT_EQ(log.Requests(),
              (std::vector<std::string>{kActivate, kOpenUrl + "HTTP://help.example/a.htm#b" + kUrlParameters}));
}

TEST_F(HelpLauncher, FailuresShowTheirMessage)
{
    const std::string page = "veloscan.htm";
    struct Case {
        const char* what;
        int topic;
        std::string browserOptions;  // empty: no browser running
        bool registerCommand;
        // Not a sign that the page opened: a missing command and a refusing browser both give 1
        // after their box, and only the topic without text gives 0.
        int result;
        std::vector<std::string> texts;
        std::vector<std::string> captions;
        std::vector<std::string> requests;
    } cases[] = {
        {"topic without text", 2038, "", true, 0, {"Help topic error"}, {"Error"}, {}},
        {"no registered command", 2000, "", false, 1, {"Cannot find HTML viewer"}, {"Error"}, {}},
        {"refusing browser", 2000, "--refuse", true, 1, {kNotProcessedText}, {"Error"},
         {kActivate, kOpenUrl + "file:///" + folder + page + kUrlParameters}},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each row has to start with an empty list itself.
        boxes.clear();
        // With an empty command the registration still sets the class and the DDE service, but no
        // open command.
        browser_rig::Log log("browser");
        browser_rig::Registration registration(Kind::KeepsAnchors,
                                               c.registerCommand ? browser_rig::Command(Kind::KeepsAnchors, log)
                                                                 : "");
        std::unique_ptr<browser_rig::Running> browser;
        if (!c.browserOptions.empty()) {
            browser = std::make_unique<browser_rig::Running>(Kind::KeepsAnchors, log, c.browserOptions);
            ASSERT_TRUE(browser->ready) << c.what;
        }
        EXPECT_EQ(ShowHelpTopic(c.topic), c.result) << c.what;
        // These locals hide the fixture's member texts inside the loop.
        std::vector<std::string> texts, captions;
        for (const Box& b : boxes) {
            texts.push_back(b.text);
            captions.push_back(b.caption);
            // The mask leaves only the button set, so an icon flag does not affect the comparison.
            EXPECT_EQ(b.flags & MB_TYPEMASK, UINT(MB_OK)) << c.what;
        }
        EXPECT_EQ(texts, c.texts) << c.what;
        EXPECT_EQ(captions, c.captions) << c.what;
        EXPECT_EQ(log.Requests(), c.requests) << c.what;
    }
}

TEST_F(HelpLauncher, MissingPageAsksForTheFolderUntilCancelled)
{
    DeleteFileA((folder + "veloscan.htm").c_str());
    // Only the first box is scripted. The second finds the list empty and gets IDOK from
    // RecordBox.
    answers.push_back({IDCANCEL, nullptr});
    EXPECT_EQ(ShowHelpTopic(2000), 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Missing " + folder + "veloscan.htm, choose its folder");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, UINT(MB_OKCANCEL));
    EXPECT_EQ(boxes[1].text, "Install " + folder + "veloscan.htm");
    EXPECT_EQ(boxes[1].caption, "Error");
    // Cancelling leaves the stored folder as it was.
    EXPECT_EQ(ReadHtmlFolderKey(frame.settingsFile), folder);
}

TEST_F(HelpLauncher, FolderChosenInTheFileDialogIsKeptOnceThePageIsFoundThere)
{
    const std::string empty = root + "empty\\";
    const std::string other = root + "other\\";
    MakeFolder(empty);
    MakeFolder(other);
    WriteFile(other + "img_enhn.htm");
    DeleteFileA((folder + "img_enhn.htm").c_str());
    browser_rig::Log log("browser");
    browser_rig::Registration registration(Kind::KeepsAnchors, browser_rig::Command(Kind::KeepsAnchors, log));
    browser_rig::Running browser(Kind::KeepsAnchors, log);
    ASSERT_TRUE(browser.ready);

    // The first choice holds no page: asked again, nothing written yet.
    std::unique_ptr<FileOpenDriver> driver = std::make_unique<FileOpenDriver>(empty + "img_enhn.htm");
    // Filled while the second box shows, which is the only moment that tells whether the first
    // choice was written too early.
    std::string keyAtSecondQuestion;
    answers.push_back({IDOK, nullptr});
    answers.push_back({IDOK, [&] {
                           keyAtSecondQuestion = ReadHtmlFolderKey(frame.settingsFile);
                           // The first driver is joined before the second starts, so two threads
                           // never look for the same dialog. The second must be running before
                           // this step returns, as the next file dialog opens after the box is
                           // answered.
                           driver.reset();
                           driver = std::make_unique<FileOpenDriver>(other + "img_enhn.htm");
                       }});
    EXPECT_EQ(ShowHelpTopic(2024), 1);
    // Has to be read before the reset below destroys the driver.
    ASSERT_TRUE(driver->ran);
    driver.reset();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Missing " + folder + "img_enhn.htm, choose its folder");
    // The second question names the folder just chosen, although the settings file still holds the
    // old one.
    EXPECT_EQ(boxes[1].text, "Missing " + empty + "img_enhn.htm, choose its folder");
    EXPECT_EQ(keyAtSecondQuestion, folder);
    EXPECT_EQ(ReadHtmlFolderKey(frame.settingsFile), other);
    EXPECT_EQ(log.Requests(),
              (std::vector<std::string>{kActivate, kOpenUrl + "file:///" + other + "img_enhn.htm#level_adj" +
                                                       kUrlParameters}));
}

TEST_F(HelpLauncher, BrowserThatNeverAnswersGetsTheOpenRequestAfterTheWait)
{
    browser_rig::Log log("browser");
    // No Running object here: the launcher has to start this browser from the registered command.
    browser_rig::Registration registration(
        Kind::Other, browser_rig::Command(Kind::Other, log, "--slow 600000 --idle 1000"));
    EXPECT_EQ(ShowHelpTopic(2000), 1);
    // The clock began at 0, so its value is the simulated time that passed during the call.
    EXPECT_GT(clock.now, kBrowserStartWait);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No viewer answers");
    EXPECT_EQ(boxes[0].caption, "Error");
    // Ending the browser first means that nothing can be added to the log while it is checked.
    log.EndBrowser();
    EXPECT_TRUE(log.Requests().empty());
}

// The one check in real time: the browser starts slowly and its activation
// is polled until it answers.
TEST_F(HelpLauncher, BrowserNotRunningIsStartedFromItsCommand)
{
    // The returned clock can be ignored, since TearDown restores the one that SetUp saved.
    SetViewClock(nullptr);
    // The long name ends up in the command line and helps it past the 128 characters checked
    // below.
    browser_rig::Log log("browser_started_from_its_registered_command");
    const std::string command = browser_rig::Command(Kind::Other, log, "--slow 300 --idle 5000");
    ASSERT_GT(command.size(), 128u);  // read whole, not cut at 128 bytes
    browser_rig::Registration registration(Kind::Other, command);
    EXPECT_EQ(ShowHelpTopic(2000), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log.Requests(), (std::vector<std::string>{kActivate, kOpenUrl + "file:///" + folder + "veloscan.htm" + kUrlParameters}));
    // The launcher started this browser, so no Running object ends it; this must happen while the
    // log still exists.
    log.EndBrowser();
}

TEST_F(HelpLauncher, HelpFolderComesFromTheKeyOrTheWindowsDrive)
{
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    // Adds 100 + 1 + 30 = 131 characters to the folder, which takes it over 127 wherever the
    // temporary folder is.
    const std::string deep = folder + std::string(100, 'd') + "\\" + std::string(30, 'e');
    struct Case {
        const char* what;
        std::string key;
        std::string folder;
    } cases[] = {
        {"no key", "", std::string(1, windows[0]) + ":\\VESK\\HELP\\"},
        {"key without backslash", root + "x", root + "x\\"},
        {"folder over 127 characters", deep, deep + "\\"},
    };
    // The last row's key stays in the settings file, and the page opened after the loop relies on
    // it; keep the long folder last.
    for (const Case& c : cases) {
        // A null value removes the key, while an empty string would leave it there with no text.
        WritePrivateProfileStringA("VESK_TWAIN", "HTML File", c.key.empty() ? nullptr : c.key.c_str(),
                                   frame.settingsFile.c_str());
        EXPECT_EQ(HelpFolder(), c.folder) << c.what;
    }

    // The long folder's page is found and opened.
    MakeFolder(deep + "\\");
    WriteFile(deep + "\\veloscan.htm");
    browser_rig::Log log("browser");
    browser_rig::Registration registration(Kind::Other, browser_rig::Command(Kind::Other, log));
    browser_rig::Running browser(Kind::Other, log);
    ASSERT_TRUE(browser.ready);
    EXPECT_EQ(ShowHelpTopic(2000), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log.Requests(), (std::vector<std::string>{kActivate, kOpenUrl + "file:///" + deep + "\\veloscan.htm" + kUrlParameters}));
}

TEST_F(HelpLauncher, WithoutMainFrameTheSettingsFileIsInTheWindowsFolder)
{
    SetDialogMainFrame(nullptr);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string ini = std::string(windows) + "\\velora32.ini";
    // This is the real settings file of the machine, so its value is kept and written back at the
    // end; an empty one is taken as no key and removed.
    const std::string before = ReadHtmlFolderKey(ini);
    WritePrivateProfileStringA("VESK_TWAIN", "HTML File", folder.c_str(), ini.c_str());
    // An EXPECT, so that the old value is restored even when the check fails.
    EXPECT_EQ(HelpFolder(), folder);
    WritePrivateProfileStringA("VESK_TWAIN", "HTML File", before.empty() ? nullptr : before.c_str(), ini.c_str());
}

TEST_F(HelpLauncher, RequestsFailWithTheDdeLibrarysError)
{
    browser_rig::Log log("browser");
    // No registration is needed, because DdeRequest is given the service name directly.
    browser_rig::Running browser(Kind::Other, log, "--refuse");
    ASSERT_TRUE(browser.ready);
    EXPECT_EQ(DdeRequest("VESKNOSUCH", "WWW_Activate", "0xFFFFFFFF,0x0"), UINT(DMLERR_NO_CONV_ESTABLISHED));
    EXPECT_EQ(DdeRequest("VESKVIEW", "WWW_OpenURL", "x"), UINT(DMLERR_NOTPROCESSED));
    EXPECT_EQ(DdeRequest("VESKVIEW", "WWW_Activate", "0xFFFFFFFF,0x0"), 0u);
    // An item no string handle takes fails whole; nothing is cut and sent.
    EXPECT_NE(DdeRequest("VESKVIEW", "WWW_Activate", std::string(256, 'i')), 0u);
    // 255 characters is the longest item that goes through; the 256 above fail.
    EXPECT_EQ(DdeRequest("VESKVIEW", "WWW_Activate", std::string(255, 'i')), 0u);
    // The refused open request is in the log because it reached the browser. The unknown service
    // and the 256-character item left no line.
    EXPECT_EQ(log.Requests(), (std::vector<std::string>{"WWW_OpenURL\tx", kActivate,
                                                        "WWW_Activate\t" + std::string(255, 'i')}));
}

TEST_F(HelpLauncher, OpenItemTooLongForTheBrowserShowsTheTopicError)
{
    browser_rig::Log log("browser");
    browser_rig::Registration registration(Kind::KeepsAnchors, browser_rig::Command(Kind::KeepsAnchors, log));
    browser_rig::Running browser(Kind::KeepsAnchors, log);
    ASSERT_TRUE(browser.ready);
    EXPECT_EQ(OpenUrlInBrowser(folder + std::string(240, 'p') + ".htm"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Help topic error");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(log.Requests(), (std::vector<std::string>{kActivate}));
}

TEST(HelpTopics, TableOfTheModule)
{
    EXPECT_EQ(HelpTopicText(2000), "veloscan.htm");
    EXPECT_EQ(HelpTopicText(2005), "img_enhn.htm#level_adj");
    EXPECT_EQ(HelpTopicText(2060), "adv_ctl.htm#focus");
    int withText = 0;
    for (int id = 2000; id <= 2060; ++id)
        withText += !HelpTopicText(id).empty();
    // The range has 61 ids: 56 with text and the five empty ones listed below. A new topic in the
    // range changes both checks.
    EXPECT_EQ(withText, 56);
    for (int id : {2038, 2043, 2047, 2058, 2059})
        EXPECT_EQ(HelpTopicText(id), "") << id;
}

} // namespace
