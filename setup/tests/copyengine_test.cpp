/*
 * Exercises the copy engine on real files in scratch folders, from single MyCopyFile calls up to
 * whole copy lists. The fixture resets the setup's globals around each test and points them at its
 * own source folder, buffer and recording page. List tests queue nodes with Node and run them with
 * CopyAll, which answers dialogs from a script and keeps what was shown in seen. Drive tests
 * replace entries of the SetupSys table with functions that report invented drives. The engine
 * works through shared globals, so these tests cannot run side by side in one process.
 */
#include "dialog_driver.h"
#include "lz_writer.h"
#include "setup_fixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace setup_test;

namespace {

// Files compressed at build time by mscompress, beside their originals.
const char* const kMscompressed[] = {"copylist.cpp", "copyengine.cpp", "gtest.lib"};

constexpr int kAbortId = 22010;
constexpr int kRetryId = 24170;
constexpr int kIgnoreId = 24171;

class CopyEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, so that the settings below are not lost to it. The Windows kind
        // is fixed to keep results independent of the system the tests run on.
        ResetSetupGlobals();
        SetSourceDirectory(source.Path().c_str());
        gSetting.WindowsKind = kWindows9x;
        AllocBuffer(&ghBuffer, &gpBuffer, 32767);
        gdwBufferSize = 32767;
        ghCurrentPage = page.Window();
    }
    void TearDown() override { ResetSetupGlobals(); }

    // A tagged node at the head of the list.
    COPYITEM* Node(const std::string& src, const std::string& desPath, const std::string& desFile, DWORD size,
                   bool compressed, int op = kCopyAlways, int disk = 1)
    {
        COPYITEM* item = NewCopyItem();
        std::snprintf(item->szSrcFile, sizeof item->szSrcFile, "%s", src.c_str());
        std::snprintf(item->szDesPath, sizeof item->szDesPath, "%s", desPath.c_str());
        std::snprintf(item->szDesFile, sizeof item->szDesFile, "%s", desFile.c_str());
        item->dwSize = size;
        item->bCompressed = compressed;
        item->nCopyOp = op;
        item->nDisk = disk;
        item->bCopy = 1;
        // Each new node goes in front, so a list is copied in the reverse order of the Node calls.
        AddCopyItem(nullptr, item);
        return item;
    }
    // Copies every node from the head; answers of the dialogs in order.
    int CopyAll(std::vector<DialogAction> answers = {})
    {
        // The driver has to exist before the first copy, since a dialog may open during any
        // CopyNextFile call and would wait for an answer.
        DialogDriver driver(std::move(answers));
        // CopyNextFile takes its work from this global and moves it on. The total is computed
        // before the loop because the percentages are measured against it.
        gpNextCopyItem = gpCopyList;
        gdwTotalSize = GetTotalRequiredSize();
        int result = 1;
        // Ends at the end of the list or at the first result of 0, which an abort gives. An
        // ignored failure still counts as 1.
        while (gpNextCopyItem && result)
            result = CopyNextFile();
        // Replaces the record of the previous run, so dialog counts in a test refer to its latest
        // CopyAll.
        seen = driver.Seen();
        return result;
    }
    std::vector<std::string> FilesIn(const ScratchFolder& folder) const
    {
        std::vector<std::string> files;
        // Path ends in a backslash, which is cut off for ListFiles. Sorting afterwards makes
        // comparisons independent of the order in which the system lists files.
        ListFiles(folder.Path().substr(0, folder.Path().size() - 1), "", files);
        std::sort(files.begin(), files.end());
        return files;
    }

    ScratchFolder source{"copysrc"};
    ScratchFolder target{"copydst"};
    RecordingPage page;
    std::vector<SeenDialog> seen;
};

