#include "system_fixture.h"
#include "windows_kinds.h"

#include "msgbox_capture.h"
#include "sim/progman_server.h"

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace setup_test;

namespace {

// Looks under HKEY_LOCAL_MACHINE. Any failure to open the key counts as absent, not just a missing
// key.
bool KeyExists(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name.c_str(), &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// RegDeleteKeyA refuses a key that still has subkeys, so the children are deleted first, depth
// first. A key that does not exist is passed over without an error.
void DeleteTree(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name.c_str(), &key) == ERROR_SUCCESS) {
        char child[MAX_PATH];
        // Index 0 is read each time because deleting a child moves the next one up; a rising index
        // would skip every second child.
        while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS)
            DeleteTree(name + "\\" + child);
        RegCloseKey(key);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, name.c_str());
}

// Every value of a key as "name=text" or "name=#number", sorted by name.
std::vector<std::string> Values(const std::string& name)
{
    std::vector<std::string> values;
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name.c_str(), &key) != ERROR_SUCCESS)
        return values;
    char valueName[256];
    BYTE data[512];
    for (DWORD i = 0;; ++i) {
        // RegEnumValueA overwrites both sizes with the lengths it found, so they must be set back
        // to the full buffer sizes for each value.
        DWORD nameSize = sizeof valueName, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD)
            values.push_back(std::string(valueName) + "=#" + std::to_string(*reinterpret_cast<DWORD*>(data)));
        else if (type == REG_SZ && dataSize == std::strlen(reinterpret_cast<char*>(data)) + 1)
            values.push_back(std::string(valueName) + "=" + reinterpret_cast<char*>(data));
        else
            values.push_back(std::string(valueName) + "=?");
    }
    RegCloseKey(key);
    // The registry promises no order of values. Sorting lets the tests compare whole lists and
    // pick a value by its index.
    std::sort(values.begin(), values.end());
    return values;
}

const std::string kServices = "SYSTEM\\CurrentControlSet\\Services\\";

// Fixture for tests that write to the real system folders and service keys. Its KeptFile members
// are constructed before SetUp and destroyed after TearDown, so they span everything a test does
// to those files.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        std::strcpy(gszUserPath, "C:\\VESK\\");
        // Only keys that are absent now are noted in made, so TearDown does not remove a service
        // key that was there before the test.
        for (const char* name : {"KEMRANT", "VESKZR27", "VESKMINI", "DTC328X"})
            if (!KeyExists(kServices + name))
                made.push_back(kServices + name);
    }
    void TearDown() override
    {
        for (const std::string& key : made)
            DeleteTree(key);
        ResetSetupGlobals();
    }

    KeptFile systemIni{WindowsFolder() + "system.ini"};
    KeptFile backup{WindowsFolder() + "system.vsk"};
    KeptFile temp{WindowsFolder() + "SYSTEM.TMP"};
    KeptFile configSys{"C:\\CONFIG.SYS"};
    KeptFile configBackup{"C:\\Config.vsk"};
    KeptFile utilityLog{WindowsFolder() + "zr27_16.log"};
    std::vector<std::string> made;
};

// The indented, upper-case DEVICE line checks that blanks and case do not hide an entry. The
// *vpicd line belongs to no adapter and has to survive every case, as does the [boot] section.
const char kSystemIni[] = "[boot]\r\nshell=progman.exe\r\n[386Enh]\r\ndevice=vveskd.386\r\n  DEVICE=VESKZR27.386\r\n"
                          "device=vesktool.386\r\ndevice=*vpicd\r\n";

