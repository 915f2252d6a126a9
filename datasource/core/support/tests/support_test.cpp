/*
 * Checks the non-drawing helpers of support.h: locked global memory, Windows classification, free
 * disk space, version texts, directories, message pumping, palettes, colour arithmetic and path
 * folding. Version and disk queries receive fake API functions, which answer from file-level
 * variables and record their calls; a test has to set the answer and reset the counters before
 * each call. Directory and pump tests use fixtures that create a temporary tree or a hidden window
 * and remove it afterwards. Palette tests fill prepared arrays whose extra element reveals writes
 * past the end.
 */
#include "support/support.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// --- Memory -----------------------------------------------------------------

bool AllZero(const void* data, size_t bytes)
{
    auto p = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i])
            return false;
    return true;
}

// Just under 4 GB, more than a 32-bit process can obtain in one block. The failure tests depend on
// this request being refused.
constexpr DWORD kTooLarge = 0xFFFFFF00;

TEST(UMemory, HoldsLockedZeroFilledBlock)
{
    UMemory memory(1000, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(memory.Handle(), nullptr);
    ASSERT_NE(memory.Data(), nullptr);
    EXPECT_GE(GlobalSize(memory.Handle()), 1000u);
    // A lock count of 1 shows that the constructor locked the movable block once, which is what
    // keeps Data() valid.
    EXPECT_EQ(GlobalFlags(memory.Handle()) & GMEM_LOCKCOUNT, 1u);
    EXPECT_TRUE(AllZero(memory.Data(), 1000));
}

TEST(UMemory, FailedAllocationLeavesBothNull)
{
    UMemory memory(kTooLarge, GMEM_MOVEABLE | GMEM_ZEROINIT);
    EXPECT_EQ(memory.Handle(), nullptr);
    EXPECT_EQ(memory.Data(), nullptr);
}

TEST(GlobalLocked, AllocatesZeroFilledLockedBlockAndFreesIt)
{
    HGLOBAL handle = nullptr;
    void* data = nullptr;
    ASSERT_TRUE(AllocGlobalLocked(handle, data, 4096));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u);
    EXPECT_TRUE(AllZero(data, 4096));

    EXPECT_TRUE(FreeGlobalLocked(handle, data));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(data, nullptr);
}

TEST(GlobalLocked, FailedAllocationClearsBoth)
{
    // Both variables start non-null, so the null checks below prove that the failing call wrote to
    // them.
    HGLOBAL handle = reinterpret_cast<HGLOBAL>(1);
    void* data = &handle;
    EXPECT_FALSE(AllocGlobalLocked(handle, data, kTooLarge));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(data, nullptr);
}

TEST(GlobalLocked, FreesUnlockedBlockAndEmptyPair)
{
    // This block was never locked and has no data pointer, yet it must be freed and its handle
    // cleared.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(handle, nullptr);
    void* data = nullptr;
    EXPECT_TRUE(FreeGlobalLocked(handle, data));
    EXPECT_EQ(handle, nullptr);

    // With handle and data both null there is nothing to free, and the call still reports success.
    // Repeated clean-up is therefore allowed.
    EXPECT_TRUE(FreeGlobalLocked(handle, data));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(data, nullptr);
}

// --- Windows version class --------------------------------------------------

struct FakeVersion {
    // Read by the test loop, which passes a null function when this is false. FakeVersionEx itself
    // looks at answer.
    bool available;
    BOOL answer;
    DWORD platform;
    DWORD major;
    DWORD minor;
    DWORD build;
};

// The fakes are plain functions with the signature of the Windows API and cannot capture anything,
// so their answers and records live in file-level variables.
FakeVersion fakeVersion;
DWORD fakeVersionSize;
int fakeVersionCalls;

BOOL WINAPI FakeVersionEx(OSVERSIONINFOA* info)
{
    ++fakeVersionCalls;
    // Recorded before the answer is chosen, so the size is known for failing queries as well.
    fakeVersionSize = info->dwOSVersionInfoSize;
    // On failure the caller's structure is left as it was, so a caller that ignored the result
    // would read its own initial values.
    if (!fakeVersion.answer)
        return FALSE;
    info->dwPlatformId = fakeVersion.platform;
    info->dwMajorVersion = fakeVersion.major;
    info->dwMinorVersion = fakeVersion.minor;
    info->dwBuildNumber = fakeVersion.build;
    return TRUE;
}

