/*
 * Checks what the setup finds out about, and does to, the system it runs on: Windows version,
 * drives, processor, child programs, the uninstall entry and a file's version text. Most version
 * checks walk a table, put a FakeWindows behind the setup's queries with UseWindows and compare
 * the answers. One starts a separate program under different Wine versions instead, so that the
 * real queries are used. The queries and globals are shared by the tests in this process, so the
 * fixture resets the globals around each test.
 */
#include "setup_fixture.h"
#include "windows_kinds.h"

#include <string>

using namespace setup_test;

namespace {

class SystemTests : public ::testing::Test {
protected:
    // Reset on both sides, so a test that stops early at an ASSERT still leaves clean globals for
    // the next one.
    void SetUp() override { ResetSetupGlobals(); }
    void TearDown() override { ResetSetupGlobals(); }
};

TEST_F(SystemTests, WindowsKindOfEveryVersion)
{
    struct Case {
        const FakeWindows* windows;
        int kind;
    };
    // The major version alone does not decide: Windows 95 (0xC3B60004) and NT 4 (0x05650004) both
    // have 4 in the low byte, and the high bit, set on 95 and clear on NT, tells them apart.
    const Case cases[] = {
        {&kWin31, kWindows31}, {&kWin95, kWindows9x}, {&kWin98, kWindows9x}, {&kWinMe, kWindows9x},
        {&kNt40, kWindowsNT},  {&kWin2000, kWindowsNT},
    };
    for (const Case& c : cases) {
        UseWindows(*c.windows);
        EXPECT_EQ(GetWindowsKind(), c.kind) << c.windows->name;
    }
    // Wine's own version (an NT one) through the real queries.
    ResetSetupSystem();
    // The last table row is an NT kind too, so without the reset above this would pass on the
    // fake's answer.
    EXPECT_EQ(GetWindowsKind(), kWindowsNT);
}

// The same through Wine's own versions, set per program.
TEST_F(SystemTests, WindowsKindOfEveryWineVersion)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder = self;
    // Keeps the trailing backslash, so a file name can be appended directly.
    folder.resize(folder.find_last_of('\\') + 1);
    const std::string program = folder + "setup_winkind.exe";
    // Wine looks up AppDefaults by the program's file name, so the version set here reaches the
    // child and not this test process.
    const char* key = "Software\\Wine\\AppDefaults\\setup_winkind.exe";
    struct Case {
        const char* version;
        int kind;
    };
    const Case cases[] = {{"win31", kWindows31}, {"win95", kWindows9x}, {"win98", kWindows9x}, {"winme", kWindows9x},
                          {"nt40", kWindowsNT},  {"win2k", kWindowsNT}, {nullptr, kWindowsNT}};
    for (const Case& c : cases) {
        HKEY opened;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key, &opened), ERROR_SUCCESS);
        // The key outlives a round, so the null row has to delete the "win2k" left by the row
        // before it to get Wine's default. The stored size counts the terminating null.
        if (c.version)
            RegSetValueExA(opened, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                           static_cast<DWORD>(std::strlen(c.version) + 1));
        else
            RegDeleteValueA(opened, "Version");
        RegCloseKey(opened);

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // No application name is passed, so Windows takes the program from this line; the quotes
        // keep a folder with blanks in one piece.
        std::string command = "\"" + program + "\"";
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        // The exit code is the answer, and it is final only once the child has ended; before that
        // the query gives STILL_ACTIVE (259).
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(static_cast<int>(code), c.kind) << (c.version ? c.version : "default");
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

