// The copy list: the files of SETUP.INF's sections that fit the Windows kind
// and the chosen components, with their destinations.
#include "setup.h"
#include "setuputil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Builds the doubly linked list of files to install and decides which are copied and where.
// LoadCopyList reads the sections of the setup file, and its lines become nodes through GetList,
// whose fields lie in the shared gszList until the next call. ConfirmCopyList must follow it: it
// clears the copy tags, then gives a folder and a tag to the sections of the chosen components and
// adds driver nodes for the adapters. Reading a section needs the shared gpBuffer. The size, tag
// and sort functions walk the same list from gpCopyList.
COPYITEM* gpCopyList;
// The copy engine's cursor into the list; FreeCopyList clears it so that it does not point at a
// freed node.
COPYITEM* gpNextCopyItem;
// Set by ConfirmCopyList from the selected adapter's name: 2 or 1 for the two names it knows, 0
// for others or no selection.
int gnAdapterType;
uint64_t gdwTotalSize;
uint64_t gdwCopiedSize;

namespace {

constexpr char kUncompressed[] = "UNCOMPRESSED";
constexpr char kWholeTree[] = "*.*";
constexpr char kDriverSection[] = "Driver";
// Size assumed for a driver file that cannot be opened or measured, or is empty.
constexpr DWORD kDefaultDriverSize = 10000;

std::string WindowsFolder()
{
    char path[MAX_PATH];
    MyGetWindowsDirectory(path, sizeof path);
    return path;
}

std::string SystemFolder()
{
    char path[MAX_PATH];
    MyGetSystemDirectory(path, sizeof path);
    return path;
}

// Field i of the last GetList, its percent key replaced.
std::string LocalField(int i, const char* setupInf)
{
    // GetLocalString replaces text in place and may write kListFieldChars bytes, so it works on a
    // copy of that size and gszList stays as parsed.
    char text[kListFieldChars];
    CopyText(text, sizeof text, gszList[i]);
    GetLocalString(text, setupInf);
    return text;
}

bool IsNT2000()
{
    return gSetting.WindowsKind == kWindowsNT && IsWindows2000();
}

// The folder tree of a "*.*" line below the disk's folder.
int AddTreeLine(int nDisk, const char* pSection, int nGroupId)
{
    DISKINFO* disk = FindDisk(nDisk);
    // An unknown disk number fails the line, because without its record there is no folder to
    // walk.
    if (!disk)
        return 0;
    std::string folder = std::string(gszSourceDir) + disk->folder;
    return AddAllFilesToCopyList(folder.c_str(), "", pSection, nGroupId, nDisk);
}

// Turns the fields of the last GetList into a node: disk, file, size, compression word,
// destination name, copy operation, group, item and item file, of which the first three are
// required. The destination folder is left for SetDesPathToCopyList.
int AddFileLine(int fields, const char* pInfFile, const char* pSection, int nGroupId)
{
    COPYITEM* item = NewCopyItem();
    if (!item)
        return 0;
    CopyText(item->szSection, sizeof item->szSection, pSection);
    item->nGroupId = nGroupId;
    item->nDisk = std::atoi(LocalField(0, pInfFile).c_str());
    std::string file = LocalField(1, pInfFile);
    CopyText(item->szSrcFile, sizeof item->szSrcFile, file.c_str());
    CopyText(item->szDesFile, sizeof item->szDesFile, file.c_str());
    item->dwSize = static_cast<DWORD>(std::strtoul(LocalField(2, pInfFile).c_str(), nullptr, 10));
    // Compressed is the default; only the word UNCOMPRESSED in the fourth field turns it off. The
    // line "1,KEMRA.DLL,20480" thus reads KEMRA.DL_ from the disk and writes KEMRA.DLL.
    item->bCompressed = !(fields > 3 && lstrcmpiA(gszList[3], kUncompressed) == 0);
    if (item->bCompressed)
        MakeCompressedName(item->szSrcFile, sizeof item->szSrcFile);
    if (fields > 4 && gszList[4][0])
        CopyText(item->szDesFile, sizeof item->szDesFile, LocalField(4, pInfFile).c_str());
    if (fields > 5)
        item->nCopyOp = CopyOpFromName(gszList[5]);
    if (fields > 6 && gszList[6][0])
        CopyText(item->szGroup, sizeof item->szGroup, LocalField(6, pInfFile).c_str());
    if (fields > 7 && gszList[7][0])
        CopyText(item->szItem, sizeof item->szItem, LocalField(7, pInfFile).c_str());
    // The fallback takes szDesFile, so this step must come after the fifth field has had its
    // chance to rename the destination.
    if (fields > 8 && gszList[8][0])
        CopyText(item->szItemFile, sizeof item->szItemFile, LocalField(8, pInfFile).c_str());
    else
        CopyText(item->szItemFile, sizeof item->szItemFile, item->szDesFile);
    AddCopyItem(nullptr, item);
    return 1;
}

bool IsCommentText(const char* line)
{
    // Leading blanks and tabs do not hide a comment.
    while (*line == ' ' || *line == '\t')
        ++line;
    return line[0] == '/' && line[1] == '/';
}

// Adds nodes for the driver files named in the adapter's own record, with the folder chosen by
// Windows kind. They are tagged for copying at once, so this must run after ConfirmCopyList has
// cleared the tags.
void AddAdapterFiles(const ADAPTER& adapter, bool firstAdapter)
{
    const std::string windows = WindowsFolder();
    const std::string system = SystemFolder();
    switch (gSetting.WindowsKind) {
    case kWindows31: {
        // A 16-bit driver with "386" anywhere in its name goes to the Windows folder, any other to
        // the user's folder.
        std::string folder = std::strstr(adapter.Driver16, "386") ? windows : WithBackslash(gszUserPath);
        // This sets the whole section's folder, so once is enough when several adapters are
        // installed.
        if (firstAdapter)
            SetDesPathToCopyList("VeskTool", windows.c_str());
        if (adapter.Driver16[0])
            AddFileToCopyList((folder + adapter.Driver16).c_str(), adapter.Driver16, kGroupVeloraScan, 0);
        break;
    }
    case kWindows9x:
        // The two files belong together: if either name is missing, neither is added.
        if (adapter.Driver32.file[0] && adapter.Driver32.secondFile[0]) {
            AddFileToCopyList((system + "IOSUBSYS\\" + adapter.Driver32.file).c_str(), adapter.Driver32.file,
                              kGroupVeloraScan, adapter.Driver32.copyOp);
            AddFileToCopyList((windows + "INF\\" + adapter.Driver32.secondFile).c_str(),
                              adapter.Driver32.secondFile, kGroupVeloraScan, adapter.Driver32.copyOp);
        }
        break;
    default:
        if (adapter.DriverNT.file[0])
            AddFileToCopyList((windows + "SYSTEM32\\DRIVERS\\" + adapter.DriverNT.file).c_str(),
                              adapter.DriverNT.file, kGroupVeloraScan, adapter.DriverNT.copyOp);
        break;
    }
}

// Gives folders to the driver sections. The conditions mirror those in LoadCopyList: a section
// that was not loaded matches no node here, and a loaded one without a folder stays untagged, so
// the two must be changed together.
void ConfirmDrivers()
{
    const std::string windows = WindowsFolder();
    const std::string system = SystemFolder();
    const bool win31 = gSetting.WindowsKind == kWindows31;
    if (win31)
        SetDesPathToCopyList("kemra16", windows.c_str());
    else
        SetDesPathToCopyList(gSetting.SupportMMX ? "MMX-kemra32" : "kemra32", windows.c_str());
    // Without a selected adapter the kemra section above is still installed, but no driver files
    // are.
    if (gAdapterInfo.nSelected < 0)
        return;

    const std::string inf = windows + "INF\\";
    const std::string drivers = windows + "SYSTEM32\\DRIVERS\\";
    if (gSetting.InstallStiDriver) {
        if (IsNT2000()) {
            SetDesPathToCopyList("SCANNER-WIN2000-INF", inf.c_str());
            SetDesPathToCopyList("STI-1394-DLL", system.c_str());
        } else if (IsWindowsMillennium()) {
            SetDesPathToCopyList("SCANNER-WINMILL-INF", inf.c_str());
        } else if (IsWindows98SE()) {
            SetDesPathToCopyList("SCANNER-WIN98SE-INF", inf.c_str());
            SetDesPathToCopyList("SBP2Driver", drivers.c_str());
            SetDesPathToCopyList("STI-1394-DLL", system.c_str());
        } else {
            SetDesPathToCopyList("STI-SCSI-INF", inf.c_str());
        }
    } else if (gSetting.WindowsKind == kWindows9x) {
        SetDesPathToCopyList("veskclas-dll", windows.c_str());
        SetDesPathToCopyList("veskclas-inf", inf.c_str());
    } else if (gSetting.WindowsKind == kWindowsNT) {
        SetDesPathToCopyList("ClassDriver", drivers.c_str());
    }

    if (gSetting.InstallAllSCSICard) {
        // The index test passes true for the first adapter alone, so the section-wide step in
        // AddAdapterFiles runs once.
        for (int i = 0; i < gAdapterInfo.count; ++i)
            AddAdapterFiles(gAdapterInfo.adapters[i], i == 0);
    } else if (gAdapterInfo.nSelected < gAdapterInfo.count) {
        AddAdapterFiles(gAdapterInfo.adapters[gAdapterInfo.nSelected], true);
    }
}

} // namespace