struct OsCase {
    const char* name;
    DWORD version;  // as GetVersion answers: minor << 8 | major, top bit on Windows 9x
    FakeVersion extended;
    int expected;
};

// Two ways of having no extended data: here no function is passed at all, while with kQueryFails
// the function exists but returns FALSE.
constexpr FakeVersion kNoQuery{false, FALSE, 0, 0, 0, 0};
constexpr FakeVersion kQueryFails{true, FALSE, 0, 0, 0, 0};

// In 0xC0000A04 the low byte 4 is the major version, 0x0A the minor 10, and the top bit marks the
// 9x family. The build 0x040A08AE repeats 4.10 in its high word; the low word 0x08AE is 2222, the
// first build classed as 98 SE, while 0x08AD is 2221 and still 98. Without extended data, NT falls
// back to kOsNt4 and 9x to kOsWin95. In the last row the platform value outweighs the version
// number.
const OsCase kOsCases[] = {
    {"Windows 95 4.0.950", 0xC3B60004, {true, TRUE, 1, 4, 0, 0x040003B6}, kOsWin95},
    {"Windows 98 4.10.1998", 0xC0000A04, {true, TRUE, 1, 4, 10, 0x040A07CE}, kOsWin98},
    {"Windows 98 4.10.2221", 0xC0000A04, {true, TRUE, 1, 4, 10, 0x040A08AD}, kOsWin98},
    {"Windows 98 SE 4.10.2222", 0xC0000A04, {true, TRUE, 1, 4, 10, 0x040A08AE}, kOsWin98SE},
    {"Windows ME 4.90.3000", 0xC0005A04, {true, TRUE, 1, 4, 90, 0x045A0BB8}, kOsWin98SE},
    {"Windows 9x without build in the high word", 0xC0000A04, {true, TRUE, 1, 4, 10, 2222},
     kOsWin98SE},
    {"NT 4", 0x05650004, {true, TRUE, 2, 4, 0, 1381}, kOsNt4},
    {"Windows 2000", 0x08930005, {true, TRUE, 2, 5, 0, 2195}, kOsNt5},
    {"Windows XP", 0x0A280105, {true, TRUE, 2, 5, 1, 2600}, kOsNt5},
    {"NT without extended query", 0x08930005, kNoQuery, kOsNt4},
    {"NT whose extended query fails", 0x08930005, kQueryFails, kOsNt4},
    {"Win32s 3.10", 0x80000A03, {true, TRUE, 0, 3, 10, 0}, kOsWin32s},
    {"9x without extended query", 0xC0000A04, kNoQuery, kOsWin95},
    {"9x whose extended query fails", 0xC0000A04, kQueryFails, kOsWin95},
    {"9x flag with Win32s platform", 0xC0000A04, {true, TRUE, 0, 4, 10, 0}, kOsWin32s},
};

TEST(GetOsClass, ClassFromVersionData)
{
    for (const OsCase& c : kOsCases) {
        // Size and call count are cleared for each row, so the check below cannot see values of an
        // earlier one.
        fakeVersion = c.extended;
        fakeVersionSize = 0;
        fakeVersionCalls = 0;
        int osClass = GetOsClass(c.version, c.extended.available ? FakeVersionEx : nullptr);
        EXPECT_EQ(osClass, c.expected) << c.name;
        if (fakeVersionCalls) {
            // 148 is the size of OSVERSIONINFOA: five DWORDs and 128 characters. It is checked
            // only if the fake ran, since some rows never reach it.
            EXPECT_EQ(fakeVersionSize, 148u) << c.name;
        }
    }
}

