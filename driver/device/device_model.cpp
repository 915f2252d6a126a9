// The device model: identification from INQUIRY and the capability records.
#include "device_model.h"

#include <cstring>

#include "../api/debug_log.h"
#include "../api/driver_state.h"
#include "../api/support.h"
#include "../commands/sequences.h"
#include "../transport/transport.h"
#include "../commands/scsi_bytes.h"

// Identifies the attached scanner and builds the capability records that describe it, all kept in
// the single shared g_model. UDF_ResetUDDefaultCapability drives the run: it reads INQUIRY twice,
// looks the product text up in the name table, then decodes fixed byte offsets of the reply into
// the identity, abilities and source area records. The order matters, because later builders read
// what earlier ones stored, and areas stay in 1/100 inch until one scaling pass at the end.
// CopyCapabilityRecords and then ApplyDepthOverride hand the finished records to a caller, so they
// depend on an earlier successful run.
DeviceModel g_model;

namespace {

// Five bytes are just enough to reach byte 4, the additional length, from which the size of the
// second INQUIRY is worked out.
constexpr uint8_t kInquiryShortLength = 5;
constexpr uint16_t kAreaUnit = 1200;
constexpr uint16_t kAreaScale = 12; // 1/100 inch to 1/1200 inch
constexpr uint16_t kDepthBasic = 0x0081;
constexpr uint16_t kDepth14 = 0x2000;
// Every buffer given to ReadEvpdPage or ParseResolutionPage must hold this many bytes, since
// neither is told the real size.
constexpr uint32_t kEvpdBufferSize = 512;
constexpr uint8_t kResolutionPage = 0xD0;
constexpr char kDriverVersion[] = "V3.10  ";
constexpr char kInquiryText[] = "USCSI_INQUIRY In UDF_ResetUDDefaultCapability";
constexpr char kPageInquiryText[] = "USCSI_PAGE_INQUIRY";

// One row of the name table. Different names may share a code. A length beyond the text makes the
// match stricter: TORVEN with length 10 needs four blanks after it, so TORVEN5 does not match that
// row.
struct ModelEntry {
    const char* product;
    uint8_t length; // leading bytes compared; past the text the blanks count
    uint8_t code;
};

// The first matching row wins, so a row that compares fewer bytes must come after the longer names
// it would also accept. Welko-S2E (9 bytes) stands before Welko-S2 (8 bytes), and Nuvra 8500U
// before Nuvra 8500S, whose length of 10 compares only "Nuvra 8500" and would turn code 84 into
// 112.
const ModelEntry kModelNameTable[] = {
    {"XG260", 16, 17},           {"XC260", 16, 18},           {"XC970", 16, 19},
    {"XC970M", 16, 20},          {"XC5800S", 16, 21},         {"XC5800SE", 16, 22},
    {"XC5820", 16, 23},          {"WT-200", 16, 33},          {"Welko-S2E", 9, 38},
    {"Welko-S2", 8, 34},         {"Welko-S9", 8, 35},         {"Welko-T260", 10, 36},
    {"SuperWelko S-58", 15, 37}, {"YR-8700X", 8, 49},         {"Dorvan D-52", 11, 50},
    {"Quivel D-52L", 12, 51},    {"Jarvo Wend 8000", 15, 52}, {"JW-II", 5, 53},
    {"VESK S-2E", 9, 38},        {"VESK S-2", 8, 34},         {"VESK S-9", 8, 35},
    {"VESK T-260", 10, 36},      {"VESK S-58", 9, 37},        {"Quivel IIxe", 11, 54},
    {"Quivel II", 9, 54},        {"FolioDock", 9, 54},        {"A6 Scanner", 9, 54},
    {"KZ-900", 9, 57},           {"JarvoWend 5200XL", 15, 57}, {"JarvoWend 8500XL", 16, 57},
    {"FQ6N5S", 6, 57},           {"Nuvra 200S", 10, 39},      {"Quenvara 200S", 13, 39},
    {"Morvilanto 200S", 15, 39}, {"Morvilanto5800S", 15, 40}, {"Sibrantel-KT2", 13, 40},
    {"Zenthorium200", 13, 40},   {"Eskaro2", 13, 40},         {"Nuvra 5800S", 11, 40},
    {"Nuvra 5885S", 11, 40},     {"MELKAROVIX-4200S", 16, 44}, {"Ondrila", 16, 44},
    {"Nuvra 5880S", 11, 44},     {"Nuvra 8700S Plus", 16, 43}, {"Nuvra 8700S+", 12, 43},
    {"Nuvra 8700S", 11, 43},     {"Nuvra 5800P", 11, 82},     {"Nuvra 5888U", 11, 97},
    {"Nuvra 5880P", 11, 84},     {"Nuvra 5000P", 11, 85},     {"Nuvra 5880U", 11, 84},
    {"Nuvra 5860U", 11, 84},     {"Image Scanner", 14, 40},   {"TORVEN5", 10, 56},
    {"TORVEN4", 10, 55},         {"TORVEN3", 10, 52},         {"TORVEN2", 10, 53},
    {"TORVEN", 10, 49},          {"Ruvo2", 10, 54},           {"Ruvo II", 10, 54},
    {"Ruvo", 10, 51},            {"GW700", 10, 35},           {"ESKARO", 10, 37},
    {"CyrnovaleII", 11, 37},     {"Pilko-58C", 9, 53},        {"LumaVEX IIe", 11, 53},
    {"LumaVEX 8000", 12, 52},    {"JarvoWend III", 13, 55},   {"FQ7H5S", 6, 55},
    {"JarvoWend F7", 12, 59},    {"JarvoWend 5500", 14, 59},  {"FQ7G5F", 6, 59},
    {"JarvoWend 8778", 13, 55},  {"R8000", 5, 55},            {"JarvoWend 6000", 14, 56},
    {"FQ7K5S", 6, 56},           {"JW-5800U", 8, 58},         {"Nuvra 7000U", 11, 58},
    {"FQ7A5U", 6, 58},           {"TORV6000", 14, 56},        {"TORVEN Ultra", 14, 56},
    {"Nuvra 200P", 10, 80},      {"Nuvra 250S", 10, 41},      {"Nuvra 250P", 10, 81},
    {"Nuvra 250U", 10, 96},      {"Nuvra 285S", 10, 42},      {"Nuvra 280P", 10, 83},
    {"Nuvra 288U", 10, 98},      {"Nuvra 8000P", 11, 84},     {"Nuvra 8000U", 11, 84},
    {"Nuvra 8500U", 11, 84},     {"58U", 3, 84},              {"58P", 3, 84},
    {"Nuvra 8500SU", 12, 112},   {"Nuvra 8800", 10, 112},     {"Nuvra 8500S", 10, 112},
    {"Nuvra 6700", 10, 128},     {"Nuvra 2700", 10, 45},      {"Nuvra 1700", 10, 46},
};
// Adding or removing a row means changing this count as well, or the build stops.
static_assert(sizeof kModelNameTable / sizeof kModelNameTable[0] == 99);

constexpr uint32_t kProductOffset = 16;
constexpr uint32_t kProductLength = 16;

// Compares a product identification with a name over n bytes, the name
// padded with blanks to the 16-byte field.
bool ProductMatches(const char* product, const char* name, uint32_t n)
{
    // The field has no room for a terminator, so a name may have at most 16 characters and n may
    // be at most 16. The comparison is by bytes and case matters.
    char field[kProductLength];
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, name, std::strlen(name));
    return std::memcmp(field, product, n) == 0;
}

