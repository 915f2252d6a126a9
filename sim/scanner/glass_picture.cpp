// Picture files for the scanner's glass: BMP (24-bit, or 8-bit with a
// palette, uncompressed) and binary PPM/PGM. Every size taken from a header
// is checked in 64 bits against the bytes there are before anything is read.
#include <cstring>
#include <fstream>

#include "sim/simulated_scanner.h"

namespace sim {

namespace {

// The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Always answers false, so a failed check can set its message and leave in one statement.
bool Refuse(std::string& error, const char* why)
{
    error = why;
    return false;
}

// Both callers pass sizes of at most 32 bits, so the product fits 64 bits. This has to run before
// the pixel buffer is sized.
bool CheckPixels(uint64_t width, uint64_t height, std::string& error)
{
    if (width == 0 || height == 0)
        return Refuse(error, "the picture has no pixels");
    if (width * height > kMaxGlassPixels)
        return Refuse(error, "the picture is larger than 16 megapixels");
    return true;
}

bool DecodeBmp(const uint8_t* d, size_t size, GlassPicture& picture, std::string& error)
{
    constexpr size_t kFileHeader = 14;
    // The fixed fields below reach up to byte 49, so these 54 bytes must exist before the first
    // read.
    if (size < kFileHeader + 40)
        return Refuse(error, "the BMP file is shorter than its headers");
    const uint64_t pixelOffset = ReadLe32(d + 10);
    const uint64_t infoSize = ReadLe32(d + 14);
    // Longer info headers are accepted: the fields used lie in the first 40 bytes, and the palette
    // is looked for behind the stated size.
    if (infoSize < 40 || kFileHeader + infoSize > size)
        return Refuse(error, "the BMP info header is damaged");
    const int32_t width = int32_t(ReadLe32(d + 18));
    const int32_t rawHeight = int32_t(ReadLe32(d + 22));
    const uint16_t planes = ReadLe16(d + 26);
    const uint16_t bits = ReadLe16(d + 28);
    const uint32_t compression = ReadLe32(d + 30);
    const uint64_t coloursUsed = ReadLe32(d + 46);
    if (planes != 1 || (bits != 8 && bits != 24))
        return Refuse(error, "only 24-bit and 8-bit BMP pictures are taken");
    if (compression != 0)
        return Refuse(error, "compressed BMP pictures are not taken");
    // A negative height is legal and means the top row is stored first.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return Refuse(error, "the BMP picture size is damaged");
    const bool topDown = rawHeight < 0;
    const uint64_t w = uint64_t(width);
    const uint64_t h = topDown ? uint64_t(-int64_t(rawHeight)) : uint64_t(rawHeight);
    if (!CheckPixels(w, h, error))
        return false;

    const uint8_t* palette = nullptr;
    uint64_t paletteEntries = 0;
    if (bits == 8) {
        // Zero stands for the full 256 colours. With a 40-byte info header the file must then hold
        // at least 14 + 40 + 1024 = 1078 bytes.
        paletteEntries = coloursUsed == 0 ? 256 : coloursUsed;
        if (paletteEntries > 256 || kFileHeader + infoSize + paletteEntries * 4 > size)
            return Refuse(error, "the BMP palette is damaged");
        palette = d + kFileHeader + infoSize;
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes for 9 used.
    const uint64_t stride = (w * bits + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (pixelOffset > size || stride * h > size - pixelOffset)
        return Refuse(error, "the BMP pixel data is shorter than its header says");

    picture.width = uint32_t(w);
    picture.height = uint32_t(h);
    picture.rgb.assign(size_t(w * h * 3), 0);
    for (uint64_t y = 0; y < h; ++y) {
        // Bottom-up files are turned over here: with 3 rows, output row 0 comes from stored row 2.
        const uint8_t* row = d + pixelOffset + stride * (topDown ? y : h - 1 - y);
        uint8_t* out = &picture.rgb[size_t(y * w * 3)];
        for (uint64_t x = 0; x < w; ++x, out += 3) {
            const uint8_t* bgr = bits == 24 ? row + x * 3 : nullptr;
            if (bits == 8) {
                // A short palette does not cover every byte value, so the index is checked before
                // it forms an address. Rows already written are discarded by DecodeGlassPicture.
                if (row[x] >= paletteEntries)
                    return Refuse(error, "a BMP pixel names a colour beyond the palette");
                bgr = palette + size_t(row[x]) * 4;
            }
            // BMP stores blue first, in pixels and palette entries alike; the picture wants red
            // first.
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    }
    return true;
}

// One header number of a PNM file, after white space and comments.
bool PnmNumber(const uint8_t* d, size_t size, size_t& at, uint64_t& value)
{
    for (;;) {
        // strchr also finds the terminating zero of its list, so a zero byte has to be excluded
        // separately.
        while (at < size && std::strchr(" \t\r\n", d[at]) && d[at] != 0)
            ++at;
        // Skips up to the line end, which the next round takes as white space. Several comments in
        // a row work the same way.
        if (at < size && d[at] == '#') {
            while (at < size && d[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    if (at >= size || d[at] < '0' || d[at] > '9')
        return false;
    value = 0;
    while (at < size && d[at] >= '0' && d[at] <= '9') {
        value = value * 10 + (d[at++] - '0');
        // Checked after every digit: the value stays within 32 bits, so the next multiplication by
        // ten cannot overflow.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

bool DecodePnm(const uint8_t* d, size_t size, GlassPicture& picture, std::string& error)
{
    // The caller has already made sure that both signature bytes are there.
    const bool colour = d[1] == '6';
    size_t at = 2;
    uint64_t w = 0, h = 0, maximum = 0;
    // After the maximum at least one more byte must follow, or there would be no separator to step
    // over. In a header of P5, 2 1 and 255 on three lines, that separator is byte 10 and the
    // samples start at 11.
    if (!PnmNumber(d, size, at, w) || !PnmNumber(d, size, at, h) || !PnmNumber(d, size, at, maximum) ||
        at >= size)
        return Refuse(error, "the PNM header is damaged");
    ++at;   // the single white space character before the samples
    if (maximum == 0 || maximum > 255)
        return Refuse(error, "only PNM pictures with samples up to 255 are taken");
    if (!CheckPixels(w, h, error))
        return false;
    const uint64_t channels = colour ? 3 : 1;
    // The number of bytes read so far never exceeds the size, so the subtraction cannot wrap.
    if (w * h * channels > size - at)
        return Refuse(error, "the PNM pixel data is shorter than its header says");
    picture.width = uint32_t(w);
    picture.height = uint32_t(h);
    picture.rgb.resize(size_t(w * h * 3));
    const uint8_t* p = d + at;
    for (size_t i = 0; i < size_t(w * h); ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // A grey sample is read three times, once for each colour channel.
            const uint64_t v = p[colour ? i * 3 + c : i];
            // Also keeps the scaled value below within 255.
            if (v > maximum)
                return Refuse(error, "a PNM sample exceeds the maximum value");
            // Scales to 0..255 with rounding: sample 8 of maximum 15 gives (2040 + 7) / 15 = 136.
            picture.rgb[i * 3 + c] = uint8_t((v * 255 + maximum / 2) / maximum);
        }
    }
    return true;
}

}  // namespace

// Picks the decoder by the first two bytes, not by a file name. On failure the picture is empty
// and error says why; on success error is left untouched.
bool DecodeGlassPicture(const uint8_t* bytes, size_t size, GlassPicture& picture, std::string& error)
{
    picture = GlassPicture{};
    if (size > kMaxGlassFileBytes)
        return Refuse(error, "the picture file is larger than 64 MiB");
    bool ok;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        ok = DecodeBmp(bytes, size, picture, error);
    else if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6'))
        ok = DecodePnm(bytes, size, picture, error);
    else
        ok = Refuse(error, "the file is neither a BMP nor a binary PPM/PGM picture");
    // A decoder can fail halfway through the pixels, so its partial result is dropped here.
    if (!ok)
        picture = GlassPicture{};
    return ok;
}

bool LoadGlassPicture(const std::string& path, GlassPicture& picture, std::string& error)
{
    // Opened at the end, so that the position read below is the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return Refuse(error, "the picture file cannot be opened");
    const std::streamoff size = in.tellg();
    if (size < 0)
        return Refuse(error, "the picture file cannot be read");
    // Checked before the buffer is allocated. DecodeGlassPicture repeats it for callers that bring
    // their own bytes.
    if (uint64_t(size) > kMaxGlassFileBytes)
        return Refuse(error, "the picture file is larger than 64 MiB");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // A read that comes up short counts as a failure; no partly filled buffer is decoded.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return Refuse(error, "the picture file cannot be read");
    return DecodeGlassPicture(bytes.data(), bytes.size(), picture, error);
}

}  // namespace sim
