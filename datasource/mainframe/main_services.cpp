// The built-in answers of the main frame's seams: no scanner, no engine,
// every dialog cancelled.
#include "main_services.h"

#include "support/support.h"

namespace {

constexpr char kDriverLibraryName[] = "KEMRA32.DLL";

class NoScanner : public UMainScanner {
public:
    void SetNetworkMode(bool) override {}
    bool IsDriverLoaded() override { return false; }
    std::string GetDriverLibraryPath() override { return WindowsDir() + kDriverLibraryName; }
    bool ConnectNetwork(const char*) override { return false; }
    bool Open() override { return false; }
    void Close() override {}
    bool IsOpened() override { return false; }
    bool IsStiInterface() override { return false; }
    bool EnumerateDevices(std::vector<std::string>&) override { return false; }
    void SetDeviceName(const char*) override {}
    bool WaitReady(int, int, bool) override { return false; }
    TRect GetScanAreaIn1200(int, bool) override { return TRect(0, 0, 0, 0); }
    int GetModelId() override { return 35; }
    bool HasAlternativeLens() override { return false; }
    int GetOpticalResolutionX(bool) override { return 0; }
    bool HasFocusControl() override { return false; }
    bool SupportsNegativeFilmHolder() override { return false; }
    bool SupportsStripHolder() override { return false; }
    bool IsTransparencyUnitInstalled() override { return false; }
    bool HandlesDeviceChange() override { return false; }
    bool GetDeviceIdText(std::string&) override { return false; }
    bool SupportsMoreBits() override { return false; }
    void GetDefaultLevels(int, int& highlight, int& shadow, int& gamma100) override
    {
        highlight = 255;
        shadow = 0;
        gamma100 = 100;
    }
    int GetDefaultLineartBrightness() override { return 0; }
    int GetToneCurveValue(int level, int) override { return level; }
    UDsScanner* ForTwain() override { return nullptr; }
};

class NoDialogs : public UMainDialogs {
public:
    std::unique_ptr<UMainStatusBox> ShowStatus(HWND, int) override { return nullptr; }
    int RunScannerTest(HWND) override { return 2; }
    bool SelectScanner(HWND, const std::vector<std::string>&, int&) override { return false; }
    bool AskLoadFile(HWND, std::string&, bool&) override { return false; }
    bool AskSaveFile(HWND, std::string&, bool&) override { return false; }
    void CreateScanTimeWindow(HWND, bool) override {}
};

class BuiltInFactory : public UMainFactory {
public:
    std::unique_ptr<UMainScanner> MakeScanner() override { return std::make_unique<NoScanner>(); }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override { return nullptr; }
    UMainDialogs& Dialogs() override { return dialogs; }

private:
    NoDialogs dialogs;
};

BuiltInFactory builtIn;
UMainFactory* installed = nullptr;

} // namespace

void SetMainFactory(UMainFactory* factory)
{
    installed = factory;
}

UMainFactory& GetMainFactory()
{
    return installed ? *installed : builtIn;
}
