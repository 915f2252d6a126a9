// The setup's install data: SETUP.INF (its settings, source media, string
// and file sections) and ADAPTER.INF, read as the setup starts and builds
// its copy list. An input is SETUP.INF with a 16-bit length first, then
// ADAPTER.INF. The files read must be left as they were.
#include "fuzz.h"

#include <windows.h>

#include "local/msgseam.h"
#include "setup.h"

namespace {

using fuzz::Bytes;

// SetUp adds the backslash after it has made the folders, so file names can be appended as they
// are.
std::string g_source;   // the source folder, with its backslash

int NoBox(HWND, const char*, const char*, UINT)
{
    return IDOK;
}

// Takes the setup through its loading steps in order, each one run only if the load before it
// succeeded. Data that is refused is no failure; what counts is the heap after each step and the
// two files at the end.
bool Run(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    const Bytes setupInf = in.Take(in.U16());
    // All that is left belongs to ADAPTER.INF, which is why it has no length; it may be empty.
    const Bytes adapterInf = in.Take(in.Left());
    const std::string setupPath = g_source + "SETUP.INF", adapterPath = g_source + "ADAPTER.INF";
    if (!fuzz::WriteProfileFile(setupPath, setupInf) || !fuzz::WriteProfileFile(adapterPath, adapterInf)) {
        why = "cannot write the input files";
        return false;
    }
    // These globals outlive an input. They are cleared so that settings of the last one cannot
    // show up in this one, and the last one's data was released by FreeSetupData before.
    gSetting = SETTING{};
    gAdapterInfo = ADAPTERINFO{};
    // Has to come before LoadSetupInf, which is given no path.
    SetSourceDirectory(g_source.c_str());
    if (LoadSetupInf()) {
        fuzz::CheckHeap("LoadSetupInf");
        if (LoadCopyList(gszSetupInf)) {
            fuzz::CheckHeap("LoadCopyList");
            ConfirmCopyList();
            fuzz::CheckHeap("ConfirmCopyList");
            // The sum itself is dropped; the call is there to walk the finished copy list.
            GetTotalRequiredSize();
        }
    }
    // Runs after a failed load too, so that freeing half-loaded data is tested as well.
    FreeSetupData();
    fuzz::CheckHeap("FreeSetupData");
    fuzz::ForgetProfile(setupPath);
    fuzz::ForgetProfile(adapterPath);
    if (fuzz::ReadFileBytes(setupPath) != setupInf || fuzz::ReadFileBytes(adapterPath) != adapterInf) {
        why = "an install file read was changed";
        return false;
    }
    return true;
}

// The counterpart of the reading in Run: a 16-bit length, SETUP.INF, then ADAPTER.INF to the end.
Bytes Input(const std::string& setupInf, const std::string& adapterInf)
{
    fuzz::Writer w;
    w.U16(uint32_t(setupInf.size())).Put(Bytes(setupInf.begin(), setupInf.end()));
    w.Put(Bytes(adapterInf.begin(), adapterInf.end()));
    return w.bytes;
}

std::vector<Bytes> Seeds()
{
    const std::string settings =
        "[Settings]\r\nSupportNT=TRUE\r\nShowLicense=TRUE\r\nInstallUninstaller=TRUE\r\nInstallSCSIDriver=TRUE\r\n"
        "InstallEPPDriver=TRUE\r\nInstallVeloraScan=TRUE\r\nInstallGuide=TRUE\r\nInstallMatch=TRUE\r\n"
        "DsVersion=1.0\r\nVeloraScan32Ini=velora32.ini\r\nEnglish=LICENSE.TXT\r\n";
    const std::string strings = "[String-English]\r\n%LocalFile=SETUP.LOC\r\n%Group=VeloraScan\r\n"
                                "%GuideItem=VeloraScan User Guide\r\n";
    const std::string media = "[Source Media Descriptions]\r\n1,VeloraScan Disk 1,SETUP.INF\r\n"
                              "2,VeloraScan Disk 2,ADAPTER.INF,DISK2\r\n";
    // The lines differ in their number of fields and leave some empty; there are also a wildcard,
    // a line that starts with slashes, and %Group and %GuideItem, which the strings section
    // defines.
    const std::string files =
        "[Uninstaller]\r\n1,UNINSTAL.EXE,1000,Uncompressed\r\n"
        "[kemra32]\r\n1,KEMRA32.DLL,20000,,,CheckVersion32\r\n"
        "[TwainDs32]\r\n1,VELORA32.DS,30000,,,CheckDate,%Group,VeloraScan\r\n"
        "[UserGuide]\r\n1,GUIDE.PDF,500,Uncompressed,,,%Group,%GuideItem\r\n"
        "[Help]\r\n1,*.*\r\n"
        "[Public32]\r\n// 1,OLD.DLL,10\r\n1,PUBLIC.DLL,10,,PUB32.DLL,CheckExist\r\n";
    // Each name in Adapters has a section of its own, and the default is one of the three.
    // Driver16 is present but empty.
    const std::string adapters =
        "[VeskSetup]\r\nAdapters=KRV-ZR25,KRV-ZR27,DTC-PCI\r\nDefaultAdapter=KRV-ZR27\r\n"
        "[KRV-ZR25]\r\nDescription=KRV-ZR25 ISA SCSI card\r\nDriver16=\r\nDriverNT=VESKMINI.SYS,,,CheckInUse\r\n"
        "[KRV-ZR27]\r\nDescription=KRV-ZR27 ISA SCSI card\r\nDriverNT=VESKZR27.SYS,,,CheckInUse\r\n"
        "Driver32=VESKZR27.MPD,VESKZR27.INF,,CheckDate\r\n"
        "[DTC-PCI]\r\nDescription=PCI SCSI card\r\nDriverNT=dtc328x.sys,,,CheckInUse\r\n";
    std::vector<Bytes> seeds;
    seeds.push_back(Input(settings + strings + media + files, adapters));
    // The added keys still fall into [Settings], since that text holds one section and ends inside
    // it. The strings are left out, so the % names in the file lines have no definition, and
    // ADAPTER.INF is empty.
    seeds.push_back(Input(settings + "SupportLocalize=TRUE\r\nInstallStiDriver=TRUE\r\n" + media + files, ""));
    // Has no [Settings] section at all.
    seeds.push_back(Input(media, adapters));
    seeds.push_back(Input("", ""));
    return seeds;
}

void SetUp()
{
    SetMessageBoxHook(NoBox);
    g_source = fuzz::TempPath("setup-source");
    CreateDirectoryA(g_source.c_str(), nullptr);
    // The folder that the second disk in the media section names.
    CreateDirectoryA((g_source + "\\DISK2").c_str(), nullptr);
    g_source += "\\";
}

void TearDown()
{
    // Each input that got as far as loading has already called this, so FreeSetupData must bear a
    // second call with nothing loaded.
    FreeSetupData();
    for (const char* name : {"SETUP.INF", "ADAPTER.INF"}) {
        fuzz::ForgetProfile(g_source + name);
        DeleteFileA((g_source + name).c_str());
    }
    // RemoveDirectoryA takes just empty folders: the files go first, then DISK2, then the folder
    // around it.
    RemoveDirectoryA((g_source + "DISK2").c_str());
    RemoveDirectoryA(g_source.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"setup", Seeds, Run, SetUp, TearDown};
    // 16384 bytes for both files and the length together.
    target.maxInput = 1 << 14;
    return fuzz::Main(target, argc, argv);
}
