// For tests of the data source: files of the Windows folder kept and put
// back, and the windows of the calling thread.
#pragma once

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

inline std::string WindowsFile(const char* name)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The current job of the settings file `path` with tone values that change
// nothing (the file is written afresh).
inline void WriteIdentityJob(const std::string& path)
{
    DeleteFileA(path.c_str());
    const char* file = path.c_str();
    WritePrivateProfileStringA("JobSection", "JobVersion", "1.000000", file);
    for (const char* channel : {"Red", "Green", "Blue", "Master", "Gray"}) {
        WritePrivateProfileStringA("JobSection", (std::string("Highlight") + channel).c_str(), "255", file);
        WritePrivateProfileStringA("JobSection", (std::string("Shadow") + channel).c_str(), "0", file);
        WritePrivateProfileStringA("JobSection", (std::string("Gamma") + channel).c_str(), "100", file);
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

// Keeps a file's bytes (or its absence) and puts them back.
class SavedFile {
public:
    explicit SavedFile(const char* name) : path(WindowsFile(name))
    {
        std::ifstream in(path, std::ios::binary);
        existed = in.good();
        if (existed)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~SavedFile()
    {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
        if (!existed) {
            DeleteFileA(path.c_str());
            return;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    const std::string path;

private:
    bool existed = false;
    std::string bytes;
};

inline BOOL CALLBACK CountThreadWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

inline int CountThreadWindows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountThreadWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

struct TitleSearch {
    const char* title;
    HWND found;
};

inline BOOL CALLBACK MatchWindowTitle(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<TitleSearch*>(data);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(title, search->title) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// A top-level window of this thread by its title: tests running beside this
// one may show windows of the same title.
inline HWND FindThreadWindow(const char* title)
{
    TitleSearch search{title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchWindowTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