// Marks the extension with an underscore: SETUP.EXE becomes SETUP.EX_, A.C becomes A.C_ and README
// becomes README._ in the caller's buffer.
void MakeCompressedName(char* name, size_t size)
{
    std::string text = name;
    size_t dot = text.find_last_of('.');
    size_t slash = text.find_last_of('\\');
    // A dot before the last backslash belongs to a folder: "A.B\FILE" has no extension and becomes
    // "A.B\FILE._".
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    size_t extension = hasExtension ? text.size() - dot - 1 : 0;
    if (!hasExtension)
        text += "._";
    else if (extension >= 3)
        text.back() = '_';
    else
        text += '_';
    CopyText(name, size, text.c_str());
}

// Replaces a text that starts with '%' by its value in the section "String-" plus the language's
// name; the text itself, percent sign included, is the key. Returns 0 and leaves the text alone
// when it is no key or has no value. The buffer must hold kListFieldChars bytes.
int GetLocalString(char* text, const char* setupInf)
{
    if (text[0] != '%')
        return 0;
    char languageName[64] = "";
    HINSTANCE module = ghInstance ? ghInstance : GetModuleHandleA(nullptr);
    LoadStringA(module, 10023 + gSetting.Language, languageName, sizeof languageName);
    std::string section = std::string("String-") + languageName;
    char value[kListFieldChars] = "";
    GetPrivateProfileStringA(section.c_str(), text, "", value, sizeof value, setupInf);
    if (!value[0])
        return 0;
    CopyText(text, kListFieldChars, value);
    return 1;
}