TEST_F(CopyEngine, MscompressFilesExpandToTheirOriginals)
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    // The folder lzdata is looked for in the current directory, so the test has to be started from
    // the place that holds it.
    SetSourceDirectory((std::string(folder) + "\\lzdata").c_str());
    for (const char* name : kMscompressed) {
        std::string compressed = name;
        // The compressed name has an underscore for its last character: copylist.cpp is stored as
        // copylist.cp_.
        compressed.back() = '_';
        // The size of 1 is deliberately not the real one. The files still have to come out whole,
        // which shows that the node's size does not limit the copy.
        Node(compressed, target.Path(), name, 1, true);
    }
    ASSERT_EQ(CopyAll(), 1);
    EXPECT_TRUE(seen.empty());
    for (const char* name : kMscompressed) {
        std::string original = ReadBytes(std::string(folder) + "\\lzdata\\" + name);
        // Guards the comparison below: two unreadable files would both read as empty and look
        // equal.
        ASSERT_FALSE(original.empty()) << name;
        EXPECT_EQ(ReadBytes(target.File(name)), original) << name;
    }
}

TEST_F(CopyEngine, ExpandsEveryKindOfMatchToExactBytes)
{
    std::string text;
    // The multiplier scatters the numbers, so the lines share long stretches but are not all
    // alike. For i = 1 the number is 919, for i = 2 it is 838.
    for (int i = 0; i < 700; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the scanner log\r\n";
    struct Case {
        const char* name;
        std::string data;
    };
    std::string binary;
    for (int i = 0; i < 9000; ++i)
        binary += static_cast<char>((i * i + i / 3) & 0xFF);
    // The empty case is a header with length 0 and no stream. The expander then meets the end at
    // once, and 0 bytes produced equals 0 expected.
    const Case cases[] = {
        {"blanks", std::string(40, ' ') + "x" + std::string(30, ' ')},  // matches into the blank window
        {"runs", std::string(100, 'a') + std::string(50, 'b')},        // 18-byte matches over their own bytes
        {"text", text},                                                // the window wraps many times
        {"binary", binary},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        source.Write(std::string(c.name) + ".da_", LzFile(c.data));
        Node(std::string(c.name) + ".da_", target.Path(), std::string(c.name) + ".dat", 1, true);
    }
    ASSERT_EQ(CopyAll(), 1);
    for (const Case& c : cases)
        EXPECT_EQ(ReadBytes(target.File(std::string(c.name) + ".dat")), c.data) << c.name;
    // The short cases really use matches.
    EXPECT_LT(LzStream(cases[0].data).size(), cases[0].data.size() / 2);
    // 150 bytes of input in fewer than 30 is out of reach for literals alone, so long matches must
    // have been written.
    EXPECT_LT(LzStream(cases[1].data).size(), 30u);
}

// Six kinds of damage, each of which must lead to one error dialog and an untouched destination.
TEST_F(CopyEngine, DamagedCompressedFileFailsAndLeavesTheOldFileWhole)
{
    const std::string data = "The expanded bytes of a driver file, long enough to need matches. "
                              "The expanded bytes of a driver file, again.";
    const std::string stream = LzStream(data);
    const uint32_t length = static_cast<uint32_t>(data.size());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first three pass the header check and fail in the stream: too few bytes for the stated
    // length, one too few, and one too many. The last three are refused by the header check, for
    // the mode letter, for 10 bytes instead of 14, and for the signature.
    const Case cases[] = {
        {"truncated", LzHeader(length) + stream.substr(0, stream.size() - 6)},
        {"longer", LzHeader(length + 1) + stream},
        {"shorter", LzHeader(length - 1) + stream},
        {"mode", LzHeader(length, 'B') + stream},
        {"cut header", LzHeader(length).substr(0, 10)},
        {"signature", "SZDX" + LzHeader(length).substr(4) + stream},
    };
    const std::string old = "old destination bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the node of the previous case, so that CopyAll meets this case's node alone and
        // one dialog is expected.
        FreeCopyList();
        source.Write("DRIVER.DL_", c.bytes);
        target.Write("DRIVER.DLL", old);
        Node("DRIVER.DL_", target.Path(), "DRIVER.DLL", 1, true);
        // Ignoring the failure lets the run finish with 1. The failure itself shows in the dialog
        // and in the old bytes, not in this result.
        ASSERT_EQ(CopyAll({{kIgnoreId}}), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, "Error");
        std::string path = source.Path() + "DRIVER.DL_";
        // The dialog shows the path in capitals, so the expected text is converted before the
        // search.
        CharUpperA(path.data());
        EXPECT_NE(seen[0].Text(24113).find(path), std::string::npos) << seen[0].Text(24113);
        EXPECT_EQ(ReadBytes(target.File("DRIVER.DLL")), old);
        // The old file must also be alone in the folder: no partial or temporary output may stay
        // behind.
        EXPECT_EQ(FilesIn(target), std::vector<std::string>{"DRIVER.DLL"});
    }
}

