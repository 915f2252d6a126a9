// Runs the install steps of the setup wizard in its order, without pages:
// install data, texts, copy list, typical components, space check, copying,
// program groups, ini files and uninstall log, driver registration and the
// scanner search. The exit code names the step that failed (0: installed).
//
//   setup_steps.exe [--source FOLDER] [--printer-port] [language keyword]
#include "setup.h"
#include "setuplocal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum StepFailure : int {
    kInstalled = 0,
    kInstallData = 2,
    kTexts = 3,
    kCopyList = 4,
    kDiskSpace = 5,
    kAborted = 6,
    kRegistration = 7,
};

std::string Argument(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return "";
}

bool HasFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

int Install(int argc, char** argv)
{
    ghInstance = GetModuleHandleA(nullptr);
    ApplyCommandLineLanguage(GetCommandLineA());
    std::string source = Argument(argc, argv, "--source");
    if (source.empty())
        GetSourceDirectory();
    else
        SetSourceDirectory(source.c_str());

    if (!LoadSetupInf())
        return kInstallData;
    if (!LoadLocalization(gSetting.Language))
        return kTexts;
    if (!LoadCopyList(gszSetupInf)) {
        std::printf("Passing setup.inf error.\n");
        return kCopyList;
    }
    // A typical installation on the default adapter, the one named by
    // --adapter (its section in ADAPTER.INF), or on the printer port.
    for (SW_COMPONENT& component : gComponent)
        component.selected = component.typical;
    if (HasFlag(argc, argv, "--printer-port"))
        gAdapterInfo.nSelected = -1;
    const std::string adapter = Argument(argc, argv, "--adapter");
    if (!adapter.empty()) {
        gAdapterInfo.nSelected = -2;
        for (int i = 0; i < gAdapterInfo.count; ++i)
            if (_stricmp(gAdapterInfo.adapters[i].name, adapter.c_str()) == 0)
                gAdapterInfo.nSelected = i;
        if (gAdapterInfo.nSelected < 0) {
            std::printf("no adapter %s\n", adapter.c_str());
            return kInstallData;
        }
    }
    ConfirmCopyList();
    if (!IsDiskSpaceEnough())
        return kDiskSpace;
    if (gComponent[kCompMatch].selected && gSetting.WindowsKind != kWindows31)
        DeleteColorProcessorFiles();
    SortCopyList(0);
    gpNextCopyItem = gpCopyList;
    gdwTotalSize = GetTotalRequiredSize();
    while (gpNextCopyItem)
        if (!CopyNextFile())
            return kAborted;
    SortCopyList(1);
    std::printf("program groups: %d\n", CreateProgramGroups(gpCopyList));
    CreateIniFiles();
    const bool dataSource = gComponent[kCompVeloraScan].selected != 0;
    if (dataSource && !RegisterAdapterDrivers())
        return kRegistration;
    std::printf("installed into %s\n", gszUserPath);
    if (dataSource) {
        ScannerFound = FindScanner(ScannerModelName);
        std::printf(ScannerFound ? "scanner found: %s\n" : "no scanner\n", ScannerModelName);
    }
    return kInstalled;
}

} // namespace

int main(int argc, char** argv)
{
    int result = Install(argc, argv);
    FreeSetupData();
    FreeLocalization();
    // The last line: a caller that cannot wait for the end of the output
    // (Wine opens a window on every group made) reads the result here.
    std::printf("done %d\n", result);
    std::fflush(stdout);
    return result;
}
