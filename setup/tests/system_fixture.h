// Helpers of the system-configuration tests: files of the shared Windows
// folder put back as they were, the test program's folder and the adapters
// of the shipped ADAPTER.INF.
#pragma once

#include "setup_fixture.h"

#include <cstring>
#include <string>

namespace setup_test {

// A file put back as it was (or removed) at the end.
class KeptFile {
public:
    explicit KeptFile(std::string path) : path_(std::move(path)), existed_(Exists(path_)), bytes_(ReadBytes(path_)) {}
    ~KeptFile()
    {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
        if (existed_)
            WriteBytes(path_, bytes_);
        else
            DeleteFileA(path_.c_str());
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool existed_;
    std::string bytes_;
};

// The test program's folder (build/bin) with a trailing backslash.
inline std::string ProgramFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;
    return program.substr(0, program.find_last_of('\\') + 1);
}

// The three cards of the shipped ADAPTER.INF, with 16-bit drivers of both
// kinds for Windows 3.1: a VxD for the older card, a DOS driver for the newer.
inline void UseShippedAdapters(int selected, BOOL allCards = FALSE)
{
    gAdapterInfo = ADAPTERINFO{};
    gAdapterInfo.count = 3;
    gAdapterInfo.nSelected = selected;
    gSetting.InstallAllSCSICard = allCards;
    struct Row {
        const char* name;
        const char* driver16;
        const char* driverNT;
        const char* driver32;
    };
    const Row rows[] = {{"KRV-ZR25", "VESKMINI.386", "VESKMINI.SYS", ""},
                        {"KRV-ZR27", "VZR27.SYS", "veskzr27.sys", "VESKZR27.MPD"},
                        {"DTC-PCI", "", "dtc328x.sys", ""}};
    for (int i = 0; i < 3; ++i) {
        ADAPTER& a = gAdapterInfo.adapters[i];
        std::strcpy(a.name, rows[i].name);
        std::strcpy(a.Driver16, rows[i].driver16);
        std::strcpy(a.DriverNT.file, rows[i].driverNT);
        std::strcpy(a.Driver32.file, rows[i].driver32);
    }
}

}  // namespace setup_test
