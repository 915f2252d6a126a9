// The built-in answers of the main frame's seams: the scanner facade, the
// scan engine; no dialogs yet (every dialog answers Cancel).
#include "main_services.h"

#include "facade_scanner.h"

#ifdef VESK_HAVE_ENGINE
#include "engine_link.h"
#endif

namespace {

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
    std::unique_ptr<UMainScanner> MakeScanner() override { return MakeFacadeScanner(); }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override
    {
#ifdef VESK_HAVE_ENGINE
        return MakeEngine();
#else
        return nullptr;
#endif
    }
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