bool Bit(const uint8_t* inquiry, uint32_t offset, unsigned bit)
{
    return (inquiry[offset] >> bit) & 1;
}

// Joins a value that the device splits over two bytes: 24 in the first and 0 in the second give
// 2400. The largest result, 255 * 100 + 255 = 25755, fits in 16 bits.
uint16_t Hundreds(const uint8_t* inquiry, uint32_t hundreds, uint32_t units)
{
    return static_cast<uint16_t>(inquiry[hundreds] * 100 + inquiry[units]);
}

// Reads the revision from its second character on; the first is skipped whatever it is. "V3.1"
// gives major 3 and minor 1. Only one digit after the point is used, and a revision without a
// point and digit there gets minor 0.
void ParseFirmware(const char* revision)
{
    uint16_t major = 0;
    uint32_t i = 1;
    for (; i < 4 && revision[i] != '.'; ++i) {
        if (revision[i] < '0' || revision[i] > '9')
            break;
        major = static_cast<uint16_t>(major * 10 + (revision[i] - '0'));
    }
    uint16_t minor = 0;
    if (i + 1 < 5 && revision[i] == '.' && revision[i + 1] >= '0' && revision[i + 1] <= '9')
        minor = static_cast<uint16_t>(revision[i + 1] - '0');
    g_model.firmwareMajor = major;
    g_model.firmwareMinor = minor;
}

