// The driver library against the simulated scanner over the ASPI stand-in:
// bus scan, identification, capability records, sense mapping, command
// sequences and chunked reads. Runs as Windows 98, where SCSI goes over ASPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <sim/simulated_scanner.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "../api/driver_state.h"
#include "../api/kemra32.h"
#include "../api/named_objects.h"
#include "../commands/sequences.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "../transport/transport_internal.h"

// Tests call the linked driver through its exports and its inner sequence functions, then compare
// the answers with what the simulated device logged or generated. The base fixture resets the
// driver's process-wide state, attaches scanners to the bus and replaces the poll sleep with a
// recorder. One derived fixture starts scans with a hand-built window and reads through
// SN_QuickRead. The other goes through the command path, from setting parameters to ending the
// scan. A scanner must be attached before Open, and a window must be set before a scan starts.
// Pixel checks recompute the device pattern instead of using stored images.
VESK_ASPI_TEST_PROGRAM();

namespace {

using sim::FixedSense;
using sim::SimScannerConfig;
using sim::SimulatedScanner;

// Waits the driver asked for, in call order. SetUp empties it, so a test can check both how often
// the driver polled and how long it meant to wait.
std::vector<uint32_t> g_sleeps;

// Returns at once, so a warm-up of 300 polls costs no real time. The calling convention has to
// match the g_pollSleep pointer it is assigned to.
void __stdcall CountSleep(unsigned long milliseconds)
{
    g_sleeps.push_back(milliseconds);
}

// Takes ints so that a braced list needs no cast per element. Each value is cut to its low byte,
// so 0x1B stays 0x1B and 256 would become 0.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

class AspiScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAsWindows9x());
        aspi_ = std::make_unique<aspi_test::StandInHooks>();
        ASSERT_TRUE(aspi_->Ready());
        setAdapter_ = aspi_->Bind<AspiSimSetAdapterFn>("AspiSimSetAdapter");
        readLog_ = aspi_->Bind<AspiSimReadLogFn>("AspiSimReadLog");
        // Every test begins with an empty bus and attaches what it needs, which is what lets the
        // test without a scanner expect a failed open.
        aspi_->detachAll();
        // Outside the library the named objects are made here.
        static const bool created = CreateNamedObjects();
        // The static runs the creation once per process, while this check repeats for each test.
        // If creation failed, all later tests stop here and not at some obscure wait.
        ASSERT_TRUE(created);
        // The whole state is cleared first and the peripheral type set afterwards. The other order
        // would wipe the type again.
        g_driver = DriverState{};
        g_driver.peripheralType = kPeripheralScsi;
        g_model = DeviceModel{};
        g_scanSizes = ScanSizes{};
        g_deviceParameters = UdScanParameters{};
        // Must be in place before the first Open or command, since polling would otherwise really
        // sleep and leave g_sleeps empty.
        g_pollSleep = CountSleep;
        g_sleeps.clear();
    }

    // The order matters: the driver is closed while the ASPI hooks still exist, and the hooks go
    // while the scanners they point to are still alive in scanners_.
    void TearDown() override
    {
        if (opened_)
            UD_Close(handle_, nullptr);
        aspi_.reset();
    }

    // The hooks get a raw pointer, so the scanner stays owned here until the fixture is destroyed.
    // Holding it by unique_ptr keeps its address, and the returned reference, valid when the
    // vector grows. Detaching takes a scanner off the bus but does not delete it.
    SimulatedScanner& AddScanner(const SimScannerConfig& config, int target = 5, int adapter = 0)
    {
        scanners_.push_back(std::make_unique<SimulatedScanner>(config));
        aspi_->attach(adapter, target, scanners_.back().get());
        return *scanners_.back();
    }

    // Opens into handle_ and remembers whether TearDown has something to close. A caller that
    // passes its own record must have filled in its size, as the local one does.
    int Open(UdErrorRecord* err = nullptr)
    {
        UdErrorRecord local = {sizeof local};
        int result = UD_Open(&handle_, 0, err ? err : &local);
        // Reflects the latest open only. A loop that opens several scanners in turn has to close
        // the earlier ones itself.
        opened_ = result == UD_OK;
        return result;
    }

    // Runs one command on the fixture's handle. Without a caller's record the error details are
    // dropped, and only the result code can be tested.
    int Command(uint32_t code, void* in = nullptr, void* out = nullptr, UdErrorRecord* err = nullptr)
    {
        UdErrorRecord local = {sizeof local};
        return UD_Command(handle_, code, in, out, err ? err : &local);
    }

    // SET WINDOW of one gray 8-bit window whose line geometry the device
    // takes from descriptor bytes 68-75.
    int SetGrayWindow(uint32_t pixels, uint32_t lines)
    {
        // An 8-byte header followed by one 82-byte window descriptor, 90 bytes in all. The
        // header's byte 7 holds the low half of the descriptor length, and d counts from the
        // descriptor's own start.
        uint8_t data[8 + 82] = {};
        data[7] = 82;
        uint8_t* d = data + 8;
        // Multi-byte fields are big-endian: 300 is 0x012C, so bytes 2 and 3 become 0x01 and 0x2C,
        // and the y resolution in bytes 4 and 5 gets the same.
        d[2] = 300 >> 8, d[3] = 300 & 0xFF, d[4] = 300 >> 8, d[5] = 300 & 0xFF;
        // Width and length are in 1/1200 inch, so a pixel at 300 dpi takes 4 units: 1000 pixels
        // give 4000. Only the low 16 bits are stored below, which limits this helper to 16383
        // pixels or lines.
        uint32_t width = pixels * 4, length = lines * 4;
        d[16] = static_cast<uint8_t>(width >> 8), d[17] = static_cast<uint8_t>(width);
        d[20] = static_cast<uint8_t>(length >> 8), d[21] = static_cast<uint8_t>(length);
        d[25] = 2;
        d[26] = 8;
        // The pixel and line counts again, this time unscaled. They have to agree with the sizes
        // passed in, because expected read lengths and pattern positions are worked out from them.
        d[70] = static_cast<uint8_t>(pixels >> 8), d[71] = static_cast<uint8_t>(pixels);
        d[74] = static_cast<uint8_t>(lines >> 8), d[75] = static_cast<uint8_t>(lines);
        // Byte 8 is the low byte of the transfer length, here 90. A larger buffer would no longer
        // fit in this one byte.
        const uint8_t cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, sizeof data, 0};
        return ExecuteScsi(handle_, cdb, sizeof cdb, data, sizeof data, nullptr, 0);
    }

    // READ commands the scanner received, by their transfer lengths.
    static std::vector<uint32_t> ReadLengths(const SimulatedScanner& scanner)
    {
        // Bytes 6 to 8 of a 10-byte READ hold a 24-bit big-endian length: 0x00, 0xFD, 0xE8 gives
        // 65000. The list keeps the order of arrival, so it shows how a read was split.
        std::vector<uint32_t> lengths;
        for (const sim::CdbLogEntry& e : scanner.Log()) {
            if (e.cdb[0] == 0x28)
                lengths.push_back(e.cdb[6] << 16 | e.cdb[7] << 8 | e.cdb[8]);
        }
        return lengths;
    }

    // Reset by hand in TearDown and not left to the destructor, so the hooks are gone before
    // anything else in the fixture is destroyed.
    std::unique_ptr<aspi_test::StandInHooks> aspi_;
    AspiSimSetAdapterFn setAdapter_ = nullptr;
    AspiSimReadLogFn readLog_ = nullptr;
    // Also keeps scanners that have been detached, so references from earlier rounds of a loop
    // stay valid until the test ends.
    std::vector<std::unique_ptr<SimulatedScanner>> scanners_;
    int32_t handle_ = 0;
    bool opened_ = false;
};

// The scanner on target 5 is attached second but must be listed first, because the list follows
// the probe order and neither the order of attaching nor the target number.
TEST_F(AspiScanner, LinkedDevicesListedInProbeOrderWithoutTheAdaptersOwnId)
{
    // Gives the adapter SCSI id 6. The driver must skip that id when probing, which is why 6 is
    // absent from kOrder.
    setAdapter_(0, "VESK SIM HA", 6);
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"), 0);
    AddScanner(SimScannerConfig::ForProduct("Welko-S2"), 5);
    ASSERT_EQ(Open(), UD_OK);

    UdLinkedDeviceList list;
    // The filler makes the check of names[0][24] meaningful: the terminator after the 8 vendor and
    // 16 product characters must have been written by the driver.
    std::memset(&list, 0xEE, sizeof list);
    list.size = sizeof list;
    ASSERT_EQ(Command(UC_GET_LINKED_DEVICE, nullptr, &list), UD_OK);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::string(list.names[0], 24), "VESK    Welko-S2        ");
    EXPECT_EQ(std::string(list.names[1], 24), "VESK    Nuvra 5800S     ");
    EXPECT_EQ(list.names[0][24], '\0');

    AspiSimLogEntry log[64];
    int n = readLog_(log, 64);
    std::vector<int> probed;
    for (int i = 0; i < n; ++i) {
        // Other ASPI commands share the log, so only the device type queries are kept.
        if (log[i].command == SC_GET_DEV_TYPE)
            probed.push_back(log[i].target);
    }
    const std::vector<int> kOrder = {5, 7, 0, 1, 2, 3, 4};
    // Guards the copy of the first seven entries below. More probes than seven are accepted, as
    // only the order of the first pass matters.
    ASSERT_GE(probed.size(), kOrder.size());
    EXPECT_EQ(std::vector<int>(probed.begin(), probed.begin() + 7), kOrder);
}

