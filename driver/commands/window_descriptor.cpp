// SET WINDOW data. Every multi-byte field is big-endian.
#include "window_descriptor.h"

#include <cstring>

#include "../api/driver_config.h"
#include "../device/device_model.h"
#include "scsi_bytes.h"

bool g_gammaSent = false;

namespace {

constexpr uint8_t kCompositionColour = 6;
constexpr uint8_t kCompositionColourSent = 5;
constexpr uint16_t kBaseUnit = 1200;
constexpr char kOmaKey[] = "OMA";
constexpr char kScanExpKey[] = "ScanExp";
constexpr char kScanExpTimeKey[] = "ScanExpTime";
constexpr char kCalExpKey[] = "CalExp";
constexpr char kCalExpTimeKey[] = "CalExpTime";

void WriteBe16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void WriteBe32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    WriteBe24(p + 1, value);
}

bool InquiryBit(uint32_t offset, unsigned bit)
{
    return (g_model.inquiry[offset] >> bit) & 1;
}

// Brightness and contrast: sent as they are on the 0-255 scale, otherwise
// moved onto the device's signed scale.
uint8_t LevelByte(uint16_t largestTone, uint16_t value)
{
    if (largestTone == 255)
        return static_cast<uint8_t>(value);
    return static_cast<uint8_t>((value | 0x80) - 25);
}

uint8_t PassCodeByte(uint8_t passCode)
{
    switch (passCode) {
    case 1:
        return 15;
    case 2:
        return 14;
    case 3:
        return 13;
    case 4:
        return 10;
    case 15:
        return 9;
    default:
        return 0;
    }
}

struct Pair {
    uint16_t highlight;
    uint16_t shadow;
};

Pair PairOfFilter(const UdScanParameters& p, uint8_t filter)
{
    switch (filter) {
    case 0x80:
        return {p.redHighlight, p.redShadow};
    case 0x40:
        return {p.greenHighlight, p.greenShadow};
    case 0x20:
        return {p.blueHighlight, p.blueShadow};
    default:
        return {p.grayHighlight, p.grayShadow};
    }
}

Pair SinglePair(const UdScanParameters& p)
{
    if (p.composition <= 1)
        return {255, 0};
    if (p.composition == 2)
        return PairOfFilter(p, p.channel);
    if (p.composition <= 4)
        return {0, 0};
    return {p.redHighlight, p.redShadow};
}

void BuildDescriptor(uint8_t* d)
{
    const UdScanParameters& p = g_deviceParameters;
    const UdScanOptions& o = g_scanOptions;
    const bool bitonal = p.composition <= 1;
    WriteBe16(d + 2, p.xResolution);
    WriteBe16(d + 4, p.yResolution);
    WriteBe32(d + 6, p.left);
    WriteBe32(d + 10, p.top);
    WriteBe32(d + 14, uint32_t(p.right) - p.left + 1);
    WriteBe32(d + 18, uint32_t(p.bottom) - p.top + 1);
    d[22] = LevelByte(p.largestTone, p.brightness);
    d[23] = static_cast<uint8_t>(-d[22]);
    d[24] = LevelByte(p.largestTone, p.contrast);
    d[25] = p.composition == kCompositionColour ? kCompositionColourSent : p.composition;
    d[26] = p.bitsPerSample;
    WriteBe16(d + 27, 0x0003);
    d[29] = 0x03;
    if (bitonal && !(InquiryBit(97, 2) && o.invert == 1))
        d[29] |= 0x80;
    d[40] = WindowSpeedCode();
    d[41] = p.channel;
    Pair pair = SinglePair(p);
    d[42] = static_cast<uint8_t>(pair.highlight);
    d[43] = static_cast<uint8_t>(pair.shadow);
    if (p.source == 1 && InquiryBit(97, 7)) {
        d[44] = d[20];
        d[45] = d[21];
    }
    d[46] = g_gammaSent && !bitonal ? 0 : 15;
    d[47] = p.source == 2 || p.source == 3 ? 255 : 0x11;
    uint8_t flags = 0x80;
    if (p.largestTone == 255)
        flags |= 0x01;
    if (p.flags & 0x01)
        flags |= 0x20;
    if (p.flags & 0x10)
        flags |= 0x08;
    if (p.lens == 2)
        flags |= 0x40;
    if (!bitonal && InquiryBit(97, 3) && o.invert == 1)
        flags |= 0x04;
    d[48] = flags;
    uint32_t scanExposure = p.scanExposure;
    if (DebugIniInt(kDebugScan, kScanExpKey, 0) != 0)
        scanExposure = uint32_t(DebugIniInt(kDebugWindowSection, kScanExpTimeKey, 0));
    WriteBe16(d + 49, scanExposure);
    uint32_t calibrationExposure = p.calibrationExposure;
    if (DebugIniInt(kDebugScan, kCalExpKey, 0) != 0)
        calibrationExposure = uint32_t(DebugIniInt(kDebugWindowSection, kCalExpTimeKey, 0));
    WriteBe16(d + 51, calibrationExposure);
    uint8_t pass = PassCodeByte(p.passCode);
    if (p.windowFlag & 1)
        pass |= 0x10;
    if (UseOmaMode())
        pass |= 0x20;
    if (p.sourceMode == 2)
        pass |= 0x80;
    if (p.byte65 != 0)
        pass |= 0x40;
    d[57] = pass;
    d[58] = p.colourSequence;
    d[59] = DeviceAppliesGamma(g_gammaValue) ? DeviceGammaCode(g_gammaValue) : 0;
    d[61] = static_cast<uint8_t>(p.lampDensityComplement);
    d[63] = static_cast<uint8_t>(p.lampDensity);
    if (p.sourceMode == 2)
        WriteBe16(d + 66, p.nextFrameTop);
    WriteBe32(d + 68, g_scanSizes.inputPixelsPerLine);
    WriteBe32(d + 72, g_scanSizes.inputLines);
    WriteBe16(d + 76, kBaseUnit);
    WriteBe16(d + 78, kBaseUnit);
    d[81] = g_model.inquiry[154];
}

}  // namespace