TEST(GetOsClass, Win32sNeedsNoExtendedQuery)
{
    // The fake is set up to answer as 98 SE, so using it would change the class as well as the
    // call count.
    fakeVersion = {true, TRUE, 1, 4, 10, 0x040A08AE};
    fakeVersionCalls = 0;
    // The low byte 3 and the next byte 0x1E = 30 give version 3.30. A major version below 4 with
    // the top bit set is enough to decide.
    EXPECT_EQ(GetOsClass(0x80001E03, FakeVersionEx), kOsWin32s);  // 3.30
    EXPECT_EQ(fakeVersionCalls, 0);
}

TEST(GetOsClass, ThisSystemIsNtFiveOrLater)
{
    // Asks the real system, so the result depends on the machine the test runs on.
    EXPECT_EQ(GetOsClass(), kOsNt5);
}

// --- Free space -------------------------------------------------------------

struct FakeDisk {
    // The number of initial calls that fail; with 4, the fifth call is the first to succeed.
    int failuresBeforeAnswer;
    DWORD bytesPerSector;
    DWORD sectorsPerCluster;
    DWORD freeClusters;
};

FakeDisk fakeDisk;
int fakeDiskCalls;
std::string fakeDiskRoot;

BOOL WINAPI FakeDiskFree(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                         LPDWORD freeClusters, LPDWORD totalClusters)
{
    ++fakeDiskCalls;
    // Copies the text, because the caller's buffer may be gone when the test compares it.
    fakeDiskRoot = root;
    if (fakeDiskCalls <= fakeDisk.failuresBeforeAnswer)
        return FALSE;
    *sectorsPerCluster = fakeDisk.sectorsPerCluster;
    *bytesPerSector = fakeDisk.bytesPerSector;
    *freeClusters = fakeDisk.freeClusters;
    *totalClusters = fakeDisk.freeClusters;
    return TRUE;
}

TEST(GetDriveFreeKb, FreeBytesOverThousandTwentyFour)
{
    // The first row computes 1000 * 8 * 512 / 1024 = 4000. In the second, 20000000 clusters of
    // 4096 bytes are 81920000000 bytes, which needs a 64-bit product. The fourth would be 512
    // times the 32-bit maximum and is capped there.
    struct Case {
        FakeDisk disk;
        DWORD expectedKb;
    } cases[] = {
        {{0, 512, 8, 1000}, 4000},
        // 80 GB free: the product overflows 32 bits, the kilobytes do not.
        {{0, 512, 8, 20000000}, 80000000},
        {{0, 4096, 1, 3}, 12},
        // More kilobytes than 32 bits hold answer the largest value.
        {{0, 4096, 128, 0xFFFFFFFF}, 0xFFFFFFFF},
        {{0, 512, 8, 0}, 0},
    };
    for (const Case& c : cases) {
        fakeDisk = c.disk;
        fakeDiskCalls = 0;
        EXPECT_EQ(GetDriveFreeKb(3, FakeDiskFree), c.expectedKb) << c.disk.freeClusters;
        // Drives are numbered from 1 for A, so 3 has to ask for the root of C.
        EXPECT_EQ(fakeDiskRoot, "C:\\");
    }
}

TEST(GetDriveFreeKb, TriesFiveTimes)
{
    fakeDisk = {4, 512, 8, 1000};
    fakeDiskCalls = 0;
    EXPECT_EQ(GetDriveFreeKb(1, FakeDiskFree), 4000u);
    EXPECT_EQ(fakeDiskCalls, 5);
    EXPECT_EQ(fakeDiskRoot, "A:\\");

    // With five failures the answer is 0 and no sixth attempt is made, although that one would
    // have succeeded.
    fakeDisk = {5, 512, 8, 1000};
    fakeDiskCalls = 0;
    EXPECT_EQ(GetDriveFreeKb(26, FakeDiskFree), 0u);
    EXPECT_EQ(fakeDiskCalls, 5);
    EXPECT_EQ(fakeDiskRoot, "Z:\\");
}

TEST(GetDriveFreeKb, DriveNumbersOutsideAToZReadNoDrive)
{
    fakeDisk = {0, 512, 8, 1000};
    // Covers both sides of the valid range 1 to 26. The call count shows that the number is
    // rejected before a root is built from it and queried.
    for (int drive : {0, -1, 27, 28}) {
        fakeDiskCalls = 0;
        EXPECT_EQ(GetDriveFreeKb(drive, FakeDiskFree), 0u) << drive;
        EXPECT_EQ(fakeDiskCalls, 0) << drive;
    }
}

