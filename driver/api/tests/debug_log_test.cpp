// The debug log uddebug.log and the debug window, switched by UDDEBUG.INI.
#include "driver_fixture.h"

#include <cstdlib>
#include <regex>

namespace {

class DebugLogFile : public DriverFixture {
protected:
    // Changes only the ini. Whether a load or a command sees it first depends on when the test
    // calls this.
    void SwitchLogOn() { debugIni_.Set("DebugLogFile", "ShowMessage", "1"); }

    // Dates a file's or a folder's write time `minutesAgo` back.
    static void DateBack(const std::string& path, int minutesAgo)
    {
        // Windows opens a folder through CreateFile only with FILE_FLAG_BACKUP_SEMANTICS; without
        // it, dating a folder back would fail here.
        HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // FILETIME counts units of 100 ns in two 32-bit halves. The subtraction goes through the
        // 64-bit QuadPart so that a borrow crosses the halves. 60 minutes are 60 * 60 * 10000000 =
        // 36000000000 units, too many for 32 bits, hence the cast before multiplying.
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= static_cast<ULONGLONG>(minutesAgo) * 60 * 10000000;
        FILETIME written = {t.LowPart, t.HighPart};
        EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &written)) << path;
        CloseHandle(f);
    }

    // The log line (key "=" value, as the file holds it) that ends with
    // ">  " + message, or "" when none.
    std::string LineOf(const std::string& message) const
    {
        for (const std::string& line : log_.Lines(kLogSection)) {
            // The arrow is part of the tail, so the message must match from its first character to
            // its last. Asking for "UD_Command GET_VESKDRV_INFO Fail" does not find the line that
            // goes on with "for non-signaled Command Mutex".
            const std::string tail = "===>  " + message;
            // The size check comes first because the unsigned subtraction would wrap for a shorter
            // line and compare would then throw.
            if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return line;
        }
        return "";
    }
};

TEST_F(DebugLogFile, LinesCarryTimeCallerAndMessage)
{
    SwitchLogOn();
    Load();
    std::string line = LineOf("DLL_PROCESS_ATTACH");
    std::smatch m;
    // The whole line must match. Group 1 is the time with its leading blanks, group 2 the caller.
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(Time: ( *[0-9]+\.[0-9]{3})  Caller\{(.*)\} ====>  .*)")))
        << line;
    // Nine characters are five before the point, the point and three decimals; smaller times are
    // padded with blanks, which atof skips.
    EXPECT_GE(m[1].str().size(), 9u);
    double seconds = std::atof(m[1].str().c_str());
    // The time is in seconds on the GetTickCount clock, not the time of day. The 60-second margin
    // covers the delay between logging and checking.
    EXPECT_NEAR(seconds, GetTickCount() / 1000.0, 60.0);
    EXPECT_NE(m[2].str().find("driver_api_tests.exe"), std::string::npos) << m[2].str();

    UdDriverInfoReply info;
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_NE(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");
    EXPECT_EQ(Command(UC_LOAD_PAPER), UD_REFUSED);
    EXPECT_NE(LineOf("UD_Command LOAD_PAPER Fail"), "");
    // This command succeeds, yet the log has no name for it and writes "Unknown Command".
    UdDeviceIdRecord firmware = {sizeof firmware};
    EXPECT_EQ(Command(UC_DOWNLOAD_FIRMWARE, &firmware), UD_OK);
    EXPECT_NE(LineOf("UD_Command Unknown Command Success"), "");
    EXPECT_EQ(Command(UC_LOCK_DRIVER), UD_REFUSED);
    EXPECT_NE(LineOf("UD_Command LOCK_DRIVER Fail"), "");
    EXPECT_EQ(Open(), UD_OK);
    EXPECT_NE(LineOf("UD_Open Success"), "");
    Canned().result[kTransportClose] = 248;
    EXPECT_EQ(Dll().close(0, nullptr), 248);
    EXPECT_NE(LineOf("UD_Close Fail"), "");
    // The detach line is written during the unload, so it can be looked for only afterwards.
    Unload();
    EXPECT_NE(LineOf("DLL_PROCESS_DETACH"), "");
}

TEST_F(DebugLogFile, CommandMutexTimeOutIsLogged)
{
    SwitchLogOn();
    Load();
    Peer holder("hold CommandMutex");
    // Waits until the peer reports ready; a command sent earlier could still get the mutex and
    // succeed.
    ASSERT_TRUE(holder.WaitReady());
    UdDriverInfoReply info;
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_REFUSED);
    EXPECT_NE(LineOf("UD_Command GET_VESKDRV_INFO Fail for non-signaled Command Mutex"), "");
    int32_t handle = 0;
    EXPECT_EQ(Dll().open(&handle, 0, nullptr), UD_REFUSED);
    EXPECT_NE(LineOf("UD_Open Fail For Command Mutex"), "");
}

// Only the text "1" switches the log on; "2" and "yes" count as off, like a missing or empty
// value.
TEST_F(DebugLogFile, NothingIsWrittenUnlessTheSwitchIsOne)
{
    const char* const kValues[] = {nullptr, "0", "2", "yes", ""};
    for (const char* value : kValues) {
        debugIni_.Set("DebugLogFile", "ShowMessage", value);
        Load();
        UdDriverInfoReply info;
        EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
        Unload();
        // Checked after Unload so that the attach and detach lines are covered as well as the
        // command's.
        EXPECT_TRUE(log_.Lines(kLogSection).empty()) << (value ? value : "(missing)");
    }
}

