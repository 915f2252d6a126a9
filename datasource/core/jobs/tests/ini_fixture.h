// A private ini file for one test: a unique name in the temp folder, written
// from text and read back whole, deleted at the end.
#pragma once

#include <windows.h>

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