TEST_F(Registration, Windows9xCleansSystemIniAndRunsTheCardUtility)
{
    gSetting.WindowsKind = kWindows9x;
    // Both passes expect the same result: the vesktool.386 and VESKZR27.386 lines go, vveskd.386
    // stays, and the utility runs once even when every card is chosen.
    for (BOOL all : {FALSE, TRUE}) {
        SCOPED_TRACE(all ? "every card" : "the chosen card");
        UseShippedAdapters(1, all);
        WriteBytes(systemIni.path(), kSystemIni);
        // The log must start out absent, or the lines of the previous pass could be taken for a
        // second run.
        DeleteFileA(utilityLog.path().c_str());
        const std::string utility = WindowsFolder() + "zr27_16.exe";
        // RegisterAdapterDrivers deletes the utility after running it, so each pass needs a fresh
        // copy in the Windows folder.
        ASSERT_TRUE(CopyFileA((ProgramFolder() + "zr27_16.exe").c_str(), utility.c_str(), FALSE));
        EXPECT_EQ(RegisterAdapterDrivers(), 1);
        EXPECT_EQ(ReadBytes(backup.path()), kSystemIni);
        EXPECT_EQ(ReadBytes(systemIni.path()),
                  "[boot]\r\nshell=progman.exe\r\n[386Enh]\r\ndevice=vveskd.386\r\ndevice=*vpicd\r\n");
        // Waited for, run once (only the newer card has it), deleted.
        EXPECT_EQ(ReadBytes(utilityLog.path()), "start\r\nend\r\n");
        EXPECT_FALSE(Exists(utility));
    }
}

TEST_F(Registration, Windows31DeviceLinesInSystemIniAndConfigSys)
{
    gSetting.WindowsKind = kWindows31;
    // The line expected in CONFIG.SYS in both cases; the driver's path is built from gszUserPath,
    // which SetUp sets to C:\VESK\.
    const std::string device = "DEVICEHIGH=C:\\VESK\\VZR27.SYS\r\n";
    struct Case {
        const char* what;
        int selected;
        BOOL all;
        std::string systemIni;
        std::string configSys;
    };
    // New device lines go directly below [386Enh]. With every card, VESKMINI.386 and vesktool.386
    // head the section and the old vveskd.386 and VESKZR27.386 lines disappear. With the DOS
    // driver alone, vesktool.386 moves from third place to first and those two lines stay.
    const Case cases[] = {
        {"every card: a VxD first, then a DOS driver", 0, TRUE,
         "[boot]\r\nshell=progman.exe\r\n[386Enh]\r\ndevice=VESKMINI.386\r\ndevice=vesktool.386\r\n"
         "device=*vpicd\r\n",
         "FILES=40\r\n" + device},
        {"the DOS driver alone brings the tool VxD", 1, FALSE,
         "[boot]\r\nshell=progman.exe\r\n[386Enh]\r\ndevice=vesktool.386\r\ndevice=vveskd.386\r\n"
         "  DEVICE=VESKZR27.386\r\ndevice=*vpicd\r\n",
         "FILES=40\r\n" + device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseShippedAdapters(c.selected, c.all);
        WriteBytes(systemIni.path(), kSystemIni);
        // The old entry has another folder and plain DEVICE, yet it must be replaced and not
        // joined by a second line, so the driver is recognised by its file name.
        WriteBytes(configSys.path(), "FILES=40\r\nDEVICE=C:\\OLD\\VZR27.SYS\r\n");
        EXPECT_EQ(RegisterAdapterDrivers(), 1);
        EXPECT_EQ(ReadBytes(systemIni.path()), c.systemIni);
        EXPECT_EQ(ReadBytes(configSys.path()), c.configSys);
        // Saved once, before the first edit.
        EXPECT_EQ(ReadBytes(backup.path()), kSystemIni);
        EXPECT_EQ(ReadBytes(configBackup.path()), "FILES=40\r\nDEVICE=C:\\OLD\\VZR27.SYS\r\n");
    }
}

TEST_F(Registration, WindowsNTServiceKeys)
{
    gSetting.WindowsKind = kWindowsNT;
    UseShippedAdapters(1, FALSE);
    // Set beforehand so that the zero expected below can only come from the call.
    ScannerFound = 1;
    EXPECT_EQ(RegisterAdapterDrivers(), 1);
    // Start 2 is the service manager's automatic start and Start 1 its earlier system start, so
    // the miniport driver below loads before this class driver.
    EXPECT_EQ(Values(kServices + "KEMRANT"),
              (std::vector<std::string>{"ErrorControl=#1", "Group=SCSI Class", "Start=#2", "Type=#1"}));
    EXPECT_EQ(Values(kServices + "VESKZR27"),
              (std::vector<std::string>{"ErrorControl=#1", "Group=SCSI Miniport",
                                        "ImagePath=\\SystemRoot\\System32\\drivers\\VESKZR27.SYS", "Start=#1",
                                        "Tag=#17", "Type=#1"}));
    // The class driver does not run before a restart: no search follows.
    EXPECT_EQ(ScannerFound, 0);

    // Another card's driver leaves the ISA cards' services alone; an empty
    // name creates nothing.
    DeleteTree(kServices + "VESKZR27");
    // The lower-case file name checks that the service key drops the extension and that the image
    // path is written in upper case.
    EXPECT_EQ(RegisterAdapterNT("dtc328x.sys"), 1);
    // In sorted order ErrorControl and Group come first, which puts ImagePath at index 2.
    EXPECT_EQ(Values(kServices + "DTC328X")[2], "ImagePath=\\SystemRoot\\System32\\drivers\\DTC328X.SYS");
    EXPECT_FALSE(KeyExists(kServices + "VESKZR27"));
    // Set again because the earlier calls have cleared it; even an empty driver name has to reset
    // the search result.
    ScannerFound = 1;
    EXPECT_EQ(RegisterAdapterNT(""), 1);
    EXPECT_EQ(ScannerFound, 0);

    // A Still Image install writes no class driver key.
    DeleteTree(kServices + "KEMRANT");
    // The KEMRANT key from the first part was deleted just before, so finding it after this call
    // would mean that the call had written it.
    gSetting.InstallStiDriver = 1;
    UseWindows(kWin2000);
    EXPECT_EQ(RegisterAdapterDrivers(), 1);
    EXPECT_FALSE(KeyExists(kServices + "KEMRANT"));
}

TEST_F(Registration, StartTypeChangedThroughTheServiceManager)
{
    // The process id keeps the name apart from a service left by another run. The service is
    // created for the test and never started.
    const std::string name = "VeskTestSvc" + std::to_string(GetCurrentProcessId());
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateServiceA(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                       "C:\\windows\\notepad.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_NE(SetServiceStartType(name.c_str(), SERVICE_DISABLED), 0);
    // QueryServiceConfigA puts the strings the structure points to behind it in the same buffer,
    // so the structure's own size would not be enough.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigA(service, config, static_cast<DWORD>(buffer.size()), &needed));
    // Only the start type may change. The service type and error control are read back to show
    // that they keep the values given at creation.
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DISABLED));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
    EXPECT_EQ(IsServiceRunning(name.c_str()), 0);  // stopped
    // A deleted service disappears only when its last handle is closed, so both handles are closed
    // before the calls that expect the name to be unknown.
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // An unknown service gives 0 from both functions. For IsServiceRunning that is the same answer
    // as for a stopped one.
    EXPECT_EQ(SetServiceStartType(name.c_str(), SERVICE_DISABLED), 0);
    EXPECT_EQ(IsServiceRunning(name.c_str()), 0);
}