// An empty bus must give a device failure with transport status 244, which the sense mapping table
// further down also turns into error 49.
TEST_F(AspiScanner, OpenWithoutScannerFails)
{
    UdErrorRecord err = {sizeof err};
    EXPECT_EQ(Open(&err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.transportStatus, 244);
    EXPECT_EQ(err.errorCode, 49);
}

struct ModelCase {
    const char* product;
    int result;
    uint32_t modelCode;
};

// Covers exact names and names matched by their beginning. "58Pxyz" is accepted and "Welko-S2X"
// counts as "Welko-S2", yet "Welko-S2E" has its own code, so the longer name must win over its
// prefix. "XC5820" is matched whole: with more text after it, the open is refused.
TEST_F(AspiScanner, OpenIdentifiesTheModel)
{
    const ModelCase kCases[] = {
        {"Nuvra 5800S", UD_OK, 40},      {"Welko-S2E", UD_OK, 38},       {"Welko-S2", UD_OK, 34},
        {"Nuvra 8500U", UD_OK, 84},      {"Nuvra 8500SU", UD_OK, 112},   {"58Pxyz", UD_OK, 84},
        {"XC5820", UD_OK, 23},           {"TORVEN5", UD_OK, 56},         {"Nuvra 2700", UD_OK, 45},
        {"Welko-S2X", UD_OK, 34},        {"XC5820 extra", UD_REFUSED, 0}, {"Mystery 9000", UD_REFUSED, 0},
    };
    for (const ModelCase& c : kCases) {
        aspi_->detachAll();
        // Cleared in each round so that the expected code 0 of a refused product cannot be hidden
        // by the model found before it.
        g_model = DeviceModel{};
        AddScanner(SimScannerConfig::ForProduct(c.product));
        UdErrorRecord err = {sizeof err};
        EXPECT_EQ(Open(&err), c.result) << c.product;
        EXPECT_EQ(g_model.modelCode, c.modelCode) << c.product;
        if (c.result != UD_OK) {
            EXPECT_EQ(err.errorCode, 49) << c.product;
            EXPECT_EQ(err.stage, 1) << c.product;
        }
        UD_Close(handle_, nullptr);
    }
}

// After the bus scan, a 5-byte INQUIRY reaches just as far as the additional length at offset 4.
// That is enough to learn how much data there is, and the next command then asks for all 164
// bytes.
TEST_F(AspiScanner, IdentificationSendsTwoInquiries)
{
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5800S");
    auto& scanner = AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    std::vector<sim::CdbLogEntry> log = scanner.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].cdb, Bytes({0x12, 0, 0, 0, 0x24, 0})); // bus scan
    EXPECT_EQ(log[1].cdb, Bytes({0x12, 0, 2, 0, 5, 0}));
    EXPECT_EQ(log[2].cdb, Bytes({0x12, 0, 2, 0, 164, 0}));
}

// Expected records for one INQUIRY, computed from the capability table.
struct ExpectedCapability {
    UdDeviceAbilities abilities = {};
    UdSourceAreas areas = {};
};

uint16_t Be16(const std::vector<uint8_t>& q, size_t i)
{
    // High byte first, as the inquiry data stores its words: 0x01, 0x90 gives 400.
    return static_cast<uint16_t>(q[i] << 8 | q[i + 1]);
}

// Sets inquiry fields to mostly distinct values, then builds the expected records by hand and
// compares them whole. A value taken from a neighbouring offset therefore shows up as a mismatch.
TEST_F(AspiScanner, CapabilityRecordsFollowTheInquiryData)
{
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5880S");
    config.SetLength(200);
    config.SetRevision("A2.1");
    config.SetBaseOpticalResolution(1200);
    config.SetOpticalResolution(1200, 2400);
    // Hundredths of an inch, so this is 8.5 by 14 inches. The records report 1/1200 inch, hence
    // the factor 12 in the expected areas below.
    config.SetFlatbedArea(850, 1400);
    config.SetBit(1, 0, true);       // document feeder installed
    config.SetBit(97, 0, true);      // two lenses
    config.SetBit(97, 7, true);      // feeder present
    config.SetBit(104, 2, true);     // 10 bits
    config.SetBit(104, 4, true);     // 14 bits
    config.SetBit(100, 7, true);
    config.SetBit(100, 1, true);
    config.SetBit(100, 0, true);
    config.SetByte(151, 3);
    config.SetBit(102, 3, true);
    config.SetByte(109, 0xE5);
    config.SetByte(143, 77);
    config.SetByte(145, 9);
    config.SetByte(37, 4);
    config.SetBe16(38, 0x1234);
    for (int i = 42; i <= 53; ++i)
        config.SetByte(i, static_cast<uint8_t>(i));
    config.SetByte(36, 0x33);        // bits 0, 1, 4, 5
    config.SetBit(54, 0, true);
    config.SetByte(158, 6);
    config.SetByte(99, 0xA0);        // bits 7 and 5
    config.SetBit(98, 5, true);
    config.SetBe16(122, 10), config.SetBe16(124, 20), config.SetBe16(126, 300), config.SetBe16(128, 400);
    config.SetBe16(134, 1), config.SetBe16(136, 2), config.SetBe16(138, 30), config.SetBe16(140, 40);
    AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    const std::vector<uint8_t>& q = config.inquiry;

    UdDeviceIdentity identity = {sizeof identity};
    UdDeviceAbilities abilities = {sizeof abilities};
    UdSourceAreas areas = {sizeof areas};
    UdFixedInfo fixed = {sizeof fixed};
    UdDriverInfo info = {sizeof info};
    // One request carries pointers to all five records. Each record states its own size
    // beforehand, which limits how much the driver copies into it.
    UdCapabilityRequest request = {sizeof request, &identity, &abilities, &areas, &fixed, &info};
    ASSERT_EQ(Command(UC_GET_CAPABILITY, nullptr, &request), UD_OK);

    EXPECT_EQ(identity.size, 48);
    EXPECT_STREQ(identity.vendor, "VESK    ");
    EXPECT_STREQ(identity.product, "Nuvra 5880S     ");
    EXPECT_STREQ(identity.revision, "A2.1");
    EXPECT_EQ(g_model.modelCode, 44u);
    EXPECT_EQ(g_model.firmwareMajor, 2);
    EXPECT_EQ(g_model.firmwareMinor, 1);

    UdDeviceAbilities e = {};
    e.size = 72;
    e.maxResolution = static_cast<uint16_t>(2400 * 16); // larger of 1200 and 2 x 1200
    e.one = 1;
    e.baseOpticalResolution = 1200;
    e.areaUnit = 1200;
    // Bit n - 1 stands for a depth of n bits: 0x0081 is 1 and 8 bits, 0x0200 is 10 bits and 0x2000
    // is 14 bits, the last two switched on in byte 104 above.
    e.depthFlags = 0x0081 | 0x0200 | 0x2000;
    e.lensCount = 2;
    e.accessory = 2;
    e.opticalX = 1200;
    e.opticalY = 2400;
    // 850 x 12 = 10200 and 1400 x 12 = 16800, both still within 16 bits.
    e.flatbed = {0, 0, 850 * 12, 1400 * 12};
    e.altOpticalX = 2400;
    e.altOpticalY = 4800;
    // The words at offsets 134 to 141, which are 1, 2, 30 and 40, each times 12.
    e.altFlatbed = {12, 24, 360, 480};
    e.compositionFlags = 7 + 8;
    e.optionFlags = 0x01 | 0x02 | 0x20 | 0x40;
    e.gammaInputDepths = 1 | 4;
    // Only the low five bits of the inquiry byte are passed on: 0xE5 becomes 5.
    e.byte45 = 0xE5 & 0x1F;
    e.maxSpeed = 1;
    e.value48 = 77;
    e.byte50 = 9;
    e.byte51 = 4;
    e.value52 = 0x1234;
    // Inquiry offsets in the order the record stores them. The driver does not copy the block
    // straight: the fourth byte comes from 46, and 45 only follows in eighth place. Each source
    // byte was set to its own offset, so a wrong order is easy to read from a failure.
    const uint8_t kOrder[12] = {42, 43, 44, 46, 48, 49, 50, 45, 47, 51, 52, 53};
    for (int i = 0; i < 12; ++i)
        e.bytes54[i] = q[kOrder[i]];
    e.featureFlags = 0x1F;
    e.variant = 6;
    e.holderFlags = 0x11;
    e.byte70 = 1;
    // Comparing the raw bytes also covers fields not set above. Since e started as zeros, the
    // driver has to leave those at zero too.
    EXPECT_EQ(std::memcmp(&abilities, &e, sizeof e), 0);
    EXPECT_EQ(abilities.flatbed.height, 16800);

    UdSourceAreas a = {};
    a.size = 52;
    a.opticalX = 1200, a.opticalY = 2400;
    // The words at offsets 122 to 129, which are 10, 20, 300 and 400, each times 12.
    a.transparency = {120, 240, 3600, 4800};
    a.altOpticalX = 2400, a.altOpticalY = 4800;
    // The first three values come from offsets 134, 136 and 138, while the height comes from
    // offset 128: 400 x 12 = 4800.
    a.altTransparency = {12, 24, 360, static_cast<uint16_t>(Be16(q, 128) * 12)};
    a.feederOpticalX = 1200, a.feederOpticalY = 2400;
    a.feeder = {0, 0, 10200, 16800};
    EXPECT_EQ(std::memcmp(&areas, &a, sizeof a), 0);

    const UdFixedInfo f = {16, 1, 1, 319, 7, 7, {}};
    EXPECT_EQ(std::memcmp(&fixed, &f, sizeof f), 0);
    EXPECT_EQ(info.size, 64);
    EXPECT_EQ(std::memcmp(info.version, "V3.10  \0", 8), 0);
    EXPECT_STREQ(info.transportName, "ASPI32 Module");
    EXPECT_STREQ(info.transportDescription, "Adaptec Compatible SCSI Card.");
    EXPECT_EQ(g_model.descriptorLength, 82);
}