void CopyIdentityTexts(const uint8_t* inquiry)
{
    UdDeviceIdentity& id = g_model.identity;
    // Clearing first leaves zeros behind the copied text wherever a field is longer than the
    // INQUIRY text, and removes what an earlier run left.
    std::memset(id.vendor, 0, sizeof id.vendor);
    std::memset(id.product, 0, sizeof id.product);
    std::memset(id.revision, 0, sizeof id.revision);
    std::memcpy(id.vendor, inquiry + 8, 8);
    std::memcpy(id.product, inquiry + 16, 16);
    std::memcpy(id.revision, inquiry + 32, 4);
}

bool IsFilmModel(uint32_t code)
{
    return code == 45 || code == 55 || code == 56 || code == 57 || code == 59;
}

// Decodes the INQUIRY bytes into the abilities record and the device flags. The model code and
// firmware version must already be in g_model, because several choices below depend on them. Areas
// are left in 1/100 inch here.
void BuildAbilities(const uint8_t* q, const char* product)
{
    UdDeviceAbilities& a = g_model.abilities;
    const uint32_t code = g_model.modelCode;
    a.size = sizeof a;
    a.one = 1;
    a.baseOpticalResolution = Hundreds(q, 115, 148);
    a.areaUnit = kAreaUnit;
    a.depthFlags = kDepthBasic;

    // Both Plus spellings qualify by name. Other products with code 43 qualify only when bit 7 of
    // byte 104 is set, and codes 58 and 112 always do.
    if (ProductMatches(product, "Nuvra 8700S Plus", 16) || ProductMatches(product, "Nuvra 8700S+", 12) ||
        (code == 43 && Bit(q, 104, 7)) || code == 58 || code == 112) {
        g_model.extendedDepthEmulation = true;
        // depthFlags still holds only 0x0081 at this point, so the announced value is 0x2081
        // whatever the bits of byte 104 add below. It is kept apart from the record so that
        // abilities goes on showing the device's own depths.
        g_model.announcedDepthFlags = a.depthFlags | kDepth14;
    }
    if (Bit(q, 104, 2))
        a.depthFlags |= 0x0200;
    if (Bit(q, 104, 3))
        a.depthFlags |= 0x0800;
    if (Bit(q, 104, 4))
        a.depthFlags |= kDepth14;

    if (ProductMatches(product, "Nuvra 8500U", 11))
        g_model.lineArtByConversion = true;
    // Ten bytes are compared, so the name must be followed by three blanks, and the firmware must
    // be exactly 1.1.
    if (ProductMatches(product, "TORVEN5", 10) && g_model.firmwareMajor == 1 && g_model.firmwareMinor == 1)
        g_model.reflectiveRange = true;

    a.lensCount = Bit(q, 97, 0) ? 2 : 1;
    // Bit 0 of byte 1 takes precedence: with both bits set the result is 2.
    a.accessory = Bit(q, 1, 0) ? 2 : (Bit(q, 1, 1) ? 1 : 0);
    a.opticalX = Hundreds(q, 116, 149);
    a.opticalY = Hundreds(q, 117, 150);
    a.flatbed = {0, 0, ReadBe16(q + 118), ReadBe16(q + 120)};

    g_model.invertsBiLevel = Bit(q, 97, 2);
    g_model.invertsMultiLevel = Bit(q, 97, 3);
    g_model.feederPresent = Bit(q, 97, 7);
    g_model.gammaFlag974 = Bit(q, 97, 4);
    g_model.gammaFlag975 = Bit(q, 97, 5);
    g_model.toneFlag362 = Bit(q, 36, 2);
    g_model.omaFlag = Bit(q, 98, 1);
    g_model.windowByte = q[154];
    g_model.calibrationFlag = Bit(q, 130, 5);

    // A single lens reports zero for the alternative resolution. With two lenses, code 56 supplies
    // its own values, and other models get double the normal lens: 600 becomes 1200.
    if (a.lensCount == 1) {
        a.altOpticalX = 0;
        a.altOpticalY = 0;
    } else if (code == 56) {
        a.altOpticalX = Hundreds(q, 132, 161);
        a.altOpticalY = Hundreds(q, 133, 162);
    } else {
        a.altOpticalX = static_cast<uint16_t>(2 * a.opticalX);
        a.altOpticalY = static_cast<uint16_t>(2 * a.opticalY);
    }
    a.altFlatbed = {ReadBe16(q + 134), ReadBe16(q + 136), ReadBe16(q + 138), ReadBe16(q + 140)};

    uint32_t m = a.opticalX > a.altOpticalX ? a.opticalX : a.altOpticalX;
    // The multiplier falls as the larger optical resolution rises: 2400 * 16 = 38400, 3200 * 10 =
    // 32000, 4800 * 8 = 38400. The limits are exclusive, so 3000 still takes 16 and 4000 still
    // takes 10. With one lens the alternative value is 0 and the normal one decides.
    a.maxResolution = static_cast<uint16_t>(m > 4000 ? m * 8 : (m > 3000 ? m * 10 : m * 16));
    a.compositionFlags = static_cast<uint16_t>(7 + (Bit(q, 96, 1) ? 8 : 0));
    // Flag 0x40 needs bits 0 and 1 of byte 100 together, so it never appears without 0x20.
    a.optionFlags = static_cast<uint16_t>((Bit(q, 100, 7) ? 0x01 : 0) | (q[151] ? 0x02 : 0) |
                                          (Bit(q, 100, 5) ? 0x08 : 0) | (Bit(q, 100, 0) ? 0x20 : 0) |
                                          (Bit(q, 100, 1) && Bit(q, 100, 0) ? 0x40 : 0));
    a.gammaInputDepths = static_cast<uint8_t>(1 | (Bit(q, 102, 2) ? 2 : 0) | (Bit(q, 102, 3) ? 4 : 0) |
                                              (Bit(q, 102, 4) ? 8 : 0));
    a.byte45 = q[109] & 0x1F;
    a.byte46 = 0;
    a.maxSpeed = (code == 37 || code == 43) ? 2 : 1;
    a.value48 = q[143];
    a.byte50 = q[145];
    a.byte51 = q[37];
    a.value52 = ReadBe16(q + 38);
    // The source offsets are not in rising order: entry 7 comes from byte 45 and entry 8 from byte
    // 47. Sorting this list would move values to other slots of the record.
    static const uint8_t kBytes54[12] = {42, 43, 44, 46, 48, 49, 50, 45, 47, 51, 52, 53};
    for (int i = 0; i < 12; ++i)
        a.bytes54[i] = q[kBytes54[i]];
    a.featureFlags = static_cast<uint16_t>((Bit(q, 36, 0) ? 0x01 : 0) | (Bit(q, 36, 1) ? 0x02 : 0) |
                                           (Bit(q, 36, 4) ? 0x04 : 0) | (Bit(q, 36, 5) ? 0x08 : 0) |
                                           (Bit(q, 54, 0) ? 0x10 : 0));
    a.variant = q[158];
    a.holderFlags = static_cast<uint8_t>((Bit(q, 99, 7) ? 0x01 : 0) | (Bit(q, 99, 5) ? 0x10 : 0));
    a.byte70 = Bit(q, 98, 5) ? 1 : 0;
    g_model.filmModel = IsFilmModel(code);
}