COPYITEM* NewCopyItem()
{
    HGLOBAL handle = nullptr;
    void* data = nullptr;
    if (!AllocBuffer(&handle, &data, sizeof(COPYITEM)))
        return nullptr;
    COPYITEM* item = static_cast<COPYITEM*>(data);
    // The node keeps the handle of its own block, which DeleteCopyItem needs to free it.
    item->hHandle = handle;
    return item;
}

void DeleteCopyItem(COPYITEM* item)
{
    if (!item)
        return;
    // The handle is copied out first because it lies inside the block being freed. The node must
    // already be unlinked, as its neighbours are not touched here.
    HGLOBAL handle = item->hHandle;
    void* data = item;
    FreeBuffer(&handle, &data);
}

// Links a node in behind after, or at the head when after is null. Adding A, B and C at the head
// gives the order C, B, A, so a loaded list runs backwards to the setup file.
void AddCopyItem(COPYITEM* after, COPYITEM* item)
{
    if (!after) {
        item->pPrev = nullptr;
        item->pNext = gpCopyList;
        if (gpCopyList)
            gpCopyList->pPrev = item;
        gpCopyList = item;
        return;
    }
    item->pPrev = after;
    item->pNext = after->pNext;
    if (after->pNext)
        after->pNext->pPrev = item;
    after->pNext = item;
}

