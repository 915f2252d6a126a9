// For tests: a localisation file with the given lines, written to the temp
// folder and loaded into the table for the object's lifetime.
#pragma once

#include "local.h"

#include <windows.h>

#include <cstdio>
#include <string>

class LocalTextsFile {
public:
    explicit LocalTextsFile(const char* lines)
    {
        ULocal::Clear();
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        path_ = std::string(folder) + "texts" + std::to_string(GetCurrentProcessId()) + ".loc";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            return;
        std::fputs(lines, f);
        std::fclose(f);
        loaded_ = ULocal().LoadFile(LocalKeyIdTable, path_.c_str());
    }
    ~LocalTextsFile()
    {
        std::remove(path_.c_str());
        ULocal::Clear();
    }
    LocalTextsFile(const LocalTextsFile&) = delete;
    LocalTextsFile& operator=(const LocalTextsFile&) = delete;

    bool Loaded() const { return loaded_; }

private:
    std::string path_;
    bool loaded_ = false;
};