TEST_F(Registration, OldClassDriverRemoved)
{
    const std::string classKey = "System\\CurrentControlSet\\Services\\Class\\VESKSeriesScanners";
    const std::string scsi = "Enum\\SCSI";
    // Noted before any key is created, so that the SCSI branch is removed at the end only if this
    // test brought it into being.
    const bool scsiExisted = KeyExists(scsi);
    const std::string inf = WindowsFolder() + "INF\\VESKCLAS.INF";
    KeptFile keptInf(inf);
    struct Case {
        const FakeWindows* windows;
        // The keys must go on both kinds of Windows; only the INF file is treated differently,
        // deleted on Windows 95 and kept on Windows 2000.
        bool infKept;
    };
    for (const Case& c : {Case{&kWin95, false}, Case{&kWin2000, true}}) {
        SCOPED_TRACE(c.windows->name);
        UseWindows(*c.windows);
        HKEY key;
        // The nested keys need a removal that goes below the first level. AVESKB has the name in
        // its middle and must be found too, while OTHERDEV lacks it and must be left.
        for (const std::string& sub : {classKey + "\\0000\\Settings", scsi + "\\VESK&SCANNER\\1&2", scsi + "\\AVESKB",
                                       scsi + "\\OTHERDEV"}) {
            ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, sub.c_str(), &key), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        WriteBytes(inf, "[Version]\r\n");
        RemoveOldClassDriver();
        EXPECT_FALSE(KeyExists(classKey));
        EXPECT_FALSE(KeyExists(scsi + "\\VESK&SCANNER"));
        EXPECT_FALSE(KeyExists(scsi + "\\AVESKB"));
        EXPECT_TRUE(KeyExists(scsi + "\\OTHERDEV"));
        EXPECT_EQ(Exists(inf), c.infKept);
        // RemoveOldClassDriver leaves this key on purpose, so the test takes it away itself before
        // the next case.
        DeleteTree(scsi + "\\OTHERDEV");
    }
    if (!scsiExisted)
        DeleteTree(scsi);
}

