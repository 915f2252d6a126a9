// An ICC profile file: the 128-byte header, the tag table and the tag data,
// with the three texts that name the profile; written back with its tags
// packed after the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class UIccProfile {
public:
    static constexpr size_t kHeaderSize = 128;

    struct Tag {
        int32_t signature = 0;
        int32_t size = 0;
        std::vector<uint8_t> data;  // as in the file
    };

    // Reads the file at once; tagCount 0 marks a file that could not be read.
    explicit UIccProfile(const std::string& filePath);

    bool IsRgb() const;
    bool IsCmyk() const;
    // The header field at `offset` in host order (for 4-byte fields).
    uint32_t HeaderField(size_t offset) const;
    uint32_t DeviceClass() const { return HeaderField(12); }

    // Writes the profile to `filePath`; nothing to do (true) when that is its
    // own path and it is not modified. False for a profile without tags or a
    // failed write.
    bool Write(const std::string& filePath);
    bool WriteIfModified();

    std::string path;
    int32_t tagCount = 0;
    uint8_t header[kHeaderSize] = {};  // numeric fields in host order
    std::vector<Tag> tags;
    std::string manufacturerText;
    std::string modelText;
    std::string descriptionText;
    int32_t modified = 0;

private:
    bool Read();
    void FindTexts();
};

// Four-character signatures as the header and tag table hold them.
constexpr uint32_t IccSignature(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}
