// Colour-management library QEXSP_32.DLL: one export, QEX_Command, and the
// records it takes. Little-endian, packed; records of commands 2-5 and 7
// begin with their own u16 size.
#pragma once

#include <cstddef>
#include <cstdint>

// What record points to depends on command: CmdOpen and CmdClose take a plain uint32_t session
// number, while commands 2-5 and 7 take one of the packed structs below with its size field
// already filled in.
extern "C" uint32_t __stdcall QEX_Command(uint32_t command, void* record);
typedef uint32_t(__stdcall* QexCommandFn)(uint32_t command, void* record);

namespace qex {

enum Command : uint16_t {
    CmdPresent = 0,
    CmdOpen = 1,
    CmdCounts = 2,
    CmdProfileInfo = 3,
    CmdTransform = 4,
    CmdApply = 5,
    CmdClose = 6,
    CmdVersion = 7,
};

// Error classes (high 16 bits of a result) and warnings (low bits).
enum ErrorClass : uint32_t {
    ErrNone = 0,
    ErrNoSession = 1,
    ErrBadCommand = 2,
    ErrEngine = 3,
    ErrNoMemory = 4,
    ErrBadIndex = 5,
    ErrBadKind = 6,
    ErrBadFormat = 7,
    ErrSessionOpen = 8,
    ErrBufferTooSmall = 9,
    ErrWrongSession = 11,
    ErrUnknownSpace = 13,
    ErrNoProfiles = 14,
};
// Leaves the low 16 bits clear so that Warning values can be ORed in: ErrBadKind with
// WarnSizeDiffers is 0x60000 | 1 = 0x60001.
constexpr uint32_t ErrorResult(ErrorClass c) { return uint32_t(c) << 16; }
// The shift drops the warning bits, so 0x60001 gives ErrBadKind and a result with warnings alone
// gives ErrNone.
constexpr ErrorClass ResultClass(uint32_t result) { return ErrorClass(result >> 16); }

enum Warning : uint32_t {
    WarnSizeDiffers = 1,
    WarnItemMissing = 4,
    WarnOnlyColourSpaces = 8,
};

// The values have a gap: 3 is no list and is refused with ErrBadKind, so do not loop over them as
// a dense range.
enum List : uint16_t { ListScanner = 0, ListMonitor = 1, ListPrinter = 2, ListColourSpace = 4 };

enum PixelKind : uint16_t {
    PixelRgb = 1,
    PixelBgr = 2,
    PixelRgbPlanar = 3,
    PixelCmyk = 4,
    PixelOther3 = 5,
};

enum SampleFormat : uint16_t { Format8 = 3, Format16 = 5 };

#pragma pack(push, 1)
struct ColorEngineCounts {
    uint16_t size;
    uint16_t scanner;
    uint16_t monitor;
    uint16_t printer;
    uint16_t colourSpace;
    uint8_t reserved[18];
};
static_assert(sizeof(ColorEngineCounts) == 28);

// The layout depends on packing: default alignment would put reserved1 at 1052 instead of 1050 and
// shift all that follows it.
struct ColorProfileInfo {
    uint16_t size;
    uint16_t list;
    uint16_t index;
    char manufacturer[256];
    char model[256];
    char setting[256];
    char description[256];
    uint16_t dateTime[6];
    uint16_t reserved0;
    uint16_t flagK018;
    uint16_t flagK021;
    uint16_t dataSpace;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t missing;
    uint16_t connectionSpace;
    uint8_t reserved3[38];
};
static_assert(sizeof(ColorProfileInfo) == 1102);
static_assert(offsetof(ColorProfileInfo, description) == 774);
static_assert(offsetof(ColorProfileInfo, dateTime) == 1030);
static_assert(offsetof(ColorProfileInfo, flagK018) == 1044);
static_assert(offsetof(ColorProfileInfo, dataSpace) == 1048);
static_assert(offsetof(ColorProfileInfo, missing) == 1058);
static_assert(offsetof(ColorProfileInfo, connectionSpace) == 1062);

// Bits of ColorProfileInfo::missing.
enum MissingItem : uint32_t {
    NoManufacturer = 1u << 0,
    NoModel = 1u << 1,
    NoSetting = 1u << 2,
    NoDescription = 1u << 3,
    NoHeader = 1u << 4,
    NoK018 = 1u << 5,
    NoK021 = 1u << 6,
    // These two bits (0x300) are set even when no item is missing, so compare missing with this
    // value rather than with zero.
    MissingAlwaysSet = 3u << 8,
};

struct ColorTransformRequest {
    uint16_t size;
    uint16_t kind;
    uint16_t scanner;
    uint16_t monitor;
    uint16_t printer;
    uint16_t colourSpace;
    uint8_t intent;
    uint8_t reserved[17];
};
static_assert(sizeof(ColorTransformRequest) == 30);
static_assert(offsetof(ColorTransformRequest, intent) == 12);

// For PixelRgbPlanar a line holds one channel and lines counts those of all three planes, so 64
// rows of pixels make 192 lines. The pixels must lie at an address that fits the 32 bits of data.
struct ColorPixelLayout {
    uint16_t kind;
    uint16_t format;
    uint16_t bits;
    uint32_t bytesPerLine;
    uint32_t pixelsPerLine;
    uint32_t lines;
    uint32_t byteCount;
    uint32_t data;  // address of the pixels
    uint8_t reserved[18];
};
static_assert(sizeof(ColorPixelLayout) == 44);
static_assert(offsetof(ColorPixelLayout, data) == 22);

// 2 + 44 + 2 puts output at 48, and 48 + 44 + 2 puts outputBytes at 94, so a size below 98 does
// not cover that field.
struct ColorApplyRequest {
    uint16_t size;
    ColorPixelLayout input;
    uint16_t reserved1;
    ColorPixelLayout output;
    uint16_t reserved2;
    uint32_t outputBytes;
    uint8_t reserved3[20];
};
static_assert(sizeof(ColorApplyRequest) == 118);
static_assert(offsetof(ColorApplyRequest, output) == 48);
static_assert(offsetof(ColorApplyRequest, outputBytes) == 94);

struct ColorVersionReply {
    uint16_t size;
    char library[20];
    char engineFirst[6];
    char engineSecond[6];
    uint8_t reserved[20];
};
static_assert(sizeof(ColorVersionReply) == 54);
#pragma pack(pop)

}  // namespace qex
