// Public face of the scanner driver library KEMRA32.DLL: the six exports and
// the records that cross them. Every record is little-endian; most begin with
// an int32 size that the caller sets to the size it knows.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The error state as a caller sees it. With packing at 1 the error code sits at offset 4, the
// steps start at 8 and the two status bytes are at 16 and 17. The asserts stop a build in which
// one of them has moved, because a caller built separately finds the fields by offset.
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
static_assert(offsetof(UdErrorRecord, commandStep) == 8);
static_assert(offsetof(UdErrorRecord, sequenceStep) == 12);
static_assert(offsetof(UdErrorRecord, failedCommand) == 16);
static_assert(offsetof(UdErrorRecord, transportStatus) == 17);

// Each text is one byte longer than its SCSI INQUIRY field of 8, 16 or 4 characters, which leaves
// room for a terminating zero. The pads put the texts at offsets 8, 20 and 40.
struct UdDeviceIdentity {
    int32_t size;
    // Read as input too: the tests set 3 here and expect the capability reset to run for selector
    // 3.
    uint8_t selector;
    uint8_t zero;
    uint8_t pad6[2];
    char vendor[9];
    uint8_t pad17[3];
    char product[17];
    uint8_t pad37[3];
    char revision[5];
    uint8_t pad45[3];
};
static_assert(sizeof(UdDeviceIdentity) == 48);
static_assert(offsetof(UdDeviceIdentity, vendor) == 8);
static_assert(offsetof(UdDeviceIdentity, product) == 20);
static_assert(offsetof(UdDeviceIdentity, revision) == 40);

// An area in 1/1200 inch: origin x, y, then width and height.
struct UdArea {
    uint16_t x;
    uint16_t y;
    // A width of 8.5 inches is 10200; the 16-bit limit of 65535 is about 54.6 inches.
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(UdArea) == 8);

// Fields named with a number carry their byte offset, such as byte45 and value52. A field added or
// widened ahead of them would make those names wrong as well as break callers.
struct UdDeviceAbilities {
    int32_t size;
    uint16_t maxResolution;
    uint16_t one;
    uint16_t baseOpticalResolution;
    uint16_t areaUnit;
    // 8 bits per sample is 0x0080 and 16 bits is 0x8000, so the field has no room for a depth
    // above 16.
    uint16_t depthFlags;       // bit d-1: d bits per sample
    uint8_t lensCount;
    uint8_t accessory;         // 2 feeder, 1 transparency unit, 0 none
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
    uint16_t value48;
    uint8_t byte50;
    uint8_t byte51;
    uint16_t value52;
    uint8_t bytes54[12];
    uint16_t featureFlags;
    uint8_t variant;
    uint8_t holderFlags;
    uint8_t byte70;
    uint8_t byte71;
};
static_assert(sizeof(UdDeviceAbilities) == 72);
static_assert(offsetof(UdDeviceAbilities, flatbed) == 20);
static_assert(offsetof(UdDeviceAbilities, altOpticalX) == 28);
static_assert(offsetof(UdDeviceAbilities, compositionFlags) == 40);
static_assert(offsetof(UdDeviceAbilities, gammaInputDepths) == 44);
static_assert(offsetof(UdDeviceAbilities, value48) == 48);
static_assert(offsetof(UdDeviceAbilities, bytes54) == 54);
static_assert(offsetof(UdDeviceAbilities, featureFlags) == 66);

// Four groups of the same shape, a resolution pair followed by its area, start at offsets 4, 16,
// 28 and 40.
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
static_assert(offsetof(UdSourceAreas, altTransparency) == 20);
static_assert(offsetof(UdSourceAreas, feeder) == 32);
static_assert(offsetof(UdSourceAreas, altFeeder) == 44);