// --- Restart ----------------------------------------------------------------------

std::vector<RestartCall>& RestartCalls()
{
    // Held in a function static because the seam takes a plain function, which has nowhere else to
    // put its record. It lasts for the whole process, so a test clears it first.
    static std::vector<RestartCall> calls;
    return calls;
}

BOOL RecordRestart(RestartCall call)
{
    RestartCalls().push_back(call);
    return TRUE;
}

// Records the call like RecordRestart but reports failure, which leads the caller into its error
// message.
BOOL RefuseRestart(RestartCall call)
{
    RestartCalls().push_back(call);
    return FALSE;
}

TEST(Restart, EachWindowsKindReachesTheSeam)
{
    MessageBoxCapture boxes;
    RestartCalls().clear();
    // Put in place before the first call, so that a restart is only recorded and the machine
    // running the tests stays up.
    RestartSeam() = RecordRestart;
    EXPECT_NE(RestartWindows(), 0);
    EXPECT_NE(ShutdownSystemNT(), 0);
    EXPECT_EQ(RestartCalls(), (std::vector<RestartCall>{RestartCall::ExitWindows, RestartCall::InitiateShutdown}));
    EXPECT_TRUE(boxes.boxes().empty());

    // Only the refused NT shutdown is expected to show a box; the two accepted calls above had to
    // stay silent.
    RestartSeam() = RefuseRestart;
    EXPECT_EQ(ShutdownSystemNT(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "InitiateSystemShutdown failed.");
    EXPECT_EQ(boxes.boxes()[0].caption, "Warning");
    EXPECT_EQ(boxes.boxes()[0].flags, static_cast<UINT>(MB_OK));
    ResetRestartSeam();
}

// --- Program groups ---------------------------------------------------------------

std::string ProgramsFolder(int which)
{
    // Starts out empty, so a folder that the shell cannot name gives an empty string. The last
    // argument, FALSE, asks the shell not to create the folder.
    char path[MAX_PATH] = "";
    SHGetSpecialFolderPathA(nullptr, path, which, FALSE);
    return path;
}

TEST(ProgramGroups, OneGroupForTwoNodesAndAnItemEach)
{
    ResetSetupGlobals();
    const std::string group = "VESK Test " + std::to_string(GetCurrentProcessId());
    // Blanks, parentheses and a comma all have a meaning in a program manager command, so this
    // folder name works only if the path is quoted.
    ScratchFolder folder("My (Scans), Tools");
    COPYITEM items[3]{};
    const char* names[] = {"Scan Test", "Read Me", "Not tagged"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(items[i].szDesPath, folder.Path().c_str());
        std::snprintf(items[i].szItemFile, sizeof items[i].szItemFile, "prog%d.exe", i);
        std::strcpy(items[i].szItem, names[i]);
        std::strcpy(items[i].szGroup, group.c_str());
        // The third node is complete but not tagged for copying, so no link may be made for it.
        items[i].bCopy = i < 2;
        if (i < 2)
            items[i].pNext = &items[i + 1];
        folder.Write(items[i].szItemFile, "MZ");
    }
    ASSERT_EQ(CreateProgramGroups(items), 1);
    std::string groupFolder;
    // The group may be made for the current user or for all users, so both places are searched and
    // either is accepted.
    for (int which : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS})
        if (IsDirectoryExist((ProgramsFolder(which) + "\\" + group).c_str()))
            groupFolder = ProgramsFolder(which) + "\\" + group;
    ASSERT_FALSE(groupFolder.empty());
    std::vector<std::string> links;
    ListFiles(groupFolder, "", links);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"Read Me.lnk", "Scan Test.lnk"}));

    // Again: the items are replaced, not doubled.
    ASSERT_EQ(CreateProgramGroups(items), 1);
    links.clear();
    ListFiles(groupFolder, "", links);
    EXPECT_EQ(links.size(), 2u);
    // The group lies in the real Programs folder and would otherwise stay in the user's menu.
    RemoveTree(groupFolder);
}