TEST(GetFreeDiskKb, ReadsDriveOfFirstCharacter)
{
    // Uses the real drive C; upper and lower case letters have to work alike.
    EXPECT_GT(GetFreeDiskKb("C:\\windows"), 0u);
    EXPECT_GT(GetFreeDiskKb("c:\\windows"), 0u);
    // The first character of these paths is not a letter, or there is none, so no drive can be
    // derived. A network path gives 0 as well.
    for (const char* path : {"\\\\server\\share\\file", "\\windows", "1:\\file", "", "?"})
        EXPECT_EQ(GetFreeDiskKb(path), 0u) << path;
}

// --- Folders and version texts ----------------------------------------------

std::string Lower(std::string text)
{
    // CharLowerA changes the text in place; text is a by-value copy, so the caller's string is
    // unaffected.
    CharLowerA(text.data());
    return text;
}

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // The error value has all bits set, including the directory bit, so without the first test a
    // missing path would count as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string CurrentDirectory()
{
    char dir[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    return std::string(dir, n);
}

TEST(WindowsDir, WindowsFolderWithTrailingBackslash)
{
    std::string dir = WindowsDir();
    // More than three characters rules out a bare drive root such as "C:\\".
    ASSERT_GT(dir.size(), 3u);
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_TRUE(IsDirectory(dir));
    char expected[MAX_PATH];
    UINT n = GetWindowsDirectoryA(expected, sizeof expected);
    // Compared in lower case, because the two sources may spell the folder differently.
    EXPECT_EQ(Lower(dir), Lower(std::string(expected, n) + "\\"));
}

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, n);
    // The + 1 keeps the final backslash, so callers can append a file name directly.
    return folder.substr(0, folder.rfind('\\') + 1);
}

std::string ProgramPath()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, n);
}

// This program's version block has an English text "9.9.9" and a German
// text "2.41.7"; its first translation is the German one.
TEST(ReadFileVersionText, TakesTextOfFirstTranslation)
{
    char text[32];
    // Filled with a non-zero character, so the comparison succeeds only if the function ends the
    // text itself.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(ReadFileVersionText(ProgramPath().c_str(), text, sizeof text));
    EXPECT_STREQ(text, "2.41.7");
}

TEST(ReadFileVersionText, FailsWhenTextDoesNotFit)
{
    const std::string path = ProgramPath();
    char text[8];
    // "2.41.7" has six characters and needs seven bytes with its terminator. Size 6 must fail
    // rather than return a shortened text.
    EXPECT_FALSE(ReadFileVersionText(path.c_str(), text, 6));
    EXPECT_TRUE(ReadFileVersionText(path.c_str(), text, 7));
    EXPECT_STREQ(text, "2.41.7");
}

TEST(ReadFileVersionText, FailsWithoutVersionBlockOrTranslation)
{
    char text[64];
    // This program is expected to offer no translation to pick a text by; the two cases below
    // cover a file without a version block and a file that does not exist.
    EXPECT_FALSE(ReadFileVersionText((ProgramFolder() + "support_probe_no_translation.exe").c_str(),
                                     text, sizeof text));

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process id keeps test programs running at the same time from sharing the file.
    std::string plain = std::string(temp) + "support_plain_" + std::to_string(GetCurrentProcessId()) + ".txt";
    HANDLE file = CreateFileA(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "no version", 10, &written, nullptr);
    // Opened with share mode 0, the file could not be read by anyone else until it is closed.
    CloseHandle(file);
    EXPECT_FALSE(ReadFileVersionText(plain.c_str(), text, sizeof text));
    DeleteFileA(plain.c_str());

    EXPECT_FALSE(ReadFileVersionText((ProgramFolder() + "no_such_file.dll").c_str(), text, sizeof text));
}

