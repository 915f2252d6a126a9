/*
 * Loads the scanner list from the Windows folder in one read, closes the file and hands the text
 * to ParsePrefixScanners. A path that cannot be built or a file that cannot be opened gives an
 * empty list in silence. A failed read, a file over the size limit or an exception while parsing
 * gives an empty list and one report, while problems found by the parser are reported one by one
 * and the scanners it returned are kept.
 */
#include "prefix_scanners_file.h"

#include <windows.h>

namespace sim {

namespace {

// A scanner file is a few lines; anything this long is not one.
constexpr DWORD kMaxFileBytes = 1 << 20;

void Say(const char* who, const std::string& what)
{
    const std::string line = std::string(who) + ": " + kPrefixScannersFile + ": " + what + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace

std::string PrefixScannersPath()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    // GetWindowsDirectoryA answers 0 on failure and the size it needs when the buffer is too
    // small.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    return path + kPrefixScannersFile;
}

PrefixScanners ReadPrefixScannersFile(const char* who)
{
    const std::string path = PrefixScannersPath();
    HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxFileBytes;
    if (ok) {
        text.resize(size_t(size.QuadPart));
        DWORD read = 0;
        // An empty file counts as read without a ReadFile call; fewer bytes than the file size
        // count as a failure.
        ok = text.empty() || (ReadFile(file, text.data(), DWORD(text.size()), &read, nullptr) && read == text.size());
    }
    CloseHandle(file);
    if (!ok) {
        Say(who, "cannot be read or is larger than 1 MiB, no scanner attached");
        return {};
    }
    PrefixScanners scanners;
    try {
        scanners = ParsePrefixScanners(text);
    } catch (...) {
        Say(who, "out of memory while reading, no scanner attached");
        return {};
    }
    for (const std::string& problem : scanners.problems)
        Say(who, problem);
    return scanners;
}

}  // namespace sim