// A record is copied up to the smaller of the caller's size and the driver's own, while the size
// field returned is the driver's full size. Raw byte arrays are used so that the claimed sizes can
// differ from the real structures.
TEST_F(AspiScanner, CapabilityCopiesRespectTheCallersSizes)
{
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    uint8_t identity[48] = {};
    uint8_t abilities[72];
    uint8_t areas[60];
    uint8_t fixed[16] = {};
    uint8_t info[64] = {};
    std::memset(abilities, 0xEE, sizeof abilities);
    std::memset(areas, 0xEE, sizeof areas);
    // Three kinds of size are tried: 40 is less than the 72-byte abilities record, 60 is more than
    // the 52-byte areas record, and 48 fits the identity exactly.
    int32_t size = 40;
    std::memcpy(abilities, &size, 4);
    size = 60;
    std::memcpy(areas, &size, 4);
    size = 48;
    std::memcpy(identity, &size, 4);
    UdCapabilityRequest request = {sizeof request, reinterpret_cast<UdDeviceIdentity*>(identity),
                                   reinterpret_cast<UdDeviceAbilities*>(abilities),
                                   reinterpret_cast<UdSourceAreas*>(areas),
                                   reinterpret_cast<UdFixedInfo*>(fixed), reinterpret_cast<UdDriverInfo*>(info)};
    ASSERT_EQ(Command(UC_GET_CAPABILITY, nullptr, &request), UD_OK);
    int32_t written;
    std::memcpy(&written, abilities, 4);
    // The full 72 comes back even though 40 bytes were copied, so a caller can tell that its
    // record was too short.
    EXPECT_EQ(written, 72);
    // Byte 39 is the last inside the caller's 40 and must have changed. Byte 40 must still hold
    // the filler.
    EXPECT_NE(abilities[39], 0xEE);
    EXPECT_EQ(abilities[40], 0xEE);
    std::memcpy(&written, areas, 4);
    EXPECT_EQ(written, 52);
    // The copy ends with the driver's 52 bytes, although the caller offered 60.
    EXPECT_EQ(areas[52], 0xEE);
    // The caller's fixed-info and driver-info records said size 0.
    EXPECT_EQ(fixed[0], 0);
    EXPECT_EQ(info[4], 0);
}

// The inquiry data announces 10 bits, but this model must report 0x2081, which is 1, 8 and 14
// bits. The 10-bit flag 0x0200 is replaced and not merely joined by the 14-bit one.
TEST_F(AspiScanner, ExtendedDepthEmulationAnnouncesFourteenBits)
{
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 8700S Plus");
    config.SetBit(104, 2, true);
    AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    UdDeviceIdentity identity = {sizeof identity};
    UdDeviceAbilities abilities = {sizeof abilities};
    UdSourceAreas areas = {sizeof areas};
    UdFixedInfo fixed = {sizeof fixed};
    UdDriverInfo info = {sizeof info};
    UdCapabilityRequest request = {sizeof request, &identity, &abilities, &areas, &fixed, &info};
    ASSERT_EQ(Command(UC_GET_CAPABILITY, nullptr, &request), UD_OK);
    EXPECT_EQ(g_model.modelCode, 43u);
    EXPECT_EQ(abilities.depthFlags, 0x2081);
    EXPECT_EQ(abilities.maxSpeed, 2);
}

// For a model that has no abilities record, a size of 0 tells the caller so. The identity also
// reports size 0, yet its product text is still filled in.
TEST_F(AspiScanner, ModelsWithoutRecordsLeaveThemAsTheyWere)
{
    AddScanner(SimScannerConfig::ForProduct("XC5820"));
    ASSERT_EQ(Open(), UD_OK);
    EXPECT_EQ(g_model.modelCode, 23u);
    uint8_t abilities[72];
    std::memset(abilities, 0xEE, sizeof abilities);
    int32_t size = 72;
    std::memcpy(abilities, &size, 4);
    UdDeviceIdentity identity = {sizeof identity};
    UdSourceAreas areas = {sizeof areas};
    UdFixedInfo fixed = {sizeof fixed};
    UdDriverInfo info = {sizeof info};
    UdCapabilityRequest request = {sizeof request, &identity, reinterpret_cast<UdDeviceAbilities*>(abilities), &areas,
                                   &fixed, &info};
    ASSERT_EQ(Command(UC_GET_CAPABILITY, nullptr, &request), UD_OK);
    EXPECT_EQ(identity.size, 0);
    EXPECT_STREQ(identity.product, "XC5820          ");
    std::memcpy(&size, abilities, 4);
    EXPECT_EQ(size, 0);
}

// The second list holds 17 entries, more than the 15 the driver keeps. The extra ones must be
// dropped without losing the position of the lists after it.
TEST_F(AspiScanner, ResolutionPageListsAreReadAndClamped)
{
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5800S");
    std::vector<sim::ResolutionEntry> many;
    for (int i = 0; i < 17; ++i)
        many.push_back({static_cast<uint16_t>(100 + i * 50), i % 2 == 1});
    config.SetResolutionLists({std::vector<sim::ResolutionEntry>{{300, false}, {1250, true}}, many,
                               std::vector<sim::ResolutionEntry>{{600, true}}, {}});
    auto& scanner = AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    EXPECT_TRUE(g_model.resolutionPagePresent);
    EXPECT_EQ(scanner.Log().back().cdb, Bytes({0x12, 0x01, 0xD0, 0, 0, 0}));
    const EvpdResolutionLists& lists = g_model.resolutionLists;
    ASSERT_EQ(lists.list[0].count, 2u);
    EXPECT_EQ(lists.list[0].resolution[1], 1250u);
    EXPECT_EQ(lists.list[0].flag[1], 1);
    EXPECT_EQ(lists.list[1].count, 15u);
    // Entry 14 is the last one kept: 100 + 14 x 50 = 800. The entries for 850 and 900 are cut.
    EXPECT_EQ(lists.list[1].resolution[14], 800u);
    // The third list starts after all 17 entries of the second.
    ASSERT_EQ(lists.list[2].count, 1u);
    EXPECT_EQ(lists.list[2].resolution[0], 600u);
    EXPECT_EQ(lists.list[2].flag[0], 1);
    EXPECT_EQ(lists.list[3].count, 0u);
}

struct StatusCase {
    int status;
    std::vector<uint8_t> sense; // key, asc, ascq, byte 21
    int32_t errorCode;
};

// Transport statuses map directly, while a check condition (status 2) is decided by key, ASC and
// ASCQ together. That is why 5/0x24/0 gives 0xF200 but 5/0x24/1 gives 0. The key counts by its low
// four bits only: 0x96 is read as 6, a unit attention, which gives 50 for both ASC values tried.
// With 4/0x44/0 the code comes from sense byte 21: 0x21 becomes 0x2100.
TEST(SenseMapping, StatusesAndSenseDataGiveErrorCodes)
{
    const StatusCase kCases[] = {
        {8, {}, 50},     {240, {}, 65},   {241, {}, 69},   {242, {}, 66},   {243, {}, 1},
        {244, {}, 49},   {245, {}, 49},   {246, {}, 48},   {247, {}, 67},   {248, {}, 68},
        {5, {}, 0},      {2, {3, 0x14, 1, 0}, 0x3D00},     {2, {4, 0x44, 0, 0x21}, 0x2100},
        {2, {5, 0x20, 0, 0}, 0xF100},     {2, {5, 0x24, 0, 0}, 0xF200},     {2, {5, 0x24, 1, 0}, 0},
        {2, {5, 0x25, 0, 0}, 0xF300},     {2, {5, 0x26, 0, 0}, 0xF400},     {2, {5, 0x2C, 1, 0}, 0xF500},
        {2, {5, 0x2C, 2, 0}, 0xF600},     {2, {6, 0x29, 0, 0}, 50},         {2, {0x96, 0x12, 3, 0}, 50},
        {2, {9, 0x80, 1, 0}, 51},         {2, {9, 0x80, 2, 0}, 0},          {2, {3, 0x14, 2, 0}, 0},
    };
    for (const StatusCase& c : kCases) {
        ClearErrorState();
        // A marker no case uses as a status, so it can be seen whether MapScsiStatus wrote the
        // field or left it alone.
        g_error.transportStatus = 0x77;
        uint8_t* sense = SharedSenseBuffer();
        // The sense buffer is shared and outlives a case. Without clearing it, cases that give no
        // sense bytes would still hold those of the case before.
        std::memset(sense, 0, kSenseLength);
        if (!c.sense.empty()) {
            // 0x70 marks current errors in fixed format, where the key is in byte 2, the ASC in
            // byte 12 and the ASCQ in byte 13.
            sense[0] = 0x70;
            sense[2] = c.sense[0];
            sense[12] = c.sense[1];
            sense[13] = c.sense[2];
            sense[21] = c.sense[3];
        }
        MapScsiStatus(c.status);
        EXPECT_EQ(g_error.errorCode, c.errorCode) << c.status << " sense " << int(sense[2]) << "/" << int(sense[12]);
        // A check condition leaves the status byte to the caller.
        EXPECT_EQ(g_error.transportStatus, c.status == 2 ? 0x77 : c.status) << c.status;
    }
}

