// A loaded main frame with the colour library's files in the Windows folder
// and a profile folder of its own, filled from Debian's ICC profiles made
// into the profiles the colour set-up searches for.
#pragma once

#include "bindings/color_match.h"
#include "test_profiles.h"
#include "velora_control.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace color_setup {

inline constexpr const char* kLibraryFiles[] = {"QEXSP_32.DLL", "SPROF32.DLL", "kpcp32.dll", "kpsys32.dll"};

struct Profile {
    std::string file;  // the list order is the name order
    const char* from;  // below Debian's profile folder
    const char* deviceClass;
    std::string maker;
    std::string model;
    std::string description;
    const char* film = nullptr;  // K018: "1" reflective, "2" film
};

inline constexpr const char kRgb[] = "sRGB.icc";
inline constexpr const char kAdobe[] = "colord\\AdobeRGB1998.icc";
inline constexpr const char kCmyk[] = "ghostscript\\default_cmyk.icc";

// The monitor (AdobeRGB), colour-space and scanner (sRGB) profiles a
// successful set-up needs.
inline std::vector<Profile> BaseProfiles(const std::string& scannerName)
{
    return {
        {"mon_a_other.icm", kAdobe, "mntr", "Generic P22", "2.2 Gamma", "Other monitor"},
        {"mon_b_p22.icm", kAdobe, "mntr", "Generic P22 Phosphors", "1.8 Gamma Monitor", "Monitor"},
        {"spc_srgb.icm", kRgb, "spac", "KODAK", "Srgb Space", "sRGB"},
        {"scn_a_other.icm", kRgb, "scnr", "VESK", "Another Scanner", "Other"},
        {"scn_b_reflective.icm", kRgb, "scnr", "VESK", scannerName, "Reflective", "1"},
        {"scn_c_film.icm", kRgb, "scnr", "VESK", scannerName, "Film", "2"},
    };
}

class ProfileFolder {
public:
    ~ProfileFolder() { Clear(); }
    bool Fill(const std::vector<Profile>& profiles)
    {
        Clear();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "vesk_profiles_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const Profile& p : profiles) {
            std::vector<std::pair<uint32_t, std::string>> tags = {
                {qextest::kTagMaker, p.maker}, {qextest::kTagModel, p.model}, {qextest::kTagDescription, p.description}};
            if (p.film)
                tags.push_back({qextest::kTagFilm, p.film});
            const auto bytes = qextest::Retagged(qextest::ReadFileBytes(std::string(qextest::kDebianProfiles) + p.from),
                                                 p.deviceClass, tags);
            const std::string path = folder + "\\" + p.file;
            if (bytes.empty() || !qextest::WriteFileBytes(path, bytes))
                return false;
            files.push_back(path);
        }
        return qextest::TestProfileFolder::MapFolder(folder);
    }
    void Clear()
    {
        for (const std::string& f : files)
            DeleteFileA(f.c_str());
        files.clear();
        if (!folder.empty())
            RemoveDirectoryA(folder.c_str());
        folder.clear();
        qextest::TestProfileFolder::UnmapFolder();
    }

    std::string folder;
    std::vector<std::string> files;
};

// Copies the colour library's files from the program's folder into the
// Windows folder (all but the left-out one); removes them again.
class LibraryFiles {
public:
    ~LibraryFiles() { Remove(); }
    bool Install(const char* leftOut = nullptr)
    {
        Remove();
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string dir = exe;
        dir.resize(dir.find_last_of('\\') + 1);
        for (const char* name : kLibraryFiles) {
            const std::string target = WindowsDir() + name;
            DeleteFileA(target.c_str());
            if (leftOut && lstrcmpiA(name, leftOut) == 0)
                continue;
            if (!CopyFileA((dir + name).c_str(), target.c_str(), FALSE))
                return false;
            installed.push_back(target);
        }
        return true;
    }
    void Remove()
    {
        ReleaseColorMatchLibrary();
        for (const std::string& f : installed)
            DeleteFileA(f.c_str());
        installed.clear();
    }

    std::vector<std::string> installed;
};

// The process-wide results of the set-up as before the first one.
inline void ForgetSetup()
{
    UVeloraControl::ColorManagementReady = false;
    UVeloraControl::SrgbAvailable = false;
    UVeloraControl::DefaultCmykProfileIndex = -3;
}

}  // namespace color_setup
