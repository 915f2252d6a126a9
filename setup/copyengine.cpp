// The copy engine: one tagged node of the copy list per call, compressed
// sources expanded, copy operations applied, files in use replaced at the
// next start; the file and folder functions and the space check.
#include "setup.h"
#include "szdd.h"

#include "support/support.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Copies the files of the copy list, one node per call, and reports progress to the page in
// ghCurrentPage. CopyNextFile takes the node at gpNextCopyItem, moves that cursor on, builds both
// paths and repeats CopyFileWithFormat until the copy works or the user ignores or aborts it. New
// bytes go to a temporary file first, so the order of closing it, setting its times and renaming
// it matters. The folder and drive functions serve both the copy and the checks made before it;
// IsDiskSpaceEnough relies on the copy tags and destination folders being set already.
HWND ghCurrentPage;

namespace {

constexpr DWORD kMaxChunk = 32767;
constexpr char kWininitIni[] = "wininit.ini";
constexpr char kRenameSection[] = "RENAME";
constexpr uint64_t kFloppyBelowBytes = 2097152;
constexpr int kVersionTextChars = 256;

// A file handle closed on every path.
class FileHandle {
public:
    explicit FileHandle(HANDLE h = INVALID_HANDLE_VALUE) : handle(h) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }
    // Returns CloseHandle's result, so that a failed close can be treated as a failed write. With
    // nothing open it returns true, and the reset handle keeps the destructor from closing twice.
    bool Close()
    {
        bool ok = true;
        if (IsOpen())
            ok = CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle;
};

HANDLE OpenForReading(const char* path)
{
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string FolderOf(const std::string& path)
{
    // The backslash is kept: "C:\A\F.TXT" gives "C:\A\". A bare file name gives an empty string,
    // which the copy takes as the current folder.
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash + 1);
}

int DriveIndex(char letter)
{
    // The cast is needed because std::toupper is undefined for negative char values. 'c' gives 2;
    // a backslash gives -1, which callers read as no drive letter.
    int upper = std::toupper(static_cast<unsigned char>(letter));
    return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// Reads the cluster figures of drive 0 (A:) to 25 (Z:) and widens them to 64 bits, so that callers
// can multiply them without wrapping at 4 GB. On failure the outputs stay as they were.
bool DiskFree(int drive, uint64_t& sectorsPerCluster, uint64_t& bytesPerSector, uint64_t& freeClusters)
{
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", 'A' + drive);
    DWORD spc = 0, bps = 0, free = 0, total = 0;
    if (!SetupSys().getDiskFree(root, &spc, &bps, &free, &total))
        return false;
    sectorsPerCluster = spc;
    bytesPerSector = bps;
    freeClusters = free;
    return true;
}

bool ClearReadOnly(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    // A file that does not exist counts as success, so the copy can call this before there is a
    // destination.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsNewerOrSame(const char* destination, const char* source, bool& failed)
{
    FileHandle dst(OpenForReading(destination));
    FileHandle src(OpenForReading(source));
    FILETIME dstTime{}, srcTime{};
    // Creation times are compared, not write times; CopyFileTimes puts the source's creation time
    // on copied files, which keeps a later comparison meaningful. The failed flag separates "could
    // not compare", which stops the copy, from "older", which lets it go on.
    failed = !dst.IsOpen() || !src.IsOpen() || !GetFileTime(dst.Get(), &dstTime, nullptr, nullptr) ||
             !GetFileTime(src.Get(), &srcTime, nullptr, nullptr);
    return !failed && CompareFileTime(&dstTime, &srcTime) >= 0;
}

// Copy operation 3: the source replaces the destination only when both carry
// version texts and the source's is the greater.
bool KeepsNewerVersion(const char* destination, const char* source)
{
    char dstText[kVersionTextChars];
    char srcText[kVersionTextChars];
    // When either file yields no version text the answer is false, and the copy goes ahead.
    if (!GetFileVersionString(destination, dstText, sizeof dstText) ||
        !GetFileVersionString(source, srcText, sizeof srcText))
        return false;
    return VersionTextAtLeast(dstText, srcText);
}

// The path under which a file in use is copied: the first character of its
// name becomes "_".
std::string InUseTemporaryPath(const std::string& destination)
{
    // "C:\A\KEMRA.DLL" becomes "C:\A\_EMRA.DLL": the same folder, so the later replacement stays
    // on one volume. A path without a folder part comes back unchanged.
    std::string path = destination;
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size())
        path[slash + 1] = '_';
    return path;
}

// Replaces the file in use at the next start: Windows NT by the system's
// delayed move, Windows 9x through wininit.ini.
bool ScheduleReplace(const std::string& destination, const std::string& temporary)
{
    if (gSetting.WindowsKind == kWindowsNT)
        return MoveFileExA(temporary.c_str(), destination.c_str(),
                           MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
    char windows[MAX_PATH];
    MyGetWindowsDirectory(windows, sizeof windows);
    std::string wininit = std::string(windows) + kWininitIni;
    // Windows 9x works through the destination=temporary lines of this section while it starts,
    // hence the destination is the key and the new file the value.
    return WritePrivateProfileStringA(kRenameSection, destination.c_str(), temporary.c_str(), wininit.c_str()) != 0;
}

// Expands an open source into an open destination through the shared
// buffer. False on any read, write or format fault.
bool ExpandInto(HANDLE source, HANDLE destination, DWORD chunk)
{
    std::vector<char> local;
    char* buffer = static_cast<char*>(gpBuffer);
    // The caller caps chunk at gdwBufferSize when that is set, so the shared buffer is large
    // enough; without one, a local buffer of chunk bytes takes its place.
    if (!buffer || gdwBufferSize == 0) {
        local.resize(chunk);
        buffer = local.data();
    }
    return LzExpandFile(source, destination, buffer, chunk);
}

// The temporary file takes the source's creation and write times.
bool CopyFileTimes(HANDLE source, const char* path)
{
    // This open shares nothing, so the caller must have closed its own handle to the file first.
    // The access time is read but not passed on.
    FileHandle target(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME created{}, accessed{}, written{};
    bool done = target.IsOpen() && GetFileTime(source, &created, &accessed, &written) &&
                SetFileTime(target.Get(), &created, nullptr, &written);
    return target.Close() && done;
}

// How a source is read: expanded, byte for byte, or as its header says.
enum class SourceFormat { Plain, Compressed, Detect };

// Returns 1 when the new file is in place or an existing one was kept, and 0 on failure. The copy
// operation counts only if the destination exists: it then keeps the old file, redirects the copy
// or lets it overwrite.
int CopyFileWithFormat(const char* destinationPath, const char* sourcePath, int copyOp, SourceFormat format)
{
    if (!destinationPath || !sourcePath || std::strlen(destinationPath) >= MAX_PATH)
        return 0;
    // A shared buffer of 16384 bytes gives 16384; one of 65536 bytes gives 32767, and so does no
    // buffer.
    const DWORD chunk = gdwBufferSize && gdwBufferSize < kMaxChunk ? gdwBufferSize : kMaxChunk;
    const std::string finalPath = destinationPath;
    std::string destination = finalPath;
    bool inUse = false;

    if (IsFileExist(finalPath.c_str())) {
        switch (copyOp) {
        case kCheckDate: {
            bool failed = false;
            bool keep = IsNewerOrSame(finalPath.c_str(), sourcePath, failed);
            if (failed)
                return 0;
            if (keep)
                return 1;
            break;
        }
        case kCheckExist:
            return 1;
        case kCheckVersion32:
            if (KeepsNewerVersion(finalPath.c_str(), sourcePath))
                return 1;
            break;
        case kCheckInUse:
            if (IsFileInUse(finalPath.c_str())) {
                inUse = true;
                // The copy is redirected here while finalPath keeps the real name, which
                // ScheduleReplace needs at the end.
                destination = InUseTemporaryPath(finalPath);
            }
            break;
        default:
            break;
        }
    }

    FileHandle source(OpenForReading(sourcePath));
    if (!source.IsOpen())
        return 0;
    bool expand = format == SourceFormat::Compressed;
    if (format == SourceFormat::Detect) {
        uint32_t length = 0;
        expand = ReadLzHeader(source.Get(), length);
        // Reading the header moved the file pointer, and the expansion has to start from byte 0 as
        // it does for a source known to be compressed.
        SetFilePointer(source.Get(), 0, nullptr, FILE_BEGIN);
    }

    std::string folder = FolderOf(destination);
    if (!folder.empty() && !IsDirectoryExist(folder.c_str()) && !MyCreateDirectory(folder.c_str()))
        return 0;

    // The bytes go to a temporary file beside the destination, which takes
    // its place only when complete: a failure leaves the old file whole.
    char temporary[MAX_PATH];
    // The call also creates the empty file to reserve its name, so later copy failures must pass
    // through the DeleteFileA below.
    if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "vsk", 0, temporary))
        return 0;
    bool done = false;
    if (expand) {
        FileHandle target(CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        done = target.IsOpen() && ExpandInto(source.Get(), target.Get(), chunk);
        // Close comes first in the expression so that it runs even after a failed expansion; the
        // file must be closed before its times are set and it is renamed.
        done = target.Close() && done;
    } else {
        // Plain bytes go through the system's own copy, the fastest there is.
        done = CopyFileA(sourcePath, temporary, FALSE) && ClearReadOnly(temporary);
    }
    // This relies on ClearReadOnly in the plain branch: CopyFileA carries a read-only attribute
    // over, and setting times needs a write handle.
    done = done && CopyFileTimes(source.Get(), temporary);
    if (done) {
        // MoveFileExA does not replace a read-only file.
        ClearReadOnly(destination.c_str());
        done = MoveFileExA(temporary, destination.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!done) {
        DeleteFileA(temporary);
        return 0;
    }
    ClearReadOnly(destination.c_str());
    if (inUse && !ScheduleReplace(finalPath, destination))
        return 0;
    return 1;
}

std::string UpperCase(std::string text)
{
    CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string NodeSourcePath(const COPYITEM* item)
{
    std::string source = gszSourceDir;
    int drive = DriveIndex(source.empty() ? '\0' : source[0]);
    // For a floppy the disk's folder is left out, as the files are looked for directly in the
    // source directory. Elsewhere D:\SETUP with disk folder DISK2 and file X.DL_ gives
    // D:\SETUP\DISK2\X.DL_.
    if (drive < 0 || !IsFloppyDrive(drive)) {
        // A disk without a record reads from the source folder itself.
        if (const DISKINFO* disk = FindDisk(item->nDisk)) {
            if (!source.empty() && source.back() != '\\')
                source += '\\';
            source += disk->folder;
        }
    }
    if (!source.empty() && source.back() != '\\')
        source += '\\';
    return UpperCase(source + item->szSrcFile);
}

// SendMessageA returns after the page has handled the message, so callers may pass pointers to
// their local strings.
void SendToPage(UINT message, LPARAM value)
{
    if (ghCurrentPage)
        SendMessageA(ghCurrentPage, message, 0, value);
}

} // namespace

int MyCopyFile(const char* destination, const char* source, int copyOp)
{
    return CopyFileWithFormat(destination, source, copyOp, SourceFormat::Detect);
}

// Returns 0 only when the user aborts. A copied, skipped or ignored node and an exhausted list
// give 1, so the end of the list shows in gpNextCopyItem, not in the result.
int CopyNextFile()
{
    if (!gpNextCopyItem)
        return 1;
    // A run begins at the head of the list, which is where the progress count starts again.
    if (gpNextCopyItem == gpCopyList)
        gdwCopiedSize = 0;
    COPYITEM* item = gpNextCopyItem;
    // The cursor moves before the copy, so the next call goes on with the following node even
    // after Ignore or Abort.
    gpNextCopyItem = item->pNext;
    if (!item->bCopy)
        return 1;

    std::string destination = std::string(item->szDesPath) + item->szDesFile;
    SendToPage(kMsgDestinationPath, reinterpret_cast<LPARAM>(destination.c_str()));
    std::string source = NodeSourcePath(item);
    SendToPage(kMsgSourcePath, reinterpret_cast<LPARAM>(source.c_str()));

    // The percentage covers the nodes before this one: 250 of 1000 bytes gives 25. The last node
    // reports 100, and so does a zero total, which must not be divided by.
    uint64_t percent = item->pNext && gdwTotalSize ? gdwCopiedSize * 100 / gdwTotalSize : 100;
    gdwCopiedSize += item->dwSize;
    SendToPage(kMsgPercent, static_cast<LPARAM>(percent));

    const SourceFormat format = item->bCompressed ? SourceFormat::Compressed : SourceFormat::Plain;
    while (!CopyFileWithFormat(destination.c_str(), source.c_str(), item->nCopyOp, format)) {
        MessageBeep(MB_OK);
        int answer;
        const DISKINFO* disk = nullptr;
        int drive = DriveIndex(gszSourceDir[0]);
        bool floppy = drive >= 0 && IsFloppyDrive(drive);
        // The wrong disk is assumed when both the source file and the tag file of its disk are
        // missing. With the tag file present the right disk is in, so the copy-error dialog is
        // shown instead.
        if (floppy && !IsFileExist(source.c_str()) && (disk = FindDisk(item->nDisk)) != nullptr &&
            !IsFileExist((std::string(gszSourceDir) + disk->tagFile).c_str())) {
            answer = ShowInsertDiskDialog(ghCurrentPage, disk->label);
            if (answer == kAnswerRetry) {
                // The path is rebuilt because the dialog may have handed on another source folder.
                source = UpperCase(std::string(gszSourceDir) + item->szSrcFile);
                SendToPage(kMsgSourcePath, reinterpret_cast<LPARAM>(source.c_str()));
            }
        } else {
            answer = ShowCopyErrorDialog(ghCurrentPage, source.c_str());
        }
        if (answer == kAnswerIgnore)
            return 1;
        if (answer == kAnswerAbort)
            return 0;
    }
    return 1;
}

// Sums the tagged files by destination drive in units of 16 bytes, rounded up per file, so 17
// bytes count as 2 units. Destinations without a drive letter are left out.
int IsDiskSpaceEnough()
{
    uint64_t need[26] = {};
    for (const COPYITEM* item = gpCopyList; item; item = item->pNext) {
        if (!item->bCopy)
            continue;
        int drive = DriveIndex(item->szDesPath[0]);
        if (drive >= 0)
            need[drive] += (uint64_t(item->dwSize) + 15) / 16;
    }
    for (int drive = 0; drive < 26; ++drive) {
        if (!need[drive])
            continue;
        uint64_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
        uint64_t freeUnits = 0;
        // If the figures cannot be read, free space stays 0 and the drive counts as full. 8
        // sectors per cluster, 1000 free clusters and 512 bytes per sector give 8000 / 16 * 512 =
        // 256000 units, which is 4096000 bytes.
        if (DiskFree(drive, sectorsPerCluster, bytesPerSector, freeClusters))
            freeUnits = sectorsPerCluster * freeClusters / 16 * bytesPerSector;
        if (freeUnits < need[drive])
            return 0;
    }
    return 1;
}

int IsFileExist(const char* path)
{
    if (!path || !*path)
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int IsFileInUse(const char* path)
{
    if (!IsFileExist(path))
        return 0;
    // Exclusive read access: a read-only file is not in use.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failed open counts as in use, a denied access as well as a sharing conflict.
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(file);
    return 0;
}

// Tests a folder by entering it, so the current directory of the whole process changes for a
// moment; it is put back when its path fitted the buffer.
int IsDirectoryExist(const char* path)
{
    char previous[512];
    DWORD got = GetCurrentDirectoryA(sizeof previous, previous);
    if (!path || !SetCurrentDirectoryA(path))
        return 0;
    if (got > 0 && got < sizeof previous)
        SetCurrentDirectoryA(previous);
    return 1;
}

// Accepts a path that starts with a drive and either exists or can be created. A missing folder is
// created as a trial and then removed again.
int IsDirectoryValid(const char* path)
{
    if (!path || std::strlen(path) < 2 || path[1] != ':')
        return 0;
    if (IsDirectoryExist(path))
        return 1;
    int drive = DriveIndex(path[0]);
    if (drive < 0 || GetDriveKind(drive) == DRIVE_UNKNOWN)
        return 0;
    char previous[512];
    DWORD got = GetCurrentDirectoryA(sizeof previous, previous);
    if (got == 0 || got >= sizeof previous)
        return 1;
    // Find the outermost missing folder, so the trial removes only its own.
    std::string trial = path;
    while (!trial.empty() && trial.back() == '\\')
        trial.pop_back();
    std::string outermost = trial;
    // For "C:\A\B\C" with only "C:\A" present, outermost ends as "C:\A\B". The search stops before
    // the drive's root.
    for (std::string parent = trial;;) {
        size_t slash = parent.find_last_of('\\');
        if (slash == std::string::npos || slash <= 2)
            break;
        parent.resize(slash);
        if (IsDirectoryExist(parent.c_str()))
            break;
        outermost = parent;
    }
    if (!MyCreateDirectory(path))
        return 0;
    // Windows cannot remove a process's current directory, so the old one is restored before the
    // removal.
    SetCurrentDirectoryA(previous);
    // Removes from the innermost folder outwards; the length test stops after outermost, so
    // folders that existed before stay.
    for (std::string folder = trial; folder.size() >= outermost.size();) {
        RemoveDirectoryA(folder.c_str());
        size_t slash = folder.find_last_of('\\');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
    }
    return 1;
}

// Creates missing parents first by calling itself. The recursion ends at a folder that exists or
// at a name without a backslash, such as "C:", for which it returns 1 and creates nothing.
int MyCreateDirectory(const char* path)
{
    std::string folder = path ? path : "";
    if (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    if (folder.empty() || IsDirectoryExist(folder.c_str()))
        return 1;
    size_t slash = folder.find_last_of('\\');
    if (slash == std::string::npos)
        return 1;
    if (slash > 0 && !MyCreateDirectory(folder.substr(0, slash).c_str()))
        return 0;
    return CreateDirectoryA(folder.c_str(), nullptr) ? 1 : 0;
}

// After the named folder its parents are removed too, until one is missing or cannot be removed. A
// parent with other files in it therefore ends the climb with 0, although the named folder itself
// is gone.
int MyRemoveDirectory(const char* path)
{
    std::string folder = path ? path : "";
    for (;;) {
        if (folder.size() > 1 && folder.back() == '\\')
            folder.pop_back();
        if (!IsDirectoryExist(folder.c_str()))
            return 1;
        if (!RemoveDirectoryA(folder.c_str()))
            return 0;
        size_t slash = folder.find_last_of('\\');
        if (slash == std::string::npos || slash == 0)
            return 1;
        folder.resize(slash);
    }
}

int IsFloppyDrive(int drive)
{
    if (drive < 0 || drive > 25 || GetDriveKind(drive) != DRIVE_REMOVABLE)
        return 0;
    uint64_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
    // A removable drive whose figures cannot be read, for example with no disk in it, counts as a
    // floppy, so CopyNextFile can still ask for the disk.
    if (!DiskFree(drive, sectorsPerCluster, bytesPerSector, freeClusters))
        return 1;
    // The test is on free bytes: 2847 free clusters of one 512-byte sector are 1457664 bytes,
    // below the limit of 2097152.
    return sectorsPerCluster * freeClusters * bytesPerSector < kFloppyBelowBytes;
}

uint64_t DriveFreeKB(int drive)
{
    uint64_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
    if (drive < 0 || drive > 25 || !DiskFree(drive, sectorsPerCluster, bytesPerSector, freeClusters))
        return 0;
    // 8 sectors of 512 bytes and 1000 free clusters give 4000 KB.
    return sectorsPerCluster * bytesPerSector * freeClusters / 1024;
}

void MyGetWindowsDirectory(char* buffer, UINT size)
{
    UINT got = GetWindowsDirectoryA(buffer, size);
    // Room is needed for the backslash and the null, hence got + 1 < size. A root such as "C:\"
    // already ends in a backslash and is left alone.
    if (got > 0 && got + 1 < size && buffer[got - 1] != '\\')
        std::strcat(buffer, "\\");
}

void MyGetSystemDirectory(char* buffer, UINT size)
{
    UINT got = GetSystemDirectoryA(buffer, size);
    if (got > 0 && got + 1 < size && buffer[got - 1] != '\\')
        std::strcat(buffer, "\\");
}

void DeleteColorProcessorFiles()
{
    std::string folder = gSetting.CpDir;
    // An empty setting would turn into "\" below and search the root of the current drive.
    if (folder.empty())
        return;
    if (folder.back() != '\\')
        folder += '\\';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "CP??").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Plain files whose name is "CP" and two characters, nothing else the
        // pattern's short-name matching lets through.
        std::string name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (name.size() != 4 || _strnicmp(name.c_str(), "CP", 2) != 0)
            continue;
        DeleteFileA((folder + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