// A non-zero SCSI status wins over the SRB status, as 0x01 with 2 and with 8 show. Otherwise 0x41
// counts as success because the queue-frozen flag 0x40 is ignored, and a data overrun (0x12) is
// accepted as well. An error (0x04) without a SCSI status is reported as busy, 8.
TEST(NtDevice, SrbAndScsiStatusesGiveTransportStatuses)
{
    struct {
        uint32_t srb;
        uint32_t scsi;
        int status;
    } const kCases[] = {
        {0x01, 0, 0},   {0x41, 0, 0},   {0x12, 0, 0},   {0x0A, 0, 245}, {0x08, 0, 244}, {0x04, 0, 8},
        {0x02, 0, 246}, {0x06, 0, 246}, {0x00, 0, 246}, {0x01, 2, 2},   {0x04, 2, 2},   {0x01, 8, 8},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NtRequestStatus(c.srb, c.scsi), c.status) << std::hex << c.srb << " " << c.scsi;
}

// Narrow lines are read 500 device lines at a time: 500 x 40 = 20000, and 500 x 45 = 22500, where
// the third argument counts and not the second. Wide lines fill the transfer with whole lines:
// 65536 / 1000 gives 65 lines, or 65000 bytes. A line longer than the transfer gets the full
// 65536.
TEST(ReadChunks, WholeLinesOfTheTransferOrOf500DeviceLines)
{
    EXPECT_EQ(ReadChunkSize(65536, 40, 40), 20000u);
    EXPECT_EQ(ReadChunkSize(65536, 1000, 1000), 65000u);
    EXPECT_EQ(ReadChunkSize(2 * 1024 * 1024, 1000, 1000), 2097000u);
    EXPECT_EQ(ReadChunkSize(65536, 30, 45), 22500u);
    EXPECT_EQ(ReadChunkSize(65536, 100000, 100000), 65536u);
    uint8_t cdb[10];
    // The data type goes into byte 2, and the length is spread big-endian over bytes 6 to 8:
    // 0x012345 becomes 0x01, 0x23, 0x45.
    BuildReadCdb(cdb, 0x80, 0x012345);
    EXPECT_EQ(std::vector<uint8_t>(cdb, cdb + 10), Bytes({0x28, 0, 0x80, 0, 0, 0, 0x01, 0x23, 0x45, 0}));
}

TEST_F(AspiScanner, ExecuteRefusesBadDevicesAndOpcodes)
{
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    const uint8_t kTestUnitReady[6] = {};
    // Target 8 lies beyond the ids 0 to 7, and target 1 has nothing attached. Both must give the
    // same "no device" status, 244.
    EXPECT_EQ(ExecuteScsiTo(handle_, 8, kTestUnitReady, 6, nullptr, 0, nullptr, 0), 244);
    EXPECT_EQ(ExecuteScsiTo(handle_, 1, kTestUnitReady, 6, nullptr, 0, nullptr, 0), 244);
    const uint8_t kRead[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
    uint8_t data[16];
    EXPECT_EQ(ExecuteScsi(handle_, kRead, 10, nullptr, 0, data, 16), 246);

    // Firmware goes by WRITE BUFFER, which ASPI does not carry.
    std::vector<uint8_t> firmware(0x20000, 0x5A);
    UdDeviceIdRecord record = {sizeof record, firmware.data(), 0x20000};
    UdErrorRecord err = {sizeof err};
    EXPECT_EQ(Command(UC_DOWNLOAD_FIRMWARE, &record, nullptr, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.failedCommand, 12);
    EXPECT_EQ(err.transportStatus, 246);
    EXPECT_EQ(err.errorCode, 48);
    // One byte less than the 0x20000 accepted above. The different result shows that the length is
    // checked before anything is sent: a refusal here, a device failure there.
    record.length = 0x1FFFF;
    EXPECT_EQ(Command(UC_DOWNLOAD_FIRMWARE, &record, nullptr, &err), UD_REFUSED);
}

// Follows two failures from transport to the caller's record. The check condition gives 0xF200
// through the sense data, and the missing device gives 49 through transport status 245.
TEST_F(AspiScanner, SelectionTimeOutAndCheckConditionReachTheErrorRecord)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);

    // Opcode 0x00 is TEST UNIT READY, which the status check sends. The injected answer is used up
    // by one command.
    scanner.InjectCheckCondition(0x00, FixedSense(5, 0x24, 0));
    uint32_t source = 0;
    UdErrorRecord err = {sizeof err};
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source, nullptr, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.transportStatus, 2);
    EXPECT_EQ(err.errorCode, 0xF200);
    EXPECT_EQ(err.failedCommand, 1);
    EXPECT_EQ(err.sequenceStep, 4);
    EXPECT_EQ(SharedSenseBuffer()[12], 0x24);

    aspi_->detachAll();
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &source, nullptr, &err), UD_DEVICE_FAILED);
    EXPECT_EQ(err.transportStatus, 245);
    EXPECT_EQ(err.errorCode, 49);
    // Not ready on SCSI: five polls a quarter of the budget of 15 apart.
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(5, 3));
}

// The button number arrives as the ASCQ of sense key 9, and the result code differs from an error.
// With no sense data pending, the second call must write 0 over the old button number.
TEST_F(AspiScanner, CheckButtonReadsTheButtonFromSenseData)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    scanner.InjectCheckCondition(0x00, FixedSense(9, 0, 2));
    uint8_t button = 0;
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_BUTTON_PRESSED);
    EXPECT_EQ(button, 2);
    EXPECT_EQ(Command(UC_CHECK_BUTTON, nullptr, &button), UD_OK);
    EXPECT_EQ(button, 0);
}

TEST_F(AspiScanner, OpenStartWithWarmUpAndParkSendTheSequence)
{
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5800S");
    config.warmUpPolls = 3;
    auto& scanner = AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    ASSERT_EQ(SetGrayWindow(100, 10), 0);
    // Drops the commands of the open and the SET WINDOW, so the log compared below starts with
    // SN_Start.
    scanner.ClearLog();
    g_deviceParameters.scanMode = 2;
    g_deviceParameters.source = 1;
    ASSERT_EQ(SN_Start(handle_), UD_OK);
    uint8_t park = 0;
    ASSERT_EQ(SN_Park(handle_, &park), UD_OK);
    std::vector<std::vector<uint8_t>> cdbs;
    for (const sim::CdbLogEntry& e : scanner.Log())
        cdbs.push_back(e.cdb);
    // SN_Start sends TEST UNIT READY, then SCAN with the mode byte 0x60 last. Four more TEST UNIT
    // READY follow: three answered busy and one ready. SN_Park then releases the unit (0x17) and
    // moves the head (0x31).
    const std::vector<std::vector<uint8_t>> kExpected = {
        Bytes({0, 0, 0, 0, 0, 0}),       Bytes({0x1B, 0, 0, 0, 0, 0x60}), Bytes({0, 0, 0, 0, 0, 0}),
        Bytes({0, 0, 0, 0, 0, 0}),       Bytes({0, 0, 0, 0, 0, 0}),       Bytes({0, 0, 0, 0, 0, 0}),
        Bytes({0x17, 0, 0, 0, 0, 0}),    Bytes({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    };
    EXPECT_EQ(cdbs, kExpected);
    // One wait of a second after each of the three busy answers, and none after the final ready
    // one.
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(3, 1000));
    EXPECT_EQ(g_error.sequenceStep, 0);
}

// Modes 3 and 7 both give 0x00, and the unlisted mode 9 falls back to the byte of mode 0. Source 2
// does not change the byte for mode 0.
TEST_F(AspiScanner, ScanModeByteFollowsModeAndSource)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    ASSERT_EQ(SetGrayWindow(100, 10), 0);
    const struct {
        uint8_t mode;
        uint8_t source;
        uint8_t byte;
    } kCases[] = {{0, 0, 0xA0}, {1, 0, 0x80}, {2, 1, 0x60}, {3, 0, 0x00}, {7, 0, 0x00}, {0, 2, 0xA0}, {9, 0, 0xA0}};
    for (const auto& c : kCases) {
        g_deviceParameters.scanMode = c.mode;
        g_deviceParameters.source = c.source;
        ASSERT_EQ(SN_Start(handle_), UD_OK);
        EXPECT_EQ(scanner.ScanModeByte(), c.byte) << int(c.mode) << " " << int(c.source);
    }
}

TEST_F(AspiScanner, WarmUpLimitDependsOnTheModel)
{
    const struct {
        const char* product;
        uint32_t polls;
    } kCases[] = {{"TORVEN5", 300}, {"Nuvra 5800S", 30}};
    for (const auto& c : kCases) {
        aspi_->detachAll();
        SimScannerConfig config = SimScannerConfig::ForProduct(c.product);
        // More than either limit, so the scanner never becomes ready and the driver's own limit
        // ends the wait.
        config.warmUpPolls = 1000;
        AddScanner(config);
        ASSERT_EQ(Open(), UD_OK) << c.product;
        ASSERT_EQ(SetGrayWindow(100, 10), 0);
        // The waits of the previous product must not count towards this one's limit.
        g_sleeps.clear();
        // SN_Start is called directly here, so the shared error state is cleared by hand before
        // its fields are checked.
        ClearErrorState();
        EXPECT_EQ(SN_Start(handle_), UD_DEVICE_FAILED) << c.product;
        EXPECT_EQ(g_sleeps.size(), c.polls) << c.product;
        EXPECT_EQ(g_error.failedCommand, 1);
        EXPECT_EQ(g_error.transportStatus, 8);
        EXPECT_EQ(g_error.errorCode, 50);
        EXPECT_EQ(g_error.sequenceStep, 2);
        UD_Close(handle_, nullptr);
    }
}