// Unlinks the node without freeing it, so that it can be inserted again. gpNextCopyItem is not
// adjusted.
void RemoveCopyItem(COPYITEM* item)
{
    if (item->pPrev)
        item->pPrev->pNext = item->pNext;
    else
        gpCopyList = item->pNext;
    if (item->pNext)
        item->pNext->pPrev = item->pPrev;
    item->pPrev = item->pNext = nullptr;
}

void ExchangeItem(COPYITEM* item)
{
    // The neighbour must be fetched first, since RemoveCopyItem clears the links. A, B becomes B,
    // A; a null or last item changes nothing.
    COPYITEM* next = item ? item->pNext : nullptr;
    if (!next)
        return;
    RemoveCopyItem(item);
    AddCopyItem(next, item);
}

void FreeCopyList()
{
    while (gpCopyList) {
        COPYITEM* item = gpCopyList;
        RemoveCopyItem(item);
        DeleteCopyItem(item);
    }
    gpNextCopyItem = nullptr;
}

int AddSectionFilesToCopyList(const char* pInfFile, const char* pSection, int nGroupId)
{
    char* buffer = static_cast<char*>(gpBuffer);
    if (!buffer || gdwBufferSize < 2)
        return 0;
    DWORD got = GetPrivateProfileSectionA(pSection, buffer, gdwBufferSize, pInfFile);
    // GetPrivateProfileSectionA returns the buffer size less 2 when the section did not fit, and a
    // cut list is refused as a whole.
    if (got == gdwBufferSize - 2)
        return 0;
    // The lines are copied out: a folder walk does not touch the buffer, but
    // the percent-key look-ups read through the profile functions.
    std::string lines(buffer, got + 1);
    int result = 1;
    // The lines lie one after another, each ended by a null, and an empty one marks the end. A
    // missing or empty section therefore adds nothing and still gives 1. The first bad line stops
    // the walk, but nodes added before it stay in the list.
    for (const char* line = lines.c_str(); *line && result; line += std::strlen(line) + 1) {
        // A commented-out file line is a comment too, whatever its commas.
        if (IsCommentText(line))
            continue;
        int fields = GetList(line);
        // "1,A.DLL,100" is a file line and "2,*.*" a folder tree; anything else is an error.
        if (fields > 2) {
            result = AddFileLine(fields, pInfFile, pSection, nGroupId);
        } else if (fields == 2 && std::strcmp(gszList[1], kWholeTree) == 0) {
            result = AddTreeLine(std::atoi(LocalField(0, pInfFile).c_str()), pSection, nGroupId);
        } else {
            result = 0;
        }
    }
    return result;
}

