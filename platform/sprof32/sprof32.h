// ICC colour engine SPROF32.DLL: exports bound by ordinal (see sprof32.def).
// Handles are opaque 32-bit values; every call answers an SpStatus.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t SpStatus;
typedef uint32_t SpHandle;

enum : SpStatus {
    SP_OK = 0,
    SP_BAD_ARGUMENT = 1,
    SP_BAD_HANDLE = 2,
    SP_NO_MEMORY = 3,
    SP_NOT_FOUND = 4,
    SP_BAD_PROFILE = 5,
    SP_UNSUPPORTED = 6,
    SP_ICM_FAILED = 7,
};

enum : uint32_t {
    SP_LOCATION_FOLDER = 1,  // the engine's configured profile folder
    SP_SELECT_CLASS = 1,     // criterion: ICC device class signature
    SP_SELECT_CMM = 4,       // criterion: CMM signature (every profile matches)
    SP_ROLE_FIRST = 1,
    SP_ROLE_LAST = 2,
    SP_ROLE_MIDDLE = 4,
    SP_SAMPLE_8 = 1,
    SP_SAMPLE_16 = 5,
    SP_MAX_CHANNELS = 4,
};

// Rendering intents: 0 the engine's default (perceptual), 1..4 the ICC
// intents perceptual, relative colorimetric, saturation, absolute.

#pragma pack(push, 1)
struct SpSearchLocation {
    uint32_t kind;
    char folder[252];
};
static_assert(sizeof(SpSearchLocation) == 256);

struct SpCriterion {
    uint32_t selector;
    uint32_t signature;  // big-endian ICC signature as a number ('prtr' = 0x70727472)
    uint8_t unused[8];
};
static_assert(sizeof(SpCriterion) == 16);

struct SpSearchCriteria {
    uint32_t count;
    const SpCriterion* criteria;
};

struct SpProfileHeader {
    uint32_t deviceClass;
    uint32_t dataSpace;
    uint32_t connectionSpace;
    uint16_t dateTime[6];  // year, month, day, hours, minutes, seconds
};
static_assert(sizeof(SpProfileHeader) == 24);

struct SpPixelLayout {
    uint32_t sampleType;  // SP_SAMPLE_8 or SP_SAMPLE_16
    uint32_t pixels;      // per line
    uint32_t lines;
    uint32_t pixelStride; // bytes from one pixel to the next
    uint32_t bytesPerLine;
    uint32_t channels;
    uint8_t* channel[SP_MAX_CHANNELS];  // first sample of each channel
};
static_assert(sizeof(SpPixelLayout) == 40);
#pragma pack(pop)

SpStatus __stdcall SpSessionStart(SpHandle* session, char* errorText);                  // @120
SpStatus __stdcall SpSessionEnd(SpHandle session);                                      // @121
SpStatus __stdcall SpVersionGet(char* info);                                            // @127
SpStatus __stdcall SpSearchLocationFill(uint32_t kind, uint32_t size, SpSearchLocation* location); // @322
SpStatus __stdcall SpProfileSearch(SpHandle session, const SpSearchLocation* location,
                                   const SpSearchCriteria* criteria, SpHandle* profiles,
                                   uint32_t capacity, uint32_t* found);                 // @321
SpStatus __stdcall SpProfileClose(SpHandle profile);                                    // @204
SpStatus __stdcall SpProfileTextGet(SpHandle profile, uint32_t tag, char* text, uint32_t size); // @142
SpStatus __stdcall SpProfileHeaderGet(SpHandle profile, SpProfileHeader* header);      // @209
SpStatus __stdcall SpTransformPartMake(SpHandle profile, uint32_t intent, uint32_t role,
                                       SpHandle* part);                                 // @223
SpStatus __stdcall SpTransformCombine(const SpHandle* parts, uint32_t count, SpHandle* transform); // @243
SpStatus __stdcall SpTransformFree(SpHandle transform);                                 // @225
SpStatus __stdcall SpTransformSpaces(SpHandle transform, uint32_t* inSpace, uint32_t* outSpace); // @227
SpStatus __stdcall SpTransformApply(SpHandle transform, const SpPixelLayout* in,
                                    const SpPixelLayout* out);                          // @241

}  // extern "C"
