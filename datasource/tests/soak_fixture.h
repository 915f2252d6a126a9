// The soak tests' host: the simulated scanner behind the ASPI stand-in, the
// deliverable libraries installed, and measures of the host's memory and
// heaps. Each soak program includes it once.
#pragma once

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "gravout.h"
#include "kemra32.h"
#include "module_patch.h"
#include "twain_host.h"
#include "windows_files.h"

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace soak_test {


constexpr char kVeloraName[] = "VeloraScan32 V4.71";
constexpr int kScanButton = 1932;
constexpr int kWarmUpCycles = 10;
constexpr uint64_t kAllowedGrowth = 1024 * 1024;

struct Usage {
    uint64_t committed = 0;
    uint64_t workingSet = 0;
};

// Committed private memory as the process's own address map counts it, and
// the working set.
inline Usage Measure()
{
    Usage usage;
    MEMORY_BASIC_INFORMATION info;
    for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            usage.committed += info.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    usage.workingSet = counters.WorkingSetSize;
    return usage;
}

inline int64_t Grown(uint64_t before, uint64_t after)
{
    return int64_t(after) - int64_t(before);
}

// The data source waits for the scanner by polling the tick count. Its
// GetTickCount import is pointed here, a clock that moves on 50 ms at every
// reading, so those waits end at once.
inline DWORD WINAPI QuickTicks()
{
    static DWORD now = GetTickCount();
    return now += 50;
}

inline bool UseQuickTicks(HMODULE module)
{
    return module_patch::PatchImport(module, "KERNEL32.dll", "GetTickCount",
                                     reinterpret_cast<void*>(&QuickTicks)) != nullptr;
}

struct ControlSearch {
    int id;
    HWND found;
};

inline BOOL CALLBACK MatchControl(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<ControlSearch*>(data);
    if (GetDlgCtrlID(child) != search->id || !IsWindowVisible(child))
        return TRUE;
    search->found = child;
    return FALSE;
}

inline BOOL CALLBACK SearchTopWindow(HWND window, LPARAM data)
{
    EnumChildWindows(window, MatchControl, data);
    return reinterpret_cast<ControlSearch*>(data)->found == nullptr;
}

// A visible control of this thread's windows by its id.
inline HWND FindShownControl(int id)
{
    ControlSearch search{id, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), SearchTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline TW_IDENTITY SourceIdentity()
{
    TW_IDENTITY self{};
    self.Id = 2;
    std::strcpy(self.ProductName, kVeloraName);
    return self;
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("velora40.loc", local.path));
        DeleteFileA(settings.path.c_str());
        aspi = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi->Ready());
        aspi->detachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
        aspi->attach(0, 5, scanner.get());
        host.identity().Id = 0;
    }
    void TearDown() override { aspi.reset(); }

    // Runs cycles; the memory of the cycles after the warm-up is added to
    // the growth.
    void Run(const char* what, int cycles, const std::function<void()>& cycle)
    {
        Usage before;
        for (int i = 0; i < cycles && !HasFatalFailure(); ++i) {
            if (i == kWarmUpCycles)
                before = Measure();

            cycle();
            scanner->ClearLog();
        }
        const Usage after = Measure();
        committedGrowth += Grown(before.committed, after.committed);
        workingSetGrowth += Grown(before.workingSet, after.workingSet);
        std::printf("%s: committed %+lld, working set %+lld bytes\n", what,
                    static_cast<long long>(Grown(before.committed, after.committed)),
                    static_cast<long long>(Grown(before.workingSet, after.workingSet)));
    }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile writer{"GRAVOUT.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    std::unique_ptr<aspi_test::StandInHooks> aspi;
    std::unique_ptr<sim::SimulatedScanner> scanner;
    TwainHost host;
    int64_t committedGrowth = 0;
    int64_t workingSetGrowth = 0;
};

// Each library is loaded, used for one open and close and freed, thousands
// of times in one process: far more loads than the process has thread-local
// storage slots.
constexpr int kLoadCycles = 5000;
// Loads counted for the heap blocks they leave.
constexpr int kCountedLoads = 50;

