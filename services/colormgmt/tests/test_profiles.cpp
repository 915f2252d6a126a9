/*
 * Builds a set of ICC profiles for tests by reading installed ones, patching their bytes in memory
 * and writing them under new names into the system folder's "color". Install walks a source table,
 * passes each file through Transform, and records what it wrote so that Remove can delete it.
 * Retagged makes the same kind of change to bytes a caller supplies, and both routes add tags
 * through AddTextTags. MapFolder and UnmapFolder set and clear a registry value naming another
 * folder; Install and Remove each call UnmapFolder.
 */
#include "test_profiles.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace qextest {
namespace {

constexpr char kMappingParent[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini";
constexpr char kMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
constexpr char kMappingValue[] = "Default Path";

enum class Make { Copy, Scanner, PrivateTags, Truncated, BadTagTable };

struct Source {
    const char* name;  // in the profile folder
    const char* from;  // below kDebianProfiles
    Make make;
};

// The names sort in the order the header's index constants expect: mon_a, mon_b and mon_c are
// monitors 0, 1 and 2. A new or renamed entry can shift those indexes. The damaged files start
// with zz so that they sort last.
const Source kSources[] = {
    {"mon_a_srgb.icm", "sRGB.icc", Make::Copy},
    {"mon_b_gray.icm", "ghostscript\\sgray.icc", Make::Copy},
    {"mon_c_adobe.icm", "colord\\AdobeRGB1998.icc", Make::Copy},
    {"prt_cmyk.icm", "ghostscript\\default_cmyk.icc", Make::Copy},
    {"scn_a_adobe.icm", "colord\\AdobeRGB1998.icc", Make::Scanner},
    {"scn_b_srgb.icm", "sRGB.icc", Make::Scanner},
    {"scn_c_private.icm", "sRGB.icc", Make::PrivateTags},
    {"spc_lab.icm", "ghostscript\\lab.icc", Make::Copy},
    {"zz_cut.icm", "sRGB.icc", Make::Truncated},
    {"zz_tags.icm", "sRGB.icc", Make::BadTagTable},
};

// ICC numbers are big-endian: 0x4B303037 is stored as 4B 30 30 37, which reads K007. Overwrites
// four existing bytes, so at + 4 must not pass the end.
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t GetBe32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Adds 'text' tags: the tag table grows by one entry each (existing data
// moves up by that much) and the texts go at the end.
void AddTextTags(std::vector<uint8_t>& b, const std::vector<std::pair<uint32_t, std::string>>& tags)
{
    // The count sits at byte 128, after the 128-byte header, and 12-byte entries (signature,
    // offset, size) follow from 132. With 10 tags the table ends at 252.
    uint32_t count = GetBe32(b, 128);
    size_t tableEnd = 132 + 12 * size_t(count);
    size_t grow = 12 * tags.size();
    // Offsets count from the start of the profile, so each old one must rise by the space inserted
    // below: 24 bytes for two new tags.
    for (uint32_t i = 0; i < count; ++i)
        PutBe32(b, 132 + 12 * i + 4, GetBe32(b, 132 + 12 * i + 4) + static_cast<uint32_t>(grow));
    b.insert(b.begin() + tableEnd, grow, 0);
    // The size field still holds the old length here. Resizing to it plus the growth drops bytes
    // after the declared end, so the texts start right behind the profile's own data.
    b.resize(GetBe32(b, 0) + grow);
    for (size_t i = 0; i < tags.size(); ++i) {
        // Tag data starts on a 4-byte boundary. Padding comes before the offset is taken, so it
        // belongs to no tag.
        while (b.size() % 4)
            b.push_back(0);
        size_t at = b.size();
        const std::string& text = tags[i].second;
        // A text element is its type, four reserved zero bytes, the string and a closing null: "1"
        // takes 10 bytes, and that unpadded length goes into the entry.
        b.insert(b.end(), {'t', 'e', 'x', 't', 0, 0, 0, 0});
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        size_t entry = tableEnd + 12 * i;
        PutBe32(b, entry, tags[i].first);
        PutBe32(b, entry + 4, static_cast<uint32_t>(at));
        PutBe32(b, entry + 8, static_cast<uint32_t>(b.size() - at));
    }
    while (b.size() % 4)
        b.push_back(0);
    PutBe32(b, 128, count + static_cast<uint32_t>(tags.size()));
    PutBe32(b, 0, static_cast<uint32_t>(b.size()));
}

void Transform(std::vector<uint8_t>& b, Make make)
{
    switch (make) {
    case Make::Copy:
        break;
    case Make::Scanner:
        // Bytes 12 to 15 of the header hold the device class, four characters without a null.
        std::memcpy(&b[12], "scnr", 4);
        std::memset(&b[84], 0, 16);  // a v4 profile ID no longer matches
        break;
    case Make::PrivateTags:
        std::memcpy(&b[12], "scnr", 4);
        AddTextTags(b, {{0x4B303037, kPrivateSetting}, {0x4B303138, "1"}, {0x4B303231, "5"}});  // K007 K018 K021
        break;
    case Make::Truncated:
        b.resize(200);  // the declared size and the tag table run past the end
        break;
    case Make::BadTagTable:
        PutBe32(b, 132 + 4, 0x7FFFFFF0);  // first tag's offset far beyond the profile
        break;
    }
}

std::string SystemColorFolder()
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    return std::string(system) + "\\color";
}

}  // namespace

std::vector<uint8_t> Retagged(std::vector<uint8_t> bytes, const char* deviceClass,
                              const std::vector<std::pair<uint32_t, std::string>>& tags)
{
    // Too short for a header and a tag count gives an empty result.
    if (bytes.size() < 132)
        return {};
    std::memcpy(&bytes[12], deviceClass, 4);
    std::memset(&bytes[84], 0, 16);  // a v4 profile ID no longer matches
    // Tags of the same signature already there are renamed out of the way.
    const uint32_t count = GetBe32(bytes, 128);
    // Renaming keeps the old data and offsets in place while leaving each requested signature to
    // the new tag alone. The index keeps the new names distinct: entry 5 becomes 0x7A7A3005.
    for (uint32_t i = 0; i < count; ++i)
        for (const auto& tag : tags)
            if (GetBe32(bytes, 132 + 12 * i) == tag.first)
                PutBe32(bytes, 132 + 12 * i, 0x7A7A3000 + i);  // 'zz0.'
    AddTextTags(bytes, tags);
    return bytes;
}

// An empty result stands for a file that is missing, unreadable or empty alike.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    DWORD size = GetFileSize(f, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    if (!ReadFile(f, bytes.data(), size, &got, nullptr) || got != size)
        bytes.clear();
    CloseHandle(f);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(f);
    return ok;
}