// The switch is looked up afresh whenever the file changed, also when the
// file was last written long ago and a new value keeps the file's size.
TEST_F(DebugLogFile, ASwitchChangedBetweenCommandsHoldsForTheNextCommand)
{
    const std::string ini = WindowsFolderPath(kDebugIni);
    // Sets the switch and dates the file `minutesAgo` back.
    auto setWrittenAgo = [&](const char* value, int minutesAgo) {
        debugIni_.Set("DebugLogFile", "ShowMessage", value);
        DateBack(ini, minutesAgo);
    };
    UdDriverInfoReply info;

    // The steps are dated 60, 50 and 40 minutes back. "0" and "1" are equally long, so neither the
    // size nor a recent date gives the change away; only the write time differs.
    setWrittenAgo("0", 60);
    Load();
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    // Repeated with the file unchanged, so that the switch has already been looked up when it
    // flips.
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_EQ(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");

    setWrittenAgo("1", 50);
    // The log grows through the whole test. Each step that expects a line uses a text not logged
    // before, and GET_VESKDRV_INFO is kept unlogged until the last switch-on.
    EXPECT_EQ(Command(UC_LOAD_PAPER), UD_REFUSED);
    EXPECT_NE(LineOf("UD_Command LOAD_PAPER Fail"), "");

    setWrittenAgo("0", 40);
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_EQ(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");

    // Written now: read at once, whatever was looked up before.
    SwitchLogOn();
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_NE(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");

    // A removed file switches the log off.
    DeleteFileA(ini.c_str());
    EXPECT_EQ(Command(UC_LOCK_DRIVER), UD_REFUSED);
    EXPECT_EQ(LineOf("UD_Command LOCK_DRIVER Fail"), "");
}

// The usual state is no debug ini at all: a file that appears is seen at the
// next command, however it and the folder it appears in are dated.
TEST_F(DebugLogFile, ADebugIniThatAppearsHoldsForTheNextCommand)
{
    const std::string ini = WindowsFolderPath(kDebugIni);
    DeleteFileA(ini.c_str());
    Load();
    UdDriverInfoReply info;
    // Several commands run while the file is absent, so a remembered "no file" would show up
    // below.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_EQ(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");

    SwitchLogOn();
    DateBack(ini, 60);
    // Creating the file renews the folder's write time, so the folder is dated back last. Neither
    // date then hints at the new file.
    DateBack(ini.substr(0, ini.rfind('\\')), 60);
    EXPECT_EQ(Command(UC_GET_VESKDRV_INFO, nullptr, &info), UD_OK);
    EXPECT_NE(LineOf("UD_Command GET_VESKDRV_INFO Success"), "");
}

class DebugWindow : public DriverFixture {
protected:
    // Skipping in SetUp keeps the test body from running where no window can be shown.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }

    static HWND Window() { return FindWindowA("Show Info", "Debug Information"); }
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        HWND list = FindWindowExA(Window(), nullptr, "LISTBOX", nullptr);
        if (!list)
            return lines;
        // Reads the texts out of the list box itself, in the order shown. Without a list box the
        // result is empty, so tests check Window() as well where the difference matters.
        LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[256] = {};
            SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        return lines;
    }
    int SetParameter() { return Command(UC_SET_PARAMETER, &scan_.request); }

    ParameterRecords scan_;
};

TEST_F(DebugWindow, OpensAtSetParameterInTheLowerRightCorner)
{
    // First without the switch: SET_PARAMETER succeeds and opens no window.
    Load();
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(Window(), nullptr);
    Unload();

    debugIni_.Set("DebugWindow", "DebugInfo", "1");
    Load();
    ASSERT_EQ(SetParameter(), UD_OK);
    HWND window = Window();
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    // On a 1024 by 768 screen the window starts at 674, 388. It is 350 wide and 360 high, so it
    // touches the right edge and ends at 748, 20 pixels above the bottom.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) - 350);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) - 380);
    EXPECT_EQ(r.right - r.left, 350);
    EXPECT_EQ(r.bottom - r.top, 360);

    // A second SET_PARAMETER keeps the one window.
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(Window(), window);
}

TEST_F(DebugWindow, ShowsCommandTextsAndSurvivesBeingClosed)
{
    debugIni_.Set("DebugWindow", "DebugInfo", "1");
    debugIni_.Set("Scan", "SaveSCSICmd", "1");
    debugIni_.Set("Scan", "ShowWarmupTime", "1");
    Load();
    ASSERT_EQ(SetParameter(), UD_OK);
    uint8_t button = 0;
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_OK);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<std::string> lines = Lines();
    // The button check and the scan start each add one line, in call order. The warm-up time
    // varies, so only its form is matched.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "USCSI_TEST_UNIT_READY in UC_CHECK_BUTTON");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("                  Warmup Time ======> [0-9]+ ms")))
        << lines[1];

    // Closed by the user: texts are dropped until the next SET_PARAMETER.
    DestroyWindow(Window());
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_OK);
    EXPECT_EQ(Window(), nullptr);
    ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
    ASSERT_EQ(SetParameter(), UD_OK);
    ASSERT_NE(Window(), nullptr);
    // The text of the button check made while no window existed was not kept for the new one.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DebugWindow, ListEmptiedAtEndScanWhenAskedTo)
{
    debugIni_.Set("DebugWindow", "DebugInfo", "1");
    debugIni_.Set("Scan", "SaveSCSICmd", "1");
    Load();
    ASSERT_EQ(SetParameter(), UD_OK);
    uint8_t button = 0;
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_OK);
    ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
    // By default END_SCAN leaves the list as it is.
    EXPECT_EQ(Lines().size(), 1u);

    // Set while the library is loaded: the next END_SCAN already obeys it, so this key is not
    // fixed at load.
    debugIni_.Set("DebugConfig", "SaveAScanCycle", "1");
    ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
    EXPECT_TRUE(Lines().empty());
}

} // namespace