// In source mode 2 a zero byte, or no byte at all, leaves the head where it is for the next frame,
// while 0xFF ends the pass and parks. In mode 0 the head parks even with a zero byte.
TEST_F(AspiScanner, ParkKeepsTheHeadBetweenFramesOfAPass)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    const struct {
        uint8_t sourceMode;
        const uint8_t* byte;
        uint32_t parks;
    } kCases[] = {{2, new uint8_t(0), 0}, {2, new uint8_t(0xFF), 1}, {0, new uint8_t(0), 1}, {2, nullptr, 0}};
    for (const auto& c : kCases) {
        g_deviceParameters.sourceMode = c.sourceMode;
        // The scanner counts parks over its whole life, so the difference is compared. The release
        // command must go out first in all cases, parked or not.
        uint32_t before = scanner.ParkCount();
        scanner.ClearLog();
        ASSERT_EQ(SN_Park(handle_, c.byte), UD_OK);
        EXPECT_EQ(scanner.ParkCount() - before, c.parks);
        EXPECT_EQ(scanner.Opcodes().front(), 0x17);
        delete c.byte;
    }
}

// With the feeder chosen, the check also reads the inquiry data again and looks at byte 99. Bit 0
// gives 0x3E00 and bit 2 alone 0x3D00, but bits 1 and 2 together give 0x3F00, so bit 1 goes before
// bit 2.
TEST_F(AspiScanner, StatusCheckWithFeederReportsInquiryFaults)
{
    const struct {
        int byte99;
        int inquiryLength;
        int result;
        int32_t errorCode;
        size_t inquiries;
    } kCases[] = {
        {0x00, 164, UD_OK, 0, 2},       {0x01, 164, UD_REFUSED, 0x3E00, 2}, {0x06, 164, UD_REFUSED, 0x3F00, 2},
        {0x04, 164, UD_REFUSED, 0x3D00, 2}, {0x07, 99, UD_OK, 0, 1},
    };
    for (const auto& c : kCases) {
        aspi_->detachAll();
        SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5800S");
        config.SetLength(c.inquiryLength);
        // Data of length 99 ends at offset 98 and has no byte 99 to set. The driver must then stop
        // after the first, short INQUIRY and report no fault, hence one inquiry and not two.
        if (c.inquiryLength > 99)
            config.SetByte(99, static_cast<uint8_t>(c.byte99));
        auto& scanner = AddScanner(config);
        ASSERT_EQ(Open(), UD_OK);
        scanner.ClearLog();
        uint32_t feeder = 1;
        UdErrorRecord err = {sizeof err};
        EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &feeder, nullptr, &err), c.result) << c.byte99;
        EXPECT_EQ(err.errorCode, c.errorCode) << c.byte99;
        std::vector<uint8_t> ops = scanner.Opcodes();
        EXPECT_EQ(static_cast<size_t>(std::count(ops.begin(), ops.end(), 0x12)), c.inquiries) << c.byte99;
        UD_Close(handle_, nullptr);
    }
}

TEST_F(AspiScanner, StatusCheckPollsWhileTheScannerWarmsUp)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    // Two busy answers lead to two waits of 3, the same quarter of 15 as when the device is
    // missing, and then the check succeeds.
    scanner.InjectBusy(0x00, 2);
    uint32_t flatbed = 0;
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &flatbed), UD_OK);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(2, 3));
}

// Works below the command level: the window is sent as raw bytes, so nothing fills in the driver's
// idea of the image size. StartScan has to supply it.
class AspiRead : public AspiScanner {
protected:
    // A gray scan of `pixels` x `lines`, started.
    void StartScan(uint32_t pixels, uint32_t lines)
    {
        ASSERT_EQ(SetGrayWindow(pixels, lines), 0);
        // An 8-bit gray pixel is one byte, so the pixel count is the line length. Both sizes must
        // match the window, since reads are cut to what they say is left.
        g_scanSizes.inputBytesPerLine = pixels;
        g_scanSizes.inputLines = lines;
        ASSERT_EQ(SN_Start(handle_), UD_OK);
    }
};

TEST_F(AspiRead, QuickReadDeliversThePatternInChunksOfWholeLines)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    StartScan(1000, 300);
    scanner.ClearLog();
    std::vector<uint8_t> image(400000, 0xEE);
    uint32_t got = 0;
    ASSERT_EQ(SN_QuickRead(handle_, image.data(), 400000, &got), UD_OK);
    EXPECT_EQ(got, 300000u);
    // 65536 bytes hold 65 whole lines of 1000. Four such chunks bring 260000 bytes, and the last
    // one takes the remaining 40000.
    EXPECT_EQ(ReadLengths(scanner), (std::vector<uint32_t>{65000, 65000, 65000, 65000, 40000}));
    for (uint32_t y : {0u, 1u, 150u, 299u}) {
        for (uint32_t x : {0u, 7u, 999u})
            EXPECT_EQ(image[y * 1000 + x], sim::PatternSample(x, y, 3, 8)) << x << "," << y;
    }
    // The buffer is larger than the image, so this byte shows that nothing is written past the
    // 300000 delivered.
    EXPECT_EQ(image[300000], 0xEE);
    // Nothing is left.
    EXPECT_EQ(SN_QuickRead(handle_, image.data(), 1000, &got), UD_OK);
    EXPECT_EQ(got, 0u);
}

// The image is 40 x 100 = 4000 bytes. After the first 2400, a request for 4000 is cut to the
// remaining 1600 and succeeds, whereas UD_Read refuses to be asked for too much.
TEST_F(AspiRead, QuickReadAskedForMoreGetsTheRest)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    StartScan(40, 100);
    scanner.ClearLog();
    std::vector<uint8_t> image(4000);
    uint32_t got = 0;
    ASSERT_EQ(SN_QuickRead(handle_, image.data(), 2400, &got), UD_OK);
    EXPECT_EQ(got, 2400u);
    ASSERT_EQ(SN_QuickRead(handle_, image.data() + 2400, 4000, &got), UD_OK);
    EXPECT_EQ(got, 1600u);
    EXPECT_EQ(image[3999], sim::PatternSample(39, 99, 3, 8));
}

// This adapter name raises the transfer limit from 64 KB to 2 MB. 2097152 / 5000 gives 419 whole
// lines, or 2095000 bytes. Two such chunks leave 810000 for the third.
TEST_F(AspiRead, LargeTransferAdapterReadsTwoMegabytes)
{
    setAdapter_(0, "AHA zr27 PCI", 7);
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    StartScan(5000, 1000);
    scanner.ClearLog();
    std::vector<uint8_t> image(5000000);
    uint32_t got = 0;
    ASSERT_EQ(SN_QuickRead(handle_, image.data(), 5000000, &got), UD_OK);
    EXPECT_EQ(got, 5000000u);
    EXPECT_EQ(ReadLengths(scanner), (std::vector<uint32_t>{2095000, 2095000, 810000}));
    EXPECT_EQ(image[4999999], sim::PatternSample(4999, 999, 3, 8));
}