// Blocks in use in all of the process's heaps.
inline size_t HeapBlocksInUse()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    size_t blocks = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                ++blocks;
        HeapUnlock(heaps[i]);
    }
    return blocks;
}

// A 2 x 2 gray image, top row first.
constexpr uint8_t kPixels[4] = {0, 64, 128, 255};

class SoakLoads : public Soak {
public:
    // The data source: loaded, opened and closed through DS_Entry, freed.
    void SourceCycle(int i)
    {
        TW_IDENTITY app = host.identity();
        app.Id = 1;
        HMODULE source = LoadLibraryA("velora32.ds");
        ASSERT_NE(source, nullptr) << "load " << i;
        ASSERT_TRUE(UseQuickTicks(source));
        auto entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(source, "DS_Entry"));
        ASSERT_NE(entry, nullptr);
        TW_IDENTITY self = SourceIdentity();
        ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &self), TWRC_SUCCESS) << "load " << i;
        ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &self), TWRC_SUCCESS) << "load " << i;
        ASSERT_TRUE(FreeLibrary(source));
        scanner->ClearLog();
    }

    // The driver library: loaded, the scanner opened and closed, freed.
    void DriverCycle(int i)
    {
        HMODULE driverLibrary = LoadLibraryA("KEMRA32.DLL");
        ASSERT_NE(driverLibrary, nullptr) << "load " << i;
        auto open = reinterpret_cast<UdOpenFn>(GetProcAddress(driverLibrary, "UD_Open"));
        auto close = reinterpret_cast<UdCloseFn>(GetProcAddress(driverLibrary, "UD_Close"));
        ASSERT_TRUE(open && close);
        int32_t handle = 0;
        UdErrorRecord error{};
        error.size = sizeof error;
        ASSERT_EQ(open(&handle, 0, &error), UD_OK) << "load " << i << " error " << error.errorCode;
        ASSERT_EQ(close(handle, &error), UD_OK) << "load " << i;
        ASSERT_TRUE(FreeLibrary(driverLibrary));
        scanner->ClearLog();
    }

    // The file writer: loaded, one small BMP written, freed.
    void WriterCycle(int i)
    {
        HMODULE writerLibrary = LoadLibraryA("GRAVOUT.DLL");
        ASSERT_NE(writerLibrary, nullptr) << "load " << i;
        auto fileFormat = reinterpret_cast<FileFormatProc>(GetProcAddress(writerLibrary, "FileFormat"));
        ASSERT_NE(fileFormat, nullptr);
        HANDLE file = CreateFileA(imagePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const HFILE hfile = static_cast<HFILE>(reinterpret_cast<intptr_t>(file));
        ImageFileDescriptor image{};
        std::strncpy(image.path, imagePath.c_str(), sizeof image.path - 1);
        image.format = kFormatBmp;
        image.width = 2;
        image.height = 2;
        image.imageType = kTypeGray;
        image.bitsPerPixel = 8;
        image.bitsPerSample = 8;
        image.xResolution = image.yResolution = 100;
        uint8_t band[4];
        std::memcpy(band, kPixels, sizeof band);
        ImageFileBlock block{0, 0, sizeof band, 2, kModeNextLines, band};
        uint16_t end = 0;
        ASSERT_EQ(fileFormat(kCmdBegin, hfile, &image), kFfOk) << "load " << i;
        ASSERT_EQ(fileFormat(kCmdWrite, hfile, &block), kFfOk) << "load " << i;
        ASSERT_EQ(fileFormat(kCmdEnd, hfile, &end), kFfOk) << "load " << i;
        CloseHandle(file);
        ASSERT_TRUE(FreeLibrary(writerLibrary));
    }

protected:
    void TearDown() override
    {
        DeleteFileA(imagePath.c_str());
        Soak::TearDown();
    }

    using Cycle = void (SoakLoads::*)(int);
    // Runs cycles until one fails.
    void Repeat(Cycle cycle, int count)
    {
        for (int i = 0; i < count && !HasFatalFailure(); ++i)
            (this->*cycle)(i);
    }

    std::string imagePath = TempImagePath();

private:
    static std::string TempImagePath()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        return std::string(temp) + "soak" + std::to_string(GetCurrentProcessId()) + ".bmp";
    }
};

}  // namespace soak_test
