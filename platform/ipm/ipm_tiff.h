// The little TIFF files the stand-in program reads and writes: one
// uncompressed, little-endian, 8-bit image in one strip, with an optional
// private data tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ipmfile {

inline constexpr uint16_t kTagPrivateData = 50000;

struct TiffPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;  // 1 gray, 3 RGB
    uint32_t xResolution = 300;
    uint32_t yResolution = 300;
    std::vector<uint8_t> pixels;   // lines top first, no padding
};

// Writes the picture; `privateData` (when not empty) goes into a private tag.
bool WriteTiff(const std::string& path, const TiffPicture& picture,
               const std::vector<uint8_t>& privateData = {});
// Reads a picture written as above or by any writer of plain 8-bit strips.
bool ParseTiff(const std::vector<uint8_t>& file, TiffPicture& picture);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace ipmfile