TEST_F(SystemTests, StillImageWindowsByVersionAndBuild)
{
    struct Case {
        const FakeWindows* windows;
        int is98SE, isMe, is2000;
    };
    // Windows 98 and 98 SE differ here in nothing but the build's low word, 0x07CE (1998) against
    // 0x08AE (2222). Millennium is expected to answer 1 to the 98 SE query as well.
    const Case cases[] = {
        {&kWin95, 0, 0, 0},   {&kWin98, 0, 0, 0},  {&kWin98SE, 1, 0, 0}, {&kWinMe, 1, 1, 0},
        {&kNt40, 0, 0, 0},    {&kWin2000, 0, 0, 1}, {&kWin31, 0, 0, 0},
    };
    for (const Case& c : cases) {
        UseWindows(*c.windows);
        EXPECT_EQ(IsWindows98SE(), c.is98SE) << c.windows->name;
        EXPECT_EQ(IsWindowsMillennium(), c.isMe) << c.windows->name;
        EXPECT_EQ(IsWindows2000(), c.is2000) << c.windows->name;
        EXPECT_EQ(IsStillImageWindows(), c.is98SE || c.isMe || c.is2000) << c.windows->name;
    }
}

TEST_F(SystemTests, DriveKindOfRootsAndProcessor)
{
    // Drives count from 0 for A:, so 2 is C: and 16 is Q:.
    EXPECT_EQ(GetDriveKind(2), static_cast<UINT>(DRIVE_FIXED));   // C:
    EXPECT_EQ(GetDriveKind(16), static_cast<UINT>(DRIVE_NO_ROOT_DIR));  // Q: does not exist
    // Every processor this runs on has MMX.
    EXPECT_EQ(IsMmxProcessor(), 1);
}

TEST_F(SystemTests, RunAndWaitReturnsAfterTheChildEnded)
{
    ScratchFolder folder("runwait");
    std::string mark = folder.File("mark.txt");
    std::string command = "cmd.exe /c echo done> \"" + mark + "\"";
    ASSERT_EQ(RunAndWait(command.c_str()), 1);
    // Read without a retry, so a return before cmd.exe has ended could find the file missing or
    // empty. The first four characters are compared because echo adds a line end.
    EXPECT_EQ(ReadBytes(mark).substr(0, 4), "done");
    EXPECT_EQ(RunAndWait("no-such-program-here.exe"), 0);
}

TEST_F(SystemTests, UninstallEntryIsQuotedWhenThePathHasABlank)
{
    // The process ID keeps this key apart from that of another run on the same machine.
    const std::string name = "VESK Test " + std::to_string(GetCurrentProcessId());
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    struct Case {
        const char* command;
        const char* stored;
    };
    const Case cases[] = {
        {"C:\\VESK\\uninstal.exe", "C:\\VESK\\uninstal.exe"},
        {"C:\\Program Files\\VESK\\uninstal.exe", "\"C:\\Program Files\\VESK\\uninstal.exe\""},
    };
    // Both rows use the same key, so the second also shows that registering again replaces the
    // stored command.
    for (const Case& c : cases) {
        ASSERT_EQ(RegisterUninstaller(name.c_str(), c.command), 1);
        char value[MAX_PATH] = "";
        HKEY opened;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &opened), ERROR_SUCCESS);
        DWORD bytes = sizeof value;
        RegQueryValueExA(opened, "UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
        EXPECT_STREQ(value, c.stored);
        // The first query left the command's size here, 21 bytes for the path without a blank, so
        // the full buffer size is set again.
        bytes = sizeof value;
        RegQueryValueExA(opened, "DisplayName", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
        EXPECT_EQ(std::string(value), name);
        RegCloseKey(opened);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST_F(SystemTests, FileVersionTextOfAVersionedFile)
{
    char text[64] = "";
    std::string kernel = SystemFolder() + "kernel32.dll";
    ASSERT_EQ(GetFileVersionString(kernel.c_str(), text, sizeof text), 1);
    EXPECT_NE(text[0], '\0');
    EXPECT_EQ(GetFileVersionString(kernel.c_str(), text, 2), 0);  // does not fit
    ScratchFolder folder("version");
    folder.Write("plain.dat", "no version");
    // The file exists but has no version resource, which must give 0 just like a buffer that is
    // too small.
    EXPECT_EQ(GetFileVersionString(folder.File("plain.dat").c_str(), text, sizeof text), 0);
}

} // namespace
