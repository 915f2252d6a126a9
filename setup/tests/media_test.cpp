// The install media as the build lays them out: every file SETUP.INF and
// ADAPTER.INF name is on the media with the size its line gives, and every
// deliverable is named in the section that puts it where it belongs.
#include "setup_fixture.h"
#include "windows_kinds.h"

#include <lzexpand.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

using namespace setup_test;

namespace {

std::string MediaFolder()
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    return std::string(folder) + "\\..\\media\\";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The size of a file as the copy engine writes it: expanded when stored
// compressed; -1 when it cannot be opened.
long long DeliveredSize(const std::string& path, bool compressed)
{
    if (!compressed) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return -1;
        return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    OFSTRUCT of{};
    const INT file = LZOpenFileA(const_cast<char*>(path.c_str()), &of, OF_READ);
    if (file < 0)
        return -1;
    const LONG size = LZSeek(file, 0, 2);
    LZClose(file);
    return size;
}

// What a Windows kind installs, with and without the Still Image driver.
struct MediaCase {
    const FakeWindows* windows;
    bool stillImage;
};

const MediaCase kCases[] = {
    {&kWin95, false}, {&kWin98, true}, {&kWin98SE, true}, {&kWinMe, true},
    {&kNt40, false},  {&kWin2000, false}, {&kWin2000, true},
};

// "SECTION|FILE" of a tagged node, upper case.
using Placed = std::set<std::string>;

class BuiltMedia : public ::testing::Test {
protected:
    void SetUp() override { ResetSetupGlobals(); }
    void TearDown() override { ResetSetupGlobals(); }

    // Reads the media as the wizard does for the case, every component and
    // every adapter chosen, and checks each node's source file.
    void ReadCase(const MediaCase& c, Placed& placed)
    {
        ResetSetupGlobals();
        SetSourceDirectory(media.c_str());
        UseWindows(*c.windows);
        ASSERT_EQ(LoadSetupInf(), 1);
        gSetting.InstallStiDriver = c.stillImage;
        gSetting.InstallAllSCSICard = 1;
        for (SW_COMPONENT& component : gComponent)
            component.selected = 1;
        ASSERT_GT(gAdapterInfo.count, 0);
        ASSERT_EQ(LoadCopyList(gszSetupInf), 1);
        ASSERT_EQ(ConfirmCopyList(), 1);
        for (const COPYITEM* item = gpCopyList; item; item = item->pNext) {
            SCOPED_TRACE(std::string(item->szSection) + " " + item->szSrcFile);
            const std::string source = media + item->szSrcFile;
            const long long size = DeliveredSize(source, item->bCompressed);
            EXPECT_GE(size, 0) << "not on the media";
            if (std::string(item->szSection) != "Driver") {
                EXPECT_EQ(size, static_cast<long long>(item->dwSize)) << "the line's size is not the file's";
            }
            if (item->bCopy)
                placed.insert(Upper(std::string(item->szSection) + "|" + item->szDesFile));
        }
    }

    const std::string media = MediaFolder();
};

TEST_F(BuiltMedia, EveryFileNamedIsOnTheMediaWithItsSize)
{
    Placed placed;
    for (const MediaCase& c : kCases) {
        SCOPED_TRACE(std::string(c.windows->name) + (c.stillImage ? " with Still Image" : ""));
        ReadCase(c, placed);
        for (int i = 0; i < gAdapterInfo.count; ++i) {
            const ADAPTER& adapter = gAdapterInfo.adapters[i];
            SCOPED_TRACE(adapter.name);
            for (const char* file : {adapter.DriverNT.file, adapter.Driver32.file, adapter.Driver32.secondFile}) {
                if (*file) {
                    EXPECT_TRUE(Exists(media + file)) << file << " is not on the media";
                }
            }
        }
    }
}

TEST_F(BuiltMedia, EveryDeliverableIsInstalledWhereItsSectionPutsIt)
{
    Placed placed;
    for (const MediaCase& c : kCases)
        ReadCase(c, placed);
    // Section and file of every deliverable; "Driver" nodes are the adapter
    // drivers ADAPTER.INF names.
    const char* const deliverables[] = {
        "TwainDs_32|velora32.ds",   "kemra32|KEMRA32.DLL",       "Public32|GRAVOUT.DLL",
        "VeloraMatch|QEXSP_32.DLL", "Local|velora40.loc",        "kemra32|JW5000FU.DLL",
        "Client32|PORVIN32.DLL",    "STI-1394-DLL|VESKUSD.DLL",  "SCANNER-WIN2000-INF|VESKUSD.INF",
        "STI-SCSI-INF|VESKUSD.INF", "SCANNER-WINMILL-INF|VESKUSD.INF", "SCANNER-WIN98SE-INF|VESKUSD.INF",
        "Help|mardo32.exe",         "Driver|VESKZR27.SYS",       "Driver|VESKMINI.SYS",
        "Driver|dtc328x.sys",       "Driver|VESKZR27.MPD",       "Driver|VESKZR27.INF",
    };
    for (const char* deliverable : deliverables)
        EXPECT_EQ(placed.count(Upper(deliverable)), 1u) << deliverable << " is not installed from the media";
}

}  // namespace