TEST(FileVersionAtLeast, ComparesVersionTextsAsStrings)
{
    const std::string path = ProgramPath();
    struct Case {
        const char* minimum;
        // The comparison goes character by character, not number by number. "2.5" is greater than
        // "2.41.7" because '5' follows '4', and "2.41.10" is smaller because '1' precedes '7', so
        // the program counts as at least 2.41.10.
        bool expected;
    } cases[] = {
        {"2.41.7", true}, {"2.41.6", true}, {"2.5", false}, {"2.41.10", true}, {"3.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileVersionAtLeast(path.c_str(), c.minimum), c.expected) << c.minimum;
}

TEST(FileVersionAtLeast, FalseForTextsLongerThanThirtyOneCharacters)
{
    const std::string probe = ProgramFolder() + "support_probe_long_version.exe";
    char text[64];
    // Reading with a larger buffer works, so the false result below is not due to a missing
    // version text.
    ASSERT_TRUE(ReadFileVersionText(probe.c_str(), text, sizeof text));
    ASSERT_GT(std::strlen(text), 31u);
    EXPECT_FALSE(FileVersionAtLeast(probe.c_str(), "0"));
}

// --- Directories ------------------------------------------------------------

// A unique folder under the temporary folder, removed with everything made
// below it; the current directory is restored.
class TempTree : public testing::Test {
protected:
    void SetUp() override
    {
        startDir = CurrentDirectory();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // Process id and tick count make the name unique. If the folder exists all the same,
        // CreateDirectoryA fails and the assertion stops the test.
        base = std::string(temp) + "support_dirs_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(GetTickCount());
        ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    }
    void TearDown() override
    {
        // Comes first, because Windows does not remove a folder that is a process's current
        // directory.
        SetCurrentDirectoryA(startDir.c_str());
        // Backwards, so that children go before their parents: RemoveDirectoryA takes only empty
        // folders. It also fails for files, which DeleteFileA then removes. Paths that were never
        // created fail both calls without consequence.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (!RemoveDirectoryA(it->c_str()))
                DeleteFileA(it->c_str());
        }
        RemoveDirectoryA(base.c_str());
    }
    // Creates nothing. It records the path for TearDown and returns its full form; parents have to
    // be registered before their children for the backward removal to work.
    std::string Made(const std::string& relative)
    {
        made.push_back(base + "\\" + relative);
        return made.back();
    }

    std::string startDir;
    std::string base;
    std::vector<std::string> made;
};

TEST_F(TempTree, CreateDirectoryPathMakesMissingParents)
{
    Made("a");
    Made("a\\b");
    std::string leaf = Made("a\\b\\c");
    // The trailing backslash must not lead to an attempt to create a nameless folder.
    ASSERT_TRUE(CreateDirectoryPath((leaf + "\\").c_str()));
    EXPECT_TRUE(IsDirectory(base + "\\a"));
    EXPECT_TRUE(IsDirectory(base + "\\a\\b"));
    EXPECT_TRUE(IsDirectory(leaf));
    // A folder that already exists counts as success.
    EXPECT_TRUE(CreateDirectoryPath(leaf.c_str()));
}

TEST_F(TempTree, CreateDirectoryPathFailsBelowFile)
{
    std::string file = Made("file.txt");
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // A file stands where a parent folder is needed, so neither of the levels below it can be
    // made.
    EXPECT_FALSE(CreateDirectoryPath((file + "\\sub\\leaf").c_str()));
    EXPECT_FALSE(IsDirectory(file + "\\sub"));
    EXPECT_FALSE(CreateDirectoryPath(""));
}

TEST_F(TempTree, EnsureDirectoryKeepsCurrentDirectory)
{
    Made("x");
    std::string leaf = Made("x\\y");
    const std::string before = CurrentDirectory();
    EXPECT_TRUE(EnsureDirectory(leaf.c_str()));
    EXPECT_TRUE(IsDirectory(leaf));
    EXPECT_EQ(CurrentDirectory(), before);

    // The second call meets an existing folder, a case that could take another route, so the
    // current directory is checked again.
    EXPECT_TRUE(EnsureDirectory(leaf.c_str()));
    EXPECT_EQ(CurrentDirectory(), before);

    std::string file = Made("plain");
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // On failure, too, the current directory has to be as before.
    EXPECT_FALSE(EnsureDirectory((file + "\\z").c_str()));
    EXPECT_EQ(CurrentDirectory(), before);
}

// --- Message pump -----------------------------------------------------------

constexpr UINT kCountMessage = WM_APP + 1;
constexpr UINT kEndlessMessage = WM_APP + 2;
// Shared with CountingProc, which as a window procedure has no access to the fixture. SetUp clears
// it for each test.
int counted;

LRESULT CALLBACK CountingProc(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kCountMessage) {
        ++counted;
        return 0;
    }
    if (msg == kEndlessMessage) {
        ++counted;
        // Each handled message posts its successor, so the queue never runs empty by itself.
        PostMessageA(window, kEndlessMessage, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, msg, wp, lp);
}

class Pump : public testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = CountingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SupportPumpTest";
        // Later tests in the same process register the class again. That fails, but the first
        // registration remains and the window can still be created.
        RegisterClassA(&wc);
        // A message-only window is never shown and receives no broadcasts, which keeps unrelated
        // messages out of the test.
        window = CreateWindowA("SupportPumpTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        MSG msg;
        // Empties the thread's queue, so that leftovers of creation or of an earlier test do not
        // mix with the test's own messages.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        counted = 0;
    }
    void TearDown() override { DestroyWindow(window); }

    HWND window = nullptr;
};

