/*
 * Checks which files an installation would copy, how large they are and where they go, by running
 * the real INF parser on small INF files written to a scratch folder. The results land in globals,
 * chiefly the linked list at gpCopyList and gSetting, so each test starts from a reset. The
 * table-driven tests need a fixed order: choose the Windows kind, write the INF files,
 * LoadSetupInf, LoadCopyList, ConfirmCopyList, then compare the tagged nodes with rows built from
 * a compact notation. The CopyLines tests skip the first loading steps and feed single lines
 * straight to the section parser, then look at node fields, sorting and destination folders.
 */
#include "setup_fixture.h"
#include "windows_kinds.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace setup_test;

namespace {

// Every file section the copy list knows, one uncompressed file each, named
// after its section.
const char* const kSections[] = {
    "PtPrinter", "PtMonitor", "PtScanner", "Cp", "Pt-Engine", "VeloraMatch-CP01", "ICC", "VeloraMatch",
    "VeloraMatch-MSVCRT", "Manager16", "Server16", "Client16", "Manager32", "Server32", "Client32", "UserGuide",
    "Uninstaller", "Help", "Local", "VeskTool", "ClassDriver", "kemra16", "TwainDs16", "TwainDll16",
    "Twain15Protocal", "Public16", "SCANNER-WIN2000-INF", "STI-1394-DLL", "SCANNER-WINMILL-INF",
    "SCANNER-WIN98SE-INF", "SBP2Driver", "STI-SCSI-INF", "veskclas-dll", "veskclas-inf", "IPM", "MMX-kemra32",
    "kemra32", "TwainDs_32", "TwainDs32", "TwainDll32", "Twain16Protocal", "Public32", "WIN2000-TWAIN32",
};

std::string FileOf(const std::string& section) { return section + ".DAT"; }

// A section in neither set and not named below falls through to kGroupVeloraScan, so a new section
// of another group must be added here or its expected rows carry the wrong group.
int GroupOf(const std::string& section)
{
    static const std::set<std::string> match = {"PtPrinter", "PtMonitor", "PtScanner", "Cp", "Pt-Engine",
                                                "VeloraMatch-CP01", "ICC", "VeloraMatch", "VeloraMatch-MSVCRT"};
    static const std::set<std::string> network = {"Manager16", "Server16", "Client16",
                                                  "Manager32", "Server32", "Client32"};
    if (match.count(section))
        return kGroupMatch;
    if (network.count(section))
        return kGroupNetwork;
    if (section == "UserGuide")
        return kGroupGuide;
    if (section == "Uninstaller")
        return kGroupUninstaller;
    return kGroupVeloraScan;
}

// The expected tables below show which key serves which system: Driver16 for Windows 3.1, DriverNT
// for NT and 2000, Driver32 for 9x. Driver32 names two files, and they end up in different
// folders.
constexpr char kAdapters[] = "[VeskSetup]\r\nAdapters=KRV-ZR27,PCI-328\r\nDefaultAdapter=KRV-ZR27\r\n"
                             "[KRV-ZR27]\r\nDriver16=vzr27.386\r\nDriverNT=veskzr27.sys\r\n"
                             "Driver32=veskzr27.mpd,veskzr27.inf\r\n"
                             "[PCI-328]\r\nDriver16=pci.sys\r\nDriverNT=dtc328x.sys\r\nDriver32=dtc.mpd,dtc.inf\r\n";

class CopyList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the source folder is set, so it cannot undo that setting; the
        // loop over the Windows kinds keeps the same order.
        ResetSetupGlobals();
        SetSourceDirectory(source.Path().c_str());
    }
    void TearDown() override { ResetSetupGlobals(); }

    // The settings text is pasted into the [Settings] section, so it must be key=value lines
    // separated by CRLF, without a CRLF at the end. An empty string only leaves a blank line.
    void WriteFixture(const std::string& settings)
    {
        // The process id keeps test processes that run side by side from naming the same ini file.
        const std::string ini = "vskcl" + std::to_string(GetCurrentProcessId()) + ".ini";
        std::string inf = "[Settings]\r\nSupportWin31=TRUE\r\nVeloraScan32Ini=" + ini + "\r\nVeloraScan16Ini=" +
                          ini + "\r\n" + settings + "\r\n[Source Media Descriptions]\r\n"
                          "1,Disk one,DISK1.TAG\r\n";
        // UNCOMPRESSED matters here: without it the parser would expect a compressed source name
        // such as Cp.DA_ and the rows built with FileOf would no longer match. The size of 100 is
        // what the size test multiplies.
        for (const char* section : kSections)
            inf += std::string("[") + section + "]\r\n1," + FileOf(section) + ",100,UNCOMPRESSED\r\n";
        source.Write("SETUP.INF", inf);
        source.Write("ADAPTER.INF", kAdapters);
    }

    // The tagged nodes as "section|group|source|destination", sorted.
    static std::vector<std::string> TaggedRows()
    {
        // Sorting makes the comparison independent of list order. Duplicates stay in the vector,
        // so a section that was read twice has to appear twice in the expectation as well.
        std::vector<std::string> rows;
        for (const COPYITEM* item = gpCopyList; item; item = item->pNext)
            if (item->bCopy)
                rows.push_back(std::string(item->szSection) + "|" + std::to_string(item->nGroupId) + "|" +
                               item->szSrcFile + "|" + item->szDesPath + item->szDesFile);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Expected rows from "section>folder" entries; folders W, S, U, ICC, CP
    // and PT stand for the Windows, system and installation folders and the
    // colour engine's; "Driver:file>folder" is an adapter driver file.
    std::vector<std::string> Rows(const std::string& entries) const
    {
        const std::string user = std::string(1, WindowsFolder()[0]) + ":\\VESK\\";
        auto expand = [&](std::string folder) {
            struct Token {
                const char* name;
                std::string value;
            };
            // Each value has to end in a backslash, because the expansion drops the one behind the
            // token and the file name is appended directly. That is why the ICC folder gets one
            // added here.
            const Token tokens[] = {{"ICC", std::string(gSetting.IccProfileDir) + "\\"},
                                    {"CP", gSetting.CpDir},
                                    {"PT", gSetting.PtDir},
                                    {"W", WindowsFolder()},
                                    {"S", SystemFolder()},
                                    {"U", user}};
            for (const Token& t : tokens)
                if (folder.compare(0, std::strlen(t.name), t.name) == 0 &&
                    (folder.size() == std::strlen(t.name) || folder[std::strlen(t.name)] == '\\'))
                    return t.value + (folder.size() > std::strlen(t.name) ? folder.substr(std::strlen(t.name) + 1) : "");
            return folder;
        };
        std::vector<std::string> rows;
        std::istringstream in(entries);
        std::string entry;
        // Entries are split at white space, so neither a section nor a folder may contain a blank;
        // real folders with blanks come in only through the tokens.
        while (in >> entry) {
            // Each entry needs its arrow. Without one, find returns npos and the whole entry would
            // be taken both as section and, since npos + 1 wraps to 0, as folder.
            size_t arrow = entry.find('>');
            std::string section = entry.substr(0, arrow);
            std::string folder = expand(entry.substr(arrow + 1));
            // Driver files keep their own name instead of section.DAT, and their group is 0. The
            // prefix is 7 characters long, which is also where the file name starts.
            if (section.compare(0, 7, "Driver:") == 0) {
                std::string file = section.substr(7);
                rows.push_back("Driver|0|" + file + "|" + folder + file);
            } else {
                rows.push_back(section + "|" + std::to_string(GroupOf(section)) + "|" + FileOf(section) + "|" +
                               folder + FileOf(section));
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    ScratchFolder source{"copylist"};
};

// One run of the table test: a simulated Windows, extra lines for [Settings], and the files that
// must be tagged, in the notation that Rows expands.
struct KindCase {
    const FakeWindows* windows;
    const char* settings;
    // True stands for no selected adapter (nSelected of -1), which must leave out the adapter
    // drivers and, on Windows 95, the veskclas files too.
    bool printerPort;
    const char* expected;
};

// What 9x and NT share after the drivers.
#define TAIL32 \
    " UserGuide>U\\HELP\\ VeloraMatch>W ICC>ICC VeloraMatch-MSVCRT>W\\SYSTEM\\ VeloraMatch-CP01>CP" \
    " Server32>U Manager32>U Client32>W Local>W Uninstaller>U"
// The macros start with a blank because adjacent literals are joined without a separator; without
// it two entries would merge into one.
#define TWAIN32 " TwainDs32>W\\TWAIN32\\ TwainDs_32>W\\TWAIN_32\\ TwainDll32>W Help>U IPM>W"
// Both adapters of ADAPTER.INF are expected, not just the default one. For each, the .mpd goes to
// IOSUBSYS and the .inf to INF.
#define ADAPTERS9X \
    " Driver:veskzr27.mpd>S\\IOSUBSYS\\ Driver:veskzr27.inf>W\\INF\\" \
    " Driver:dtc.mpd>S\\IOSUBSYS\\ Driver:dtc.inf>W\\INF\\"
#define ADAPTERSNT " Driver:veskzr27.sys>W\\SYSTEM32\\DRIVERS\\ Driver:dtc328x.sys>W\\SYSTEM32\\DRIVERS\\"

// Neighbouring cases differ in few switches, so a failure points at one rule. On Windows 98
// SupportMMX swaps kemra32 for MMX-kemra32, and on 2000 leaving out InstallStiDriver brings back
// ClassDriver in place of the INF and STI-1394-DLL. Windows 3.1 expects its driver names in
// capitals although ADAPTER.INF has them in small letters.
const KindCase kKindCases[] = {
    {&kWin31, "", false,
     "Twain15Protocal>W TwainDs16>W\\TWAIN\\ TwainDll16>W Help>U kemra16>W VeskTool>W"
     " Driver:VZR27.386>W Driver:PCI.SYS>U UserGuide>U\\HELP\\ PtScanner>PT PtPrinter>PT PtMonitor>PT"
     " Cp>CP Pt-Engine>W Server16>U Manager16>U Client16>W Local>W Public16>S Uninstaller>U"},
    {&kWin95, "", false,
     "Twain16Protocal>W" TWAIN32 " kemra32>W veskclas-dll>W veskclas-inf>W\\INF\\" ADAPTERS9X TAIL32
     " Public32>S"},
    {&kWin95, "", true, "Twain16Protocal>W" TWAIN32 " kemra32>W" TAIL32 " Public32>S"},
    {&kWin98, "InstallStiDriver=TRUE\r\nSupportMMX=TRUE", false,
     "Twain16Protocal>W" TWAIN32 " MMX-kemra32>W STI-SCSI-INF>W\\INF\\" ADAPTERS9X TAIL32 " Public32>S"},
    {&kWin98SE, "InstallStiDriver=TRUE", false,
     "Twain16Protocal>W" TWAIN32 " kemra32>W SCANNER-WIN98SE-INF>W\\INF\\ SBP2Driver>W\\SYSTEM32\\DRIVERS\\"
     " STI-1394-DLL>S" ADAPTERS9X TAIL32 " Public32>S"},
    {&kWinMe, "InstallStiDriver=TRUE", false,
     "Twain16Protocal>W" TWAIN32 " kemra32>W SCANNER-WINMILL-INF>W\\INF\\" ADAPTERS9X TAIL32 " Public32>S"},
    {&kNt40, "", false,
     "Twain16Protocal>W" TWAIN32 " kemra32>W ClassDriver>W\\SYSTEM32\\DRIVERS\\" ADAPTERSNT TAIL32
     " Public32>W\\SYSTEM32\\"},
    // The Windows 2000 INF section is read twice with the Still Image driver.
    {&kWin2000, "InstallStiDriver=TRUE", false,
     "WIN2000-TWAIN32>W" TWAIN32 " kemra32>W SCANNER-WIN2000-INF>W\\INF\\ SCANNER-WIN2000-INF>W\\INF\\"
     " STI-1394-DLL>S" ADAPTERSNT TAIL32 " Public32>W\\SYSTEM32\\"},
    {&kWin2000, "", false,
     "WIN2000-TWAIN32>W" TWAIN32 " kemra32>W ClassDriver>W\\SYSTEM32\\DRIVERS\\" ADAPTERSNT TAIL32
     " Public32>W\\SYSTEM32\\"},
};

TEST_F(CopyList, TaggedFilesPerWindowsKindAndSwitches)
{
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(std::string(c.windows->name) + " " + c.settings + (c.printerPort ? " printer port" : ""));
        // List, settings and adapter choice are global, so without a reset in each round the nodes
        // of the previous Windows kind could show up in this one.
        ResetSetupGlobals();
        SetSourceDirectory(source.Path().c_str());
        UseWindows(*c.windows);
        WriteFixture(c.settings);
        // A failed load ends the whole test, since later steps would work on half-filled globals;
        // a wrong result below is only recorded and the next case still runs.
        ASSERT_EQ(LoadSetupInf(), 1);
        if (gSetting.SupportMMX)
            gSetting.SupportMMX = 1;  // every processor here has MMX; the rule is tested apart
        // Set after LoadSetupInf, so that loading cannot overwrite it, and before the copy list is
        // built and confirmed.
        if (c.printerPort)
            gAdapterInfo.nSelected = -1;
        ASSERT_EQ(LoadCopyList(gszSetupInf), 1);
        ASSERT_EQ(ConfirmCopyList(), 1);
        EXPECT_EQ(TaggedRows(), Rows(c.expected));
        EXPECT_EQ(gnAdapterType, c.printerPort ? 0 : 1);
    }
}

TEST_F(CopyList, SizesCountEveryNodeAndTheDoubleReadTwice)
{
    UseWindows(kWin2000);
    WriteFixture("InstallStiDriver=TRUE");
    ASSERT_EQ(LoadSetupInf(), 1);
    ASSERT_EQ(LoadCopyList(gszSetupInf), 1);
    ASSERT_EQ(ConfirmCopyList(), 1);
    // Sections read on 2000 with the Still Image driver: 4 match, 3 network,
    // guide, uninstaller, 4 + 2 + 1 + 1 + 5 group 0 and 2 more at the end.
    EXPECT_EQ(GetGroupSize(kGroupAll), uint64_t(100) * 24 + 2 * 10000);
    EXPECT_EQ(GetGroupSize(kGroupMatch), 400u);
    EXPECT_EQ(GetGroupSize(kGroupAuto), 0u);
    // Only tagged nodes count here. The Windows 2000 case has 23 rows, two of them drivers, so 21
    // * 100 + 20000 = 22100; the three files missing from the other total were read but not
    // tagged.
    EXPECT_EQ(GetTotalRequiredSize(), uint64_t(TaggedRows().size() - 2) * 100 + 2 * 10000);
}

// Tests the line parser without LoadSetupInf and LoadCopyList, so SetUp has to provide by hand the
// Windows kind and the read buffer.
class CopyLines : public CopyList {
protected:
    void SetUp() override
    {
        CopyList::SetUp();
        UseWindows(kWin95);
        gSetting.WindowsKind = kWindows9x;
        // The size passed here and gdwBufferSize describe the same buffer and must be changed
        // together.
        AllocBuffer(&ghBuffer, &gpBuffer, 32767);
        gdwBufferSize = 32767;
    }
    // The body becomes the end of [Files], so its lines need their own CRLF. Only disks 1 and 3
    // are declared; tests use 2 and 7 as undeclared ones. Each call overwrites the same SETUP.INF.
    std::string Inf(const std::string& body)
    {
        source.Write("SETUP.INF", "[Source Media Descriptions]\r\n1,One,ONE.TAG\r\n3,Three,THREE.TAG,DISK3\r\n"
                                  "[String-English]\r\n%Group=VeloraScan Tools\r\n%Item=Scanner Test\r\n"
                                  "%Name=VSCAN.EXE\r\n"
                                  "[Files]\r\n" + body);
        // Emptied first because a test may call this several times, and each call should start
        // from no disks.
        gDiskInfo.count = 0;
        LoadSourceMedia(source.File("SETUP.INF").c_str(), &gDiskInfo);
        return source.File("SETUP.INF");
    }
    // New nodes go to the head of the list, so walking it gives the last line first; inserting at
    // the front turns that round. The pointers belong to the list and die with it.
    static std::vector<const COPYITEM*> InReadingOrder()
    {
        std::vector<const COPYITEM*> items;
        for (const COPYITEM* item = gpCopyList; item; item = item->pNext)
            items.insert(items.begin(), item);
        return items;
    }
};

TEST_F(CopyLines, FieldsOfAFileLine)
{
    // The fields are disk, source, size, compression, destination, copy check, group, item and
    // item file. Keywords match in any case, an unknown check such as Other gives 0, and a blank
    // destination falls back to the source name. The two comment lines add no node, so eight lines
    // give six.
    std::string inf = Inf("1,NAME.DLL,1234\r\n"
                          "1,NAME.DLL,1234,uncompressed\r\n"
                          "1,NOEXT,5\r\n"
                          "1,TOOL.EX,6,, ,CHECKversion32\r\n"
                          "// 1,COMMENT.DLL,1\r\n"
                          "  // a comment behind blanks\r\n"
                          "2,%Name,7,UNCOMPRESSED,RUN.EXE,CheckInUse,%Group,%Item,HELP.EXE\r\n"
                          "2,B.EXE,8,UNCOMPRESSED,,Other,%Group,%Item\r\n");
    ASSERT_EQ(AddSectionFilesToCopyList(inf.c_str(), "Files", kGroupNetwork), 1);
    auto items = InReadingOrder();
    ASSERT_EQ(items.size(), 6u);
    struct Row {
        const char* src;
        const char* des;
        DWORD size;
        BOOL compressed;
        int op;
        const char* group;
        const char* item;
        const char* itemFile;
    };
    // A line not marked uncompressed gets a compressed source name: the third letter of the
    // extension turns into an underscore (NAME.DL_), a shorter extension gets one appended
    // (TOOL.EX_), and a name without extension gets ._ added. The item file defaults to the
    // destination name, and %Name is looked up in [String-English].
    const Row rows[] = {
        {"NAME.DL_", "NAME.DLL", 1234, 1, 0, "", "", "NAME.DLL"},
        {"NAME.DLL", "NAME.DLL", 1234, 0, 0, "", "", "NAME.DLL"},
        {"NOEXT._", "NOEXT", 5, 1, 0, "", "", "NOEXT"},
        {"TOOL.EX_", "TOOL.EX", 6, 1, kCheckVersion32, "", "", "TOOL.EX"},
        {"VSCAN.EXE", "RUN.EXE", 7, 0, kCheckInUse, "VeloraScan Tools", "Scanner Test", "HELP.EXE"},
        {"B.EXE", "B.EXE", 8, 0, 0, "VeloraScan Tools", "Scanner Test", "B.EXE"},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const COPYITEM& item = *items[i];
        SCOPED_TRACE(rows[i].src);
        EXPECT_STREQ(item.szSrcFile, rows[i].src);
        EXPECT_STREQ(item.szDesFile, rows[i].des);
        EXPECT_EQ(item.dwSize, rows[i].size);
        EXPECT_EQ(item.bCompressed, rows[i].compressed);
        EXPECT_EQ(item.nCopyOp, rows[i].op);
        EXPECT_STREQ(item.szGroup, rows[i].group);
        EXPECT_STREQ(item.szItem, rows[i].item);
        EXPECT_STREQ(item.szItemFile, rows[i].itemFile);
        EXPECT_STREQ(item.szSection, "Files");
        EXPECT_EQ(item.nGroupId, kGroupNetwork);
        // Parsing alone never tags a file here; that takes a destination folder, set later by
        // SetDesPathToCopyList.
        EXPECT_EQ(item.bCopy, 0);
    }
    // Disk 2 is not among the declared media, yet a plain file line accepts it; only the *.* form
    // needs the disk's folder.
    EXPECT_EQ(items[4]->nDisk, 2);
}

// A *.* line has no size field: the parser walks the folder declared for the disk and takes names
// relative to it and sizes from the files themselves.
TEST_F(CopyLines, WholeTreeOfADisk)
{
    source.Write("DISK3\\a.txt", "aa");
    source.Write("DISK3\\sub\\b.bin", "bbbb");
    source.Write("DISK3\\sub\\deeper\\c.dat", "c");
    std::string inf = Inf("3,*.*\r\n");
    ASSERT_EQ(AddSectionFilesToCopyList(inf.c_str(), "Files", kGroupGuide), 1);
    std::vector<std::string> rows;
    for (const COPYITEM* item = gpCopyList; item; item = item->pNext)
        rows.push_back(std::string(item->szSrcFile) + "|" + item->szDesFile + "|" + std::to_string(item->dwSize) +
                       "|" + std::to_string(item->bCompressed) + std::to_string(item->nCopyOp) +
                       std::to_string(item->nDisk));
    std::sort(rows.begin(), rows.end());
    // The last field joins compressed, copy check and disk, so 003 means uncompressed, no check,
    // disk 3. The number before it is the length of the text written above.
    EXPECT_EQ(rows, (std::vector<std::string>{"a.txt|a.txt|2|003", "sub\\b.bin|sub\\b.bin|4|003",
                                              "sub\\deeper\\c.dat|sub\\deeper\\c.dat|1|003"}));
}

TEST_F(CopyLines, BadLinesFailTheSection)
{
    // In turn: a file line without a size, a whole-tree line for an undeclared disk, and a line
    // with a single field.
    const char* bad[] = {"1,ALONE\r\n", "7,*.*\r\n", "JUSTONE\r\n"};
    for (const char* body : bad) {
        // Nodes read before a bad line stay in the list, so the leftovers of the previous round
        // have to go first.
        FreeCopyList();
        std::string inf = Inf(std::string("1,GOOD.DLL,1\r\n") + body + "1,NEVER.DLL,1\r\n");
        EXPECT_EQ(AddSectionFilesToCopyList(inf.c_str(), "Files", 0), 0) << body;
        ASSERT_NE(gpCopyList, nullptr);
        EXPECT_STREQ(gpCopyList->szDesFile, "GOOD.DLL") << body;  // reading stopped at the bad line
    }
    FreeCopyList();
    // A section that does not exist is no error: the call succeeds and adds nothing.
    EXPECT_EQ(AddSectionFilesToCopyList(Inf("").c_str(), "Missing", 0), 1);
    EXPECT_EQ(gpCopyList, nullptr);
}

TEST_F(CopyLines, SortsByDiskAndByGroupNameKeepingEqualKeysInOrder)
{
    std::string inf = Inf("2,A1,1,,,,beta\r\n1,B1,1,,,,Alpha\r\n2,C1,1,,,,alpha\r\n1,D1,1,,,,\r\n3,E1,1,,,,Beta\r\n");
    ASSERT_EQ(AddSectionFilesToCopyList(inf.c_str(), "Files", 0), 1);
    auto names = [] {
        std::string out;
        for (const COPYITEM* item = gpCopyList; item; item = item->pNext)
            out += item->szDesFile[0];
        return out;
    };
    ASSERT_EQ(names(), "EDCBA");
    // By disk, E3 D1 C2 B1 A2 becomes D1 B1 C2 A2 E3: D stays before B and C before A, as they
    // were.
    SortCopyList(0);
    EXPECT_EQ(names(), "DBCAE");
    // By group name without regard to case, the list is already in order. A case-sensitive
    // comparison would put Beta before alpha and give DBECA.
    SortCopyList(1);
    EXPECT_EQ(names(), "DBCAE");  // "", Alpha, alpha, beta, Beta
    // The links stay consistent both ways.
    const COPYITEM* last = gpCopyList;
    while (last->pNext) {
        EXPECT_EQ(last->pNext->pPrev, last);
        last = last->pNext;
    }
    EXPECT_EQ(gpCopyList->pPrev, nullptr);
}

TEST_F(CopyLines, DestinationFolderGetsBackslashAndTag)
{
    std::string inf = Inf("1,A.DLL,1\r\n");
    ASSERT_EQ(AddSectionFilesToCopyList(inf.c_str(), "Files", 0), 1);
    EXPECT_EQ(SetDesPathToCopyList("files", "C:\\Dest"), 1);
    EXPECT_STREQ(gpCopyList->szDesPath, "C:\\Dest\\");
    EXPECT_EQ(gpCopyList->bCopy, 1);
    // The return value tells whether the section has nodes, not whether they were tagged: it is 0
    // here, but 1 for the overlong folder below.
    EXPECT_EQ(SetDesPathToCopyList("Other", "C:\\Dest"), 0);
    // A folder too long for its field is never cut into another one.
    EXPECT_EQ(SetDesPathToCopyList("Files", ("C:\\" + std::string(300, 'x')).c_str()), 1);
    // The node was tagged by the earlier call, so this also shows that a folder that does not fit
    // takes the tag away again.
    EXPECT_EQ(gpCopyList->bCopy, 0);

    // The full path is split at its last backslash into folder and file name. Such a node becomes
    // the new head and is tagged at once, with no second call needed.
    ASSERT_EQ(AddFileToCopyList("C:\\WIN\\SYSTEM\\IOSUBSYS\\card.mpd", "card.mpd", 0, kCheckDate), 1);
    EXPECT_STREQ(gpCopyList->szDesPath, "C:\\WIN\\SYSTEM\\IOSUBSYS\\");
    EXPECT_STREQ(gpCopyList->szDesFile, "card.mpd");
    EXPECT_STREQ(gpCopyList->szSection, "Driver");
    EXPECT_EQ(gpCopyList->dwSize, 10000u);
    EXPECT_EQ(gpCopyList->nDisk, 1);
    EXPECT_EQ(gpCopyList->bCopy, 1);
}

} // namespace
