// Helpers of the setup tests: a scratch folder that holds an install source
// and destinations, files written and read byte for byte, and the setup's
// globals put back to their start.
#pragma once

#include "setup.h"
#include "setuplocal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace setup_test {

// Binary mode keeps line ends as given. If the file cannot be opened, the assertion ends only this
// helper and the caller continues.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as empty text; use Exists to tell it from an empty file.
inline std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, got);
    std::fclose(f);
    return bytes;
}

// True for folders as well as files.
inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Empties the folder depth first, since RemoveDirectoryA takes only empty ones. A folder that does
// not exist is no error, because the results are ignored.
inline void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following these two entries would recurse into the folder itself and its parent.
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileA refuses files marked read-only.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // An open search handle would keep the folder in use and block its removal.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// Every file below a folder, as paths relative to it.
inline void ListFiles(const std::string& folder, const std::string& offset, std::vector<std::string>& out)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        // Folders are not listed themselves, so an empty one leaves no trace. With offset "" a
        // file A.TXT in SUB comes out as "SUB\A.TXT".
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(folder + "\\" + name, offset + name + "\\", out);
        else
            out.push_back(offset + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// A fresh folder below the temporary folder, removed at the end. Path()
// ends with a backslash.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* name)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs running at the same time apart, and the tick count
        // separates later runs.
        folder_ = std::string(temp) + name + std::to_string(GetCurrentProcessId()) + "_" +
                  std::to_string(GetTickCount());
        RemoveTree(folder_);
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(folder_); }
    // A copy would remove the same folder a second time, while the other object still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path() const { return folder_ + "\\"; }
    std::string File(const std::string& relative) const { return Path() + relative; }
    // Writes a file, creating its folders.
    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::string path = File(relative);
        // Cuts at the last backslash, so "SUB\A.TXT" has SUB created before the file is opened.
        MyCreateDirectory(path.substr(0, path.find_last_of('\\')).c_str());
        WriteBytes(path, bytes);
    }

private:
    std::string folder_;
};

// The setup's globals as at program start, the system seams restored.
inline void ResetSetupGlobals()
{
    FreeSetupData();
    FreeLocalization();
    ResetSetupSystem();
    // This clears the Windows kind and language too, so tests make their choices after the reset.
    gSetting = SETTING{};
    for (SW_COMPONENT& c : gComponent)
        c = SW_COMPONENT{};
    gAdapterInfo = ADAPTERINFO{};
    // Only the first character is cleared, which is enough to make each text empty.
    gszSourceDir[0] = gszSetupInf[0] = gszAdapterInf[0] = gszUserPath[0] = '\0';
    gdwTotalSize = gdwCopiedSize = 0;
    gnAdapterType = 0;
    ghCurrentPage = nullptr;
    gbSetupFailed = gbRestart = 0;
}

// Callers append file names directly and rely on a closing backslash.
inline std::string WindowsFolder()
{
    char path[MAX_PATH];
    MyGetWindowsDirectory(path, sizeof path);
    return path;
}

// Ends with a backslash in the same way.
inline std::string SystemFolder()
{
    char path[MAX_PATH];
    MyGetSystemDirectory(path, sizeof path);
    return path;
}

} // namespace setup_test
