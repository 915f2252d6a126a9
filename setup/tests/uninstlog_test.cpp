/*
 * Checks the uninstall log and registry entry that CreateUninstallIni makes from the copy list,
 * the chosen components and the settings. A test fills the list with Node, runs the function and
 * reads the results back through Section, SectionNames and RegisteredCommand. The setup's globals
 * and a machine-wide registry key are shared state, so both are cleared before and after a test.
 * Windows may cache the log as a profile file, so it is flushed before the file is rewritten
 * directly or a section is read.
 */
#include "setup_fixture.h"

#include <string>
#include <vector>

using namespace setup_test;

namespace {

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VESK VeloraScan";

// Stands for an installation on Windows 9x with the uninstaller and four components chosen and the
// network one left out; tests change single settings from there.
class UninstallLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        // The key has a fixed name, so one left by an earlier run would answer in a test that
        // expects no entry.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
        folder = install.Path() + "VESK Scan";
        CreateDirectoryA(folder.c_str(), nullptr);
        std::snprintf(gszUserPath, sizeof gszUserPath, "%s", folder.c_str());
        log = folder + "\\uninstal.ini";
        gSetting.InstallUninstaller = 1;
        gSetting.WindowsKind = kWindows9x;
        // This file is not in the copy list, yet it is expected in the log as the last Velora
        // file, under the Windows folder.
        std::snprintf(gSetting.VeloraScan32Ini, sizeof gSetting.VeloraScan32Ini, "velora32.ini");
        gComponent[kCompVeloraScan].selected = 1;
        gComponent[kCompMatch].selected = 1;
        gComponent[kCompGuide].selected = 1;
        gComponent[kCompAuto].selected = 1;
        gComponent[kCompNetwork].selected = 0;
    }
    void TearDown() override
    {
        // With all names null, the call flushes Windows' cached copy of the log. The scratch
        // folder is a member and still exists at this point.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, log.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
        ResetSetupGlobals();
    }
    // Appended, so the list holds them in this order.
    void Node(int group, const std::string& path, const std::string& file, bool tagged,
              const char* programGroup = "", const char* item = "")
    {
        COPYITEM* node = NewCopyItem();
        node->nGroupId = group;
        std::snprintf(node->szDesPath, sizeof node->szDesPath, "%s", path.c_str());
        std::snprintf(node->szDesFile, sizeof node->szDesFile, "%s", file.c_str());
        std::snprintf(node->szGroup, sizeof node->szGroup, "%s", programGroup);
        std::snprintf(node->szItem, sizeof node->szItem, "%s", item);
        node->bCopy = tagged;
        COPYITEM* last = gpCopyList;
        // Finds the tail, since a new node goes in after the one given. With an empty list last
        // stays null, and that is passed for the first node.
        while (last && last->pNext)
            last = last->pNext;
        AddCopyItem(last, node);
    }
    // Gives the section's "key=value" lines in file order, so the tests also pin down the order in
    // which keys were written. A missing section gives an empty vector.
    std::vector<std::string> Section(const char* name) const
    {
        std::vector<std::string> lines;
        char buffer[8192] = "";
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, log.c_str());
        GetPrivateProfileSectionA(name, buffer, sizeof buffer, log.c_str());
        // The buffer holds null-terminated strings, closed by an empty one: for "A=1", "B=2" p
        // stands at 0, then 4, and stops at 8.
        for (const char* p = buffer; *p; p += std::strlen(p) + 1)
            lines.emplace_back(p);
        return lines;
    }
    std::vector<std::string> SectionNames() const
    {
        std::vector<std::string> names;
        char buffer[4096] = "";
        GetPrivateProfileSectionNamesA(buffer, sizeof buffer, log.c_str());
        for (const char* p = buffer; *p; p += std::strlen(p) + 1)
            names.emplace_back(p);
        return names;
    }
    std::string RegisteredCommand() const
    {
        HKEY key;
        // A missing key gives "(none)", while a key without the value gives an empty string, so
        // the two cases stay apart in a failure message.
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kUninstallKey, &key) != ERROR_SUCCESS)
            return "(none)";
        char value[MAX_PATH] = "";
        DWORD bytes = sizeof value;
        RegQueryValueExA(key, "UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
        RegCloseKey(key);
        return value;
    }

    ScratchFolder install{"uninst"};
    std::string folder;
    std::string log;
};