// The recording stand-in, reached under its own service name.
class RecordedGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupGlobals();
        saved = ProgramManagerService();
        // The server member is constructed before SetUp runs, so the service already exists when
        // setup's commands are pointed at it.
        ProgramManagerService() = "VESKPROGSIM";
        struct Node {
            const char* group;
            const char* item;
            BOOL tagged;
        };
        // Two nodes share a group, one has no group, one is not tagged and the last opens a second
        // group. Only p0, p1 and p4 may therefore lead to commands.
        const Node nodes[] = {{"Scan", "Scan Test", TRUE},  {"Scan", "Read Me", TRUE}, {"", "No group", TRUE},
                              {"Scan", "Not tagged", FALSE}, {"Tools", "Tool", TRUE}};
        for (int i = 0; i < 5; ++i) {
            std::strcpy(items[i].szDesPath, "C:\\VESK (32), new\\");
            std::snprintf(items[i].szItemFile, sizeof items[i].szItemFile, "p%d.exe", i);
            std::strcpy(items[i].szGroup, nodes[i].group);
            std::strcpy(items[i].szItem, nodes[i].item);
            items[i].bCopy = nodes[i].tagged;
            items[i].pNext = i < 4 ? &items[i + 1] : nullptr;
        }
    }
    void TearDown() override
    {
        ProgramManagerService() = saved;
        ResetSetupGlobals();
    }

    sim::ProgmanServer server{"VESKPROGSIM"};
    COPYITEM items[5]{};
    const char* saved = nullptr;
};

TEST_F(RecordedGroups, EachGroupOnceThenItsItemsQuoted)
{
    ASSERT_TRUE(server.Running());
    EXPECT_EQ(CreateProgramGroups(items), 1);
    // Each item is deleted before it is added, which is what keeps a repeated installation from
    // doubling it. The second node of Scan sends no further CreateGroup.
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"[CreateGroup(\"Scan\")]", "[DeleteItem(\"Scan Test\")]",
                                        "[AddItem(\"C:\\VESK (32), new\\p0.exe\",\"Scan Test\")]",
                                        "[DeleteItem(\"Read Me\")]",
                                        "[AddItem(\"C:\\VESK (32), new\\p1.exe\",\"Read Me\")]",
                                        "[CreateGroup(\"Tools\")]", "[DeleteItem(\"Tool\")]",
                                        "[AddItem(\"C:\\VESK (32), new\\p4.exe\",\"Tool\")]"}));
}

TEST_F(RecordedGroups, FailureRules)
{
    struct Case {
        const char* what;
        const char* refused;
        int result;
        size_t commands;  // how far the walk went
    };
    // A full walk sends 8 commands: two groups, and a deletion and an addition for each of three
    // items. Scan accounts for 5 of them, so the refused CreateGroup for Tools is the sixth and
    // last. The refused texts are beginnings of commands, so "[DeleteItem(" covers all three
    // deletions.
    const Case cases[] = {
        {"a group that cannot be made ends the walk", "[CreateGroup(\"Tools\")]", 0, 6},
        {"a failed item is reported after the walk", "[AddItem(\"C:\\VESK (32), new\\p1.exe\"", 0, 8},
        {"a failed deletion does not count", "[DeleteItem(", 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Refuse(c.refused);
        // The server's list keeps growing over the cases, so each one counts only what was added
        // since this point.
        size_t before = server.Commands().size();
        EXPECT_EQ(CreateProgramGroups(items), c.result);
        EXPECT_EQ(server.Commands().size() - before, c.commands);
    }
}

TEST_F(RecordedGroups, NoProgramManagerMakesNothing)
{
    ProgramManagerService() = "VESKNOSUCHSERVICE";
    EXPECT_EQ(CreateProgramGroups(items), 0);
    EXPECT_TRUE(server.Commands().empty());
}

} // namespace
