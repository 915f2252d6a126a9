/*
 * Builds and decodes TIFF images in byte vectors, touching the disk only to store or load a
 * finished file. WriteTiff appends the blocks one after another and notes where each starts, so
 * that the directory at the end can point back to them. ParseTiff takes bytes such as
 * ReadWholeFile loads, gathers the directory's fields first and joins the strips into one pixel
 * block afterwards. Both sides go through the little-endian helpers, whose reads answer 0 past the
 * end of the data.
 */
#include "ipm_tiff.h"

#include <cstdio>

namespace ipmfile {

namespace {

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

// The 64-bit offset keeps at + 2 from wrapping when the position comes from a 32-bit field of the
// file.
uint16_t Get16(const std::vector<uint8_t>& in, uint64_t at)
{
    return at + 2 <= in.size() ? uint16_t(in[at] | in[at + 1] << 8) : 0;
}

uint32_t Get32(const std::vector<uint8_t>& in, uint64_t at)
{
    return at + 4 <= in.size() ? uint32_t(Get16(in, at) | uint32_t(Get16(in, at + 2)) << 16) : 0;
}

// One directory entry. The value slot holds the value itself or the offset of data elsewhere; a
// short written through Put32 has its two bytes first, where ParseTiff looks for them.
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

}  // namespace

bool WriteTiff(const std::string& path, const TiffPicture& picture,
               const std::vector<uint8_t>& privateData)
{
    // Header, then the pixels, the two resolutions, the private data and
    // last the directory.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const uint32_t pixelsAt = uint32_t(out.size());
    out.insert(out.end(), picture.pixels.begin(), picture.pixels.end());
    const uint32_t xAt = uint32_t(out.size());
    Put32(out, picture.xResolution);
    Put32(out, 1);
    const uint32_t yAt = uint32_t(out.size());
    Put32(out, picture.yResolution);
    Put32(out, 1);
    const uint32_t privateAt = uint32_t(out.size());
    out.insert(out.end(), privateData.begin(), privateData.end());
    // Pads to an even offset, where TIFF wants its directory: 3 pixels end at 11, the resolutions
    // at 27, and one zero byte moves the directory to 28.
    if (out.size() % 2)
        out.push_back(0);

    // TIFF requires ascending tags, so a new entry goes in its numeric place; the private tag,
    // 50000, may follow them all. One strip holds the whole image, hence 278 repeats the height.
    std::vector<Entry> entries = {
        {256, kLong, 1, picture.width},
        {257, kLong, 1, picture.height},
        {258, kShort, 1, 8},
        {259, kShort, 1, 1},
        {262, kShort, 1, picture.samplesPerPixel == 3 ? 2u : 1u},
        {273, kLong, 1, pixelsAt},
        {277, kShort, 1, picture.samplesPerPixel},
        {278, kLong, 1, picture.height},
        {279, kLong, 1, uint32_t(picture.pixels.size())},
        {282, kRational, 1, xAt},
        {283, kRational, 1, yAt},
        {296, kShort, 1, 2},
    };
    if (!privateData.empty())
        entries.push_back({kTagPrivateData, kUndefined, uint32_t(privateData.size()), privateAt});
    const uint32_t directoryAt = uint32_t(out.size());
    // Fills the header's four zero bytes, now that the directory's position is known.
    out[4] = uint8_t(directoryAt);
    out[5] = uint8_t(directoryAt >> 8);
    out[6] = uint8_t(directoryAt >> 16);
    out[7] = uint8_t(directoryAt >> 24);
    Put16(out, uint16_t(entries.size()));
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        Put32(out, e.value);
    }
    // A next-directory offset of 0 ends the chain after this one image.
    Put32(out, 0);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing flushes buffered bytes and can fail too, so its result counts; it comes first in the
    // condition so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// On false the picture may be partly filled, so callers must not use it.
bool ParseTiff(const std::vector<uint8_t>& file, TiffPicture& picture)
{
    if (file.size() < 8 || Get16(file, 0) != 0x4949 || Get16(file, 2) != 42)
        return false;
    const uint32_t directoryAt = Get32(file, 4);
    const uint16_t count = Get16(file, directoryAt);
    std::vector<uint32_t> offsets, sizes;
    uint16_t bits = 8;
    picture = TiffPicture();
    for (uint16_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the 2-byte count: with the directory at 28, entry 2
        // starts at 28 + 2 + 24 = 54.
        const uint64_t at = uint64_t(directoryAt) + 2 + 12u * i;
        if (at + 12 > file.size())
            return false;
        const uint16_t tag = Get16(file, at), type = Get16(file, at + 2);
        const uint32_t n = Get32(file, at + 4);
        const uint32_t value = type == kShort ? Get16(file, at + 8) : Get32(file, at + 8);
        auto list = [&](std::vector<uint32_t>& into) {
            if (n == 1) {
                into.push_back(value);
                return;
            }
            for (uint32_t k = 0; k < n && k < 0x10000; ++k)
                into.push_back(type == kShort ? Get16(file, uint64_t(value) + 2 * k)
                                              : Get32(file, uint64_t(value) + 4 * k));
        };
        switch (tag) {
        case 256: picture.width = value; break;
        case 257: picture.height = value; break;
        case 258: bits = n == 1 ? uint16_t(value) : Get16(file, value); break;
        case 273: list(offsets); break;
        case 277: picture.samplesPerPixel = uint16_t(value); break;
        case 279: list(sizes); break;
        case 282: picture.xResolution = Get32(file, value); break;
        case 283: picture.yResolution = Get32(file, value); break;
        default: break;
        }
    }
    // Uncompressed pixels cannot outnumber the file's bytes, so an oversized claim is refused
    // before the vector grows.
    const uint64_t need = uint64_t(picture.width) * picture.height * picture.samplesPerPixel;
    if (bits != 8 || need == 0 || need > file.size() || offsets.size() != sizes.size())
        return false;
    for (size_t k = 0; k < offsets.size() && picture.pixels.size() < need; ++k) {
        const uint64_t end = uint64_t(offsets[k]) + sizes[k];
        if (end > file.size())
            return false;
        picture.pixels.insert(picture.pixels.end(), file.begin() + offsets[k], file.begin() + end);
    }
    if (picture.pixels.size() < need)
        return false;
    // The last strip may run past the image; the surplus is cut here.
    picture.pixels.resize(need);
    return true;
}

// The vector is cleared only once the file is open, so a failed open leaves its old content.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace ipmfile
