// The device model: what the library knows about the open scanner, built
// from its INQUIRY data, and the scan set-up derived from the caller's
// records.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "../api/kemra32.h"

// Compositions 5 and 6 are both colour.
inline bool IsColourComposition(uint8_t composition)
{
    return composition == 5 || composition == 6;
}

inline bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values)
{
    for (uint32_t v : values) {
        if (v == value)
            return true;
    }
    return false;
}

constexpr int kResolutionListCount = 4;
constexpr int kResolutionListSlots = 15;

struct ResolutionList {
    uint32_t count;
    uint32_t resolution[kResolutionListSlots];
    uint8_t flag[kResolutionListSlots];
};

// The resolution lists of INQUIRY page 0xD0: the third and fourth serve gray
// scans, the first and second the other compositions.
struct EvpdResolutionLists {
    ResolutionList list[kResolutionListCount];
};

constexpr uint32_t kInquiryBufferSize = 256;

// What one identification run found out about the scanner.
struct DeviceModel {
    uint32_t modelCode = 0;
    uint16_t firmwareMajor = 0;
    uint16_t firmwareMinor = 0;
    uint16_t descriptorLength = 68;
    bool filmModel = false;
    bool invertsBiLevel = false;
    bool invertsMultiLevel = false;
    bool feederPresent = false;
    bool gammaFlag974 = false;
    bool gammaFlag975 = false;
    bool toneFlag362 = false;
    bool omaFlag = false;
    bool calibrationFlag = false;
    bool resolutionPagePresent = false;
    uint8_t windowByte = 0;
    // Set by a run and never cleared.
    bool extendedDepthEmulation = false;
    bool lineArtByConversion = false;
    bool reflectiveRange = false;
    uint16_t announcedDepthFlags = 0;
    // The INQUIRY data of the last run that built the records.
    uint8_t inquiry[kInquiryBufferSize] = {};
    uint32_t inquiryLength = 0;
    EvpdResolutionLists resolutionLists = {};
    // The capability records as GET_CAPABILITY hands them out.
    UdDeviceIdentity identity = {};
    UdDeviceAbilities abilities = {};
    UdSourceAreas sourceAreas = {};
    UdFixedInfo fixedInfo = {};
    UdDriverInfo driverInfo = {};
};

extern DeviceModel g_model;

// Model code of a product identification (16 bytes, blank padded), or 0.
uint32_t IdentifyModel(const char* product);

// Seconds of warm-up SN_Start waits for, one TEST UNIT READY a second.
uint32_t WarmUpLimit(uint32_t modelCode);

// The two IEEE-1394 models.
bool IsIeee1394Model(uint32_t modelCode);

// Page 0xD0: read (0 or 3) and parse into the resolution lists.
int ReadEvpdPage(int32_t handle, uint8_t page, uint8_t* buffer);
void ParseResolutionPage(uint8_t page, uint8_t* buffer);

// Builds the model code, the capability records and the device properties.
// 0, 1 for an unrecognised product (error 49), 3 for a failing INQUIRY.
int UDF_ResetUDDefaultCapability(int32_t handle, uint8_t selector);

// Copies the five capability records into the caller's records.
void CopyCapabilityRecords(const UdCapabilityRequest* request);

// Writes the emulated bit-depth flags when extended-depth emulation is on.
void ApplyDepthOverride(const UdCapabilityRequest* request);

// SET_PARAMETER steps, in the order the command runs them.
void AdjustDepthRequest(UdParameterRequest* request);
void ClearDepthEmulationMark();
int StoreScanRecords(const UdParameterRequest* request);
int CheckScanParameters();
int AdjustDeviceParameters();
int ComputeScanSizes();

// GET_IMAGE_SIZE: 0, or 1 with error 5.
int ComputeImageSize(UdImageSizeRequest* request, UdImageSize* reply);

// Line sizes and counts of the scan set up by SET_PARAMETER.
struct ScanSizes {
    uint32_t inputPixelsPerLine;
    uint32_t inputBytesPerLine;
    uint32_t inputLines;
    uint32_t outputBytesPerLine;
    uint32_t outputLines;
};

extern ScanSizes g_scanSizes;

// What SET_PARAMETER stored: the caller's scan parameters and options, the
// gamma value and the filter record (filter code 16).
constexpr uint32_t kFilterRecordSize = 60;
extern UdScanParameters g_requestedParameters;
extern UdScanOptions g_scanOptions;
extern int32_t g_gammaValue;
extern uint8_t g_filterRecord[kFilterRecordSize];

// The scan parameters as the device scans them (AdjustDeviceParameters);
// the command sequences read source (+6), scan mode (+47) and source mode
// (+53).
extern UdScanParameters g_deviceParameters;

// This scan runs under extended-depth emulation (12 bits scanned for a
// request of more than 8).
extern bool g_depthEmulatedScan;

// Steps the device counts over `length` base units at `dpi`.
uint16_t CountScanSteps(uint32_t length, uint32_t dpi, uint32_t baseUnit, uint32_t stepBase, uint32_t maxX,
                        uint32_t maxY, uint32_t verticalStepBase, uint32_t modelCode, bool horizontal);

// Entries 1..n become 1; then the positions a scan at `dpi` of a cycle of
// `cycle` steps skips become 0. `pattern` holds cycle + 2 entries.
void BuildDropPattern(uint8_t* pattern, uint32_t n, uint32_t dpi, uint32_t cycle);

// SET WINDOW descriptor length when the INQUIRY data does not give one.
uint16_t WindowDescriptorLength(uint32_t modelCode);

// Native resolutions near a request, by model, composition and lens.
uint16_t SnapResolutionX(uint16_t maximum, uint16_t requested);
uint16_t SnapResolutionY(uint16_t maximum, uint16_t requested);

// The resolution a descreened scan is made at, from the base optical one.
uint16_t DescreenScanResolution(uint16_t baseOptical);

// Output bytes of one delivered line and input bytes of one device line,
// computed by ComputeScanSizes.
uint32_t OutputBytesPerLine();
uint32_t InputBytesPerLine();