TEST_F(Pump, ReturnsWhenNothingWaits)
{
    PumpPendingMessages();
    EXPECT_EQ(counted, 0);
}

TEST_F(Pump, DispatchesEveryWaitingMessage)
{
    for (int i = 0; i < 3; ++i)
        PostMessageA(window, kCountMessage, 0, 0);
    // A thread message belongs to no window and reaches no window procedure, so the count stays 3.
    // The pump must still take it from the queue, as the last check shows.
    PostThreadMessageA(GetCurrentThreadId(), kCountMessage, 0, 0);
    PumpPendingMessages();
    EXPECT_EQ(counted, 3);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(Pump, StopsWhileMessagesKeepComing)
{
    PostMessageA(window, kEndlessMessage, 0, 0);
    PumpPendingMessages();
    // More than one message is handled before the pump gives up; the exact limit is left open.
    EXPECT_GT(counted, 1);
    MSG msg;
    // One reposted message is still waiting when the pump returns. Removing it also ends the
    // chain.
    EXPECT_TRUE(PeekMessageA(&msg, window, kEndlessMessage, kEndlessMessage, PM_REMOVE));
}

// --- Palettes ---------------------------------------------------------------

constexpr BYTE kUntouched = 0xAB;

template <typename Entry>
std::vector<Entry> Prefilled(size_t count)
{
    // Allocates one element more than asked for. It keeps the fill byte as long as the tested
    // function stays within count.
    std::vector<Entry> entries(count + 1);
    std::memset(entries.data(), kUntouched, entries.size() * sizeof(Entry));
    return entries;
}

void ExpectQuad(const RGBQUAD& q, int red, int green, int blue, int index)
{
    EXPECT_EQ(q.rgbRed, red) << index;
    EXPECT_EQ(q.rgbGreen, green) << index;
    EXPECT_EQ(q.rgbBlue, blue) << index;
    // The fill functions must leave the fourth byte alone, so callers have to set it themselves.
    EXPECT_EQ(q.rgbReserved, kUntouched) << index;
}

TEST(Palettes, GrayAndBlackWhite)
{
    auto gray = Prefilled<RGBQUAD>(256);
    FillGrayRgbQuads(gray.data());
    for (int i = 0; i < 256; ++i)
        ExpectQuad(gray[i], i, i, i, i);
    EXPECT_EQ(gray[256].rgbBlue, kUntouched);

    auto bw = Prefilled<RGBQUAD>(2);
    FillBlackWhiteRgbQuads(bw.data());
    ExpectQuad(bw[0], 0, 0, 0, 0);
    ExpectQuad(bw[1], 255, 255, 255, 1);
    EXPECT_EQ(bw[2].rgbBlue, kUntouched);

    auto grayEntries = Prefilled<PALETTEENTRY>(256);
    FillGrayPaletteEntries(grayEntries.data());
    // Gray has equal red, green and blue, so quads and palette entries are byte for byte alike
    // despite their different channel order. 257 elements include the extra one.
    EXPECT_EQ(std::memcmp(grayEntries.data(), gray.data(), 257 * 4), 0);

    auto bwEntries = Prefilled<PALETTEENTRY>(2);
    FillBlackWhitePaletteEntries(bwEntries.data());
    EXPECT_EQ(std::memcmp(bwEntries.data(), bw.data(), 3 * 4), 0);
}

TEST(Palettes, ColorCubeRedSlowestBlueFastest)
{
    const int levels[6] = {0, 51, 102, 153, 204, 255};
    auto quads = Prefilled<RGBQUAD>(216);
    auto entries = Prefilled<PALETTEENTRY>(216);
    FillColorCubeRgbQuads(quads.data());
    FillColorCubePaletteEntries(entries.data());
    for (int i = 0; i < 216; ++i) {
        // The index is 36 * red + 6 * green + blue, each a step from 0 to 5. Entry 100 has steps
        // 2, 4 and 4, which gives 102, 204, 204.
        const int red = levels[i / 36], green = levels[i / 6 % 6], blue = levels[i % 6];
        ExpectQuad(quads[i], red, green, blue, i);
        EXPECT_EQ(entries[i].peRed, red) << i;
        EXPECT_EQ(entries[i].peGreen, green) << i;
        EXPECT_EQ(entries[i].peBlue, blue) << i;
        EXPECT_EQ(entries[i].peFlags, kUntouched) << i;
    }
    EXPECT_EQ(quads[216].rgbBlue, kUntouched);
    EXPECT_EQ(entries[216].peRed, kUntouched);

    // Byte order: the quad's first byte is blue, the entry's first byte red.
    const BYTE* quadBytes = reinterpret_cast<const BYTE*>(&quads[1]);
    const BYTE* entryBytes = reinterpret_cast<const BYTE*>(&entries[1]);
    // Entry 1 has blue 51 and no red or green, so a swapped channel order would show here.
    EXPECT_EQ(quadBytes[0], 51);
    EXPECT_EQ(entryBytes[2], 51);
}

TEST(Palettes, Rgb332)
{
    auto quads = Prefilled<RGBQUAD>(256);
    FillRgb332RgbQuads(quads.data());
    // The index holds three bits of red, three of green and two of blue. 89 is 010 110 01 in
    // binary: red step 2, green 6, blue 1, hence 73, 218, 85. The levels are not plain rounding: 6
    // * 255 / 7 is 218.57 but 218 is expected, and blue step 2 is 171, not 170.
    struct Case {
        int index, red, green, blue;
    } cases[] = {
        {0, 0, 0, 0},           {1, 0, 0, 85},        {2, 0, 0, 171},        {3, 0, 0, 255},
        {4, 0, 36, 0},          {8, 0, 73, 0},        {28, 0, 255, 0},       {32, 36, 0, 0},
        {64, 73, 0, 0},         {96, 109, 0, 0},      {128, 146, 0, 0},      {160, 182, 0, 0},
        {192, 218, 0, 0},       {224, 255, 0, 0},     {89, 73, 218, 85}, {255, 255, 255, 255},
    };
    for (const Case& c : cases)
        ExpectQuad(quads[c.index], c.red, c.green, c.blue, c.index);
    EXPECT_EQ(quads[256].rgbBlue, kUntouched);
}

// --- Colour routines and values ----------------------------------------------

TEST(MidtoneLevel, LevelCarriedToMiddleGray)
{
    // The rows agree with shadow + (highlight - shadow) * 0.5 ^ gamma, rounded: gamma 2 over 0 to
    // 255 gives 63.75 and so 64. Gamma -1 would double the range and is held at the highlight;
    // gamma 40 practically ends at the shadow; an empty range returns its one level.
    struct Case {
        float gamma;
        int shadow, highlight, expected;
    } cases[] = {
        {1.0f, 0, 255, 128},  {2.0f, 0, 255, 64},   {1.0f, 10, 10, 10},    {0.5f, 0, 255, 180},
        {1.0f, 20, 220, 120}, {-1.0f, 0, 255, 255}, {-1.0f, 50, 100, 100}, {40.0f, 30, 200, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MidtoneLevel(c.gamma, c.shadow, c.highlight), c.expected)
            << c.gamma << " " << c.shadow << ".." << c.highlight;
}

TEST(RgbToGray, WeighsLikeGrayHistogram)
{
    // The pure colours give 75, 151 and 27, together 253, while white gives 255. The weighted sum
    // is thus turned into an integer once, not separately for each channel.
    struct Case {
        int red, green, blue, gray;
    } cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 0, 75}, {0, 255, 0, 151}, {0, 0, 255, 27},
        {10, 20, 30, 18}, {128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RgbToGray(c.red, c.green, c.blue), c.gray) << c.red << "," << c.green << "," << c.blue;
        EXPECT_EQ(ColorToGray(RGB(c.red, c.green, c.blue)), c.gray);
    }
}

