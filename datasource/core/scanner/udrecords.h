// The driver library's records as the data source fills and reads them. Every
// record is little-endian; most begin with an int32 size the caller sets to
// the size it knows. The library runs as 32-bit code, so pointers are 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the driver records carry 32-bit pointers");

// Driver command codes of UD_Command.
enum UdCommandCode : uint16_t {
    kUdLockDriver = 1,
    kUdGetLinkedDevice = 2,
    kUdCheckDeviceStatus = 3,
    kUdGetCapability = 4,
    kUdGetImageSize = 5,
    kUdSetParameter = 33,
    kUdStartScan = 49,
    kUdEndScan = 50,
    kUdUnlockDriver = 65,
    kUdGetDriverInfo = 84,
    kUdUploadGuid = 113,
};

// Error codes the data source looks at.
enum UdErrorCode : int32_t {
    kUdErrorBusy = 50,
    kUdErrorWarmingUp = 51,
};

// LOCK_DRIVER answers and UNLOCK_DRIVER values.
inline constexpr uint32_t kUdLockObtained = 33;
inline constexpr uint32_t kUdLockHeldElsewhere = 88;

#pragma pack(push, 1)

struct UdErrorRecord {
    int32_t size;
    int32_t errorCode;
    uint16_t commandStep;
    uint16_t stage;
    uint16_t sequenceStep;
    uint16_t detailStep;
    uint8_t failedCommand;
    uint8_t transportStatus;
    uint16_t reserved;
};
static_assert(sizeof(UdErrorRecord) == 20);

struct UdDeviceIdentity {
    int32_t size;
    uint8_t selector;
    uint8_t zero;
    uint8_t unused[2];
    char vendor[12];    // 8 characters and a zero
    char product[20];   // 16 characters and a zero
    char revision[8];   // 4 characters and a zero
};
static_assert(sizeof(UdDeviceIdentity) == 48);
static_assert(offsetof(UdDeviceIdentity, vendor) == 8);
static_assert(offsetof(UdDeviceIdentity, product) == 20);
static_assert(offsetof(UdDeviceIdentity, revision) == 40);

// Areas are four values: origin x, origin y, width, height.
struct UdArea {
    uint16_t left;
    uint16_t top;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(UdArea) == 8);

struct UdDeviceAbilities {
    int32_t size;
    uint16_t maxResolution;
    uint16_t one;
    uint16_t baseOpticalResolution;
    uint16_t areaUnit;          // units per inch, 1200
    uint16_t depthFlags;        // bit d-1: d bits per sample
    uint8_t lensCount;
    uint8_t accessory;          // 2 feeder, 1 transparency unit, 0 none
    uint16_t opticalX;
    uint16_t opticalY;
    UdArea flatbed;
    uint16_t altOpticalX;
    uint16_t altOpticalY;
    UdArea altFlatbed;
    uint16_t compositionFlags;
    uint16_t optionFlags;
    uint8_t gammaInputDepths;
    uint8_t byte45;
    uint8_t byte46;
    uint8_t maxSpeed;
    uint16_t word48;
    uint8_t byte50;
    uint8_t byte51;
    uint16_t word52;
    uint8_t bytes54[12];
    uint16_t featureFlags;
    uint8_t variant;
    uint8_t holderFlags;
    uint8_t byte70;
    uint8_t byte71;
};
static_assert(sizeof(UdDeviceAbilities) == 72);
static_assert(offsetof(UdDeviceAbilities, lensCount) == 14);
static_assert(offsetof(UdDeviceAbilities, flatbed) == 20);
static_assert(offsetof(UdDeviceAbilities, altOpticalX) == 28);
static_assert(offsetof(UdDeviceAbilities, altFlatbed) == 32);
static_assert(offsetof(UdDeviceAbilities, compositionFlags) == 40);
static_assert(offsetof(UdDeviceAbilities, gammaInputDepths) == 44);
static_assert(offsetof(UdDeviceAbilities, featureFlags) == 66);
static_assert(offsetof(UdDeviceAbilities, variant) == 68);