TEST_F(CopyEngine, UncompressedNodeIsCopiedByteForByte)
{
    // Bytes that look like a compressed file stay as they are.
    const std::string bytes = LzFile("looks compressed");
    source.Write("PLAIN.BIN", bytes);
    // The flag on the node decides about expansion, not the content. The folders a, b and c do not
    // exist yet, so the copy has to create them.
    Node("PLAIN.BIN", target.Path() + "a\\b\\c\\", "PLAIN.BIN", 1, false);
    ASSERT_EQ(CopyAll(), 1);
    EXPECT_EQ(ReadBytes(target.File("a\\b\\c\\PLAIN.BIN")), bytes);
}

TEST_F(CopyEngine, CopyOperationsOnAnExistingDestination)
{
    source.Write("NEW.DAT", "new");
    struct Case {
        int op;
        bool destinationNewer;
        const char* result;
    };
    // The files are plain text without version data, and both version checks are expected to
    // replace the destination even when it is newer. The date check replaces only an older file,
    // and the existence check keeps what is there.
    const Case cases[] = {
        {kCopyAlways, true, "new"},   {kCheckDate, true, "old"},      {kCheckDate, false, "new"},
        {kCheckExist, false, "old"},  {kCheckVersion16, true, "new"}, {kCheckVersion32, true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        target.Write("DEST.DAT", "old");
        HANDLE file = CreateFileA(target.File("DEST.DAT").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE src = CreateFileA(source.File("NEW.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        FILETIME sourceTime;
        GetFileTime(src, &sourceTime, nullptr, nullptr);
        CloseHandle(src);
        // The two halves of the time are joined into one 64-bit number so that a carry between
        // them is handled.
        ULARGE_INTEGER t{{sourceTime.dwLowDateTime, sourceTime.dwHighDateTime}};
        // File times count in steps of 100 ns, so 36000000000 steps are 3600 seconds. One hour is
        // well beyond the rounding of file times on common file systems.
        t.QuadPart = c.destinationNewer ? t.QuadPart + 36000000000ULL : t.QuadPart - 36000000000ULL;
        FILETIME destinationTime{t.LowPart, t.HighPart};
        SetFileTime(file, &destinationTime, nullptr, &destinationTime);
        // The handle was opened without sharing, so it must be closed before the copy touches the
        // file.
        CloseHandle(file);
        // Keeping the old file is a success too: the result is 1 in each case, and the content
        // tells what happened.
        EXPECT_EQ(MyCopyFile(target.File("DEST.DAT").c_str(), source.File("NEW.DAT").c_str(), c.op), 1);
        EXPECT_EQ(ReadBytes(target.File("DEST.DAT")), c.result);
    }
    // Copy operation 1 fails when the source cannot be opened.
    EXPECT_EQ(MyCopyFile(target.File("DEST.DAT").c_str(), source.File("MISSING.DAT").c_str(), kCheckDate), 0);
}

TEST_F(CopyEngine, VersionTextsComparedNumerically)
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    const std::string versions = std::string(folder) + "\\versions\\";
    struct Case {
        const char* source;
        const char* destination;
        bool replaced;
    };
    // Compared as text, "10.0" would come before "9.0" and "4.01" would differ from "4.1". The
    // cases fail unless each part is compared as a number. Equal versions leave the destination
    // alone.
    const Case cases[] = {
        {"v4_01.dll", "v4_1.dll", false},  // 4.01 and 4.1 are the same version
        {"v4_1.dll", "v4_01.dll", false},
        {"v10_0.dll", "v9_0.dll", true},   // 10.0 is above 9.0
        {"v9_0.dll", "v10_0.dll", false},
        {"v9_0.dll", "v9_0.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " over " + c.destination);
        std::string destination = target.File("DEST.DLL");
        // CopyFileA carries attributes over and cannot overwrite a read-only file, so a read-only
        // mark from the previous case is cleared first. In the first case there is no file yet and
        // the call has no effect.
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(CopyFileA((versions + c.destination).c_str(), destination.c_str(), FALSE));
        ASSERT_EQ(MyCopyFile(destination.c_str(), (versions + c.source).c_str(), kCheckVersion32), 1);
        // The two files of a pair are told apart by their whole content, as the copy reports 1
        // whether or not it replaced anything.
        EXPECT_EQ(ReadBytes(destination), ReadBytes(versions + (c.replaced ? c.source : c.destination)));
    }
}

TEST_F(CopyEngine, ReadOnlyDestinationIsReplacedAndLeftWritable)
{
    source.Write("NEW.DAT", "new bytes");
    target.Write("RO.DAT", "old");
    SetFileAttributesA(target.File("RO.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
    // A read-only file refuses to be opened for writing, much like a busy one, but must not be
    // taken for a file in use.
    EXPECT_EQ(IsFileInUse(target.File("RO.DAT").c_str()), 0);
    ASSERT_EQ(MyCopyFile(target.File("RO.DAT").c_str(), source.File("NEW.DAT").c_str(), kCheckInUse), 1);
    EXPECT_EQ(ReadBytes(target.File("RO.DAT")), "new bytes");
    EXPECT_EQ(GetFileAttributesA(target.File("RO.DAT").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(CopyEngine, FileInUseWaitsForTheNextStart)
{
    source.Write("NEW.DAT", "new bytes");
    const std::string wininit = WindowsFolder() + "wininit.ini";
    for (int kind : {kWindows9x, kWindowsNT}) {
        SCOPED_TRACE(kind);
        gSetting.WindowsKind = kind;
        target.Write("BUSY.DAT", "old");
        // The open handle shares reading but not writing, so the file cannot be replaced while it
        // is held. This is what makes it count as in use.
        HANDLE busy = CreateFileA(target.File("BUSY.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(busy, INVALID_HANDLE_VALUE);
        EXPECT_EQ(IsFileInUse(target.File("BUSY.DAT").c_str()), 1);
        ASSERT_EQ(MyCopyFile(target.File("BUSY.DAT").c_str(), source.File("NEW.DAT").c_str(), kCheckInUse), 1);
        CloseHandle(busy);
        EXPECT_EQ(ReadBytes(target.File("BUSY.DAT")), "old");
        // The new bytes wait beside the busy file under its name with the first letter replaced by
        // an underscore.
        EXPECT_EQ(ReadBytes(target.File("_USY.DAT")), "new bytes");
        char renamed[MAX_PATH] = "";
        // In the RENAME section the key is the final name and the value is the file to be moved
        // there.
        GetPrivateProfileStringA("RENAME", target.File("BUSY.DAT").c_str(), "", renamed, sizeof renamed,
                                 wininit.c_str());
        if (kind == kWindows9x)
            EXPECT_EQ(std::string(renamed), target.File("_USY.DAT"));
        else
            EXPECT_STREQ(renamed, "");  // NT never reads wininit.ini
        // With null for section, key and value, this call flushes the cached ini file to disk, so
        // that the separate restart program sees the entry.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, wininit.c_str());
        // The restart carries the move out.
        ASSERT_EQ(RunAndWait("wineboot.exe -r"), 1);
        // After the restart the waiting file has taken the final name and its temporary name is
        // gone. This holds for both kinds, although only one of them uses wininit.ini.
        EXPECT_EQ(ReadBytes(target.File("BUSY.DAT")), "new bytes");
        EXPECT_FALSE(Exists(target.File("_USY.DAT")));
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, wininit.c_str());
}

TEST_F(CopyEngine, PercentagesPastFortyTwoMegabytesAndTheLastNodeAtHundred)
{
    source.Write("A.DAT", "a");
    // Sizes as SETUP.INF states them; 50 MB times 100 is past 32 bits.
    Node("A.DAT", target.Path(), "3.DAT", 50000000, false);
    Node("A.DAT", target.Path(), "2.DAT", 50000000, false);
    Node("A.DAT", target.Path(), "1.DAT", 50000000, false);
    // Added last and therefore first in the list, so the run has to step over a node that is not
    // to be copied before it reaches 1.DAT.
    COPYITEM* skipped = Node("A.DAT", target.Path(), "0.DAT", 5, false);
    skipped->bCopy = 0;
    ASSERT_EQ(CopyAll(), 1);
    // The first file starts at 0 of 150000000 and the second at 50000000, which is 33 percent. The
    // third would be at 66 but is reported as 100, because the last node is shown as complete.
    EXPECT_EQ(page.Percentages(), (std::vector<LPARAM>{0, 33, 100}));
    EXPECT_FALSE(Exists(target.File("0.DAT")));
    // The destination is announced before the source. The source path appears in capitals while
    // the destination keeps its spelling.
    ASSERT_GE(page.messages.size(), 2u);
    EXPECT_EQ(page.messages[0].id, 1225u);
    EXPECT_EQ(page.messages[0].text, target.File("1.DAT"));
    EXPECT_EQ(page.messages[1].id, 1224u);
    std::string upper = source.File("A.DAT");
    CharUpperA(upper.data());
    EXPECT_EQ(page.messages[1].text, upper);
}

TEST_F(CopyEngine, DiskFoldersAndAnUnlistedDisk)
{
    // Empties the disk table, so that the entries loaded from the file below are the ones the
    // lookup finds.
    gDiskInfo.count = 0;
    source.Write("SETUP.INF", "[Source Media Descriptions]\r\n2,Disk two,TWO.TAG,DISK2\r\n");
    ASSERT_EQ(LoadSourceMedia(source.File("SETUP.INF").c_str(), &gDiskInfo), 1);
    source.Write("DISK2\\B.DAT", "from disk two");
    source.Write("C.DAT", "from the source folder");
    // Disk 2 is listed with the folder DISK2, so its file is taken from there. Disk 7 has no
    // entry, and its file comes from the source folder itself.
    Node("B.DAT", target.Path(), "B.DAT", 1, false, kCopyAlways, 2);
    Node("C.DAT", target.Path(), "C.DAT", 1, false, kCopyAlways, 7);
    ASSERT_EQ(CopyAll(), 1);
    EXPECT_EQ(ReadBytes(target.File("B.DAT")), "from disk two");
    EXPECT_EQ(ReadBytes(target.File("C.DAT")), "from the source folder");
}

TEST_F(CopyEngine, RetryIgnoreAndAbortOfAFailedCopy)
{
    Node("MISSING.DAT", target.Path(), "X.DAT", 1, false);
    // The first answer tries the same file again, which fails again and opens a second dialog; the
    // abort there ends the run with 0.
    ASSERT_EQ(CopyAll({{kRetryId}, {kAbortId}}), 0);
    EXPECT_EQ(seen.size(), 2u);
    FreeCopyList();
    Node("MISSING.DAT", target.Path(), "X.DAT", 1, false);
    ASSERT_EQ(CopyAll({{kIgnoreId}}), 1);
    // A destination too long for a path fails its copy.
    FreeCopyList();
    source.Write("S.DAT", "s");
    // The folder name and file name alone come to more than 300 characters, beyond the 260 of
    // MAX_PATH.
    Node("S.DAT", target.Path() + std::string(200, 'd') + "\\", std::string(100, 'f'), 1, false);
    ASSERT_EQ(CopyAll({{kIgnoreId}}), 1);
    // One dialog shows that the copy was tried and refused, since the ignored failure still gives
    // 1.
    EXPECT_EQ(seen.size(), 1u);
}

// Makes A: a removable drive on a machine that may have none; other letters get the real answer.
UINT WINAPI FloppyA(LPCSTR root)
{
    return root[0] == 'A' ? DRIVE_REMOVABLE : GetDriveTypeA(root);
}

// Describes A: as a 1.44 MB floppy: 2880 sectors of 512 bytes are 1474560 bytes, with 100 sectors
// free. Other drives are passed on to the system.
BOOL WINAPI SmallDisk(LPCSTR root, LPDWORD spc, LPDWORD bps, LPDWORD free, LPDWORD total)
{
    if (root[0] != 'A')
        return GetDiskFreeSpaceA(root, spc, bps, free, total);
    *spc = 1;
    *bps = 512;
    *free = 100;
    *total = 2880;
    return TRUE;
}

TEST_F(CopyEngine, FloppyWithoutItsDiskAsksForItAndTakesATypedFolder)
{
    SetupSys().getDriveType = FloppyA;
    SetupSys().getDiskFree = SmallDisk;
    EXPECT_EQ(IsFloppyDrive(0), 1);
    EXPECT_EQ(IsFloppyDrive(2), 0);

    gDiskInfo.count = 0;
    // The fourth field names a folder that is never created. The file is found next to the tag
    // file, so that folder plays no part once the disk is taken from a typed path.
    source.Write("SETUP.INF", "[Source Media Descriptions]\r\n3,Driver Disk 3,DISK3.TAG,IGNORED\r\n");
    ASSERT_EQ(LoadSourceMedia(source.File("SETUP.INF").c_str(), &gDiskInfo), 1);
    source.Write("DISK3.TAG", "");
    source.Write("D.DAT", "floppy bytes");
    // The tag file lies in the scratch folder and not on A:, so the engine has to ask for the
    // disk.
    SetSourceDirectory("A:\\");
    Node("D.DAT", target.Path(), "D.DAT", 1, false, kCopyAlways, 3);
    std::string typed = source.Path().substr(0, source.Path().size() - 1);  // no trailing backslash
    // The scripted answer puts the typed folder into field 114, which first showed A:\, and the
    // single dialog proves it was accepted at once.
    ASSERT_EQ(CopyAll({{4, 114, typed}}), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text(114), "A:\\");
    EXPECT_NE(seen[0].Text(24107).find("Driver Disk 3"), std::string::npos) << seen[0].Text(24107);
    // The typed folder becomes the new source directory, with the missing backslash added.
    EXPECT_STREQ(gszSourceDir, source.Path().c_str());
    EXPECT_EQ(ReadBytes(target.File("D.DAT")), "floppy bytes");
}

// A cluster is 8 * 512 = 4096 bytes. 16384 clusters make 67108864 bytes on C:, and 2097152 make
// 8589934592 on D:.
BOOL WINAPI FreeSpace(LPCSTR root, LPDWORD spc, LPDWORD bps, LPDWORD free, LPDWORD total)
{
    // C: 64 MB free in 4096-byte clusters, D: 8 GB, others unreadable.
    *spc = 8;
    *bps = 512;
    *total = 0x7FFFFFFF;
    if (root[0] == 'C')
        *free = 16384;
    else if (root[0] == 'D')
        *free = 2097152;
    else
        return FALSE;
    return TRUE;
}

TEST_F(CopyEngine, SpaceCheckPerDriveIn64Bits)
{
    SetupSys().getDiskFree = FreeSpace;
    struct Case {
        const char* folder;
        DWORD size;
        int count;
        int enough;
    };
    // Two nodes on D: need 8000000000 bytes and fit; three need 12000000000 and do not. In 32 bits
    // the latter would wrap to 3410065408 and seem to fit. On C:, 60000000 is below the 67108864
    // free, while twice that is above it.
    const Case cases[] = {
        {"C:\\A\\", 60000000, 1, 1},
        {"c:\\A\\", 60000000, 2, 0},        // lower-case letters count for C: too
        {"D:\\A\\", 4000000000u, 2, 1},     // 8 GB free, 8 GB needed
        {"D:\\A\\", 4000000000u, 3, 0},
        {"E:\\A\\", 1, 1, 0},               // unreadable drive has no room
        {"\\\\server\\share\\", 1000000000u, 3, 1},  // no drive letter, not counted
    };
    for (const Case& c : cases) {
        FreeCopyList();
        // The nodes name files that do not exist. The check works from the stated sizes and
        // folders and copies nothing.
        for (int i = 0; i < c.count; ++i)
            Node("X", c.folder, "X", c.size, false);
        EXPECT_EQ(IsDiskSpaceEnough(), c.enough) << c.folder << " x" << c.count;
    }
}

TEST_F(CopyEngine, FoldersAndColourProcessorFiles)
{
    std::string deep = target.Path() + "one\\two\\three";
    EXPECT_EQ(IsDirectoryExist(deep.c_str()), 0);
    // A folder that does not exist yet is valid if it can be made. The check finds out by creating
    // it and then removes what it made, as the next line confirms.
    EXPECT_EQ(IsDirectoryValid(deep.c_str()), 1);
    EXPECT_EQ(IsDirectoryExist((target.Path() + "one").c_str()), 0);  // the trial left nothing
    EXPECT_EQ(IsDirectoryValid("no drive"), 0);
    // Relies on the test machine having no drive Q:.
    EXPECT_EQ(IsDirectoryValid("Q:\\nothing"), 0);
    EXPECT_EQ(MyCreateDirectory((deep + "\\").c_str()), 1);
    EXPECT_EQ(IsDirectoryExist(deep.c_str()), 1);
    // Parents go while they can: up to the first that holds something.
    target.Write("keep.txt", "");
    // The result is 0 although three folders were removed, because the climb ends at the scratch
    // folder, which keep.txt holds in place.
    EXPECT_EQ(MyRemoveDirectory(deep.c_str()), 0);
    EXPECT_EQ(IsDirectoryExist((target.Path() + "one").c_str()), 0);
    EXPECT_EQ(IsDirectoryExist(target.Path().c_str()), 1);

    // The names probe the pattern from both sides: CP and exactly two digits, in either case of
    // letters, is deleted. One digit, three digits, letters and a folder must stay.
    target.Write("cp\\CP01", "");
    target.Write("cp\\cp02", "");
    target.Write("cp\\CP1", "");
    target.Write("cp\\CP011", "");
    target.Write("cp\\CPAB.DAT", "");
    target.Write("cp\\CPZZ\\keep", "");
    // The folder is stored with its trailing backslash.
    std::snprintf(gSetting.CpDir, sizeof gSetting.CpDir, "%s", target.File("cp\\").c_str());
    DeleteColorProcessorFiles();
    std::vector<std::string> left;
    ListFiles(target.File("cp"), "", left);
    std::sort(left.begin(), left.end());
    // CP01 and cp02 are gone and the rest remains, including the file inside the CPZZ folder.
    EXPECT_EQ(left, (std::vector<std::string>{"CP011", "CP1", "CPAB.DAT", "CPZZ\\keep"}));
}

} // namespace