// Stops at the first failure without undoing anything; the paths recorded so far let Remove clear
// them.
bool TestProfileFolder::Install()
{
    UnmapFolder();
    folder = SystemColorFolder();
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryA(folder.c_str(), nullptr))
            return false;
        // Set only when the folder was made here, so Remove leaves one that already existed.
        createdFolder_ = true;
    }
    for (const Source& s : kSources) {
        std::vector<uint8_t> bytes = ReadFileBytes(std::string(kDebianProfiles) + s.from);
        // Also guarantees that the cut to 200 bytes in Transform never lengthens a profile.
        if (bytes.size() < 200)
            return false;
        Transform(bytes, s.make);
        std::string path = folder + "\\" + s.name;
        if (!WriteFileBytes(path, bytes))
            return false;
        files_.push_back(path);
    }
    return true;
}

void TestProfileFolder::Remove()
{
    // Files go before the folder, because RemoveDirectoryA only removes an empty one.
    for (const std::string& f : files_)
        DeleteFileA(f.c_str());
    files_.clear();
    if (createdFolder_)
        RemoveDirectoryA(folder.c_str());
    createdFolder_ = false;
    UnmapFolder();
}

bool TestProfileFolder::MapFolder(const std::string& folder)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMappingKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The length of a REG_SZ value includes the closing null, hence the + 1.
    LONG rc = RegSetValueExA(key, kMappingValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void TestProfileFolder::UnmapFolder()
{
    // Deepest first; a level that holds anything else stays.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMappingKey);
    // RegDeleteKeyA refuses a key that still has subkeys, which is what protects shared levels;
    // plain values do not stop it.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMappingParent);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kodak\\IniFileMapping");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kodak");
}

}  // namespace qextest