// The page is optional. It is requested only when bit 1 of byte 54 is set, and a failed read does
// not fail the identification; the flag just stays false. The lists then keep the contents of an
// earlier run, so resolutionPagePresent has to be checked before they are used.
void ReadResolutionPage(int32_t handle, const uint8_t* q)
{
    g_model.resolutionPagePresent = false;
    if (!Bit(q, 54, 1))
        return;
    uint8_t page[kEvpdBufferSize] = {};
    if (ReadEvpdPage(handle, kResolutionPage, page) != UD_OK)
        return;
    ParseResolutionPage(kResolutionPage, page);
    g_model.resolutionPagePresent = true;
}

// Needs the abilities record finished but not yet scaled, because the flatbed size is reused
// below.
void BuildSourceAreas(const uint8_t* q)
{
    const UdDeviceAbilities& a = g_model.abilities;
    UdSourceAreas& s = g_model.sourceAreas;
    s = UdSourceAreas{};
    s.size = sizeof s;
    s.opticalX = a.opticalX;
    s.opticalY = a.opticalY;
    s.transparency = {ReadBe16(q + 122), ReadBe16(q + 124), ReadBe16(q + 126), ReadBe16(q + 128)};
    s.altOpticalX = a.altOpticalX;
    s.altOpticalY = a.altOpticalY;
    // The alternative lens keeps the normal lens's transparency height.
    s.altTransparency = {ReadBe16(q + 134), ReadBe16(q + 136), ReadBe16(q + 138), ReadBe16(q + 128)};
    s.feederOpticalX = a.opticalX;
    s.feederOpticalY = a.opticalY;
    // The same bit sets feederPresent. Without a feeder the area falls back to the flatbed size,
    // still in 1/100 inch; had the flatbed been scaled already, the later pass would multiply this
    // copy by 12 a second time.
    if (Bit(q, 97, 7))
        s.feeder = {0, 0, 850, 1400}; // 8.5 x 14 inches
    else
        s.feeder = {0, 0, a.flatbed.width, a.flatbed.height};
}

