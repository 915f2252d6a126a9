// The loaded data source's main frame as a host meets it through the source
// manager: loading and unloading, and the open step's failures.
#include "box_closer.h"
#include "windows_files.h"
#include "twain_host.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
// The library creates this mutex while it is loaded, so the test can use its presence and absence
// as a sign of loading and unloading.
constexpr char kMutexName[] = "MutexToVeskDeviceChange";

TEST(Velora32Library, LoadMakesTheFrameAndUnloadLeavesNothing)
{
    // The count taken before the load is the baseline that the thread must return to once the
    // library is freed.
    const int windowsBefore = CountThreadWindows();
    HMODULE source = LoadLibraryA("velora32.ds");
    ASSERT_NE(source, nullptr);
    EXPECT_GT(CountThreadWindows(), windowsBefore);
    // OpenMutexA opens only a mutex that already exists, so a handle here shows that the load
    // created it. It is closed before FreeLibrary because a named mutex lives as long as any
    // handle to it, and the last check would still find it.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kMutexName);
    EXPECT_NE(mutex, nullptr);
    if (mutex)
        CloseHandle(mutex);
    FreeLibrary(source);
    EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName), nullptr);
}

// win.ini [Vesk] ScanTime decides whether the scan-time window shows.
TEST(Velora32Library, ScanTimeWindowFollowsWinIni)
{
    // The window must exist for both values, and only its visibility differs. Each value gets its
    // own load.
    for (const char* value : {"1", "0"}) {
        WriteProfileStringA("Vesk", "ScanTime", value);
        HMODULE source = LoadLibraryA("velora32.ds");
        ASSERT_NE(source, nullptr);
        HWND window = FindThreadWindow("Scan Time ");
        ASSERT_NE(window, nullptr) << value;
        EXPECT_EQ(IsWindowVisible(window) != 0, value[0] == '1');
        FreeLibrary(source);
        EXPECT_FALSE(IsWindow(window));
    }
    // A null value deletes the key, so the "0" of the last round does not stay in win.ini.
    WriteProfileStringA("Vesk", "ScanTime", nullptr);
}

TEST(Velora32Open, WithoutLocalisationFileTheOpenFails)
{
    SavedFile local("velora40.loc");
    DeleteFileA(local.path.c_str());
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_FAILURE);
    // The count is asserted first because the next line indexes the list.
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("velora40.loc"), std::string::npos);
}

TEST(Velora32Open, MissingDriverLibraryIsNamedAndTheOpenFails)
{
    SavedFile local("velora40.loc");
    SavedFile driver("KEMRA32.DLL");
    DeleteFileA(driver.path.c_str());
    // Truncation leaves this text as the only one in the file. The box must show it with the
    // driver's full path in place of %s.
    std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "MsgUdNotFound Missing: %s\n";
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_FAILURE);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Missing: " + driver.path);
}

} // namespace
