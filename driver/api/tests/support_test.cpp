// The driver's memory, file and text routines.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support.h"

namespace {

// Calls the support routines directly, without loading the driver library or sharing state between
// tests. The memory and comparison tests run through tables of cases, while the file test works on
// a temporary file that it deletes at the end.
TEST(Support, GlobalBlockFillWord)
{
    // The high byte decides whether the block is filled and the low byte is the value: 0x01AB and
    // 0xFF11 fill with 0xAB and 0x11, while 0x00AB asks for no filling.
    struct {
        uint16_t fill;
        int expected; // -1: not initialised, nothing to check
    } const kCases[] = {{0x0100, 0}, {0x01AB, 0xAB}, {0xFF11, 0x11}, {0x0000, -1}, {0x00AB, -1}};
    for (const auto& c : kCases) {
        auto* p = static_cast<uint8_t*>(GlobalBlockAllocLocked(4096, c.fill));
        ASSERT_NE(p, nullptr);
        if (c.expected >= 0) {
            std::vector<uint8_t> expected(4096, static_cast<uint8_t>(c.expected));
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4096), expected) << std::hex << c.fill;
        }
        EXPECT_EQ(GlobalBlockFreeLocked(p), 0u);
    }
}

TEST(Support, ReadFileChunkedAnswersTheBytesRead)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    char path[MAX_PATH];
    // With 0 as the number, this call picks a unique name and creates the file, so CREATE_ALWAYS
    // below overwrites an empty one.
    GetTempFileNameA(folder, "kdr", 0, path);
    const std::string content(1000, 'z');
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, content.data(), content.size(), &written, nullptr);
    CloseHandle(f);

    OFSTRUCT of = {};
    HFILE file = OpenFile(path, &of, OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    std::vector<char> buffer(4000, 0);
    EXPECT_EQ(ReadFileChunked(file, buffer.data(), 600), 600u);
    // Only 400 bytes are left: the short read is reported as such.
    EXPECT_EQ(ReadFileChunked(file, buffer.data() + 600, 3000), 400u);
    EXPECT_EQ(std::string(buffer.data(), 1000), content);
    EXPECT_EQ(ReadFileChunked(file, buffer.data(), 10), 0u);
    _lclose(file);
    // A failed read has its own value, distinct from the 0 that marks the end of the file.
    EXPECT_EQ(ReadFileChunked(HFILE_ERROR, buffer.data(), 10), kReadFailed);
    DeleteFileA(path);
}

TEST(Support, CompareFixed)
{
    // A count of 0 compares up to the terminator, and any other count is a limit: "ABC" and "ABD"
    // match for 2 but not for 0.
    struct {
        const char* a;
        const char* b;
        uint32_t n;
        int equal;
    } const kCases[] = {
        {"Welko-S2E", "Welko-S2E       ", 9, 1},
        {"Welko-S2 ", "Welko-S2E       ", 9, 0},
        {"58P", "58P-whatever", 3, 1},
        {"AB", "AB", 5, 1},     // a zero matched by b ends the comparison
        {"AB", "ABC", 5, 0},
        {"ABC", "ABC", 0, 1},
        {"ABC", "ABD", 0, 0},
        {"ABC", "ABD", 2, 1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CompareFixed(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " / " << c.n;
}

TEST(Support, CopyFixed)
{
    char out[16];
    // The filler makes a missing terminator show up as trailing x characters.
    std::memset(out, 'x', sizeof out);
    // The terminator comes on top of the count, so a count of 4 can write 5 bytes. A shorter
    // source ends the copy early, and 0 copies the whole string.
    CopyFixed(out, "scanner", 4);
    EXPECT_STREQ(out, "scan");
    CopyFixed(out, "ab", 4);
    EXPECT_STREQ(out, "ab");
    CopyFixed(out, "whole text", 0);
    EXPECT_STREQ(out, "whole text");
}

} // namespace
