// Test profiles from Debian's ICC profile packages, installed as "*.icm" in
// the engine's default profile folder (the system folder's "color").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qextest {

// Indexes of the installed profiles in the engine's lists (name order).
enum : uint16_t {
    MonitorSrgb = 0,     // sRGB.icc, v2
    MonitorGray = 1,     // ghostscript sgray.icc
    MonitorAdobe = 2,    // colord AdobeRGB1998.icc, v4
    PrinterCmyk = 0,     // ghostscript default_cmyk.icc
    ScannerAdobe = 0,    // AdobeRGB1998.icc made a scanner profile
    ScannerSrgb = 1,     // sRGB.icc made a scanner profile
    ScannerPrivate = 2,  // the same with the engine's private tags K007, K018 1, K021 5
    SpaceLab = 0,        // ghostscript lab.icc
};
constexpr uint16_t kScannerCount = 3, kMonitorCount = 3, kPrinterCount = 1, kSpaceCount = 1;

constexpr char kPrivateSetting[] = "Transparency, 35 mm";

// Where the Debian profiles are, seen from Wine.
constexpr char kDebianProfiles[] = "Z:\\usr\\share\\color\\icc\\";

class TestProfileFolder {
public:
    // Copies the profiles (and two damaged ones); false when a source is missing.
    bool Install();
    // Deletes what Install made, and the profile-folder registry value.
    void Remove();
    // Points the registry's profile folder at another folder.
    static bool MapFolder(const std::string& folder);
    static void UnmapFolder();

    std::string folder;

private:
    std::vector<std::string> files_;
    bool createdFolder_ = false;
};

// Tag signatures the engine reads as texts.
constexpr uint32_t kTagMaker = 0x646D6E64;        // 'dmnd'
constexpr uint32_t kTagModel = 0x646D6464;        // 'dmdd'
constexpr uint32_t kTagDescription = 0x64657363;  // 'desc'
constexpr uint32_t kTagFilm = 0x4B303138;         // 'K018'
// A profile's bytes made a profile of another device class ("scnr", "mntr",
// "prtr", "spac") carrying the given text tags in place of its own.
std::vector<uint8_t> Retagged(std::vector<uint8_t> bytes, const char* deviceClass,
                              const std::vector<std::pair<uint32_t, std::string>>& tags);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qextest