// Walks a folder tree and adds a node per file. The path below the starting folder goes into both
// file names, so DOC\A.TXT keeps its subfolder under the destination. A folder that cannot be
// searched adds nothing and gives 1; other failures are remembered while the walk goes on.
int AddAllFilesToCopyList(const char* pCopyPath, const char* pOffsetPath, const char* pSection, int nGroupId,
                          int nDisk)
{
    std::string folder = WithBackslash(pCopyPath);
    std::string pattern = folder + "*.*";
    // Nothing is cut into another path: a tree deeper than MAX_PATH stops.
    if (pattern.size() >= MAX_PATH)
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    int result = 1;
    do {
        std::string name = found.cFileName;
        std::string relative = std::string(pOffsetPath) + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Following these two entries would walk the same folders again and again.
            if (name == "." || name == "..")
                continue;
            if (!AddAllFilesToCopyList((folder + name).c_str(), (relative + "\\").c_str(), pSection, nGroupId,
                                       nDisk))
                result = 0;
            continue;
        }
        // A name too long for the field is left out rather than cut, since a cut name would mean
        // another file.
        if (relative.size() >= sizeof(COPYITEM::szDesFile)) {
            result = 0;
            continue;
        }
        COPYITEM* item = NewCopyItem();
        if (!item) {
            result = 0;
            continue;
        }
        CopyText(item->szSection, sizeof item->szSection, pSection);
        item->nGroupId = nGroupId;
        item->nDisk = nDisk;
        CopyText(item->szSrcFile, sizeof item->szSrcFile, relative.c_str());
        CopyText(item->szDesFile, sizeof item->szDesFile, relative.c_str());
        item->dwSize = found.nFileSizeLow;
        AddCopyItem(nullptr, item);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return result;
}

// Adds a single file whose full destination is known: "C:\WINDOWS\INF\X.INF" is split into the
// folder "C:\WINDOWS\INF\" and the file X.INF. Returns 0 if a part does not fit its field or no
// node can be allocated.
int AddFileToCopyList(const char* pDesFile, const char* pSrcFile, int nGroupId, int nCopyOp)
{
    std::string destination = pDesFile;
    size_t slash = destination.find_last_of('\\');
    std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? destination : destination.substr(slash + 1);
    if (folder.size() >= sizeof(COPYITEM::szDesPath) || file.size() >= sizeof(COPYITEM::szDesFile))
        return 0;
    COPYITEM* item = NewCopyItem();
    if (!item)
        return 0;
    CopyText(item->szSection, sizeof item->szSection, kDriverSection);
    item->nGroupId = nGroupId;
    item->nCopyOp = nCopyOp;
    item->nDisk = 1;
    CopyText(item->szSrcFile, sizeof item->szSrcFile, pSrcFile);
    // An estimate that is replaced below if the source opens and reports a size above zero.
    item->dwSize = kDefaultDriverSize;
    HANDLE source = CreateFileA(pSrcFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source != INVALID_HANDLE_VALUE) {
        DWORD size = GetFileSize(source, nullptr);
        if (size != INVALID_FILE_SIZE && size > 0)
            item->dwSize = size;
        CloseHandle(source);
    }
    CopyText(item->szDesPath, sizeof item->szDesPath, folder.c_str());
    CopyText(item->szDesFile, sizeof item->szDesFile, file.c_str());
    // No section needs to be matched for this node, so it is tagged here.
    item->bCopy = 1;
    AddCopyItem(nullptr, item);
    return 1;
}

// Gives the folder to the nodes of a section, compared without regard to case, and tags them for
// copying. The result tells whether a node matched, even one left untagged because the folder was
// too long.
int SetDesPathToCopyList(const char* pSection, const char* pPath)
{
    std::string path = WithBackslash(pPath);
    int matched = 0;
    for (COPYITEM* item = gpCopyList; item; item = item->pNext) {
        if (lstrcmpiA(item->szSection, pSection) != 0)
            continue;
        CopyText(item->szDesPath, sizeof item->szDesPath, path.c_str());
        // A folder too long for the field would name another place.
        item->bCopy = path.size() < sizeof item->szDesPath;
        matched = 1;
    }
    return matched;
}