TEST(ValueTriple, IndexPastEndReadsFirst)
{
    ValueTriple triple(300, 600, 1200);
    EXPECT_EQ(triple.At(0), 300);
    EXPECT_EQ(triple.At(1), 600);
    EXPECT_EQ(triple.At(2), 1200);
    EXPECT_EQ(triple.At(3), 300);
    // Negative indexes are treated like those past the end.
    EXPECT_EQ(triple.At(-1), 300);

    triple.Set(-1, 0, 7);
    EXPECT_EQ(triple.At(0), -1);
    EXPECT_EQ(triple.At(2), 7);
    triple.At(1) = 42;
    EXPECT_EQ(triple.values[1], 42);
    // At returns a reference, so writing through an index out of range changes the first value and
    // leaves the others alone.
    triple.At(5) = 9;
    EXPECT_EQ(triple.values[0], 9);
    EXPECT_EQ(triple.values[2], 7);
}

TEST(ChannelValues, FillAssignAndIndexPastEnd)
{
    ChannelValues levels;
    levels.Fill(255);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(levels.At(i), 255);

    levels.At(kChannelRed) = 10;
    levels.At(kChannelGray) = 40;
    EXPECT_EQ(levels.values[0], 10);
    EXPECT_EQ(levels.values[4], 40);
    EXPECT_EQ(levels.At(7), 10);
    // 5 is the first index past the end and already falls back to red, the first value.
    EXPECT_EQ(levels.At(5), 10);

    ChannelValues copy;
    copy.Assign(levels);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(copy.values[i], levels.values[i]);
}

