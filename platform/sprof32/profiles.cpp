// Sessions, version, profile search and profile reading of the engine.
#include "engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace sprof {
namespace {

// Finds ICC profiles in a folder, opens them through ICM and answers questions about their text
// tags and header fields. SpProfileSearch drives the main path: ProfileFiles lists candidates,
// ReadWholeFile loads each one, OpenProfileBytes checks and registers it, and Matches decides
// whether its handle is returned. A profile handle is the address of a Profile, and FindProfile
// accepts it only while that address is in g_profiles. Searching needs a handle from
// SpSessionStart; the calls that take a profile handle do not ask for a session.
constexpr char kVersionFirst[] = "1.8.1";
constexpr char kVersionSecond[] = "3.43";
constexpr char kMappingKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
constexpr char kMappingValue[] = "Default Path";
constexpr char kIniFile[] = "kpcms.ini";
constexpr char kIniSection[] = "ICC Profiles";
constexpr char kIniKey[] = "DefaultPath";
constexpr char kProfilePattern[] = "\\*.icm";

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kTagEntrySize = 12;
// 32 MiB, far below 4 GiB, so the casts of file and buffer sizes to DWORD lose nothing.
constexpr uint64_t kMaxProfileBytes = 32u << 20;
constexpr uint32_t kMaxTagBytes = 1u << 20;

constexpr uint32_t kTypeDesc = 0x64657363;  // 'desc'
constexpr uint32_t kTypeText = 0x74657874;  // 'text'
constexpr uint32_t kTypeMluc = 0x6D6C7563;  // 'mluc'

std::set<SpHandle> g_sessions;
SpHandle g_nextSession = 0x5E550001;
// Addresses handed out by OpenProfileBytes; SpProfileClose takes them out again.
std::set<Profile*> g_profiles;

// The 40-byte assertion on SpPixelLayout holds only with 4-byte pointers, so an address fits a
// handle without loss.
SpHandle ToHandle(const void* p) { return static_cast<SpHandle>(reinterpret_cast<uintptr_t>(p)); }

// Header and tag table lie within the declared size, and the declared size
// within the file: a damaged profile never reaches ICM.
bool ProfileBytesSound(const std::vector<uint8_t>& b)
{
    // 132 bytes are the least that hold the header and the tag count; later reads at fixed header
    // offsets rely on this.
    if (b.size() < kHeaderSize + 4 || b.size() > kMaxProfileBytes)
        return false;
    if (std::memcmp(b.data() + 36, "acsp", 4) != 0)
        return false;
    // The file may be longer than declared; the bounds below use the declared size, not the
    // file's.
    uint64_t declared = ReadBe32(b.data());
    if (declared < kHeaderSize + 4 || declared > b.size())
        return false;
    // 64-bit arithmetic keeps a huge tag count from wrapping. Four tags need 132 + 48 = 180 bytes.
    uint64_t tags = ReadBe32(b.data() + kHeaderSize);
    if (kHeaderSize + 4 + tags * kTagEntrySize > declared)
        return false;
    for (uint64_t i = 0; i < tags; ++i) {
        const uint8_t* entry = b.data() + kHeaderSize + 4 + i * kTagEntrySize;
        uint64_t offset = ReadBe32(entry + 4);
        uint64_t size = ReadBe32(entry + 8);
        // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is refused,
        // where 32 bits would wrap to 0x10.
        if (offset + size > declared)
            return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart >= 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMaxProfileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // A short read counts as failure. An empty file succeeds here and is turned away by
        // ProfileBytesSound.
        ok = bytes.empty() || (ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(f);
    return ok;
}

// The registry value wins if it is a plain string; otherwise the ini file is asked, with the
// system's color folder as its default.
std::string ProfileFolder()
{
    char path[MAX_PATH] = "";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMappingKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        // One byte is held back for the terminator, since registry strings may be stored without
        // one.
        DWORD size = sizeof path - 1;
        LONG rc = RegQueryValueExA(key, kMappingValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS && type == REG_SZ) {
            path[std::min<DWORD>(size, sizeof path - 1)] = '\0';
            return path;
        }
    }
    char fallback[MAX_PATH] = "";
    // The 8 bytes held back leave room for "\color" and its terminator. A result of MAX_PATH - 8
    // or more means the path did not fit, and the buffer is then not used.
    UINT n = GetSystemDirectoryA(fallback, MAX_PATH - 8);
    if (n == 0 || n >= MAX_PATH - 8)
        fallback[0] = '\0';
    std::strcat(fallback, "\\color");
    GetPrivateProfileStringA(kIniSection, kIniKey, fallback, path, sizeof path, kIniFile);
    return path;
}

std::vector<std::string> ProfileFiles(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + kProfilePattern).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    // Directory order differs between file systems: search in name order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    return names;
}

// All criteria must hold together: an empty list matches every profile, and two different class
// signatures match none.
bool Matches(const Profile& p, const SpSearchCriteria& c)
{
    for (uint32_t i = 0; i < c.count; ++i) {
        const SpCriterion& k = c.criteria[i];
        if (k.selector == SP_SELECT_CLASS && k.signature != p.deviceClass)
            return false;
        // No profile here carries the engine's CMM signature: that selector
        // matches every profile.
    }
    return true;
}

// Refuses unknown selectors up front, because Matches would pass over them and report a hit. A
// null list is fine when count is 0.
bool CriteriaValid(const SpSearchCriteria* c)
{
    if (!c || (c->count && !c->criteria))
        return false;
    for (uint32_t i = 0; i < c->count; ++i)
        if (c->criteria[i].selector != SP_SELECT_CLASS && c->criteria[i].selector != SP_SELECT_CMM)
            return false;
    return true;
}

// Raw tag data through ICM, bounded.
bool ReadTag(const Profile& p, uint32_t tag, std::vector<uint8_t>& data)
{
    // The first call has no buffer and only asks for the size, so its result is not tested; the
    // size decides.
    DWORD size = 0;
    BOOL ref = FALSE;
    GetColorProfileElement(p.icm, tag, 0, &size, nullptr, &ref);
    // Eight bytes are the type signature and the reserved word after it. DecodeText and
    // SpProfileTextGet read the type without a check of their own and depend on this minimum.
    if (size < 8 || size > kMaxTagBytes)
        return false;
    data.assign(size, 0);
    return GetColorProfileElement(p.icm, tag, 0, &size, data.data(), &ref) && size >= 8 && size <= data.size() &&
           (data.resize(size), true);
}

std::string DecodeText(const std::vector<uint8_t>& d)
{
    std::string text;
    uint32_t type = ReadBe32(d.data());
    if (type == kTypeText) {
        text.assign(reinterpret_cast<const char*>(d.data() + 8), d.size() - 8);
    } else if (type == kTypeDesc && d.size() >= 12) {
        // The stored count is cut to the bytes that are really there.
        uint64_t count = ReadBe32(d.data() + 8);
        count = std::min<uint64_t>(count, d.size() - 12);
        text.assign(reinterpret_cast<const char*>(d.data() + 12), static_cast<size_t>(count));
    } else if (type == kTypeMluc && d.size() >= 16) {
        uint32_t records = ReadBe32(d.data() + 8);
        uint32_t recordSize = ReadBe32(d.data() + 12);
        // Only the first record is decoded, whatever its language, so just that one has to fit
        // behind the 16-byte head.
        if (records == 0 || recordSize < 12 || 16 + uint64_t(recordSize) > d.size())
            return text;
        uint64_t length = ReadBe32(d.data() + 16 + 4);
        uint64_t offset = ReadBe32(d.data() + 16 + 8);
        if (offset + length > d.size())
            return text;
        // The text is UTF-16 big-endian and length is in bytes, so an odd last byte is dropped.
        // 0x0041 becomes 'A', 0x00E9 becomes '?'.
        for (uint64_t i = 0; i + 1 < length; i += 2) {
            uint16_t c = ReadBe16(d.data() + offset + i);
            text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
    }
    // Stored text may include its terminator and padding; the string ends at the first zero.
    size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

}  // namespace

uint32_t ReadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The body runs before the members are destroyed, so ICM's handle is closed while bytes still
// exists.
Profile::~Profile()
{
    if (icm)
        CloseColorProfile(icm);
}

// The address is only compared with the set, never followed, so a stale or made-up value simply
// gives null.
Profile* FindProfile(SpHandle handle)
{
    auto* p = reinterpret_cast<Profile*>(static_cast<uintptr_t>(handle));
    return g_profiles.count(p) ? p : nullptr;
}

Profile* OpenProfileBytes(std::vector<uint8_t> bytes)
{
    if (!ProfileBytesSound(bytes))
        return nullptr;
    auto p = std::make_unique<Profile>();
    p->bytes = std::move(bytes);
    // The description points into p->bytes, not the parameter, so the buffer lives as long as the
    // ICM handle.
    PROFILE desc{PROFILE_MEMBUFFER, p->bytes.data(), static_cast<DWORD>(p->bytes.size())};
    p->icm = OpenColorProfileA(&desc, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!p->icm)
        return nullptr;
    PROFILEHEADER h{};
    // Returning here destroys p, which closes the ICM handle; nothing has been registered yet.
    if (!GetColorProfileHeader(p->icm, &h))
        return nullptr;
    p->deviceClass = h.phClass;
    p->dataSpace = h.phDataColorSpace;
    p->connectionSpace = h.phConnectionSpace;
    g_profiles.insert(p.get());
    return p.release();
}

}  // namespace sprof

using namespace sprof;

extern "C" {

SpStatus __stdcall SpSessionStart(SpHandle* session, char* errorText)
{
    if (!session)
        return SP_BAD_ARGUMENT;
    if (errorText)
        errorText[0] = '\0';
    *session = g_nextSession++;
    g_sessions.insert(*session);
    return SP_OK;
}

SpStatus __stdcall SpSessionEnd(SpHandle session)
{
    // Ending a session closes no profiles. A second call with the same handle answers
    // SP_BAD_HANDLE.
    return g_sessions.erase(session) ? SP_OK : SP_BAD_HANDLE;
}

SpStatus __stdcall SpVersionGet(char* info)
{
    if (!info)
        return SP_BAD_ARGUMENT;
    // The caller provides at least 24 bytes: the first string starts at 0, the second at 10, and
    // zeros fill the rest.
    std::memset(info, 0, 24);
    std::memcpy(info, kVersionFirst, sizeof kVersionFirst);
    std::memcpy(info + 10, kVersionSecond, sizeof kVersionSecond);
    return SP_OK;
}

SpStatus __stdcall SpSearchLocationFill(uint32_t kind, uint32_t size, SpSearchLocation* location)
{
    if (!location || kind != SP_LOCATION_FOLDER || size < sizeof(SpSearchLocation))
        return SP_BAD_ARGUMENT;
    std::memset(location, 0, sizeof *location);
    location->kind = kind;
    std::string folder = ProfileFolder();
    // A folder of 251 characters is the longest that fits with its terminator.
    if (folder.size() >= sizeof location->folder)
        return SP_BAD_ARGUMENT;
    std::memcpy(location->folder, folder.c_str(), folder.size() + 1);
    return SP_OK;
}

SpStatus __stdcall SpProfileSearch(SpHandle session, const SpSearchLocation* location,
                                   const SpSearchCriteria* criteria, SpHandle* profiles,
                                   uint32_t capacity, uint32_t* found)
{
    if (!g_sessions.count(session))
        return SP_BAD_HANDLE;
    if (!location || location->kind != SP_LOCATION_FOLDER || !CriteriaValid(criteria) || !found ||
        (capacity && !profiles))
        return SP_BAD_ARGUMENT;
    *found = 0;
    // The field may fill all 252 bytes without a terminator, so its length is bounded.
    std::string folder(location->folder, strnlen(location->folder, sizeof location->folder));
    for (const std::string& name : ProfileFiles(folder)) {
        // Names come sorted, so a small capacity keeps the first matches. found counts the handles
        // written, not all matches in the folder.
        if (*found >= capacity)
            break;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(folder + "\\" + name, bytes))
            continue;
        Profile* p = OpenProfileBytes(std::move(bytes));
        if (!p)
            continue;  // damaged profiles are skipped
        if (!Matches(*p, *criteria)) {
            SpProfileClose(ToHandle(p));
            continue;
        }
        // The handle now belongs to the caller, who releases it with SpProfileClose.
        profiles[(*found)++] = ToHandle(p);
    }
    return SP_OK;
}

SpStatus __stdcall SpProfileClose(SpHandle profile)
{
    Profile* p = FindProfile(profile);
    if (!p)
        return SP_BAD_HANDLE;
    g_profiles.erase(p);
    delete p;
    return SP_OK;
}

SpStatus __stdcall SpProfileTextGet(SpHandle profile, uint32_t tag, char* text, uint32_t size)
{
    Profile* p = FindProfile(profile);
    if (!p)
        return SP_BAD_HANDLE;
    if (!text || size == 0)
        return SP_BAD_ARGUMENT;
    // Set early, so that a failed lookup leaves an empty string.
    text[0] = '\0';
    std::vector<uint8_t> data;
    if (!ReadTag(*p, tag, data))
        return SP_NOT_FOUND;
    uint32_t type = ReadBe32(data.data());
    if (type != kTypeText && type != kTypeDesc && type != kTypeMluc)
        return SP_UNSUPPORTED;
    std::string s = DecodeText(data);
    // Longer text is cut to leave room for the terminator: with size 8, twelve characters become
    // seven.
    size_t n = std::min<size_t>(s.size(), size - 1);
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
    return SP_OK;
}

SpStatus __stdcall SpProfileHeaderGet(SpHandle profile, SpProfileHeader* header)
{
    Profile* p = FindProfile(profile);
    if (!p)
        return SP_BAD_HANDLE;
    if (!header)
        return SP_BAD_ARGUMENT;
    header->deviceClass = p->deviceClass;
    header->dataSpace = p->dataSpace;
    header->connectionSpace = p->connectionSpace;
    // Date and time: six big-endian u16 at offset 24 of the header.
    for (int i = 0; i < 6; ++i)
        header->dateTime[i] = ReadBe16(p->bytes.data() + 24 + 2 * i);
    return SP_OK;
}

}  // extern "C"