int LoadCopyList(const char* setupInf)
{
    FreeCopyList();
    const bool win31 = gSetting.WindowsKind == kWindows31;
    // Returns 1 for a section that is absent, so a setup file may leave sections out.
    auto read = [&](const char* section, int group) { return AddSectionFilesToCopyList(setupInf, section, group); };

    if (win31) {
        for (const char* section : {"PtPrinter", "PtMonitor", "PtScanner", "Cp", "Pt-Engine"})
            read(section, kGroupMatch);
        for (const char* section : {"Manager16", "Server16", "Client16"})
            read(section, kGroupNetwork);
    } else {
        for (const char* section : {"VeloraMatch-CP01", "ICC", "VeloraMatch", "VeloraMatch-MSVCRT"})
            read(section, kGroupMatch);
        for (const char* section : {"Manager32", "Server32", "Client32"})
            read(section, kGroupNetwork);
    }
    read("UserGuide", kGroupGuide);
    // The results of the reads above are ignored, so a fault there does not stop the load; from
    // this section on, the first failure does.
    int result = read("Uninstaller", kGroupUninstaller);
    if (!result)
        return 0;

    // The longest case, Windows 2000 with the STI driver, fills 15 of the 32 places; sections
    // added below must stay within the array.
    const char* sections[32];
    int count = 0;
    for (const char* section : {"Help", "Local", "VeskTool", "ClassDriver"})
        sections[count++] = section;
    if (win31) {
        for (const char* section : {"kemra16", "TwainDs16", "TwainDll16", "Twain15Protocal", "Public16"})
            sections[count++] = section;
    } else {
        const bool nt2000 = IsNT2000();
        if (gSetting.InstallStiDriver) {
            if (nt2000) {
                sections[count++] = "SCANNER-WIN2000-INF";
                sections[count++] = "STI-1394-DLL";
            } else if (IsWindowsMillennium()) {
                sections[count++] = "SCANNER-WINMILL-INF";
            } else if (IsWindows98SE()) {
                sections[count++] = "SCANNER-WIN98SE-INF";
                sections[count++] = "SBP2Driver";
                sections[count++] = "STI-1394-DLL";
            } else {
                sections[count++] = "STI-SCSI-INF";
            }
        } else {
            sections[count++] = "veskclas-dll";
            sections[count++] = "veskclas-inf";
        }
        sections[count++] = "IPM";
        sections[count++] = gSetting.SupportMMX ? "MMX-kemra32" : "kemra32";
        for (const char* section : {"TwainDs_32", "TwainDs32", "TwainDll32", "Twain16Protocal", "Public32"})
            sections[count++] = section;
        if (nt2000) {
            sections[count++] = "SCANNER-WIN2000-INF";
            sections[count++] = "WIN2000-TWAIN32";
        }
    }
    for (int i = 0; i < count && result; ++i)
        result = read(sections[i], kGroupVeloraScan);
    return result;
}