struct UdSourceAreas {
    int32_t size;
    uint16_t opticalX;
    uint16_t opticalY;
    UdArea transparency;
    uint16_t altOpticalX;
    uint16_t altOpticalY;
    UdArea altTransparency;
    uint16_t feederOpticalX;
    uint16_t feederOpticalY;
    UdArea feeder;
    uint16_t altFeederOpticalX;
    uint16_t altFeederOpticalY;
    UdArea altFeeder;
};
static_assert(sizeof(UdSourceAreas) == 52);
static_assert(offsetof(UdSourceAreas, transparency) == 8);
static_assert(offsetof(UdSourceAreas, altTransparency) == 20);
static_assert(offsetof(UdSourceAreas, feeder) == 32);
static_assert(offsetof(UdSourceAreas, altFeeder) == 44);

struct UdFixedInfo {
    int32_t size;
    uint8_t values[12];
};
static_assert(sizeof(UdFixedInfo) == 16);

struct UdDriverInfo {
    int32_t size;
    char version[8];
    char transportName[20];
    char transportDescription[32];
};
static_assert(sizeof(UdDriverInfo) == 64);
static_assert(offsetof(UdDriverInfo, transportName) == 12);

struct UdCapabilityRequest {
    int32_t size;
    UdDeviceIdentity* identity;
    UdDeviceAbilities* abilities;
    UdSourceAreas* sourceAreas;
    UdFixedInfo* fixedInfo;
    UdDriverInfo* driverInfo;
    uint8_t unused[8];
};
static_assert(sizeof(UdCapabilityRequest) == 32);

struct UdImageSizeRequest {
    int32_t size;
    uint8_t selector;
    uint8_t composition;
    uint8_t bits;
    uint8_t alignment;
    uint16_t resolutionX;
    uint16_t resolutionY;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    uint8_t lens;
    uint8_t unused[3];
};
static_assert(sizeof(UdImageSizeRequest) == 24);
static_assert(offsetof(UdImageSizeRequest, lens) == 20);

struct UdImageSize {
    uint32_t deviceBytesPerLine;
    uint32_t deviceLines;
    uint32_t bytesPerLine;
    uint32_t lines;
};
static_assert(sizeof(UdImageSize) == 16);

// Head of the caller's gamma tables; the tables follow at headSize.
struct UdGammaTable {
    int32_t headSize;
    uint8_t count;
    uint8_t channel;
    uint8_t inputBits;
    uint8_t outputBits;
};
static_assert(sizeof(UdGammaTable) == 8);

// Source modes of UdScanParameters::sourceMode.
enum UdSourceMode : uint8_t {
    kUdSourceScanner = 0,
    kUdSourceRawFile = 1,
    kUdSourceMultiFrame = 2,
};

struct UdScanParameters {
    int32_t size;
    uint8_t selector;
    uint8_t lens;            // 1 normal, 2 alternative
    uint8_t source;          // 0 flatbed, 1 feeder, 2 transparency
    uint8_t composition;
    uint8_t channel;
    uint8_t bits;
    uint16_t resolutionX;
    uint16_t resolutionY;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    uint8_t byte22;
    uint8_t speed;
    uint16_t maxTone;
    uint16_t contrast;
    uint16_t brightness;
    uint16_t grayHighlight;
    uint16_t grayShadow;
    uint16_t redHighlight;
    uint16_t redShadow;
    uint16_t greenHighlight;
    uint16_t greenShadow;
    uint16_t blueHighlight;
    uint16_t blueShadow;
    uint8_t colourSequence;
    uint8_t scanMode;
    uint8_t alignment;
    uint16_t lampComplement;
    uint16_t lampDensity;
    uint8_t sourceMode;
    uint8_t passCode;
    uint16_t nextFrameTop;
    uint16_t windowFlag;
    uint16_t scanExposure;
    uint16_t calibrationExposure;
    uint8_t flags;
    uint8_t byte64;
    uint8_t byte65;
    uint8_t unused[14];
};
static_assert(sizeof(UdScanParameters) == 80);
static_assert(offsetof(UdScanParameters, alignment) == 48);
static_assert(offsetof(UdScanParameters, sourceMode) == 53);
static_assert(offsetof(UdScanParameters, nextFrameTop) == 55);
static_assert(offsetof(UdScanParameters, flags) == 63);
static_assert(offsetof(UdScanParameters, byte65) == 65);