TEST_F(UninstallLog, FixtureInstall)
{
    const std::string w = WindowsFolder();
    const std::string u = folder + "\\";
    // Files are numbered per component and not by place in the list: the tagged VeloraScan nodes
    // are the first, second and seventh added, and become File0, File1 and File2.
    Node(kGroupVeloraScan, w + "TWAIN_32\\", "velora32.ds", true);
    Node(kGroupVeloraScan, u, "mardo32.exe", true, "VeloraScan", "Scanner Test");
    Node(kGroupMatch, w, "zeduve.dll", true);
    Node(kGroupVeloraScan, w, "KEMRA32.DLL", false);  // not tagged: not listed
    Node(kGroupGuide, u + "HELP\\", "VELOSCAN.HTM", true, "VeloraScan", "User Guide");
    Node(kGroupUninstaller, u, "uninstal.exe", true);
    Node(kGroupVeloraScan, w, "velora40.loc", true);
    // Being tagged is not enough: with its component off, neither this file nor a section for it
    // may appear.
    Node(kGroupNetwork, u, "lanvok32.dll", true);  // component not chosen

    CreateUninstallIni();
    // The sections are not in list order: Velora comes last although its node was added first.
    EXPECT_EQ(SectionNames(), (std::vector<std::string>{"Setting", "Match", "Guide", "Uninstaller", "Velora"}));
    EXPECT_EQ(Section("Setting"), std::vector<std::string>{"Version=1.0"});
    EXPECT_EQ(Section("Match"), (std::vector<std::string>{"File0=" + w + "zeduve.dll", "NumOfFiles=1"}));
    EXPECT_EQ(Section("Guide"), (std::vector<std::string>{"File0=" + u + "HELP\\VELOSCAN.HTM", "NumOfFiles=1",
                                                          "Group0=VeloraScan", "Item0=User Guide",
                                                          "NumOfItems=1"}));
    // The log lists itself. NumOfFiles stands before File1 because a profile write changes an
    // existing key in place and appends a new one: the count was written with File0, then raised
    // to 2 when the log was added.
    EXPECT_EQ(Section("Uninstaller"),
              (std::vector<std::string>{"File0=" + u + "uninstal.exe", "NumOfFiles=2", "File1=" + log}));
    // The same effect with the INI file: three files from the list and the menu item come first,
    // then File3 is appended and the count becomes 4 in its old place.
    EXPECT_EQ(Section("Velora"),
              (std::vector<std::string>{"File0=" + w + "TWAIN_32\\velora32.ds", "File1=" + u + "mardo32.exe",
                                        "File2=" + w + "velora40.loc", "NumOfFiles=4", "Group0=VeloraScan",
                                        "Item0=Scanner Test", "NumOfItems=1", "File3=" + w + "velora32.ini"}));
    // The installation folder holds a blank: the command is quoted.
    EXPECT_EQ(RegisteredCommand(), "\"" + u + "uninstal.exe\"");
}

TEST_F(UninstallLog, EarlierLogOfAnotherVersionIsReplacedAndOfThisVersionExtended)
{
    const std::string w = WindowsFolder();
    Node(kGroupVeloraScan, w, "a.dll", true);
    gComponent[kCompMatch].selected = 0;
    gComponent[kCompGuide].selected = 0;

    struct Case {
        const char* earlier;
        std::vector<std::string> velora;
        bool oldSectionKept;
    };
    // A log with no version, or with 0.9, is dropped with its old sections. One with 1.0 is kept
    // and numbering starts at 0 again: File0 and File1 are overwritten in place, File2=third
    // stays, and NumOfFiles goes from 3 to 2.
    const Case cases[] = {
        {"[Old]\r\nKey=1\r\n[Velora]\r\nFile5=x\r\n", {"File0=" + w + "a.dll", "NumOfFiles=2", "File1=" + w + "velora32.ini"}, false},
        {"[Setting]\r\nVersion=0.9\r\n[Old]\r\nKey=1\r\n", {"File0=" + w + "a.dll", "NumOfFiles=2", "File1=" + w + "velora32.ini"}, false},
        {"[Setting]\r\nVersion=1.0\r\n[Old]\r\nKey=1\r\n[Velora]\r\nFile0=first\r\nFile1=second\r\nFile2=third\r\n"
         "NumOfFiles=3\r\n",
         {"File0=" + w + "a.dll", "File1=" + w + "velora32.ini", "File2=third", "NumOfFiles=2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier);
        // Flushed before the file is replaced directly, or the cached log of the previous case
        // could be used in place of the new text.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, log.c_str());
        WriteBytes(log, c.earlier);
        CreateUninstallIni();
        EXPECT_EQ(Section("Velora"), c.velora);
        // The old section has a single key, so its size is 1 when kept and 0 when dropped.
        EXPECT_EQ(Section("Old").size(), c.oldSectionKept ? 1u : 0u);
        EXPECT_EQ(Section("Setting"), std::vector<std::string>{"Version=1.0"});
    }
}

TEST_F(UninstallLog, NothingWithoutTheUninstallerAndNoEntryOnNT)
{
    Node(kGroupVeloraScan, WindowsFolder(), "a.dll", true);
    // This case goes first, while no log exists; after the NT case below the file would be there
    // already.
    gSetting.InstallUninstaller = 0;
    CreateUninstallIni();
    EXPECT_FALSE(Exists(log));
    EXPECT_EQ(RegisteredCommand(), "(none)");

    gSetting.InstallUninstaller = 1;
    // On NT the log is still written, and just the registry entry is left out.
    gSetting.WindowsKind = kWindowsNT;
    CreateUninstallIni();
    EXPECT_TRUE(Exists(log));
    EXPECT_EQ(RegisteredCommand(), "(none)");
}

} // namespace