int ConfirmCopyList()
{
    gnAdapterType = 0;
    if (gAdapterInfo.nSelected >= 0 && gAdapterInfo.nSelected < gAdapterInfo.count) {
        const char* name = gAdapterInfo.adapters[gAdapterInfo.nSelected].name;
        if (lstrcmpiA(name, "KRV-ZR25") == 0)
            gnAdapterType = 2;
        else if (lstrcmpiA(name, "KRV-ZR27") == 0)
            gnAdapterType = 1;
    }
    // Starting from no tags lets the function run again after the user changes the choice: driver
    // nodes added by an earlier call stay in the list but are no longer copied.
    SetCopyTagToCopyList(0);
    // Later steps append names such as "HELP" directly, so the path must end in a backslash.
    CopyText(gszUserPath, sizeof gszUserPath, WithBackslash(gszUserPath).c_str());

    const std::string windows = WindowsFolder();
    const std::string system = SystemFolder();
    const std::string user = gszUserPath;
    const bool win31 = gSetting.WindowsKind == kWindows31;
    auto set = [](const char* section, const std::string& path) { SetDesPathToCopyList(section, path.c_str()); };

    if (gComponent[kCompVeloraScan].selected) {
        if (win31) {
            set("Twain15Protocal", windows);
            set("TwainDs16", windows + "TWAIN\\");
            set("TwainDll16", windows);
        } else {
            set(IsNT2000() ? "WIN2000-TWAIN32" : "Twain16Protocal", windows);
            set("TwainDs32", windows + "TWAIN32\\");
            set("TwainDs_32", windows + "TWAIN_32\\");
            set("TwainDll32", windows);
        }
        set("Help", user);
        set("IPM", windows);
        // Must follow the clearing of the tags and the completion of gszUserPath above, as it
        // depends on both.
        ConfirmDrivers();
    }
    if (gComponent[kCompGuide].selected)
        set("UserGuide", user + "HELP");
    if (gComponent[kCompMatch].selected) {
        if (win31) {
            set("PtScanner", gSetting.PtDir);
            set("PtPrinter", gSetting.PtDir);
            set("PtMonitor", gSetting.PtDir);
            set("Cp", gSetting.CpDir);
            set("Pt-Engine", windows);
        } else {
            set("VeloraMatch", windows);
            set("ICC", gSetting.IccProfileDir);
            set("VeloraMatch-MSVCRT", windows + "SYSTEM");
            set("VeloraMatch-CP01", gSetting.CpDir);
        }
    }
    if (gComponent[kCompAuto].selected)
        set(win31 ? "Auto16" : "Auto32", user);
    if (gComponent[kCompNetwork].selected) {
        set(win31 ? "Server16" : "Server32", user);
        set(win31 ? "Manager16" : "Manager32", user);
        set(win31 ? "Client16" : "Client32", windows);
    }
    if (gComponent[kCompVeloraScan].selected) {
        set("Local", windows);
        if (win31)
            set("Public16", system);
        else if (gSetting.WindowsKind == kWindowsNT)
            set("Public32", windows + "SYSTEM32\\");
        else
            set("Public32", system);
    }
    if (gSetting.InstallUninstaller)
        set("Uninstaller", user);
    return 1;
}

uint64_t GetGroupSize(int nGroupId)
{
    // Counts nodes whether tagged or not, so it gives the size a group would need before it is
    // chosen. The 64-bit sum can pass 4 GB although the single sizes are 32-bit.
    uint64_t total = 0;
    for (COPYITEM* item = gpCopyList; item; item = item->pNext)
        if (nGroupId == kGroupAll || item->nGroupId == nGroupId)
            total += item->dwSize;
    return total;
}

uint64_t GetTotalRequiredSize()
{
    // Unlike GetGroupSize this counts tagged nodes, so the answer is useful after ConfirmCopyList
    // has run.
    uint64_t total = 0;
    for (COPYITEM* item = gpCopyList; item; item = item->pNext)
        if (item->bCopy)
            total += item->dwSize;
    return total;
}

void SetCopyTagToCopyList(BOOL bCopy)
{
    for (COPYITEM* item = gpCopyList; item; item = item->pNext)
        item->bCopy = bCopy;
}

// Bubble sort by relinking nodes: key 0 orders by disk number, any other key by group name without
// regard to case.
void SortCopyList(int nKey)
{
    auto outOfOrder = [nKey](const COPYITEM* a, const COPYITEM* b) {
        // Both comparisons are strict, so equal nodes are not swapped; this keeps their order and
        // lets the outer loop end.
        return nKey == 0 ? b->nDisk < a->nDisk : lstrcmpiA(a->szGroup, b->szGroup) > 0;
    };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (COPYITEM* item = gpCopyList; item && item->pNext;) {
            if (outOfOrder(item, item->pNext)) {
                // For disks 2, 1, 3 the first pass swaps 2 and 1, then compares the same node with
                // 3 and leaves it; the second pass finds nothing to swap and ends the sort.
                ExchangeItem(item);  // item moves on one place
                swapped = true;
            } else {
                item = item->pNext;
            }
        }
    }
}