void BuildFixedInfo()
{
    g_model.fixedInfo = UdFixedInfo{16, 1, 1, 319, 7, 7, {}};
}

// Converts in place and must run exactly once for each area. A feeder of 850 by 1400 becomes 10200
// by 16800. Inputs up to 5461 fit the 16-bit fields, as 5461 * 12 = 65532.
void ScaleArea(UdArea& area)
{
    area.x = static_cast<uint16_t>(area.x * kAreaScale);
    area.y = static_cast<uint16_t>(area.y * kAreaScale);
    area.width = static_cast<uint16_t>(area.width * kAreaScale);
    area.height = static_cast<uint16_t>(area.height * kAreaScale);
}

void BuildDriverInfo(int32_t handle)
{
    UdDriverInfo& info = g_model.driverInfo;
    char texts[kTransportInfoSize] = {};
    TransportInfo(handle, texts);
    info.size = sizeof info;
    std::memset(info.version, 0, sizeof info.version);
    // The terminator is left out of the copy; the clearing above supplies zeros in whatever
    // remains of the field.
    std::memcpy(info.version, kDriverVersion, sizeof kDriverVersion - 1);
    // The transport text is one block of fixed-width parts: the name fills the first part and the
    // description starts right behind it, so both field sizes must agree with the layout
    // TransportInfo writes.
    std::memcpy(info.transportName, texts, sizeof info.transportName);
    std::memcpy(info.transportDescription, texts + sizeof info.transportName, sizeof info.transportDescription);
}

