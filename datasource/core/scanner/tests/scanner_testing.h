// Shared pieces of the scanner tests: the test libraries installed in the
// Windows folder under the names the data source binds, a clock that moves
// only when asked, and one log of what the driver saw and when.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <owl/module.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driverbinding.h"
#include "fakeud/fakeud.h"
#include "scanner.h"
#include "scannerclock.h"
#include "sim/netclient.h"
#include "support/support.h"

namespace scanner_testing {

inline std::string ExeDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// Copies built libraries into the Windows folder and deletes them again when
// the process ends, after the data source's static clean-up freed them: the
// object is made before the data source first loads a library, so it goes
// after the library modules.
class InstalledFiles {
public:
    static InstalledFiles& Get()
    {
        static InstalledFiles files;
        return files;
    }
    bool Install(const std::string& builtName, const std::string& installedName)
    {
        std::string target = WindowsDir() + installedName;
        paths.push_back(target);
        return CopyFileA((ExeDir() + builtName).c_str(), target.c_str(), FALSE) != 0;
    }
    void Remove(const std::string& installedName)
    {
        DeleteFileA((WindowsDir() + installedName).c_str());
    }
    ~InstalledFiles()
    {
        for (const std::string& path : paths)
            DeleteFileA(path.c_str());
    }

private:
    std::vector<std::string> paths;
};

// Ticks move by 1 ms each time they are read, so polling loops end; Sleep
// moves the clock by its time and is logged.
class FakeClock : public ScannerClock {
public:
    DWORD TickCount() override { return now++; }
    void Sleep(DWORD ms) override;
    DWORD now = 100000;
};

struct Event {
    DWORD time;
    std::string text;
};

inline std::vector<Event>& Events()
{
    static std::vector<Event> events;
    return events;
}

inline FakeClock*& CurrentClock()
{
    static FakeClock* clock = nullptr;
    return clock;
}

inline void LogEvent(const std::string& text)
{
    Events().push_back({CurrentClock() ? CurrentClock()->now : 0, text});
}

inline void FakeClock::Sleep(DWORD ms)
{
    LogEvent("sleep " + std::to_string(ms));
    now += ms;
}

// A fake clock in place of the facade's for the object's life, with an
// empty event log.
class InstalledClock {
public:
    InstalledClock()
    {
        Events().clear();
        CurrentClock() = &clock;
        previous = SetScannerClock(&clock);
    }
    ~InstalledClock()
    {
        SetScannerClock(previous);
        CurrentClock() = nullptr;
    }
    InstalledClock(const InstalledClock&) = delete;
    InstalledClock& operator=(const InstalledClock&) = delete;

    FakeClock clock;

private:
    ScannerClock* previous = nullptr;
};

inline void __stdcall ObserveDriver(const char* event) { LogEvent(event); }

inline std::vector<std::string> EventTexts()
{
    std::vector<std::string> texts;
    for (const Event& event : Events())
        texts.push_back(event.text);
    return texts;
}

// The time of the first event with this text at or after index `from`.
inline const Event* FindEvent(const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < Events().size(); ++i)
        if (Events()[i].text == text)
            return &Events()[i];
    return nullptr;
}

inline void CopyText(char* field, size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size - 1, std::strlen(text)));
}

// A film and flatbed scanner as the fake driver describes it.
inline FakeUdScript DefaultScript()
{
    FakeUdScript script{};
    script.lockAnswer = kLockObtained;
    script.identity.size = sizeof(UdDeviceIdentity);
    CopyText(script.identity.vendor, sizeof script.identity.vendor, "VESK    ");
    CopyText(script.identity.product, sizeof script.identity.product, "JarvoWend 5000  ");
    CopyText(script.identity.revision, sizeof script.identity.revision, "1.23");
    UdDeviceAbilities& a = script.abilities;
    a.size = sizeof a;
    a.maxResolution = 9600;
    a.one = 1;
    a.baseOpticalResolution = 1200;
    a.areaUnit = 1200;
    a.depthFlags = 0x0881;
    a.lensCount = 1;
    a.accessory = 1;
    a.opticalX = 1200;
    a.opticalY = 2400;
    a.flatbed = {0, 0, 10200, 14040};
    a.compositionFlags = 0x0F;
    a.gammaInputDepths = 0x05;
    a.featureFlags = 0x0C;
    script.sourceAreas.size = sizeof(UdSourceAreas);
    script.sourceAreas.transparency = {1200, 600, 3000, 4800};
    script.sourceAreas.feeder = {0, 0, 10200, 16800};
    script.driverInfo.size = sizeof(UdDriverInfo);
    CopyText(script.driverInfo.version, sizeof script.driverInfo.version, "V3.10  ");
    CopyText(script.driverInfo.transportName, sizeof script.driverInfo.transportName, "WNASPI32");
    return script;
}