TEST_F(AspiRead, FailingReadNamesTheReadCommand)
{
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    StartScan(100, 10);
    scanner.InjectCheckCondition(0x28, FixedSense(5, 0x2C, 1));
    std::vector<uint8_t> image(1000);
    // A value the driver must overwrite: a failed read has to report 0 bytes, not leave the
    // caller's old count.
    uint32_t got = 77;
    ClearErrorState();
    EXPECT_EQ(SN_QuickRead(handle_, image.data(), 1000, &got), UD_DEVICE_FAILED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(g_error.failedCommand, 7);
    EXPECT_EQ(g_error.transportStatus, 2);
    EXPECT_EQ(g_error.errorCode, 0xF500);
}

TEST_F(AspiRead, ReadTimeDisplayReadsTheWholeImageOnceAndHandsOutFiller)
{
    // Sets the switch for this test only. The destructor passes a null key, which removes the
    // whole section, and it also runs when an ASSERT leaves the test early.
    struct DebugSwitch {
        DebugSwitch() { WritePrivateProfileStringA("Scan", "ShowReadDataTime", "1", Path().c_str()); }
        ~DebugSwitch() { WritePrivateProfileStringA("Scan", nullptr, nullptr, Path().c_str()); }
        static std::string Path()
        {
            char folder[MAX_PATH] = {};
            GetWindowsDirectoryA(folder, sizeof folder);
            return std::string(folder) + "\\UDDEBUG.INI";
        }
    } readTimeOn;
    auto& scanner = AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    ArmReadTimeDisplay();
    StartScan(1000, 100);
    std::vector<uint8_t> image(30000, 0);
    uint32_t got = 0;
    EXPECT_EQ(SN_QuickRead(handle_, image.data(), 30000, &got), UD_OK);
    EXPECT_EQ(got, 30000u);
    // A request for 30000 bytes makes the driver fetch the complete image, 1000 x 100, from the
    // scanner.
    EXPECT_EQ(scanner.ImageBytesRead(), 100000u);
    scanner.ClearLog();
    EXPECT_EQ(SN_QuickRead(handle_, image.data(), 30000, &got), UD_OK);
    // The second request must cause no READ at all. The caller gets filler bytes of 0x32 in place
    // of image data.
    EXPECT_TRUE(ReadLengths(scanner).empty());
    EXPECT_EQ(image, std::vector<uint8_t>(30000, 0x32));
}

TEST_F(AspiScanner, DeviceIdentifierOnlyOnTheIeee1394Models)
{
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    uint8_t guid[8] = {};
    UdDeviceIdRecord record = {sizeof record, guid, 8};
    EXPECT_EQ(Command(UC_UPLOAD_GUID, nullptr, &record), UD_REFUSED);
    EXPECT_EQ(Command(UC_DOWNLOAD_GUID, &record), UD_REFUSED);
    UD_Close(handle_, nullptr);

    aspi_->detachAll();
    auto& film = AddScanner(SimScannerConfig::ForProduct("Nuvra 2700"));
    ASSERT_EQ(Open(), UD_OK);
    // Set to 0 so that the 8 found afterwards must have been written by the driver.
    record.length = 0;
    ASSERT_EQ(Command(UC_UPLOAD_GUID, nullptr, &record), UD_OK);
    EXPECT_EQ(record.length, 8);
    const std::array<uint8_t, 8> expected = film.Guid();
    EXPECT_EQ(std::memcmp(guid, expected.data(), 8), 0);
    EXPECT_EQ(film.Log().back().cdb, Bytes({0x12, 0x01, 0xC0, 0, 0x18, 0}));
    // Over ASPI the WRITE BUFFER does not reach the device.
    record.length = 7;
    // The length is checked first, so 7 is refused outright. With 8 the command goes on to the
    // transport and fails there.
    EXPECT_EQ(Command(UC_DOWNLOAD_GUID, &record), UD_REFUSED);
    record.length = 8;
    EXPECT_EQ(Command(UC_DOWNLOAD_GUID, &record), UD_DEVICE_FAILED);
}

// A whole scan through the exports: SET_PARAMETER, GET_IMAGE_SIZE,
// START_SCAN, UD_Read until the image is complete, END_SCAN.
class AspiScan : public AspiScanner {
protected:
    // The base SetUp has to run first, because AddScanner needs its hooks. Starting values are
    // neutral: no shadow, highlights at 255, contrast and brightness at 128.
    void SetUp() override
    {
        AspiScanner::SetUp();
        scanner_ = &AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
        ASSERT_EQ(Open(), UD_OK);
        UdScanParameters& p = parameters_;
        p = UdScanParameters{};
        p.size = sizeof p;
        p.lens = 1;
        p.speed = 1;
        p.largestTone = 255;
        p.contrast = 128;
        p.brightness = 128;
        p.grayHighlight = p.redHighlight = p.greenHighlight = p.blueHighlight = 255;
        p.colourSequence = 1;
        p.scanMode = 2;
        p.windowFlag = 1;
        options_ = UdScanOptions{};
        options_.size = sizeof options_;
        request_ = UdParameterRequest{};
        request_.size = sizeof request_;
        request_.gamma = 1000;
        // The request points at the fixture's own members, so a test can change parameters_
        // between two calls without rebuilding the request.
        request_.parameters = &parameters_;
        request_.options = &options_;
    }

    // A window of `width` x `height` base units at the origin.
    int SetParameter(uint8_t composition, uint8_t bits, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
    {
        UdScanParameters& p = parameters_;
        p.composition = composition;
        p.bitsPerSample = bits;
        p.xResolution = x;
        p.yResolution = y;
        // The right and bottom edges are inclusive: a width of 2400 from the origin ends at 2399.
        // The width must be at least 1, as 0 would wrap to 65535.
        p.right = static_cast<uint16_t>(width - 1);
        p.bottom = static_cast<uint16_t>(height - 1);
        UdErrorRecord err = {sizeof err};
        int result = Command(UC_SET_PARAMETER, &request_, nullptr, &err);
        // Kept even on success, because a command can return UD_OK and still leave an error code,
        // as the refused tone transform does.
        lastError_ = err;
        return result;
    }

    // Asks for the size of the window last given to SetParameter, so it has to be called after it.
    // The first two values describe the image as the device scans it, the next two the bytes per
    // line and lines the caller receives.
    UdImageSize ImageSize()
    {
        UdImageSizeRequest request = {sizeof request, 0, parameters_.composition, parameters_.bitsPerSample, 0,
                                      parameters_.xResolution, parameters_.yResolution, parameters_.left,
                                      parameters_.top, parameters_.right, parameters_.bottom, 1};
        UdImageSize size = {};
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &size), UD_OK);
        return size;
    }

    // Reads the whole image with reads of `chunk` bytes, never asking for
    // more than is left (that is refused with error 144).
    std::vector<uint8_t> ReadAll(uint32_t chunk, uint32_t expected)
    {
        std::vector<uint8_t> image;
        std::vector<uint8_t> buffer(chunk);
        // The round limit stops a driver that keeps delivering tiny pieces from hanging the test
        // run.
        for (int guard = 0; image.size() < expected && guard < 100000; ++guard) {
            uint32_t got = 0;
            UdErrorRecord err = {sizeof err};
            const uint32_t ask = std::min<uint32_t>(chunk, expected - static_cast<uint32_t>(image.size()));
            int result = UD_Read(handle_, buffer.data(), ask, &got, &err);
            EXPECT_EQ(result, UD_OK) << "error " << err.errorCode;
            // A chunk shorter than one line yields 0 bytes with success and would loop for
            // nothing. The image then stays short, which the callers catch by checking its size.
            if (result != UD_OK || got == 0)
                break;
            image.insert(image.end(), buffer.begin(), buffer.begin() + got);
        }
        return image;
    }

    SimulatedScanner* scanner_ = nullptr;
    UdScanParameters parameters_ = {};
    UdScanOptions options_ = {};
    UdParameterRequest request_ = {};
    UdErrorRecord lastError_ = {};
};

TEST_F(AspiScan, GrayWithGammaTableDeliversThePatternThroughIt)
{
    // A head of 8 bytes followed by 256 one-byte entries. The table inverts the tones, so an image
    // that missed the table cannot pass for one that went through it.
    std::vector<uint8_t> gamma(8 + 256);
    UdGammaTable head = {8, 1, 0, 8, 8};
    std::memcpy(gamma.data(), &head, sizeof head);
    for (int i = 0; i < 256; ++i)
        gamma[8 + i] = static_cast<uint8_t>(255 - i);
    request_.gammaTable = reinterpret_cast<UdGammaTable*>(gamma.data());
    ASSERT_EQ(SetParameter(2, 8, 300, 300, 2400, 1200), UD_OK) << lastError_.errorCode;
    ASSERT_EQ(scanner_->GammaTables().size(), 1u);
    EXPECT_EQ(scanner_->GammaTables()[0].entries[10], 245);
    ASSERT_EQ(scanner_->Windows().size(), 1u);
    EXPECT_EQ(scanner_->Windows()[0].xResolution, 300);
    const UdImageSize size = ImageSize();
    // 2400 base units at 300 dpi are 2400 x 300 / 1200 = 600 pixels, and 1200 units give 300
    // lines. Nothing is scaled, so both pairs are equal.
    EXPECT_EQ(size.values[0], 600u);
    EXPECT_EQ(size.values[1], 300u);
    EXPECT_EQ(size.values[2], 600u);
    EXPECT_EQ(size.values[3], 300u);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    // 4205 bytes is seven lines and five bytes over, so the driver has to round each read down to
    // whole lines without losing its place.
    std::vector<uint8_t> image = ReadAll(600 * 7 + 5, 180000);
    ASSERT_EQ(image.size(), 180000u);
    for (uint32_t y = 0; y < 300; ++y) {
        for (uint32_t x = 0; x < 600; ++x)
            ASSERT_EQ(image[y * 600 + x], 255 - sim::PatternSample(x, y, 3, 8)) << x << "," << y;
    }
    uint8_t park = 0;
    EXPECT_EQ(Command(UC_END_SCAN, &park), UD_OK);
    EXPECT_EQ(scanner_->ParkCount(), 1u);
}