int Inquiry(int32_t handle, uint8_t selector, uint8_t length, uint8_t* buffer)
{
    const uint8_t cdb[6] = {0x12, 0x00, 0x02, 0x00, length, 0x00};
    ShowScsiCommandText(kInquiryText);
    int status = ExecuteScsiTo(handle, selector, cdb, sizeof cdb, nullptr, 0, buffer, length);
    if (status != 0)
        return CommandFailed(kFailedInquiry, status);
    return UD_OK;
}

} // namespace

// The text needs 16 readable bytes and no terminator. Zero is free to mean "not found" because no
// row uses it as a code.
uint32_t IdentifyModel(const char* product)
{
    for (const ModelEntry& e : kModelNameTable) {
        if (ProductMatches(product, e.product, e.length))
            return e.code;
    }
    return 0;
}

uint32_t WarmUpLimit(uint32_t modelCode)
{
    switch (modelCode) {
    case 45:
    case 55:
    case 59:
        return 150;
    case 52:
        return 45;
    case 54:
        return 180;
    case 56:
        return 300;
    case 57:
        return 130;
    default:
        return 30;
    }
}

bool IsIeee1394Model(uint32_t modelCode)
{
    return modelCode == 45 || modelCode == 59;
}

// The buffer must hold kEvpdBufferSize bytes. The error stage is set to 1 here and left there on
// success too; the identification run resets it at its end.
int ReadEvpdPage(int32_t handle, uint8_t page, uint8_t* buffer)
{
    // Allocation length 0, but the transfer is set up for the whole buffer.
    const uint8_t cdb[6] = {0x12, 0x01, page, 0x00, 0x00, 0x00};
    g_error.stage = 1;
    ShowScsiCommandText(kPageInquiryText);
    int status = ExecuteScsi(handle, cdb, sizeof cdb, nullptr, 0, buffer, kEvpdBufferSize);
    if (status != 0)
        return CommandFailed(kFailedInquiry, status);
    g_error.sequenceStep = 0;
    return UD_OK;
}

// Decodes four lists that follow one another without gaps. Bytes 4 to 7 hold the entry counts and
// the entries start at byte 8, two bytes each: hundreds, then units with a flag in the top bit.
// The bytes 12 and 0x80 give resolution 1200 with flag 1. The caller's buffer is changed, as the
// flag bits are cleared in it.
void ParseResolutionPage(uint8_t page, uint8_t* buffer)
{
    if (page != kResolutionPage)
        return;
    EvpdResolutionLists& lists = g_model.resolutionLists;
    // Storing below counts up from the present value, so the lists must start empty or a second
    // run would append to the first.
    lists = EvpdResolutionLists{};
    uint32_t offset = 8;
    for (int l = 0; l < kResolutionListCount; ++l) {
        uint32_t count = buffer[4 + l];
        // The counts come from the device and could add up to 4 * 255 entries, 2040 bytes, so the
        // offset is also checked against the buffer end. The offset advances even for entries that
        // are not stored; otherwise the next list would start in the middle of this one.
        for (uint32_t i = 0; i < count && offset + 1 < kEvpdBufferSize; ++i, offset += 2) {
            uint8_t second = buffer[offset + 1];
            buffer[offset + 1] = second & 0x7F;
            // The device may announce more entries than a list holds: they
            // are read past, not stored.
            if (i >= kResolutionListSlots)
                continue;
            ResolutionList& list = lists.list[l];
            list.resolution[list.count] = buffer[offset] * 100u + (second & 0x7Fu);
            list.flag[list.count] = second >> 7;
            ++list.count;
        }
    }
}