bool DeviceAppliesGamma(int32_t gammaValue)
{
    return g_model.inquiry[151] != 0 && gammaValue >= 1000 && gammaValue <= 2000;
}

uint8_t DeviceGammaCode(int32_t gammaValue)
{
    if (gammaValue == 2000)
        return 15;
    if (gammaValue < 1000 || gammaValue > 1999)
        return 0;
    // Upper ends of the hundredths of each code.
    static const uint8_t kLadder[] = {2, 7, 11, 16, 21, 27, 32, 38, 45, 51, 59, 67, 75, 84, 95, 99};
    int32_t hundredths = (gammaValue - 1000) / 10;
    uint8_t code = 0;
    while (hundredths > kLadder[code])
        ++code;
    return code;
}

bool UseOmaMode()
{
    if (DebugIniInt(kDebugScan, kOmaKey, 0) == 1)
        return false;
    const UdScanParameters& p = g_deviceParameters;
    const uint32_t model = g_model.modelCode;
    const bool colour = p.composition == kCompositionColour;
    const bool feeder = p.source == 1;
    const uint16_t y = p.yResolution;
    if ((model == 34 || model == 35 || model == 38) && y > 300 && colour && feeder)
        return true;
    if (model == 34 && g_model.firmwareMajor == 1 && g_model.firmwareMinor < 5)
        return true;
    if ((model == 37 || model == 43) && y > 500 && colour && feeder)
        return true;
    if (model == 44 && g_model.firmwareMajor > 1 && colour)
        return true;
    if ((model == 39 || model == 41 || model == 80 || model == 81) && colour)
        return true;
    if (model == 58 && y > 600 && colour)
        return true;
    return InquiryBit(98, 1) && y > 300 && colour && !feeder;
}

uint8_t WindowSpeedCode()
{
    const uint32_t model = g_model.modelCode;
    return UseOmaMode() && (model == 37 || model == 43) ? 2 : 1;
}

uint32_t BuildWindowData(uint8_t* buffer, uint32_t capacity)
{
    const bool colour = g_deviceParameters.composition == kCompositionColour;
    const uint32_t length = g_model.descriptorLength;
    const uint32_t block = colour ? 3 * length : length;
    if (kWindowHeaderLength + block > capacity)
        return 0;
    uint8_t descriptor[kWindowDescriptorBuilt] = {};
    BuildDescriptor(descriptor);
    const uint32_t copied = length < kWindowDescriptorBuilt ? length : kWindowDescriptorBuilt;
    WriteBe16(buffer + 6, block);
    uint8_t* first = buffer + kWindowHeaderLength;
    if (!colour) {
        std::memcpy(first, descriptor, copied);
        return kWindowHeaderLength + block;
    }
    static const uint8_t kFilters[3] = {0x80, 0x40, 0x20};
    const UdScanParameters& p = g_deviceParameters;
    const Pair pairs[3] = {{p.redHighlight, p.redShadow}, {p.greenHighlight, p.greenShadow},
                           {p.blueHighlight, p.blueShadow}};
    for (uint32_t c = 0; c < 3; ++c) {
        uint8_t* d = first + c * length;
        std::memcpy(d, descriptor, copied);
        uint8_t id[kWindowDescriptorBuilt];
        std::memcpy(id, descriptor, sizeof id);
        id[0] = static_cast<uint8_t>(c + 1);
        id[41] = kFilters[c];
        id[42] = static_cast<uint8_t>(pairs[c].highlight);
        id[43] = static_cast<uint8_t>(pairs[c].shadow);
        for (uint32_t at : {0u, 41u, 42u, 43u, 59u}) {
            if (at < copied)
                d[at] = id[at];
        }
    }
    return kWindowHeaderLength + block;
}