struct UdFixedInfo {
    int32_t size;
    uint8_t byte4;
    uint8_t byte5;
    uint16_t value6;
    uint8_t byte8;
    uint8_t byte9;
    uint8_t zero[6];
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

// A size, five pointers and 8 spare bytes make 32 only with 4-byte pointers, so the assert also
// ties the library to a 32-bit build. The tests expect a refusal with error 6 when the pointers
// after the identity are null.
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

// The area is given here as left, top, right and bottom, while UdArea holds an origin with a width
// and height.
struct UdImageSizeRequest {
    int32_t size;
    uint8_t selector;
    uint8_t composition;
    uint8_t bitsPerSample;
    uint8_t alignment;
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    uint8_t lens;
    uint8_t unused[3];
};
static_assert(sizeof(UdImageSizeRequest) == 24);
static_assert(offsetof(UdImageSizeRequest, xResolution) == 8);
static_assert(offsetof(UdImageSizeRequest, lens) == 20);

// Has no size field, so nothing in the record tells how much room the caller provided; it is 16
// bytes.
struct UdImageSize {
    uint32_t values[4];
};
static_assert(sizeof(UdImageSize) == 16);

struct UdScanParameters {
    int32_t size;
    uint8_t selector;
    uint8_t lens;
    uint8_t source;
    uint8_t composition;
    uint8_t channel;
    uint8_t bitsPerSample;
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    uint8_t byte22;
    uint8_t speed;
    uint16_t largestTone;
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
    uint8_t lineAlignment;
    uint16_t lampDensityComplement;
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
    uint8_t rest[14];
};
static_assert(sizeof(UdScanParameters) == 80);
static_assert(offsetof(UdScanParameters, byte22) == 22);
static_assert(offsetof(UdScanParameters, colourSequence) == 46);
static_assert(offsetof(UdScanParameters, lampDensityComplement) == 49);
static_assert(offsetof(UdScanParameters, sourceMode) == 53);
static_assert(offsetof(UdScanParameters, nextFrameTop) == 55);
static_assert(offsetof(UdScanParameters, calibrationExposure) == 61);
static_assert(offsetof(UdScanParameters, flags) == 63);
static_assert(offsetof(UdScanParameters, byte65) == 65);

// The two pointers start at offset 20 and take 4 bytes each; with the 8 spare bytes the record
// ends at 36.
struct UdScanOptions {
    int32_t size;
    uint8_t invert;
    uint8_t byte5;
    uint16_t rotation;
    uint16_t filterCode;
    uint16_t filterStrength;
    uint16_t filterValue12;
    uint16_t filterValue14;
    uint16_t descreen;
    uint16_t rawBufferKb;
    void* rawFile;
    void* filterRecord;
    uint8_t unused[8];
};
static_assert(sizeof(UdScanOptions) == 36);
static_assert(offsetof(UdScanOptions, rawFile) == 20);

// Covers just the 8-byte head; the type declares no table entries.
struct UdGammaTable {
    int32_t headSize;
    uint8_t tableCount;
    uint8_t channel;
    uint8_t inputBits;
    uint8_t outputBits;
};
static_assert(sizeof(UdGammaTable) == 8);

// Gathers the records of one SET_PARAMETER call. The tests expect a null gammaTable to be accepted
// and a null options pointer to be refused with error 6.
struct UdParameterRequest {
    int32_t size;
    int32_t gamma;
    UdGammaTable* gammaTable;
    UdScanParameters* parameters;
    UdScanOptions* options;
    uint8_t unused[12];
};
static_assert(sizeof(UdParameterRequest) == 32);

constexpr int kLinkedDeviceSlots = 7;
struct UdLinkedDeviceList {
    int32_t size;
    int32_t count;
    char names[kLinkedDeviceSlots][36];
};
static_assert(sizeof(UdLinkedDeviceList) == 260);

constexpr int kDeviceListSlots = 7;
// Two parallel arrays: entry i of descriptions goes with entry i of names. The names start at 8 +
// 7 x 64 = 456, so changing the slot count moves them.
struct UdDeviceList {
    int32_t size;
    int32_t count;
    char descriptions[kDeviceListSlots][64];
    char names[kDeviceListSlots][64];
};
static_assert(sizeof(UdDeviceList) == 904);
static_assert(offsetof(UdDeviceList, names) == 456);

// The bytes themselves lie outside the record, at data, with their count in length.
struct UdDeviceIdRecord {
    int32_t size;
    uint8_t* data;
    int32_t length;
};
static_assert(sizeof(UdDeviceIdRecord) == 12);

struct UdDriverInfoReply {
    char driverType[64];
    char interfaceType[64];
};
static_assert(sizeof(UdDriverInfoReply) == 128);

#pragma pack(pop)

// UD_Command codes.
enum UdCommandCode : uint32_t {
    // These values are part of the interface and leave gaps. The tests expect UD_Command to look
    // at the low 16 bits alone, and to refuse 17, 18, 34, 35 and 80 to 83 as having no handler
    // although they are named here.
    UC_LOCK_DRIVER = 1,
    UC_GET_LINKED_DEVICE = 2,
    UC_CHECK_DEVICE_STATUS = 3,
    UC_GET_CAPABILITY = 4,
    UC_GET_IMAGE_SIZE = 5,
    UC_CHECK_BUTTON = 6,
    UC_LOAD_PAPER = 17,
    UC_GET_WINDOW_SIZE = 18,
    UC_SET_PARAMETER = 33,
    UC_GET_CALIBRATION_DATA = 34,
    UC_SET_CALIBRATION_DATA = 35,
    UC_START_SCAN = 49,
    UC_END_SCAN = 50,
    UC_UNLOCK_DRIVER = 65,
    UC_OPEN = 80,
    UC_CLOSE = 81,
    UC_READ = 82,
    UC_GET_READ_SIZE = 83,
    UC_GET_VESKDRV_INFO = 84,
    UC_SET_LAMP_STATUS = 94,
    UC_GET_LAMP_STATUS = 95,
    UC_GET_PERIPHERAL_TYPE = 96,
    UC_DOWNLOAD_GUID = 112,
    UC_UPLOAD_GUID = 113,
    UC_DOWNLOAD_FIRMWARE = 128,
};

// Results of every export.
enum UdResult : int {
    // The tests also expect transport statuses as results: 248 from UD_Close and 244 from UD_Enum.
    // A caller should therefore compare with UD_OK and not assume a value from this list.
    UD_OK = 0,
    UD_REFUSED = 1,
    UD_NO_MEMORY = 2,
    UD_DEVICE_FAILED = 3,
    UD_BUTTON_PRESSED = 5,
};

// GET_PERIPHERAL_TYPE answers.
enum PeripheralType : uint32_t {
    kPeripheralScsi = 0,
    kPeripheralParallel = 1,
    kPeripheralUsb = 2,
    // Stands for a choice, not one transport; DriverState::tryOrder holds the two to try.
    kPeripheralScsiOrUsb = 3,
    kPeripheralStillImage = 4,
};

// Values of UdErrorRecord::commandStep.
enum CommandStep : uint16_t {
    // Numbered separately from the command codes: SET_PARAMETER is code 33 but step 6. Commands
    // without a step leave 0 in the record.
    kStepLockDriver = 1,
    kStepGetLinkedDevice = 2,
    kStepCheckDeviceStatus = 3,
    kStepGetCapability = 4,
    kStepGetImageSize = 5,
    kStepSetParameter = 6,
    kStepStartScan = 7,
    kStepEndScan = 8,
    kStepRead = 9,
    kStepNoHandler = 10,
};

// Error codes set by the command interface itself.
enum InterfaceError : int32_t {
    kErrorLockedElsewhere = 3,
    kErrorWrongScanState = 4,
    kErrorMissingRecord = 6,
    // The lamp commands report a missing record with this code, where other commands use
    // kErrorMissingRecord.
    kErrorLampRecord = 7,
    kErrorNoDevice = 49,
};

// LOCK_DRIVER answers and UNLOCK_DRIVER values.
constexpr uint32_t kLockObtained = 33;
// This answer goes into the caller's out record and is separate from the UdResult. The value 33
// serves both as "obtained" from LOCK_DRIVER and as "release" to UNLOCK_DRIVER.
constexpr uint32_t kLockHeldElsewhere = 88;
constexpr uint32_t kUnlockRelease = 33;
constexpr uint32_t kUnlockKeep = 34;

extern "C" {
int __stdcall UD_Open(int32_t* handle, uint32_t port, UdErrorRecord* err);
// Returns no handle, unlike UD_Open, which writes one through its first argument.
int __stdcall UD_OpenEx(const char* name, UdErrorRecord* err);
int __stdcall UD_Close(int32_t handle, UdErrorRecord* err);
int __stdcall UD_Command(int32_t handle, uint32_t code, void* in, void* out, UdErrorRecord* err);
int __stdcall UD_Read(int32_t handle, void* buffer, uint32_t size, uint32_t* got, UdErrorRecord* err);
int __stdcall UD_Enum(UdDeviceList* list);
}

using UdOpenFn = int(__stdcall*)(int32_t*, uint32_t, UdErrorRecord*);
using UdOpenExFn = int(__stdcall*)(const char*, UdErrorRecord*);
using UdCloseFn = int(__stdcall*)(int32_t, UdErrorRecord*);
using UdCommandFn = int(__stdcall*)(int32_t, uint32_t, void*, void*, UdErrorRecord*);
using UdReadFn = int(__stdcall*)(int32_t, void*, uint32_t, uint32_t*, UdErrorRecord*);
using UdEnumFn = int(__stdcall*)(UdDeviceList*);