int UDF_ResetUDDefaultCapability(int32_t handle, uint8_t selector)
{
    // Stage 1 stays set when the run fails and returns to 0 on both successful exits.
    g_error.stage = 1;
    uint8_t* q = SharedDataBuffer();
    int result = Inquiry(handle, selector, kInquiryShortLength, q);
    if (result != UD_OK)
        return result;
    // The additional length decides the full INQUIRY; the CDB carries one byte.
    uint32_t length = q[4] + 5u;
    // A byte 4 of 91 gives 96 bytes in all; 251 or more would pass 255 and is cut to it.
    if (length > 255)
        length = 255;
    // Bytes the device does not send must read as zero. The builders use offsets up to 162 without
    // checking the length, so for a shorter reply those features come out as absent instead of
    // taking leftovers from the buffer.
    std::memset(q, 0, kInquiryBufferSize);
    result = Inquiry(handle, selector, static_cast<uint8_t>(length), q);
    if (result != UD_OK)
        return result;

    char product[kProductLength];
    std::memcpy(product, q + kProductOffset, kProductLength);
    uint32_t code = IdentifyModel(product);
    // Done before the code is checked, so an unrecognised product still leaves its texts in the
    // identity record, while the other records and the model code keep their earlier values.
    CopyIdentityTexts(q);
    if (code == 0) {
        g_error.errorCode = kErrorNoDevice;
        return UD_REFUSED;
    }
    g_model.modelCode = code;
    // Reads the revision that CopyIdentityTexts has just stored, and must precede BuildAbilities,
    // which tests the firmware version.
    ParseFirmware(g_model.identity.revision);
    // Codes 16 to 31 succeed with just the model code, texts and firmware set. The stored INQUIRY
    // data and the capability records are not rebuilt for them and may still describe an earlier
    // device.
    if (code >= 16 && code <= 31) {
        g_error.stage = 0;
        return UD_OK;
    }
    g_driver.currentSelector = selector;
    // The builders work from this copy in the model, not from the shared buffer, which also stays
    // available after the run.
    std::memcpy(g_model.inquiry, q, kInquiryBufferSize);
    g_model.inquiryLength = length;
    const uint8_t* inquiry = g_model.inquiry;

    g_model.identity.size = sizeof(UdDeviceIdentity);
    g_model.identity.selector = selector;
    g_model.identity.zero = 0;
    BuildAbilities(inquiry, product);
    ReadResolutionPage(handle, inquiry);
    BuildSourceAreas(inquiry);
    BuildFixedInfo();
    // The length field occupies bytes 146 and 147, so the reply must be at least 148 bytes long
    // for it to count; otherwise the model code decides.
    g_model.descriptorLength = length > 147 ? ReadBe16(inquiry + 146) : WindowDescriptorLength(code);

    // Scaling waits until both records are built, since BuildSourceAreas copies the unscaled
    // flatbed size.
    ScaleArea(g_model.abilities.flatbed);
    ScaleArea(g_model.abilities.altFlatbed);
    ScaleArea(g_model.sourceAreas.transparency);
    ScaleArea(g_model.sourceAreas.altTransparency);
    ScaleArea(g_model.sourceAreas.feeder);
    ScaleArea(g_model.sourceAreas.altFeeder);

    BuildDriverInfo(handle);
    g_error.stage = 0;
    return UD_OK;
}

void CopyCapabilityRecords(const UdCapabilityRequest* request)
{
    CopySizedRecord(request->identity, &g_model.identity, sizeof g_model.identity);
    CopySizedRecord(request->abilities, &g_model.abilities, sizeof g_model.abilities);
    CopySizedRecord(request->sourceAreas, &g_model.sourceAreas, sizeof g_model.sourceAreas);
    CopySizedRecord(request->fixedInfo, &g_model.fixedInfo, sizeof g_model.fixedInfo);
    CopySizedRecord(request->driverInfo, &g_model.driverInfo, sizeof g_model.driverInfo);
}

// Has to run after CopyCapabilityRecords, whose copy would otherwise overwrite the announced
// flags. With emulation on, request->abilities must point to a record.
void ApplyDepthOverride(const UdCapabilityRequest* request)
{
    if (!g_model.extendedDepthEmulation)
        return;
    int32_t size;
    std::memcpy(&size, request->abilities, sizeof size);
    // The caller's record starts with its own size, and the flags are written only if that size
    // reaches past depthFlags, so a shorter record is not overrun. The signed comparison also
    // turns away a negative size.
    if (size >= static_cast<int32_t>(offsetof(UdDeviceAbilities, depthFlags) + sizeof(uint16_t)))
        request->abilities->depthFlags = g_model.announcedDepthFlags;
}