// --- Paths ------------------------------------------------------------------

TEST(ShortenPathOnce, FoldsDirectoriesOneAtATime)
{
    // Each of the first three results is the next row's input. The last folder becomes "...", and
    // if it is that already, the folder before it is absorbed. Without a folder to fold the path
    // stays unchanged and the result is false, as it does for a name that merely contains dots.
    struct Case {
        const char* before;
        bool shortened;
        const char* after;
    } cases[] = {
        {"C:\\a\\b\\c\\file", true, "C:\\a\\b\\...\\file"},
        {"C:\\a\\b\\...\\file", true, "C:\\a\\...\\file"},
        {"C:\\a\\...\\file", true, "C:\\...\\file"},
        {"C:\\...\\file", false, "C:\\...\\file"},
        {"C:\\file", false, "C:\\file"},
        {"file", false, "file"},
        {"C:\\a\\b...c\\file", false, "C:\\a\\b...c\\file"},
        {"C:\\long name\\x\\scan.tif", true, "C:\\long name\\...\\scan.tif"},
    };
    for (const Case& c : cases) {
        std::string path = c.before;
        EXPECT_EQ(ShortenPathOnce(path), c.shortened) << c.before;
        EXPECT_EQ(path, c.after) << c.before;
    }
}

}  // namespace
