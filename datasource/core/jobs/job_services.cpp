/*
 * Keeps the one scanner and the one host that job code asks about capabilities and settings. Both
 * start as built-in fallbacks, and a null passed to a setter brings the fallback back, so the
 * getters can return references without a check. The objects set are not owned and must outlive
 * their use here.
 */
#include "job_services.h"

namespace {

constexpr int kOtherHost = 4;

// A data source with no scanner reached: no driver, no lenses, a model
// without tone curves or default levels.
class NoScanner : public UJobScanner {
public:
    bool IsDriverLoaded() override { return false; }
    bool HasAlternativeLens() override { return false; }
    bool SupportsMoreBits() override { return false; }
    int GetOpticalResolutionX(bool) override { return 0; }
    TRect GetScanAreaIn1200(int, bool) override { return {}; }
    void GetDefaultLevels(int, int& highlight, int& shadow, int& gamma100) override
    {
        highlight = 255;
        shadow = 0;
        gamma100 = 100;
    }
    int GetDefaultLineartBrightness() override { return 0; }
    // An identity curve: each level maps to itself, so nothing shifts without a scanner.
    int GetToneCurveValue(int level, int) override { return level; }
};

class PlainHost : public UJobHost {
public:
    int GetHostKind() override { return kOtherHost; }
    int GetControlMode() override { return kControlFull; }
    std::string GetProcessorOutputFolder() override { return {}; }
    // Leaves the job untouched, so the values it already holds stand.
    void LoadFactoryPreset(UScanJob&, bool) override {}
    HMENU GetRgbPrinterProfileMenu() override { return nullptr; }
    HMENU GetCmykPrinterProfileMenu() override { return nullptr; }
};

NoScanner noScanner;
PlainHost plainHost;
UJobScanner* currentScanner = &noScanner;
UJobHost* currentHost = &plainHost;

}  // namespace

void SetJobScanner(UJobScanner* scanner)
{
    currentScanner = scanner ? scanner : &noScanner;
}

UJobScanner& GetJobScanner()
{
    return *currentScanner;
}

void SetJobHost(UJobHost* host)
{
    currentHost = host ? host : &plainHost;
}

UJobHost& GetJobHost()
{
    return *currentHost;
}
