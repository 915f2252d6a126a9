// The loaded data source's main frame as a host meets it through the source
// manager: loading and unloading, and the open step's failures.
#include "box_closer.h"
#include "twain_host.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr char kMutexName[] = "MutexToVeskDeviceChange";

std::string WindowsFile(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

// Keeps a file of the Windows folder and puts it back.
class SavedFile {
public:
    explicit SavedFile(const char* name) : path(WindowsFile(name))
    {
        std::ifstream in(path, std::ios::binary);
        existed = in.good();
        if (existed)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~SavedFile()
    {
        if (!existed) {
            DeleteFileA(path.c_str());
            return;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    const std::string path;

private:
    bool existed = false;
    std::string bytes;
};

BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int CountThreadWindows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST(Velora32Library, LoadMakesTheFrameAndUnloadLeavesNothing)
{
    const int windowsBefore = CountThreadWindows();
    HMODULE source = LoadLibraryA("velora32.ds");
    ASSERT_NE(source, nullptr);
    EXPECT_GT(CountThreadWindows(), windowsBefore);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kMutexName);
    EXPECT_NE(mutex, nullptr);
    if (mutex)
        CloseHandle(mutex);
    FreeLibrary(source);
    EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName), nullptr);
}

TEST(Velora32Open, WithoutLocalisationFileTheOpenFails)
{
    SavedFile local("velora40.loc");
    DeleteFileA(local.path.c_str());
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_FAILURE);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("velora40.loc"), std::string::npos);
}

TEST(Velora32Open, MissingDriverLibraryIsNamedAndTheOpenFails)
{
    SavedFile local("velora40.loc");
    SavedFile driver("KEMRA32.DLL");
    DeleteFileA(driver.path.c_str());
    std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "MsgUdNotFound Missing: %s\n";
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    EXPECT_EQ(host.OpenSource(kVeloraName), TWRC_FAILURE);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Missing: " + driver.path);
}

} // namespace
