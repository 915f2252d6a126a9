// For tests: ICC profiles written byte by byte, good and damaged, and a
// profile folder that the colour engine's "Default Path" points to.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace icc_fixture {

struct Tag {
    std::string signature;
    std::vector<uint8_t> data;
};

inline void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value >> 24);
    out[at + 1] = uint8_t(value >> 16);
    out[at + 2] = uint8_t(value >> 8);
    out[at + 3] = uint8_t(value);
}

inline void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        out[at + i] = uint8_t(text[i]);
}

// A text tag of type "desc" (or another type) with its ASCII text.
inline std::vector<uint8_t> TextTag(const std::string& text, const std::string& type = "desc")
{
    std::vector<uint8_t> data(12 + text.size() + 1 + 12, 0);
    PutText(data, 0, type);
    PutBe32(data, 8, uint32_t(text.size() + 1));
    PutText(data, 12, text);
    return data;
}

struct Profile {
    std::string deviceClass = "prtr";
    std::string colourSpace = "RGB ";
    std::string signature = "acsp";
    std::vector<Tag> tags;
    uint32_t tagCountOverride = 0;  // non-zero: this count in place of the real one
    size_t cutTo = 0;               // non-zero: the file ends here
};

// Tags follow the table in list order, each after a 3-byte gap, so a packed
// copy is told apart from the original.
inline std::vector<uint8_t> Build(const Profile& p)
{
    const size_t tableEnd = 132 + 12 * p.tags.size();
    size_t size = tableEnd;
    std::vector<size_t> offsets;
    for (const Tag& tag : p.tags) {
        size += 3;
        offsets.push_back(size);
        size += tag.data.size();
    }
    std::vector<uint8_t> out(size, 0);
    PutBe32(out, 0, uint32_t(size));
    PutText(out, 4, "lcms");
    PutBe32(out, 8, 0x02100000);
    PutText(out, 12, p.deviceClass);
    PutText(out, 16, p.colourSpace);
    PutText(out, 20, "Lab ");
    PutText(out, 36, p.signature);
    PutText(out, 48, "VESK");
    PutText(out, 52, "M001");
    PutBe32(out, 68, 0x0000F6D6);  // D50
    PutBe32(out, 72, 0x00010000);
    PutBe32(out, 76, 0x0000D32D);
    PutBe32(out, 128, p.tagCountOverride ? p.tagCountOverride : uint32_t(p.tags.size()));
    for (size_t i = 0; i < p.tags.size(); ++i) {
        PutText(out, 132 + 12 * i, p.tags[i].signature);
        PutBe32(out, 132 + 12 * i + 4, uint32_t(offsets[i]));
        PutBe32(out, 132 + 12 * i + 8, uint32_t(p.tags[i].data.size()));
        std::copy(p.tags[i].data.begin(), p.tags[i].data.end(), out.begin() + offsets[i]);
    }
    if (p.cutTo && p.cutTo < out.size())
        out.resize(p.cutTo);
    return out;
}

inline Profile Printer(const std::string& space, const std::string& description, const std::string& maker,
                       const std::string& model)
{
    Profile p;
    p.colourSpace = space;
    p.tags = {{"desc", TextTag(description)}, {"dmnd", TextTag(maker)}, {"dmdd", TextTag(model)},
              {"wtpt", std::vector<uint8_t>{'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0,
                                            0xD3, 0x2D}}};
    return p;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the colour engine's "Default Path" at `folder` while it lives and
// puts the earlier value back.
class DefaultPathSetting {
public:
    explicit DefaultPathSetting(const std::string& folder)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        char value[MAX_PATH] = {};
        DWORD size = sizeof value;
        had = RegQueryValueExA(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
        previous = value;
        RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       DWORD(folder.size() + 1));
    }
    ~DefaultPathSetting()
    {
        if (had)
            RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous.c_str()),
                           DWORD(previous.size() + 1));
        else
            RegDeleteValueA(key, kValue);
        RegCloseKey(key);
    }
    DefaultPathSetting(const DefaultPathSetting&) = delete;
    DefaultPathSetting& operator=(const DefaultPathSetting&) = delete;

private:
    static constexpr char kKey[] = "SOFTWARE\\Kodak\\IniFileMapping\\kpcms.ini\\ICC Profiles";
    static constexpr char kValue[] = "Default Path";
    HKEY key = nullptr;
    bool had = false;
    std::string previous;
};

} // namespace icc_fixture
