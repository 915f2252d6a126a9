// Helpers of the kit and program tests: files of the build folder, a
// scratch program folder, the "vuzadado" section of win.ini.
#pragma once

#include "bindings/ipm_paths.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ipmtest {

inline std::string BuildDir()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    dir.resize(dir.find_last_of('\\') + 1);
    return dir;
}

inline std::string ReadFileText(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

inline bool WriteFileText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Deletes a folder and everything in it.
inline void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

// A fresh folder under the temp folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* stem)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + stem + std::to_string(GetCurrentProcessId());
        RemoveTree(path_);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Creates sub (and its parents inside the folder); answers its path.
    std::string MakeFolder(const std::string& sub) const
    {
        std::string path = path_;
        size_t start = 0;
        while (start < sub.size()) {
            size_t end = sub.find('\\', start);
            if (end == std::string::npos)
                end = sub.size();
            path += '\\';
            path.append(sub, start, end - start);
            CreateDirectoryA(path.c_str(), nullptr);
            start = end + 1;
        }
        return path;
    }

private:
    std::string path_;
};

// Sets "ipm_path" of win.ini for the object's life (null: no key).
class IpmPathSetting {
public:
    explicit IpmPathSetting(const char* path) { Set(path); }
    ~IpmPathSetting()
    {
        WriteProfileStringA(kIpmSection, kIpmPathKey, nullptr);
        WriteProfileStringA(kIpmSection, kIpmVersionKey, nullptr);
    }
    IpmPathSetting(const IpmPathSetting&) = delete;
    IpmPathSetting& operator=(const IpmPathSetting&) = delete;
    void Set(const char* path) { WriteProfileStringA(kIpmSection, kIpmPathKey, path); }
};

}  // namespace ipmtest

#include "local.h"

namespace ipmtest {

// Loads a localisation file of the given "Key text" lines for the object's life.
class LocalTexts {
public:
    explicit LocalTexts(const char* lines)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "ipmtexts" + std::to_string(GetCurrentProcessId()) + ".loc";
        WriteFileText(path_, lines);
        ULocal::Clear();
        ok_ = ULocal().LoadFile(LocalKeyIdTable, path_.c_str());
    }
    ~LocalTexts()
    {
        ULocal::Clear();
        DeleteFileA(path_.c_str());
    }
    LocalTexts(const LocalTexts&) = delete;
    LocalTexts& operator=(const LocalTexts&) = delete;
    bool Loaded() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

}  // namespace ipmtest