struct UdScanOptions {
    int32_t size;
    uint8_t invert;
    uint8_t byte5;
    uint16_t rotation;
    uint16_t filter;
    uint16_t filterStrength;
    uint16_t filterValue12;
    uint16_t filterValue14;
    uint16_t descreen;
    uint16_t rawBufferKb;
    void* sourceFile;        // file-source mode's raw image file record
    void* filterRecord;
    uint8_t unused[8];
};
static_assert(sizeof(UdScanOptions) == 36);
static_assert(offsetof(UdScanOptions, sourceFile) == 20);
static_assert(offsetof(UdScanOptions, filterRecord) == 24);

struct UdParameterRequest {
    int32_t size;
    int32_t gamma;            // thousandths
    UdGammaTable* gammaTable;
    UdScanParameters* scan;
    UdScanOptions* options;
    uint8_t unused[12];
};
static_assert(sizeof(UdParameterRequest) == 32);
static_assert(offsetof(UdParameterRequest, scan) == 12);
static_assert(offsetof(UdParameterRequest, options) == 16);

// The raw image file record that file-source mode reads while a scan runs.
struct SourceFileRecord {
    int32_t size;
    uint8_t data[44];
};
static_assert(sizeof(SourceFileRecord) == 48);

struct UdLinkedDeviceList {
    int32_t size;
    int32_t count;
    char names[7][36];
};
static_assert(sizeof(UdLinkedDeviceList) == 260);

struct UdDeviceList {
    int32_t size;
    int32_t count;
    char descriptions[7][64];
    char names[7][64];
};
static_assert(sizeof(UdDeviceList) == 904);
static_assert(offsetof(UdDeviceList, names) == 456);

struct UdDeviceIdRecord {
    int32_t size;
    void* data;
    int32_t length;
};
static_assert(sizeof(UdDeviceIdRecord) == 12);

struct UdDriverInfoReply {
    char driverType[64];
    char interfaceType[64];
};
static_assert(sizeof(UdDriverInfoReply) == 128);

#pragma pack(pop)

// Size of the gamma tables of a UdGammaTable head as they travel: the head,
// then count tables of 2^inputBits entries, two bytes each above 8 output bits.
inline uint32_t GammaTableBytes(const UdGammaTable& table)
{
    if (table.inputBits > 31)
        return 0xFFFFFFFFu;
    uint64_t entries = uint64_t(1) << table.inputBits;
    uint64_t bytes = 8 + uint64_t(table.count) * entries * (table.outputBits > 8 ? 2 : 1);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

// Driver exports as the data source calls them.
using UdOpenFn = int(__stdcall*)(int32_t* handle, uint32_t port, UdErrorRecord* error);
using UdCloseFn = int(__stdcall*)(int32_t handle, UdErrorRecord* error);
using UdCommandFn = int(__stdcall*)(int32_t handle, uint32_t code, void* in, void* out,
                                    UdErrorRecord* error);
using UdReadFn = int(__stdcall*)(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
                                 UdErrorRecord* error);
using UdEnumFn = int(__stdcall*)(UdDeviceList* list);
using UdOpenExFn = int(__stdcall*)(const char* deviceName, UdErrorRecord* error);