// A colour scan of 1 x 0.5 inch at 300 dpi: 900 bytes per line, 150 lines.
inline void FillColourScan(UdScanParameters& p)
{
    p.size = sizeof p;
    p.lens = 1;
    p.source = 0;
    p.composition = 6;
    p.bitsPerSample = 8;
    p.xResolution = 300;
    p.yResolution = 300;
    p.left = 0;
    p.top = 0;
    p.right = 1199;
    p.bottom = 599;
    p.speed = 1;
    p.largestTone = 255;
    p.contrast = 128;
    p.brightness = 128;
    p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
    p.colourSequence = 1;
    p.scanMode = 2;
    p.windowFlag = 1;
}
inline constexpr uint32_t kColourScanBytesPerLine = 900;
inline constexpr uint32_t kColourScanLines = 150;

// The network client stand-in installed as PORVIN32.DLL, and win.ini naming
// a scan server under the data source's product name.
inline constexpr char kProductKey[] = "VeloraScan32";
inline constexpr char kServerSection[] = "VeskScanner";

inline bool InstallNetClient()
{
    return InstalledFiles::Get().Install(kNetSimFile, kNetClientName) &&
           WriteProfileStringA(kServerSection, kProductKey, "SCANSRV");
}

inline void RemoveServerName() { WriteProfileStringA(kServerSection, nullptr, nullptr); }

// Opens the scanner, scans one window in bands of the largest read block and
// answers the image bytes; the sizes of the reads go to readSizes.
inline std::vector<uint8_t> ScanThroughFacade(UScanner& scanner, void (*fill)(UdScanParameters&),
                                              std::vector<uint32_t>* readSizes)
{
    std::vector<uint8_t> image;
    EXPECT_TRUE(scanner.Open());
    fill(scanner.ScanParameters());
    scanner.ParameterRequest().gamma = 1000;
    if (!scanner.SetScanParameters(&scanner.ParameterRequest()) || !scanner.StartScan()) {
        ADD_FAILURE() << "scan not started: status " << scanner.GetStatus() << " error "
                      << scanner.ErrorRecord().errorCode;
        return image;
    }
    std::vector<uint8_t> band(scanner.GetMaxReadBlock());
    while (scanner.GetLinesLeft() > 0) {
        uint32_t count = uint32_t(band.size());
        if (!scanner.ReadData(band.data(), count) || count == 0)
            break;
        if (readSizes)
            readSizes->push_back(count);
        image.insert(image.end(), band.begin(), band.begin() + count);
    }
    EXPECT_TRUE(scanner.EndScan(false, true));
    scanner.Close();
    return image;
}

// The fake driver installed as KEMRA32.DLL, reset to a script, observed.
class FakeDriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstalledFiles::Get().Install(kFakeUdFile, kDriverLibraryName));
        control = std::make_unique<TModule>(GetDriverLibraryFile().c_str());
        ASSERT_TRUE(control->IsLoaded());
        reset = reinterpret_cast<FakeUdResetFn>(control->GetProcAddress("FakeUdReset"));
        lastParameters =
            reinterpret_cast<FakeUdLastParametersFn>(control->GetProcAddress("FakeUdLastParameters"));
        auto setObserver =
            reinterpret_cast<FakeUdSetObserverFn>(control->GetProcAddress("FakeUdSetObserver"));
        ASSERT_TRUE(reset && lastParameters && setObserver);
        script = DefaultScript();
        reset(&script);
        setObserver(ObserveDriver);
        Events().clear();
    }
    void TearDown() override
    {
        reinterpret_cast<FakeUdSetObserverFn>(control->GetProcAddress("FakeUdSetObserver"))(nullptr);
    }
    void Script(const FakeUdScript& newScript)
    {
        script = newScript;
        reset(&script);
    }

    InstalledClock installedClock;
    FakeClock& clock = installedClock.clock;
    std::unique_ptr<TModule> control;
    FakeUdResetFn reset = nullptr;
    FakeUdLastParametersFn lastParameters = nullptr;
    FakeUdScript script{};
};

}  // namespace scanner_testing
