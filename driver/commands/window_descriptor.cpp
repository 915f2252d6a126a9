// The SET WINDOW data: an 8-byte header and one window descriptor, or one
// per colour.
#include "window_descriptor.h"

#include <cstring>

#include "../api/driver_config.h"
#include "../device/device_model.h"
#include "scsi_bytes.h"

namespace {

// Turns the global scan parameters, model data and scan sizes into the bytes of a SET WINDOW
// command. BuildWindowData has BuildDescriptor fill one zeroed scratch descriptor, cuts it to the
// scanner's length and copies it behind the header, once or three times with per-colour changes.
// UseOmaMode picks the OMA mode from model, firmware and scan settings; its answer enters the
// descriptor here and also decides whether colour lines are reassembled later. No state is kept
// between calls, so the globals must be final before the data is built.
constexpr uint8_t kFilterRed = 0x80;
constexpr uint8_t kFilterGreen = 0x40;
constexpr uint8_t kFilterBlue = 0x20;
constexpr uint16_t kBaseUnit = 1200;
constexpr uint32_t kLargestDescriptor = 168;
constexpr char kOmaKey[] = "OMA";
constexpr char kScanExpKey[] = "ScanExp";
constexpr char kCalExpKey[] = "CalExp";
constexpr char kScanExpTimeKey[] = "ScanExpTime";
constexpr char kCalExpTimeKey[] = "CalExpTime";

bool InquiryBit(uint32_t offset, unsigned bit)
{
    return (g_model.inquiry[offset] >> bit) & 1;
}

// Brightness and contrast: direct on a 0-255 scale, else biased.
uint8_t ToneByte(uint16_t value, uint16_t largestTone)
{
    if (largestTone == 255)
        return static_cast<uint8_t>(value);
    // Setting bit 7 adds 128 to a value below 128, so 25 becomes 153 - 25 = 128, the middle of the
    // byte, and 0 becomes 103.
    return static_cast<uint8_t>((value | 0x80) - 25);
}

// The codes stay within 0 to 15 because BuildDescriptor ORs flags 0x10 to 0x80 onto the result. A
// pass that is not listed gives 0.
uint8_t PassCode(uint8_t pass)
{
    switch (pass) {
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

// Composition 6 takes the red pair here, and BuildWindowData then replaces it in each colour
// window that is long enough to hold one.
Pair PairFor(const UdScanParameters& p)
{
    if (p.composition <= 1)
        return {255, 0};
    if (p.composition == 2) {
        switch (p.channel) {
        case kFilterRed:
            return {p.redHighlight, p.redShadow};
        case kFilterGreen:
            return {p.greenHighlight, p.greenShadow};
        case kFilterBlue:
            return {p.blueHighlight, p.blueShadow};
        default:
            return {p.grayHighlight, p.grayShadow};
        }
    }
    if (p.composition <= 4)
        return {0, 0};
    return {p.redHighlight, p.redShadow};
}

// A nonzero switch in the debug ini replaces the scan parameter with the ini's own value, cut to
// 16 bits.
uint16_t ExposureTime(uint16_t value, const char* switchKey, const char* valueKey)
{
    if (DebugIniInt(kDebugScan, switchKey, 0) != 0)
        return static_cast<uint16_t>(DebugIniInt(kDebugWindowSection, valueKey, 0));
    return value;
}

// Writes offsets up to 81 without looking at the scanner's descriptor length, so d must be a
// full-size zeroed scratch area. Bytes that are not set here go out as 0.
void BuildDescriptor(uint8_t* d, bool gammaSent)
{
    const UdScanParameters& p = g_deviceParameters;
    const bool invert = g_scanOptions.invert == 1;
    WriteBe16(d + 2, p.xResolution);
    WriteBe16(d + 4, p.yResolution);
    WriteBe32(d + 6, p.left);
    WriteBe32(d + 10, p.top);
    // Right and bottom are inclusive, hence the + 1: left 0 and right 2399 give a width of 2400.
    WriteBe32(d + 14, static_cast<uint32_t>(p.right) - p.left + 1);
    WriteBe32(d + 18, static_cast<uint32_t>(p.bottom) - p.top + 1);
    d[22] = ToneByte(p.brightness, p.largestTone);
    // The negative of byte 22 modulo 256: 103 gives 153, while 0 and 128 give themselves.
    d[23] = static_cast<uint8_t>(-d[22]);
    d[24] = ToneByte(p.contrast, p.largestTone);
    d[25] = p.composition == 6 ? 5 : p.composition;
    d[26] = p.bitsPerSample;
    WriteBe16(d + 27, 3);
    d[29] = 0x03;
    if (p.composition <= 1 && !(InquiryBit(97, 2) && invert))
        d[29] |= 0x80;
    d[40] = WindowSpeedCode();
    d[41] = p.channel;
    const Pair pair = PairFor(p);
    d[42] = static_cast<uint8_t>(pair.highlight);
    d[43] = static_cast<uint8_t>(pair.shadow);
    // Repeats the low 16 bits of the length stored big-endian at offset 18, so it must follow that
    // write: 3300 puts 0x0C and 0xE4 here.
    if (p.source == 1 && InquiryBit(97, 7)) {
        d[44] = d[20];
        d[45] = d[21];
    }
    d[46] = gammaSent && p.composition >= 2 ? 0 : 15;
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
    if (p.composition >= 2 && InquiryBit(97, 3) && invert)
        flags |= 0x04;
    d[48] = flags;
    WriteBe16(d + 49, ExposureTime(p.scanExposure, kScanExpKey, kScanExpTimeKey));
    WriteBe16(d + 51, ExposureTime(p.calibrationExposure, kCalExpKey, kCalExpTimeKey));
    // The low four bits hold the pass code and the upper four are independent flags: pass 1 in OMA
    // mode with no other flag gives 0x0F | 0x20 = 0x2F.
    uint8_t code = PassCode(p.passCode);
    if (p.windowFlag & 1)
        code |= 0x10;
    if (UseOmaMode())
        code |= 0x20;
    if (p.sourceMode == 2)
        code |= 0x80;
    if (p.byte65 != 0)
        code |= 0x40;
    d[57] = code;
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

} // namespace

bool DeviceAppliesGamma(int32_t gammaValue)
{
    return g_model.inquiry[151] != 0 && gammaValue >= 1000 && gammaValue <= 2000;
}

uint8_t DeviceGammaCode(int32_t gammaValue)
{
    // 2000 would become 100 below, beyond the last ladder entry of 99, and end as code 0, so it is
    // answered first.
    if (gammaValue == 2000)
        return 15;
    if (gammaValue < 1000 || gammaValue > 1999)
        return 0;
    static const uint8_t kLadderTop[16] = {2, 7, 11, 16, 21, 27, 32, 38, 45, 51, 59, 67, 75, 84, 95, 99};
    // The first ladder entry not below the value gives the code: 1800 becomes 80, which is above
    // 75 but not above 84, so the code is 13.
    const int32_t hundredths = (gammaValue - 1000) / 10;
    for (uint8_t code = 0; code < 16; ++code) {
        if (hundredths <= kLadderTop[code])
            return code;
    }
    return 0;
}

// The first matching rule decides, and the resolution limits are exclusive: model 37 in colour
// from source 1 qualifies at 501 but not at 500. A debug ini value of 1 switches the mode off
// before any rule is tried.
bool UseOmaMode()
{
    if (DebugIniInt(kDebugScan, kOmaKey, 0) == 1)
        return false;
    const UdScanParameters& p = g_deviceParameters;
    const uint32_t model = g_model.modelCode;
    const bool colour = p.composition == 6;
    const uint16_t y = p.yResolution;
    if (IsOneOf(model, {34, 35, 38}) && y > 300 && colour && p.source == 1)
        return true;
    // The one rule that ignores composition, so a scan that is not colour can also be in OMA mode.
    if (model == 34 && g_model.firmwareMajor == 1 && g_model.firmwareMinor < 5)
        return true;
    if (IsOneOf(model, {37, 43}) && y > 500 && colour && p.source == 1)
        return true;
    if (model == 44 && g_model.firmwareMajor > 1 && colour)
        return true;
    if (IsOneOf(model, {39, 41, 80, 81}) && colour)
        return true;
    if (model == 58 && y > 600 && colour)
        return true;
    return g_model.omaFlag && y > 300 && colour && p.source != 1;
}

uint8_t WindowSpeedCode()
{
    return UseOmaMode() && IsOneOf(g_model.modelCode, {37, 43}) ? 2 : 1;
}

uint32_t BuildWindowData(uint8_t* buffer, bool gammaSent)
{
    // The length comes from the scanner: three descriptors must fit the
    // 512-byte data buffer.
    uint32_t length = g_model.descriptorLength;
    // At the limit, header and three descriptors take 8 + 3 x 168 = 512 bytes, and the copies
    // below stay inside the scratch array.
    if (length > kLargestDescriptor)
        length = kLargestDescriptor;
    const bool colour = g_deviceParameters.composition == 6;
    const uint32_t windows = colour ? 3 : 1;
    // Counts the descriptors without the header: 100-byte descriptors in colour give 300 here,
    // while 308 bytes are sent. Header bytes 0 to 5 keep what the caller cleared them to.
    WriteBe16(buffer + 6, length * windows);
    uint8_t fields[kLargestDescriptor] = {};
    BuildDescriptor(fields, gammaSent);
    const uint32_t copied = length;
    if (!colour) {
        std::memcpy(buffer + kWindowHeaderSize, fields, copied);
        return kWindowHeaderSize + length;
    }
    const UdScanParameters& p = g_deviceParameters;
    const uint8_t filters[3] = {kFilterRed, kFilterGreen, kFilterBlue};
    const Pair pairs[3] = {{p.redHighlight, p.redShadow}, {p.greenHighlight, p.greenShadow},
                           {p.blueHighlight, p.blueShadow}};
    for (uint32_t w = 0; w < windows; ++w) {
        uint8_t* d = buffer + kWindowHeaderSize + w * length;
        std::memcpy(d, fields, copied);
        d[0] = static_cast<uint8_t>(w + 1);
        // A shorter descriptor ends before this byte, and writing it anyway would hit the next
        // window or run past the data.
        if (length > 41)
            d[41] = filters[w];
        if (length > 43) {
            d[42] = static_cast<uint8_t>(pairs[w].highlight);
            d[43] = static_cast<uint8_t>(pairs[w].shadow);
        }
    }
    return kWindowHeaderSize + windows * length;
}
