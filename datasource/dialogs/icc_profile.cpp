/*
 * Loads a profile file into memory, exposes its header and descriptive texts, and writes it back
 * with freshly computed offsets. The constructor runs Read and then FindTexts; a failed read
 * leaves no tags, which callers see as tagCount 0. The header is kept in host order between
 * reading and writing, so it is swapped once on the way in and once, on a copy, on the way out.
 */
#include "icc_profile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

constexpr size_t kTagTableStart = 132;
constexpr size_t kTagEntrySize = 12;
constexpr size_t kSignatureOffset = 36;
constexpr size_t kTextOffset = 12;  // ASCII text within a "desc" tag

// Header fields held in host order: each span is reversed as one unit.
struct ByteSpan {
    size_t offset;
    size_t size;
};
// Reversing a span twice restores it, so the same table serves reading and writing. A span of 8 or
// 12 bytes is reversed whole, which also reverses the order of the 4-byte parts inside it.
constexpr ByteSpan kNumericFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 12}, {36, 4},
    {40, 4}, {44, 4}, {48, 4}, {52, 4}, {56, 8}, {64, 4}, {68, 12}, {80, 4},
};

void SwapHeader(uint8_t* header)
{
    for (const ByteSpan& span : kNumericFields)
        std::reverse(header + span.offset, header + span.offset + span.size);
}

uint32_t ReadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBe32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// Compares the spelling without regard to case; two different spellings of one location, such as a
// relative and a full path, count as different.
bool SamePath(const std::string& a, const std::string& b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

} // namespace

UIccProfile::UIccProfile(const std::string& filePath) : path(filePath)
{
    // Read can fail halfway through the tags, so those already stored are dropped.
    if (!Read()) {
        tagCount = 0;
        tags.clear();
        return;
    }
    FindTexts();
}

// Every size comes from the file: the table and each tag's data must lie
// inside it before anything is allocated or read.
bool UIccProfile::Read()
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    if (fileSize < kTagTableStart || !in.read(reinterpret_cast<char*>(header), kHeaderSize))
        return false;
    // This must come before SwapHeader, which reverses these four bytes too.
    if (std::memcmp(header + kSignatureOffset, "acsp", 4) != 0)
        return false;
    SwapHeader(header);

    uint8_t countBytes[4];
    if (!in.read(reinterpret_cast<char*>(countBytes), 4))
        return false;
    const uint64_t count = ReadBe32(countBytes);
    // The sum is done in 64 bits, so a huge count cannot wrap past the check. Ten tags need 132 +
    // 120 = 252 bytes.
    if (kTagTableStart + count * kTagEntrySize > fileSize)
        return false;

    std::vector<uint8_t> table(static_cast<size_t>(count * kTagEntrySize));
    if (!table.empty() && !in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size())))
        return false;
    tags.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = table.data() + i * kTagEntrySize;
        const uint64_t offset = ReadBe32(entry + 4);
        const uint64_t size = ReadBe32(entry + 8);
        // Both values are below 2^32, so their 64-bit sum cannot wrap. The second limit keeps the
        // size within the int32_t field of Tag.
        if (offset + size > fileSize || size > 0x7FFFFFFF)
            return false;
        Tag tag;
        tag.signature = static_cast<int32_t>(ReadBe32(entry));
        tag.size = static_cast<int32_t>(size);
        tag.data.resize(static_cast<size_t>(size));
        in.seekg(static_cast<std::streamoff>(offset));
        if (size && !in.read(reinterpret_cast<char*>(tag.data.data()), static_cast<std::streamsize>(size)))
            return false;
        tags.push_back(std::move(tag));
    }
    tagCount = static_cast<int32_t>(tags.size());
    return true;
}

void UIccProfile::FindTexts()
{
    for (const Tag& tag : tags) {
        std::string* text = nullptr;
        switch (static_cast<uint32_t>(tag.signature)) {
        case IccSignature("desc"): text = &descriptionText; break;
        case IccSignature("dmdd"): text = &modelText; break;
        case IccSignature("dmnd"): text = &manufacturerText; break;
        default: continue;
        }
        // The tag's own data must also begin with "desc"; a text stored as another type is skipped
        // and its string stays empty.
        if (tag.data.size() < kTextOffset || std::memcmp(tag.data.data(), "desc", 4) != 0)
            continue;
        // The text ends at the first zero byte or, without one, at the end of the tag. If a
        // signature occurs twice, the later text wins.
        const auto begin = tag.data.begin() + kTextOffset;
        *text = std::string(begin, std::find(begin, tag.data.end(), uint8_t(0)));
    }
}

uint32_t UIccProfile::HeaderField(size_t offset) const
{
    if (offset + 4 > kHeaderSize)
        return 0;
    // On a little-endian host the swapped bytes form the same number as IccSignature: "RGB " is
    // held as " BGR" and reads as 0x52474220.
    uint32_t value;
    std::memcpy(&value, header + offset, 4);
    return value;
}

bool UIccProfile::IsRgb() const
{
    return HeaderField(16) == IccSignature("RGB ");
}

bool UIccProfile::IsCmyk() const
{
    return HeaderField(16) == IccSignature("CMYK");
}

bool UIccProfile::WriteIfModified()
{
    return modified ? Write(path) : true;
}

bool UIccProfile::Write(const std::string& filePath)
{
    if (tagCount == 0)
        return false;
    if (SamePath(filePath, path) && !modified)
        return true;
    path = filePath;

    // Header, count, table, then each tag's data on a 4-byte boundary.
    const size_t tableEnd = kTagTableStart + tags.size() * kTagEntrySize;
    // Each tag gets its own place, even if tags shared data in the file read. With sizes 10 and 6
    // the table ends at 156, the first tag runs to 166, and the second starts at 168 and ends the
    // file at 174.
    std::vector<size_t> offsets;
    size_t end = tableEnd;
    for (size_t i = 0; i < tags.size(); ++i) {
        offsets.push_back(end);
        end += tags[i].data.size();
        if (i + 1 < tags.size())
            end = (end + 3) & ~size_t(3);
    }
    std::vector<uint8_t> file(end, 0);
    std::memcpy(file.data(), header, kHeaderSize);
    // Only the copy is swapped; the member header must stay in host order for HeaderField.
    SwapHeader(file.data());
    // The size field describes the file written, which packing may change.
    WriteBe32(file.data(), static_cast<uint32_t>(end));
    WriteBe32(file.data() + kHeaderSize, static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        uint8_t* entry = file.data() + kTagTableStart + i * kTagEntrySize;
        WriteBe32(entry, static_cast<uint32_t>(tags[i].signature));
        WriteBe32(entry + 4, static_cast<uint32_t>(offsets[i]));
        WriteBe32(entry + 8, static_cast<uint32_t>(tags[i].data.size()));
        if (!tags[i].data.empty())
            std::memcpy(file.data() + offsets[i], tags[i].data.data(), tags[i].data.size());
    }

    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size())))
        return false;
    // Closing flushes the buffered data, so a write error may show only now.
    out.close();
    if (!out)
        return false;
    modified = 0;
    return true;
}