// Checks the three-window colour path: the lines come back as interleaved triples, 600 x 3 = 1800
// bytes. The chunk exceeds the image, so ReadAll asks for all 540000 bytes at once. Checking one
// line in seven keeps the loop short.
TEST_F(AspiScan, ColourAt600)
{
    ASSERT_EQ(SetParameter(6, 8, 600, 600, 1200, 600), UD_OK) << lastError_.errorCode;
    ASSERT_EQ(scanner_->Windows().size(), 3u);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(1 << 20, 1800 * 300);
    ASSERT_EQ(image.size(), 1800u * 300);
    for (uint32_t y = 0; y < 300; y += 7) {
        for (uint32_t x = 0; x < 600; ++x) {
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(image[y * 1800 + x * 3 + c], sim::PatternSample(x, y, c, 8)) << x << "," << y;
        }
    }
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

TEST_F(AspiScan, DeeperGrayComesAsLittleEndianPairs)
{
    ASSERT_EQ(SetParameter(2, 12, 300, 300, 1200, 600), UD_OK) << lastError_.errorCode;
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(4096, 600 * 150);
    ASSERT_EQ(image.size(), 600u * 150);
    for (uint32_t y = 0; y < 150; ++y) {
        for (uint32_t x = 0; x < 300; ++x) {
            // The low byte comes first, and a 12-bit sample keeps its value without being shifted
            // up. A line is 300 x 2 = 600 bytes.
            uint32_t v = image[y * 600 + 2 * x] | image[y * 600 + 2 * x + 1] << 8;
            ASSERT_EQ(v, sim::PatternSample(x, y, 3, 12)) << x << "," << y;
        }
    }
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

// The scanner is asked for 8-bit gray and the driver makes the 1-bit image itself. The threshold
// is 255 - 100 = 155, and a sample must exceed it to set its bit: 155 stays 0, 156 gives 1.
TEST_F(AspiScan, LineArtIsThresholdedFromGray)
{
    parameters_.brightness = 100; // level 155
    ASSERT_EQ(SetParameter(0, 1, 300, 300, 2400, 400), UD_OK) << lastError_.errorCode;
    ASSERT_EQ(scanner_->Windows()[0].composition, 2);
    ASSERT_EQ(scanner_->Windows()[0].bitsPerPixel, 8);
    EXPECT_EQ(ImageSize().values[2], 75u);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(75 * 10, 75 * 100);
    ASSERT_EQ(image.size(), 75u * 100);
    for (uint32_t y = 0; y < 100; ++y) {
        for (uint32_t x = 0; x < 600; ++x) {
            const bool set = sim::PatternSample(x, y, 3, 8) > 155;
            // The leftmost pixel sits in the top bit, so x = 0 is bit 7 and x = 8 starts the next
            // byte. 600 pixels pack into 75 bytes.
            const bool got = (image[y * 75 + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(got, set) << x << "," << y;
        }
    }
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

// The request for 1200 dpi is scanned at 600 and doubled in both directions, so 120 x 60 device
// pixels become 240 x 120.
TEST_F(AspiScan, AboveTheOpticsIsInterpolated)
{
    ASSERT_EQ(SetParameter(2, 8, 1200, 1200, 240, 120), UD_OK) << lastError_.errorCode;
    EXPECT_EQ(scanner_->Windows()[0].xResolution, 600);
    const UdImageSize size = ImageSize();
    ASSERT_EQ(size.values[0], 120u);
    ASSERT_EQ(size.values[1], 60u);
    ASSERT_EQ(size.values[2], 240u);
    ASSERT_EQ(size.values[3], 120u);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(240 * 9, 240 * 120);
    ASSERT_EQ(image.size(), 240u * 120);
    // Twice the resolution: each output sample lies a quarter or three
    // quarters between two input samples, the last input repeating.
    auto device = [](uint32_t x, uint32_t y) {
        return sim::PatternSample(x < 120 ? x : 119, y < 60 ? y : 59, 3, 8);
    };
    auto row = [&](uint32_t xo, uint32_t y) {
        const uint32_t j = xo / 2;
        const uint32_t a = device(j, y), b = device(j + 1, y);
        // Whole-number division cuts the fraction off: with a = 10 and b = 13, an even column
        // gives 12900 / 1200 = 10 and an odd one 14700 / 1200 = 12.
        return xo % 2 == 0 ? (300 * b + 900 * a) / 1200 : (900 * b + 300 * a) / 1200;
    };
    for (uint32_t yo = 0; yo < 120; ++yo) {
        const uint32_t i = yo / 2;
        for (uint32_t xo = 0; xo < 240; ++xo) {
            // Columns are interpolated first and lines afterwards, each with its own rounding
            // down. Swapping the two steps could change results by one and break the exact
            // comparison.
            const uint32_t a = row(xo, i), b = row(xo, i + 1 < 60 ? i + 1 : 59);
            const uint32_t expected = yo % 2 == 0 ? (300 * b + 900 * a) / 1200 : (900 * b + 300 * a) / 1200;
            ASSERT_EQ(image[yo * 240 + xo], expected) << xo << "," << yo;
        }
    }
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

TEST_F(AspiScan, ReadEdgesAndASecondScan)
{
    ASSERT_EQ(SetParameter(2, 8, 300, 300, 1200, 400), UD_OK);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    // Smaller than one line: nothing, and success.
    std::vector<uint8_t> buffer(300 * 200);
    // A non-zero start value, so the 0 expected after the short read must come from the driver.
    uint32_t got = 77;
    UdErrorRecord err = {sizeof err};
    EXPECT_EQ(UD_Read(handle_, buffer.data(), 299, &got, &err), UD_OK);
    EXPECT_EQ(got, 0u);
    // More lines than the scan has: error 144, nothing delivered.
    EXPECT_EQ(UD_Read(handle_, buffer.data(), 300 * 101, &got, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, 144);
    EXPECT_EQ(err.stage, 5);
    // The refused request must not have used up any lines: all 100 are still there to read.
    EXPECT_EQ(UD_Read(handle_, buffer.data(), 300 * 100, &got, &err), UD_OK);
    EXPECT_EQ(got, 30000u);
    EXPECT_EQ(buffer[300 * 99 + 299], sim::PatternSample(299, 99, 3, 8));
    ASSERT_EQ(Command(UC_END_SCAN), UD_OK);

    // A second scan at another resolution on the same handle has to use the new sizes, 150 x 50,
    // and start again at the first line.
    ASSERT_EQ(SetParameter(2, 8, 150, 150, 1200, 400), UD_OK);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(10000, 150 * 50);
    ASSERT_EQ(image.size(), 150u * 50);
    EXPECT_EQ(image[150 * 49 + 149], sim::PatternSample(149, 49, 3, 8));
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

TEST_F(AspiScan, NativeResolutionAboveTheRequestIsAveragedDown)
{
    // Replaces the scanner attached by SetUp. scanner_ is pointed at the new one, since the checks
    // below read its windows.
    UD_Close(handle_, nullptr);
    aspi_->detachAll();
    scanner_ = &AddScanner(SimScannerConfig::ForProduct("TORVEN4"));
    ASSERT_EQ(Open(), UD_OK);
    ASSERT_EQ(g_model.modelCode, 55u);
    // The driver scans at 480 dpi for a request of 400, so 480 x 240 input pixels are averaged
    // down to 400 x 200.
    ASSERT_EQ(SetParameter(2, 8, 400, 400, 1200, 600), UD_OK) << lastError_.errorCode;
    ASSERT_EQ(scanner_->Windows()[0].xResolution, 480);
    ASSERT_EQ(scanner_->Windows()[0].yResolution, 480);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    std::vector<uint8_t> image = ReadAll(400 * 13, 400 * 200);
    ASSERT_EQ(image.size(), 400u * 200);
    // Every output pixel is the mean of the input area it covers.
    auto overlap = [](uint32_t k, uint32_t o) {
        // Both grids are put on one scale where an input pixel is 400 units wide and an output
        // pixel 480. Output 0 covers all 400 units of input 0 and 80 of input 1, together 480.
        const int64_t from = std::max<int64_t>(k * 400, o * 480);
        const int64_t to = std::min<int64_t>((k + 1) * 400, (o + 1) * 480);
        // The loops below may include a neighbour that only touches the output pixel. Its negative
        // or empty span has to count as 0.
        return static_cast<uint64_t>(std::max<int64_t>(0, to - from));
    };
    for (uint32_t p = 0; p < 200; p += 3) {
        for (uint32_t o = 0; o < 400; ++o) {
            uint64_t sum = 0;
            for (uint32_t l = p * 480 / 400; l <= (p + 1) * 480 / 400 && l < 240; ++l) {
                for (uint32_t k = o * 480 / 400; k <= (o + 1) * 480 / 400 && k < 480; ++k)
                    sum += sim::PatternSample(k, l, 3, 8) * overlap(k, o) * overlap(l, p);
            }
            // The weights add up to 480 in each direction, so dividing by 480 x 480 gives the
            // mean, rounded down once at the very end.
            ASSERT_EQ(image[p * 400 + o], sum / (480 * 480)) << o << "," << p;
        }
    }
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
}

TEST_F(AspiScan, EndScanFreesEveryBuffer)
{
    // Committed private memory of the process, region by region.
    auto privateBytes = [] {
        uint64_t total = 0;
        MEMORY_BASIC_INFORMATION info;
        // Walks the address space from 0. VirtualQuery fails beyond the last region it can
        // describe, which ends the loop.
        for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;) {
            if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
                total += info.RegionSize;
            const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
            // Stops the walk if the next address wraps around at the top of the address space.
            if (next <= at)
                break;
            at = next;
        }
        return total;
    };
    // A scaled scan allocates the raw buffer and the scaling buffers.
    auto scan = [&] {
        ASSERT_EQ(SetParameter(2, 8, 1200, 600, 600, 120), UD_OK);
        ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
        ASSERT_EQ(ReadAll(600 * 5, 600 * 60).size(), 600u * 60);
        ASSERT_EQ(Command(UC_END_SCAN), UD_OK);
    };
    // One scan runs before the first measurement, so memory that is allocated once and kept does
    // not count as a leak.
    scan();
    const uint64_t before = privateBytes();
    for (int i = 0; i < 50; ++i)
        scan();
    const uint64_t after = privateBytes();
    // Fifty leaked 1 MB raw buffers would show; allow for heap noise.
    EXPECT_GT(before, 0u);
    // 8 MB over 50 scans allows roughly 160 KB of growth per scan, far below one raw buffer.
    EXPECT_LT(after, before + 8 * 1024 * 1024) << before << " -> " << after;
}

// Uses the driver as an application does, through LoadLibrary and its exported names. The handle
// stays local and the fixture never opens one, so this test has to close it itself.
TEST_F(AspiScanner, LibraryLoadedByNameScansOverAspi)
{
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    HMODULE driver = LoadLibraryA("KEMRA32.DLL");
    ASSERT_NE(driver, nullptr);
    auto open = reinterpret_cast<UdOpenFn>(GetProcAddress(driver, "UD_Open"));
    auto command = reinterpret_cast<UdCommandFn>(GetProcAddress(driver, "UD_Command"));
    auto close = reinterpret_cast<UdCloseFn>(GetProcAddress(driver, "UD_Close"));
    int32_t handle = 0;
    UdErrorRecord err = {sizeof err};
    ASSERT_EQ(open(&handle, 0, &err), UD_OK) << err.errorCode;
    UdLinkedDeviceList list = {sizeof list};
    EXPECT_EQ(command(handle, UC_GET_LINKED_DEVICE, nullptr, &list, &err), UD_OK);
    EXPECT_EQ(list.count, 1);
    UdDeviceIdentity identity = {sizeof identity};
    UdDeviceAbilities abilities = {sizeof abilities};
    UdSourceAreas areas = {sizeof areas};
    UdFixedInfo fixed = {sizeof fixed};
    UdDriverInfo info = {sizeof info};
    UdCapabilityRequest request = {sizeof request, &identity, &abilities, &areas, &fixed, &info};
    EXPECT_EQ(command(handle, UC_GET_CAPABILITY, nullptr, &request, &err), UD_OK);
    EXPECT_STREQ(identity.product, "Nuvra 5800S     ");
    EXPECT_STREQ(info.transportName, "ASPI32 Module");
    // The close must come before FreeLibrary, after which the function pointers are no longer
    // valid.
    EXPECT_EQ(close(handle, &err), UD_OK);
    FreeLibrary(driver);
}

TEST_F(AspiScanner, PendingRequestWaitsPastASignalLeftByAnEarlierOne)
{
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    // The open's requests complete at once and leave the event signalled.
    ASSERT_EQ(Open(), UD_OK);
    auto setDelay = aspi_->Bind<AspiSimSetCompletionDelayFn>("AspiSimSetCompletionDelay");
    // Requests now complete with a delay, while the event is still signalled from the open. A
    // driver that took the event alone as completion would return too early, with the request
    // still pending.
    setDelay(40);
    uint32_t flatbed = 0;
    UdErrorRecord err = {sizeof err};
    EXPECT_EQ(Command(UC_CHECK_DEVICE_STATUS, &flatbed, nullptr, &err), UD_OK) << int(err.transportStatus);
    // Turned off again so that the close in TearDown completes at once.
    setDelay(0);
}

// A caller's gamma record: head and `count` tables of 2^in entries.
std::vector<uint8_t> CallerGamma(uint8_t count, uint8_t channel, uint8_t in, uint8_t out)
{
    const uint32_t entries = 1u << in;
    // Entries deeper than 8 bits take two bytes. The record is 8 + count x entries x width bytes
    // long, so three 14-bit tables need 8 + 3 x 16384 x 2 = 98312.
    const uint32_t width = out > 8 ? 2 : 1;
    std::vector<uint8_t> record(8 + count * entries * width);
    UdGammaTable head = {8, count, channel, in, out};
    std::memcpy(record.data(), &head, sizeof head);
    for (uint32_t t = 0; t < count; ++t) {
        for (uint32_t i = 0; i < entries; ++i) {
            // The step of 3 per entry and 7 per table makes swapped entries or tables visible. The
            // mask keeps values inside the output depth: at 14 bits, entry 1000 of table 1 is
            // 3007.
            const uint32_t value = (i * 3 + t * 7) & ((1u << out) - 1);
            // Tables follow each other without gaps, and two-byte entries have their high byte
            // first.
            uint8_t* e = record.data() + 8 + (t * entries + i) * width;
            if (width == 2)
                e[0] = static_cast<uint8_t>(value >> 8), e[1] = static_cast<uint8_t>(value);
            else
                e[0] = static_cast<uint8_t>(value);
        }
    }
    return record;
}

TEST_F(AspiScan, FourteenBitColourTablesGoInThreeSends)
{
    std::vector<uint8_t> gamma = CallerGamma(3, 0, 14, 14);
    request_.gammaTable = reinterpret_cast<UdGammaTable*>(gamma.data());
    ASSERT_EQ(SetParameter(6, 8, 300, 300, 1200, 1200), UD_OK) << lastError_.errorCode;
    std::vector<uint32_t> sends;
    for (const sim::CdbLogEntry& e : scanner_->Log()) {
        if (e.cdb[0] == 0x2A) {
            EXPECT_EQ(e.cdb[2], 3);
            sends.push_back(e.cdb[6] << 16 | e.cdb[7] << 8 | e.cdb[8]);
        }
    }
    // Each colour goes in its own SEND: a 6-byte head and 16384 entries of 2 bytes, 32774 in all.
    EXPECT_EQ(sends, std::vector<uint32_t>(3, 6 + 16384 * 2));
    const std::vector<sim::SimGammaTable> tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 3u);
    // The three heads differ only in bits 2 and 3, which count 1, 2, 3 for the tables in order.
    const uint8_t heads[3] = {0x25, 0x29, 0x2D};
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(tables[t].headByte0, heads[t]);
        ASSERT_EQ(tables[t].entries.size(), 16384u);
        EXPECT_EQ(tables[t].entries[1000], (1000 * 3 + t * 7) & 0x3FFF);
    }
    // SET WINDOW follows the tables and knows they were sent.
    EXPECT_EQ(scanner_->Windows()[0].descriptor[46], 0);
}

// A tone transform that cannot be applied must not stop the scan. The command succeeds, error 120
// is left in the record, and the caller's table goes out as it was.
TEST_F(AspiScan, RefusedToneTransformSendsTheTableUnchanged)
{
    UD_Close(handle_, nullptr);
    aspi_->detachAll();
    SimScannerConfig config = SimScannerConfig::ForProduct("Nuvra 5800S");
    config.SetBit(97, 4, true); // highlight and shadow left to the tables
    scanner_ = &AddScanner(config);
    ASSERT_EQ(Open(), UD_OK);
    // Output deeper than input: the head is refused by the transform.
    std::vector<uint8_t> gamma = CallerGamma(1, 0, 8, 10);
    request_.gammaTable = reinterpret_cast<UdGammaTable*>(gamma.data());
    parameters_.grayShadow = 10;
    ASSERT_EQ(SetParameter(2, 8, 300, 300, 1200, 1200), UD_OK);
    EXPECT_EQ(lastError_.errorCode, 120);
    const std::vector<sim::SimGammaTable> tables = scanner_->GammaTables();
    ASSERT_EQ(tables.size(), 1u);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(tables[0].entries[i], (i * 3) & 0x3FF) << i;

    // Without a caller's table nothing is sent for a plain gray scan.
    request_.gammaTable = nullptr;
    parameters_.grayShadow = 0;
    scanner_->ClearLog();
    ASSERT_EQ(SetParameter(2, 8, 300, 300, 1200, 1200), UD_OK);
    const std::vector<uint8_t> opcodes = scanner_->Opcodes();
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x2A), 0);
    // The 120 from the first call must not carry over into the next command's record.
    EXPECT_EQ(lastError_.errorCode, 0);
}

TEST_F(AspiScan, RawDataSwitchLogsTheWindow)
{
    struct DebugIni {
        DebugIni()
        {
            Set("DebugLogFile", "ShowMessage", "1");
            Set("Scan", "SaveRawData", "1");
        }
        // Removes both switches and the log section, so that later tests run without logging even
        // if this one stops early.
        ~DebugIni()
        {
            for (const char* section : {"DebugLogFile", "Scan"})
                WritePrivateProfileStringA(section, nullptr, nullptr, Path("UDDEBUG.INI").c_str());
            WritePrivateProfileStringA("UD Debug Log File", nullptr, nullptr, Path("uddebug.log").c_str());
        }
        static std::string Path(const char* name)
        {
            char folder[MAX_PATH] = {};
            GetWindowsDirectoryA(folder, sizeof folder);
            return std::string(folder) + "\\" + name;
        }
        static void Set(const char* section, const char* key, const char* value)
        {
            WritePrivateProfileStringA(section, key, value, Path("UDDEBUG.INI").c_str());
        }
    } debugIni;
    ASSERT_EQ(SetParameter(2, 8, 300, 300, 1200, 800), UD_OK);
    // The last text of the sequence: the window height in pixels.
    ASSERT_EQ(SN_SetParameter(handle_, &request_), UD_OK);
    // With all three names null, Windows writes its cached copy of the file to disk. Without this,
    // the plain file read below could miss the latest entries.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, DebugIni::Path("uddebug.log").c_str());
    std::string text;
    if (FILE* f = std::fopen(DebugIni::Path("uddebug.log").c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        std::fclose(f);
    }
    // 800 base units at 300 dpi are 800 x 300 / 1200 = 200 lines. If the log could not be opened,
    // the text is empty and the check fails here.
    EXPECT_NE(text.find(">  Height = 200"), std::string::npos) << text;
}

TEST_F(AspiRead, RawDataSwitchDumpsTheImageRead)
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    const std::string ini = std::string(folder) + "\\UDDEBUG.INI";
    const std::string dump = std::string(folder) + "\\dbgimage.raw";
    struct Cleanup {
        std::string ini, dump;
        ~Cleanup()
        {
            WritePrivateProfileStringA("Scan", nullptr, nullptr, ini.c_str());
            DeleteFileA(dump.c_str());
        }
    } cleanup{ini, dump};
    WritePrivateProfileStringA("Scan", "SaveRawData", "1", ini.c_str());
    AddScanner(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(Open(), UD_OK);
    StartScan(100, 30);
    std::vector<uint8_t> image(3000);
    uint32_t got = 0;
    ASSERT_EQ(SN_QuickRead(handle_, image.data(), 1000, &got), UD_OK);
    // The image is read in two requests, 10 lines and then 20, so the dump must append the second
    // part and not start over.
    ASSERT_EQ(SN_QuickRead(handle_, image.data() + 1000, 2000, &got), UD_OK);
    uint8_t park = 0;
    // The dump is opened only after the park has ended the scan.
    ASSERT_EQ(SN_Park(handle_, &park), UD_OK);
    std::vector<uint8_t> written;
    if (FILE* f = std::fopen(dump.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            written.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    // Comparing with the caller's buffer checks length and content together: exactly 3000 bytes,
    // in the order they were read.
    EXPECT_EQ(written, image);
}

} // namespace
