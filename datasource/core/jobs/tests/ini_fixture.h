// Private files for one test: an ini file with a unique name in the temp
// folder, written from text and read back whole, and an empty folder; both
// deleted at the end.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class TempIniFile {
public:
    TempIniFile()
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        char name[MAX_PATH];
        GetTempFileNameA(folder, "job", 0, name);  // creates the file, empty
        path_ = name;
    }
    ~TempIniFile() { DeleteFileA(path_.c_str()); }
    TempIniFile(const TempIniFile&) = delete;
    TempIniFile& operator=(const TempIniFile&) = delete;

    const char* path() const { return path_.c_str(); }

    void Write(const std::string& text) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

// An empty folder of its own for the output files of one test.
class TempFolder {
public:
    TempFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "jobs" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(counter++) + "\\";
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder()
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((path_ + "*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileA((path_ + data.cFileName).c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void Touch(const char* name) const { std::fclose(std::fopen((path_ + name).c_str(), "wb")); }

private:
    static inline int counter = 0;
    std::string path_;
};
