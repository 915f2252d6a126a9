/*
 * Drives a simulated SCSI scanner one command at a time and checks status, sense bytes, recorded
 * state and returned data against values worked out in the tests. Commands go through Exec, which
 * builds the command and trims incoming data to the count the device reports; In, Out and
 * SetWindow are thin layers over it. Each test builds its own scanner from a product
 * configuration, and changes that configuration before construction. Image tests keep to one
 * order: gamma tables if there are any, then SET WINDOW, SCAN and READ. Image bytes are compared
 * with a synthetic pattern computed from position and colour, so no stored image is needed.
 */
#include "sim/simulated_scanner.h"
#include "sim/window_data.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using sim::DataDirection;
using sim::FixedSense;
using sim::ScsiReply;
using sim::SimScannerConfig;
using sim::SimulatedScanner;
using Bytes = std::vector<uint8_t>;

// For an incoming transfer, data is cut to the bytes the device reported; for an outgoing one it
// still holds what was sent.
struct Result {
    ScsiReply reply;
    Bytes data;   // the bytes that came in
};

// The CDB and the data are taken by value, so the raw pointers placed in the command stay valid
// for the whole Execute call.
Result Exec(SimulatedScanner& s, Bytes cdb, DataDirection dir = DataDirection::None, Bytes data = {})
{
    Result r;
    r.data = std::move(data);
    sim::ScsiCommand c;
    c.cdb = cdb.data();
    c.cdbLength = uint32_t(cdb.size());
    c.direction = dir;
    // A command without data passes a null pointer with length 0.
    c.data = r.data.empty() ? nullptr : r.data.data();
    c.dataLength = uint32_t(r.data.size());
    r.reply = s.Execute(c);
    // The buffer was sized for the request. Shrinking it to the reported count lets tests detect
    // short transfers through data.size().
    if (dir == DataDirection::In)
        r.data.resize(r.reply.dataInCount);
    return r;
}

// The size given here is the host's buffer and is independent of the allocation length inside the
// CDB, which some tests set to zero on purpose.
Result In(SimulatedScanner& s, Bytes cdb, size_t size) { return Exec(s, std::move(cdb), DataDirection::In, Bytes(size)); }
Result Out(SimulatedScanner& s, Bytes cdb, Bytes data) { return Exec(s, std::move(cdb), DataDirection::Out, std::move(data)); }

// Checks a fixed-format sense block: response code 0x70, key in the low half of byte 2, and the
// additional code and its qualifier in bytes 12 and 13.
void ExpectSense(const ScsiReply& r, uint8_t key, uint8_t asc, uint8_t ascq)
{
    EXPECT_EQ(r.status, sim::kStatusCheckCondition);
    // The mask drops the valid bit, which may be set or clear without changing the format.
    EXPECT_EQ(r.sense[0] & 0x7F, 0x70);
    // The upper bits of byte 2 are flags such as end of medium, so they are masked off before the
    // key is compared.
    EXPECT_EQ(r.sense[2] & 0x0F, key);
    EXPECT_EQ(r.sense[12], asc);
    EXPECT_EQ(r.sense[13], ascq);
}

using Window = sim::WindowRequest;
using sim::Cdb10;

// Sends count descriptors of the given length. The CDB's transfer length is taken from the built
// data, so the two agree even when a test picks a descriptor length the device refuses.
ScsiReply SetWindow(SimulatedScanner& s, const Window& w, uint32_t length = 82, int count = 1)
{
    Bytes d = sim::SetWindowData(w, length, count);
    return Out(s, Cdb10(0x24, 0, uint32_t(d.size())), d).reply;
}

const Bytes kTestUnitReady{0x00, 0, 0, 0, 0, 0};
// The last byte, 0x80, is the value the scanner later gives back through ScanModeByte().
const Bytes kScan{0x1B, 0, 0, 0, 0, 0x80};

TEST(SimulatedScanner, InquiryAnswersDriverAndBusScanForms)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Welko-S2E"));
    // The driver's short INQUIRY (byte 2 = 0x02 with EVPD clear), its full one,
    // and the host adapter's bus scan form.
    Result shortForm = In(s, {0x12, 0x00, 0x02, 0x00, 0x05, 0x00}, 5);
    ASSERT_EQ(shortForm.reply.status, sim::kStatusGood);
    ASSERT_EQ(shortForm.data.size(), 5u);
    EXPECT_EQ(shortForm.data[0], 0x06);
    // The additional length describes the full 164-byte reply, not the 5 bytes transferred: 164 -
    // 5 = 159. A driver can thus learn from the short form how much to ask for next.
    EXPECT_EQ(shortForm.data[4], 164 - 5);

    Result full = In(s, {0x12, 0x00, 0x02, 0x00, 164, 0x00}, 164);
    ASSERT_EQ(full.data.size(), 164u);
    // Bytes 8 to 15 are the vendor and 16 to 31 the product, both padded with spaces, so the
    // padding is part of the expected string.
    EXPECT_EQ(std::string(full.data.begin() + 8, full.data.begin() + 32), "VESK    Welko-S2E       ");
    EXPECT_EQ(std::string(full.data.begin() + 32, full.data.begin() + 36), "V1.2");
    EXPECT_EQ(full.data[96], 0x02);
    // This value is split into hundreds in byte 116 and the remainder in byte 149, unlike the next
    // two, which are big-endian pairs.
    EXPECT_EQ(full.data[116] * 100 + full.data[149], 600);
    EXPECT_EQ(full.data[118] << 8 | full.data[119], 850);
    EXPECT_EQ(full.data[146] << 8 | full.data[147], 82);

    Result bus = In(s, {0x12, 0x00, 0x00, 0x00, 0x24, 0x00}, 36);
    ASSERT_EQ(bus.data.size(), 36u);
    // The bus scan form has byte 2 clear, yet its 36 bytes must equal the start of the driver's
    // full reply.
    EXPECT_EQ(Bytes(bus.data.begin(), bus.data.end()), Bytes(full.data.begin(), full.data.begin() + 36));
    EXPECT_EQ(s.PeripheralDeviceType(), 6);
}

TEST(SimulatedScanner, ResolutionPageComesWithAllocationLengthZero)
{
    auto config = SimScannerConfig::ForProduct("Nuvra 5800S");
    SimulatedScanner without(config);
    // With no resolution lists configured the page does not exist, and the request fails as an
    // invalid field in the CDB.
    ExpectSense(In(without, {0x12, 0x01, 0xD0, 0, 0, 0}, 512).reply, 5, 0x24, 0);

    config.SetResolutionLists({{{{300, false}, {1200, true}}, {{350, false}}, {}, {{75, false}, {2400, true}, {600, false}}}});
    SimulatedScanner s(config);
    // Bytes 3 and 4 of the CDB ask for zero bytes, but the device still sends the whole page into
    // the 512-byte buffer.
    Result page = In(s, {0x12, 0x01, 0xD0, 0x00, 0x00, 0x00}, 512);
    ASSERT_EQ(page.reply.status, sim::kStatusGood);
    // Byte 3 is the length after the header: 4 list counts plus 6 entries of 2 bytes make 16. Each
    // entry is hundreds, then remainder, with 0x80 added for the flag: 350 becomes 3, 50 and
    // {1200, true} becomes 12, 0x80. The empty third list leaves only its zero count.
    const Bytes expected{0x06, 0xD0, 0x00, 16, 2, 1, 0, 3,
                         3, 0, 12, 0x80, 3, 50, 0, 75, 24, 0x80, 6, 0};
    EXPECT_EQ(page.data, expected);
}

TEST(SimulatedScanner, UnsupportedPageAndOpcodeAreIllegalRequests)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ExpectSense(In(s, {0x12, 0x01, 0xD0, 0, 0, 0}, 512).reply, 5, 0x24, 0);
    ExpectSense(Exec(s, {0x5E, 0, 0, 0, 0, 0, 0, 0, 0, 0}).reply, 5, 0x20, 0);
    // Both out-of-order commands below give sense 5/2C/00, command sequence error. The scanner
    // must be fresh here, because an accepted window or scan would make them legal.
    ExpectSense(In(s, Cdb10(0x28, 0, 100), 100).reply, 5, 0x2C, 0);   // READ before SCAN
    ExpectSense(Exec(s, kScan).reply, 5, 0x2C, 0);                     // SCAN without window
}

TEST(SimulatedScanner, LampCommandSwitchesTheLamp)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    EXPECT_TRUE(s.LampOn());
    // Bit 7 of CDB byte 3 carries the lamp state: clear switches it off, set switches it on.
    EXPECT_EQ(Exec(s, {0x5F, 0, 0, 0x00, 0, 0, 0, 0, 0, 0}).reply.status, sim::kStatusGood);
    EXPECT_FALSE(s.LampOn());
    EXPECT_EQ(Exec(s, {0x5F, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}).reply.status, sim::kStatusGood);
    EXPECT_TRUE(s.LampOn());
}

TEST(SimulatedScanner, GuidPageAndDownload)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 2700"));
    Result page = In(s, {0x12, 0x01, 0xC0, 0x00, 0x18, 0x00}, 24);
    ASSERT_EQ(page.data.size(), 24u);
    EXPECT_EQ(page.data[1], 0xC0);
    // The identifier is the last 8 bytes of the 24-byte page.
    EXPECT_EQ(Bytes(page.data.begin() + 16, page.data.end()), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));

    const Bytes guid{1, 2, 3, 4, 5, 6, 7, 8};
    // WRITE BUFFER with mode 1: bytes 3 to 5 hold the offset 0x0C and bytes 6 to 8 the length 8.
    // The next page read must show the new identifier.
    EXPECT_EQ(Out(s, {0x3B, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x08, 0}, guid).reply.status, sim::kStatusGood);
    page = In(s, {0x12, 0x01, 0xC0, 0x00, 0x18, 0x00}, 24);
    EXPECT_EQ(Bytes(page.data.begin() + 16, page.data.end()), guid);

    // Mode 4 takes the firmware image. Its length 0x20000 is 02 00 00 in CDB bytes 6 to 8, so this
    // transfer needs the top length byte.
    Bytes firmware(0x20000);
    for (size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = uint8_t(i * 7);
    EXPECT_EQ(Out(s, {0x3B, 0x04, 0, 0, 0, 0, 0x02, 0, 0, 0}, firmware).reply.status, sim::kStatusGood);
    EXPECT_EQ(s.Firmware(), firmware);
}

TEST(SimulatedScanner, GrayImageFollowsWindowAndPattern)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    Window w;
    // Window positions are in 1/1200 inch, so 1200 units at 150 dpi are 1200 * 150 / 1200 = 150
    // pixels.
    w.left = 1200;    // 150 pixels at 150 dpi
    w.top = 2400;     // 300 lines
    w.pixelsPerLine = 150;
    w.lines = 15;
    ASSERT_EQ(SetWindow(s, w).status, sim::kStatusGood);
    EXPECT_EQ(s.ImageBytesPerLine(), 150u);
    EXPECT_EQ(s.ImageLines(), 15u);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);

    // Two chunks that split a line.
    Result a = In(s, Cdb10(0x28, 0, 1000), 1000);
    Result b = In(s, Cdb10(0x28, 0, 1250), 1250);
    ASSERT_EQ(a.reply.status, sim::kStatusGood);
    ASSERT_EQ(b.reply.status, sim::kStatusGood);
    Bytes image = a.data;
    image.insert(image.end(), b.data.begin(), b.data.end());
    ASSERT_EQ(image.size(), 2250u);
    // The pattern is X + 2Y + 85c, cut to 8 bits, with X and Y counted from the bed's corner at
    // the scan resolution. Gray uses c = 3, so the first pixel is 150 + 600 + 255 = 1005, which
    // wraps to 237.
    for (uint32_t y = 0; y < 15; ++y)
        for (uint32_t x = 0; x < 150; ++x)
            ASSERT_EQ(image[y * 150 + x], uint8_t(150 + x + 2 * (300 + y) + 85 * 3)) << x << "," << y;
    EXPECT_EQ(s.ImageBytesRead(), 2250u);

    // Past the end: the rest, then end of medium with the residue.
    Result over = In(s, Cdb10(0x28, 0, 10), 10);
    EXPECT_EQ(over.data.size(), 0u);
    EXPECT_EQ(over.reply.status, sim::kStatusCheckCondition);
    // 0x60 is end of medium (0x40) with incorrect length (0x20) and sense key 0. Byte 6 is the low
    // byte of the information field, here the 10 bytes that were not delivered.
    EXPECT_EQ(over.reply.sense[2], 0x60);
    EXPECT_EQ(over.reply.sense[6], 10);
}

TEST(SimulatedScanner, ColourSixteenBitSamplesAreLittleEndianRgb)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    Window w;
    w.composition = 5;
    w.bitsPerPixel = 16;
    // At 1200 dpi one base unit is one pixel, so left and top enter the pattern unchanged.
    w.xResolution = w.yResolution = 1200;
    w.left = 10;
    w.top = 3;
    w.pixelsPerLine = 4;
    w.lines = 2;
    // Colour needs three descriptors, one for each channel, and their window ids run from 1 to 3.
    ASSERT_EQ(SetWindow(s, w, 82, 3).status, sim::kStatusGood);
    ASSERT_EQ(s.Windows().size(), 3u);
    EXPECT_EQ(s.Windows()[2].id, 3);
    EXPECT_EQ(s.ImageBytesPerLine(), 4u * 3 * 2);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    Result r = In(s, Cdb10(0x28, 0, 48), 48);
    ASSERT_EQ(r.data.size(), 48u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                size_t at = y * 24 + x * 6 + c * 2;
                // The 8-bit pattern value is widened by multiplying by 259. The first red sample
                // is 10 + 6 = 16, and 16 * 259 = 4144 = 0x1030, which arrives as 0x30, 0x10.
                uint32_t v = ((10 + x) + 2 * (3 + y) + 85 * c) * 259 & 0xFFFF;
                ASSERT_EQ(r.data[at] | r.data[at + 1] << 8, int(v));
            }
}

TEST(SimulatedScanner, DescriptorBytes68To75OnlyFromLength76)
{
    // Descriptor length 68: the device counts its own steps: 1211 base units
    // at 300 dpi on a 600-dpi optical step give 303 pixels (steps 2 and 4 of
    // the last 5 are dropped).
    auto config = SimScannerConfig::ForProduct("Nuvra 5800S");
    config.SetDescriptorLength(68);
    SimulatedScanner s(config);
    Window w;
    w.xResolution = w.yResolution = 300;
    w.width = 1211;
    w.length = 2400;
    w.pixelsPerLine = 999;   // built but not sent
    w.lines = 999;
    ASSERT_EQ(SetWindow(s, w, 68).status, sim::kStatusGood);
    EXPECT_EQ(s.Windows()[0].descriptor.size(), 68u);
    EXPECT_EQ(s.ImageBytesPerLine(), 303u);
    // 2400 units are 2 inches, so 600 lines at 300 dpi. The 999 set above has no effect, because
    // it lies beyond the 68 bytes sent.
    EXPECT_EQ(s.ImageLines(), 600u);

    // A descriptor length the device does not use is refused.
    ExpectSense(SetWindow(s, w, 82), 5, 0x26, 0);
    // So is a window of more lines than any scanner takes.
    w.length = 1200 * 4000;
    ExpectSense(SetWindow(s, w, 68), 5, 0x26, 0);
    // The window accepted at the start is gone too: a refused SET WINDOW does not leave the
    // earlier one in force.
    EXPECT_TRUE(s.Windows().empty());
}

TEST(SimulatedScanner, LineArtPacksEightPixelsPerByte)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    Window w;
    w.composition = 0;
    w.bitsPerPixel = 1;
    w.xResolution = w.yResolution = 600;
    w.left = 120;   // X from 60
    w.pixelsPerLine = 16;
    w.lines = 1;
    ASSERT_EQ(SetWindow(s, w).status, sim::kStatusGood);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    Result r = In(s, Cdb10(0x28, 0, 2), 2);
    ASSERT_EQ(r.data.size(), 2u);
    for (uint32_t x = 0; x < 16; ++x) {
        bool set = ((60 + x + 255) & 0xFF) >= 128;
        // The leftmost pixel is the highest bit: pixel 0 is 0x80 of byte 0 and pixel 8 is 0x80 of
        // byte 1.
        EXPECT_EQ(bool(r.data[x / 8] & (0x80 >> (x % 8))), set) << x;
    }
}

TEST(SimulatedScanner, GammaTablesDecodeBigEndianEntries)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    // One 8-bit table.
    Bytes t8(6 + 256);
    // The 6-byte head gives the table selection in byte 0, the input depth code in byte 2 and the
    // output depth code in byte 4. Code 1 stands for 8 bits, 4 for 10 bits and 8 for 12 bits.
    t8[0] = 0x21; t8[2] = 0x01; t8[4] = 0x01;
    for (int i = 0; i < 256; ++i) t8[6 + i] = uint8_t(255 - i);
    EXPECT_EQ(Out(s, Cdb10(0x2A, 0x03, uint32_t(t8.size())), t8).reply.status, sim::kStatusGood);
    // Three 10-bit in, 12-bit out tables, two bytes high first.
    Bytes t10(6 + 3 * 1024 * 2);
    t10[0] = 0x23; t10[2] = 0x04; t10[4] = 0x08;
    // The entries count on through all three tables, so a table cut at the wrong place would show
    // wrong values.
    for (int i = 0; i < 3 * 1024; ++i) { t10[6 + 2 * i] = uint8_t(i >> 8 & 0x0F); t10[7 + 2 * i] = uint8_t(i); }
    EXPECT_EQ(Out(s, Cdb10(0x2A, 0x03, uint32_t(t10.size())), t10).reply.status, sim::kStatusGood);

    auto tables = s.GammaTables();
    // One table from the first send and three from the second; each table of a joint send is kept
    // as its own item.
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0].entries.size(), 256u);
    EXPECT_EQ(tables[0].entries[1], 254);
    EXPECT_EQ(tables[3].headByte0, 0x23);
    EXPECT_EQ(tables[3].outputCode, 0x08);
    // Index 3 is the last table of the second send. It starts at running entry 2048, so its entry
    // 1000 is 3048.
    EXPECT_EQ(tables[3].entries[1000], (2048 + 1000) & 0x0FFF);

    // A length that does not match the head is refused.
    t8.pop_back();
    ExpectSense(Out(s, Cdb10(0x2A, 0x03, uint32_t(t8.size())), t8).reply, 5, 0x1A, 0);
    // RESERVE UNIT starts a new parameter set.
    Exec(s, {0x16, 0, 0, 0, 0, 0});
    EXPECT_TRUE(s.GammaTables().empty());
    EXPECT_TRUE(s.IsReserved());
}

TEST(SimulatedScanner, WarmUpAnswersAfterScan)
{
    for (auto answer : {sim::WarmUpAnswer::Busy, sim::WarmUpAnswer::NotReadySense}) {
        auto config = SimScannerConfig::ForProduct("Nuvra 5800S");
        config.warmUpPolls = 3;
        config.warmUpAnswer = answer;
        SimulatedScanner s(config);
        // The polls are not used up while idle. The warm-up starts with SCAN, so this check must
        // come before it.
        EXPECT_EQ(Exec(s, kTestUnitReady).reply.status, sim::kStatusGood);   // idle: ready
        ASSERT_EQ(SetWindow(s, Window{}).status, sim::kStatusGood);
        ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
        // Exactly warmUpPolls status checks report that the device is warming up; the one after
        // the loop must succeed.
        for (int i = 0; i < 3; ++i) {
            ScsiReply r = Exec(s, kTestUnitReady).reply;
            if (answer == sim::WarmUpAnswer::Busy)
                EXPECT_EQ(r.status, sim::kStatusBusy);
            else
                ExpectSense(r, 9, 0x80, 1);
        }
        EXPECT_EQ(Exec(s, kTestUnitReady).reply.status, sim::kStatusGood);
        EXPECT_EQ(s.ScanModeByte(), 0x80);
    }
}

TEST(SimulatedScanner, InjectedSenseComesBackThroughRequestSense)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    auto sense = FixedSense(4, 0x40, 0x81);
    // A byte beyond the standard codes is set to show that the whole sense block is passed on
    // unchanged.
    sense[21] = 0x3C;
    s.InjectCheckCondition(0x00, sense);
    s.InjectBusy(0x16, 2);

    // Injections apply to their opcode only.
    EXPECT_EQ(In(s, {0x12, 0, 2, 0, 5, 0}, 5).reply.status, sim::kStatusGood);
    ScsiReply r = Exec(s, kTestUnitReady).reply;
    ExpectSense(r, 4, 0x40, 0x81);
    EXPECT_EQ(r.sense[21], 0x3C);

    // The sense from the failed command is held for REQUEST SENSE, which hands it out once and
    // then reports key 0.
    Result rs = In(s, {0x03, 0x00, 0x00, 0x00, 0x1F, 0x00}, 31);
    ASSERT_EQ(rs.data.size(), 31u);
    EXPECT_EQ(Bytes(rs.data.begin(), rs.data.end()), Bytes(sense.begin(), sense.begin() + 31));
    rs = In(s, {0x03, 0x00, 0x00, 0x00, 0x1F, 0x00}, 31);
    EXPECT_EQ(rs.data[2], 0);   // consumed: no sense

    // The count given to InjectBusy is used up by matching commands: two are refused and the third
    // succeeds.
    EXPECT_EQ(Exec(s, {0x16, 0, 0, 0, 0, 0}).reply.status, sim::kStatusBusy);
    EXPECT_EQ(Exec(s, {0x16, 0, 0, 0, 0, 0}).reply.status, sim::kStatusBusy);
    EXPECT_EQ(Exec(s, {0x16, 0, 0, 0, 0, 0}).reply.status, sim::kStatusGood);
}

TEST(SimulatedScanner, UnitAttentionAfterPowerOnSkipsInquiry)
{
    auto config = SimScannerConfig::ForProduct("Nuvra 5800S");
    config.unitAttentionAtPowerOn = true;
    SimulatedScanner s(config);
    // INQUIRY succeeds while the unit attention is pending and does not clear it. The first TEST
    // UNIT READY reports it as 6/29/00 and clears it.
    EXPECT_EQ(In(s, {0x12, 0, 0, 0, 0x24, 0}, 36).reply.status, sim::kStatusGood);
    ExpectSense(Exec(s, kTestUnitReady).reply, 6, 0x29, 0);
    EXPECT_EQ(Exec(s, kTestUnitReady).reply.status, sim::kStatusGood);
}

TEST(SimulatedScanner, CalibrationRequestReadShadingAndRescan)
{
    auto config = SimScannerConfig::ForProduct("TORVEN4");
    config.warmUpPolls = 1;
    config.calibration.enabled = true;
    config.calibration.lineLength = 12;
    config.calibration.lines = 4;
    config.calibration.bytesPerSample = 2;
    config.calibration.rangeByte = 5;
    config.calibration.scale = {200, 210, 220};
    SimulatedScanner s(config);
    ASSERT_EQ(SetWindow(s, Window{}).status, sim::kStatusGood);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    // The single warm-up poll is answered first; the calibration request appears only at the next
    // status check.
    EXPECT_EQ(Exec(s, kTestUnitReady).reply.status, sim::kStatusBusy);

    ScsiReply ask = Exec(s, kTestUnitReady).reply;
    ExpectSense(ask, 9, 0x80, 2);
    // The additional length counts the bytes after byte 7, so 28 makes the sense 8 + 28 = 36 bytes
    // long, which is where the block checked next ends.
    EXPECT_EQ(ask.sense[7], 28);
    // The block carries the configured values in order: line length 12, 4 lines, 2 bytes per
    // sample, range byte 5, and the three scale values at the end.
    EXPECT_EQ(Bytes(ask.sense + 24, ask.sense + 36), (Bytes{0, 0, 0, 12, 0, 4, 2, 5, 0, 200, 210, 220}));

    // Data type 0x80 selects shading data instead of the image; 4 lines of 12 bytes make 48.
    Result shading = In(s, Cdb10(0x28, 0x80, 48), 48);
    ASSERT_EQ(shading.data.size(), 48u);
    for (uint32_t n = 0; n < 4; ++n)
        for (uint32_t i = 0; i < 6; ++i) {
            uint32_t v = (200 + (7 * i + 3 * n) % 21 - 10) * 256 + i;
            size_t at = n * 12 + i * 2;
            ASSERT_EQ(shading.data[at] | shading.data[at + 1] << 8, int(v));
        }

    const Bytes line{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Out(s, Cdb10(0x2A, 0x80, 12), line).reply.status, sim::kStatusGood);
    EXPECT_EQ(s.ShadingLine(), line);
    // Once the shading line has been sent, the repeated SCAN is ready at the first status check.
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    EXPECT_EQ(Exec(s, kTestUnitReady).reply.status, sim::kStatusGood);   // no second warm-up or request

    // Asked again at a status check, without a SCAN.
    Exec(s, {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    s.RequestCalibration();
    ExpectSense(Exec(s, kTestUnitReady).reply, 9, 0x80, 2);
    // The request raised by hand leads to the same shading bytes, so the data does not depend on
    // how calibration was started.
    EXPECT_EQ(In(s, Cdb10(0x28, 0x80, 48), 48).data, shading.data);
}

// Reads a whole line-sequential colour scan of 4-pixel 8-bit lines and checks
// it colour line by colour line: {code, line} pairs, code 0 for filler.
void ExpectColourStream(const SimScannerConfig& config, uint16_t yResolution, uint32_t lines,
                        const std::vector<std::pair<int, int>>& expected)
{
    SimulatedScanner s(config);
    Window w;
    w.composition = 5;
    w.xResolution = w.yResolution = yResolution;
    w.pixelsPerLine = 4;
    w.lines = lines;
    w.lineSequential = true;
    ASSERT_EQ(SetWindow(s, w, 82, 3).status, sim::kStatusGood);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    // A colour line is 4 pixels of one byte, so each expected entry accounts for 4 bytes of the
    // stream.
    const uint32_t size = uint32_t(expected.size() * 4);
    Result r = In(s, Cdb10(0x28, 0, size), size);
    ASSERT_EQ(r.reply.status, sim::kStatusGood);
    ASSERT_EQ(r.data.size(), size);
    for (size_t i = 0; i < expected.size(); ++i) {
        auto [code, line] = expected[i];
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t want = code == 0 ? sim::kFillerByte : uint8_t(x + 2 * line + 85 * (code - 1));
            ASSERT_EQ(r.data[i * 4 + x], want) << "colour line " << i;
        }
    }
    // Nothing beyond the image and its extra lines.
    EXPECT_EQ(In(s, Cdb10(0x28, 0, 4), 4).reply.status, sim::kStatusCheckCondition);
}

TEST(SimulatedScanner, LineSequentialColourFollowsPhasesAndDrops)
{
    auto config = SimScannerConfig::ForProduct("Welko-S2");
    config.lineSequential.enabled = true;
    config.lineSequential.offset = 4;
    config.lineSequential.lineBase = 4;   // at 3 dpi every fourth step is dropped
    config.lineSequential.twoChannelOrder = {2, 1};
    config.lineSequential.threeChannelOrder = {2, 1, 3};
    config.lineSequential.finishOrder = {2, 3};
    // Worked by hand: (1) for 4 steps, (2 1) for 8, (2 1 3) until red has 10,
    // (2 3) until green has, (3) until blue has; steps 3, 7, ... send nothing.
    ExpectColourStream(config, 3, 10,
                       {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 1}, {1, 4}, {2, 2}, {1, 5}, {2, 3},
                        {1, 6}, {3, 0}, {2, 4}, {1, 7}, {3, 1}, {2, 5}, {1, 8}, {3, 2}, {2, 6}, {1, 9},
                        {2, 7}, {3, 3}, {2, 8}, {3, 4}, {3, 5}, {2, 9}, {3, 6}, {3, 7}, {3, 8}, {3, 9}});
}

TEST(SimulatedScanner, LineSequentialColourWithStartSkipAndExtraLines)
{
    // Rows 16 steps apart, green leading, ending with three channels until
    // red is complete: 24 filler lines early in the stream and 24 extra lines.
    auto config = SimScannerConfig::ForProduct("Nuvra 200P");
    config.lineSequential.enabled = true;
    config.lineSequential.offset = 16;
    config.lineSequential.start = {2, 3, 1};
    config.lineSequential.twoChannelOrder = {2, 3};
    config.lineSequential.threeChannelOrder = {2, 3, 1};
    config.lineSequential.endsWithThreeChannels = true;
    config.lineSequential.extraLines = 24;
    config.lineSequential.startSkip = true;

    // The phases without filler: 16 green lines, 16 green and blue pairs, then 40 rounds of all
    // three. That gives 72 green, 56 blue and 40 red lines, 168 in all.
    std::vector<int> codes(16, 2);
    for (int i = 0; i < 16; ++i) codes.insert(codes.end(), {2, 3});
    for (int i = 0; i < 40; ++i) codes.insert(codes.end(), {2, 3, 1});
    std::vector<std::pair<int, int>> expected;
    int next[4] = {};
    for (int code : codes) {
        // Filler depends on the position in the stream, not on the colour. The loop therefore
        // tests the index again after each insertion and places the real line at the first free
        // position.
        for (;;) {
            size_t c = expected.size();
            // The first range fills the odd positions 9 to 23, 8 lines; the second fills every
            // third position from 26 to 71, 16 lines.
            bool filler = (c >= 8 && c <= 23 && c % 2 == 1) || (c >= 24 && c <= 71 && c % 3 == 2);
            if (!filler)
                break;
            expected.push_back({0, 0});
        }
        expected.push_back({code, next[code]++});
    }
    // 168 real lines and 24 fillers make 192, which equals three colours of 40 image lines plus 24
    // extra ones.
    ASSERT_EQ(expected.size(), 3u * (40 + 24));
    ExpectColourStream(config, 600, 40, expected);
}

// A SEND gamma head and `count` tables of 2^inBits entries (one byte, or two
// high first above 8 output bits), entry i of table t being f(t, i).
Bytes GammaSend(uint8_t head0, unsigned inBits, unsigned outBits, unsigned count,
                const std::function<uint32_t(unsigned, uint32_t)>& f)
{
    // Depths other than 8, 10 and 12 get code 0x10, which the tests use for 14 bits.
    auto code = [](unsigned bits) { return uint8_t(bits == 8 ? 1 : bits == 10 ? 4 : bits == 12 ? 8 : 0x10); };
    const uint32_t entries = 1u << inBits;
    Bytes d{head0, 0, code(inBits), 0, code(outBits), 0};
    for (unsigned t = 0; t < count; ++t)
        for (uint32_t i = 0; i < entries; ++i) {
            const uint32_t v = f(t, i);
            if (outBits > 8)
                d.push_back(uint8_t(v >> 8));
            d.push_back(uint8_t(v));
        }
    return d;
}

TEST(SimulatedScanner, SamplesPassThroughWhatTheDriverSent)
{
    // 64 pixels of 4 lines from the bed's corner at 150 dpi: pattern X + 2Y + 85c.
    auto pattern = [](uint32_t x, uint32_t y, unsigned c, unsigned bits) { return uint32_t(sim::PatternSample(x, y, c, bits)); };
    // With highlight 200 and shadow 20, a value of 110 becomes 90 * 256 / 180 = 128. Values at or
    // below the shadow give 0, those at or above the highlight 255.
    auto stretch = [](uint32_t v, uint32_t h, uint32_t s) -> uint32_t {
        // The data source's levels: [S, H] spread over 0..255, truncated.
        return v <= s ? 0 : v >= h ? 255 : std::min<uint32_t>(255, (v - s) * 256 / (h - s));
    };
    struct Case {
        const char* what;
        Window window;
        std::vector<Bytes> sends;
        bool driverLevels;   // INQUIRY byte 97 bit 4: the driver does highlight and shadow
        std::function<uint32_t(uint32_t, uint32_t, unsigned)> expected;   // x, y, sample of the pixel
    };
    Window gray;
    gray.pixelsPerLine = 64;
    gray.lines = 4;
    Window colour = gray;
    colour.composition = 5;
    Window deep = gray;
    deep.bitsPerPixel = 16;
    Window green = gray;
    // The filter makes a gray scan read the green channel. Its case sends an all-zero table under
    // 0x25 and the real one under 0x29, so using the wrong table gives zeros.
    green.colourFilter = 0x40;
    Window levels = colour;
    // Green keeps 255 and 0 and must pass unchanged while red and blue are stretched, which shows
    // that each descriptor's own levels are applied.
    levels.highlight = {200, 255, 180};
    levels.shadow = {20, 0, 60};
    Window grayLevels = gray;
    grayLevels.highlight[0] = 100;
    grayLevels.shadow[0] = 30;
    Window gammaCode = gray;
    gammaCode.gammaCode = 9;   // gamma 1.46
    Window reversed = gray;
    reversed.reverse = true;
    const Case cases[] = {
        {"one gray table", gray, {GammaSend(0x21, 8, 8, 1, [](unsigned, uint32_t i) { return 255 - i; })}, false,
         [&](uint32_t x, uint32_t y, unsigned) { return 255 - pattern(x, y, 3, 8); }},
        {"three tables in one send", colour,
         {GammaSend(0x23, 8, 8, 3, [](unsigned t, uint32_t i) { return t == 0 ? i / 2 : t == 1 ? 255 - i : i * i / 255; })}, false,
         [&](uint32_t x, uint32_t y, unsigned c) {
             const uint32_t v = pattern(x, y, c, 8);
             return c == 0 ? v / 2 : c == 1 ? 255 - v : v * v / 255;
         }},
        {"three 14-bit sends of one table each", colour,
         {GammaSend(0x25, 14, 8, 1, [](unsigned, uint32_t i) { return i >> 6; }),
          GammaSend(0x29, 14, 8, 1, [](unsigned, uint32_t i) { return 255 - (i >> 6); }),
          GammaSend(0x2D, 14, 8, 1, [](unsigned, uint32_t i) { return (i >> 7) + 1; })}, false,
         [&](uint32_t x, uint32_t y, unsigned c) {
             // The raw sample is taken at the table's input depth, not as an 8-bit value scaled
             // up, so the low bits count as well.
             const uint32_t v = pattern(x, y, c, 14);   // the device's raw sample at the table's depth
             return c == 0 ? v >> 6 : c == 1 ? 255 - (v >> 6) : (v >> 7) + 1;
         }},
        {"10-bit in, 12-bit out, 16-bit samples", deep,
         {GammaSend(0x21, 10, 12, 1, [](unsigned, uint32_t i) { return 4095 - i * 4; })}, false,
         [&](uint32_t x, uint32_t y, unsigned) {
             const uint32_t out = 4095 - pattern(x, y, 3, 10) * 4;
             // Adding half the divisor rounds to the nearest value, so 4095 maps to 65535 exactly
             // and 1 maps to 16.
             return (out * 65535 + 2047) / 4095;   // 12 bits spread over 16
         }},
        {"the filter's colour table on a green gray scan", green,
         {GammaSend(0x25, 8, 8, 1, [](unsigned, uint32_t) { return 0; }),
          GammaSend(0x29, 8, 8, 1, [](unsigned, uint32_t i) { return i / 3; })}, false,
         [&](uint32_t x, uint32_t y, unsigned) { return pattern(x, y, 1, 8) / 3; }},
        {"highlight and shadow per colour descriptor", levels, {}, false,
         [&](uint32_t x, uint32_t y, unsigned c) {
             const uint32_t v = pattern(x, y, c, 8);
             return c == 0 ? stretch(v, 200, 20) : c == 1 ? v : stretch(v, 180, 60);
         }},
        {"highlight and shadow before the table", grayLevels,
         {GammaSend(0x21, 8, 8, 1, [](unsigned, uint32_t i) { return 255 - i; })}, false,
         [&](uint32_t x, uint32_t y, unsigned) { return 255 - stretch(pattern(x, y, 3, 8), 100, 30); }},
        {"highlight and shadow left to the driver", grayLevels, {}, true,
         [&](uint32_t x, uint32_t y, unsigned) { return pattern(x, y, 3, 8); }},
        {"gamma code", gammaCode, {}, false,
         [&](uint32_t x, uint32_t y, unsigned) {
             // The exponent is 1 / 1.46 and the result is truncated, so a sample of 64 becomes 98.
             return uint32_t(255.0 * std::pow(pattern(x, y, 3, 8) / 255.0, 1000.0 / 1460));
         }},
        {"reverse image", reversed, {}, false, [&](uint32_t x, uint32_t y, unsigned) { return 255 - pattern(x, y, 3, 8); }},
    };
    for (const Case& c : cases) {
        auto config = SimScannerConfig::ForProduct("Nuvra 5800S");
        config.SetBit(97, 4, c.driverLevels);
        SimulatedScanner s(config);
        Exec(s, {0x16, 0, 0, 0, 0, 0});
        // Tables go out after RESERVE UNIT, which would discard them, and before the scan that
        // uses them.
        for (const Bytes& send : c.sends)
            ASSERT_EQ(Out(s, Cdb10(0x2A, 0x03, uint32_t(send.size())), send).reply.status, sim::kStatusGood) << c.what;
        const int descriptors = c.window.composition == 5 ? 3 : 1;
        ASSERT_EQ(SetWindow(s, c.window, 82, descriptors).status, sim::kStatusGood) << c.what;
        ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood) << c.what;
        const unsigned channels = unsigned(descriptors);
        const unsigned width = c.window.bitsPerPixel > 8 ? 2 : 1;
        const uint32_t size = 64 * 4 * channels * width;
        Result r = In(s, Cdb10(0x28, 0, size), size);
        ASSERT_EQ(r.data.size(), size) << c.what;
        int wrong = 0;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (unsigned ch = 0; ch < channels; ++ch) {
                    // Samples are pixel by pixel with the channels side by side; width is the byte
                    // count of one sample.
                    const size_t at = ((y * 64 + x) * channels + ch) * width;
                    const uint32_t got = width == 2 ? uint32_t(r.data[at] | r.data[at + 1] << 8) : r.data[at];
                    const uint32_t want = c.expected(x, y, ch);
                    // Only the first three mismatches of a case are reported, so one wrong table
                    // does not flood the output.
                    if (got != want && wrong++ < 3)
                        ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " channel " << ch << " " << got
                                      << " want " << want;
                }
    }
}

TEST(SimulatedScanner, LineArtFollowsThresholdAndReverseBit)
{
    struct Case {
        uint8_t threshold;   // 0: the device's own, 128
        bool reverse;        // clear: a set bit is black
        uint32_t firstBright;
    } cases[] = {{0, true, 128}, {100, true, 100}, {200, false, 200}};
    for (const Case& c : cases) {
        SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
        Window w;
        w.composition = 0;
        w.bitsPerPixel = 1;
        w.xResolution = w.yResolution = 600;
        w.pixelsPerLine = 256;
        w.lines = 1;
        w.threshold = c.threshold;
        w.reverse = c.reverse;
        ASSERT_EQ(SetWindow(s, w).status, sim::kStatusGood);
        ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
        Result r = In(s, Cdb10(0x28, 0, 32), 32);
        ASSERT_EQ(r.data.size(), 32u);
        for (uint32_t x = 0; x < 256; ++x) {
            const bool bright = sim::PatternSample(x, 0, 3, 8) >= c.firstBright;
            // With the reverse bit a set bit means bright; without it a set bit means dark. At
            // threshold 200 without reverse, a value of 150 is dark and its bit must be set.
            ASSERT_EQ(bool(r.data[x / 8] & (0x80 >> (x % 8))), bright == c.reverse) << int(c.threshold) << " " << x;
        }
    }
}

TEST(SimulatedScanner, ReserveDropsTheTablesOfTheLastScan)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    // A constant table makes its use unmistakable: each sample becomes 7 whatever the pattern
    // holds.
    const Bytes table = GammaSend(0x21, 8, 8, 1, [](unsigned, uint32_t) { return 7; });
    ASSERT_EQ(Out(s, Cdb10(0x2A, 0x03, uint32_t(table.size())), table).reply.status, sim::kStatusGood);
    Window w;
    w.pixelsPerLine = 16;
    w.lines = 1;
    ASSERT_EQ(SetWindow(s, w).status, sim::kStatusGood);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    EXPECT_EQ(In(s, Cdb10(0x28, 0, 16), 16).data, Bytes(16, 7));
    // Without this command the second scan would still go through the constant table. The window
    // is then sent again before that scan.
    Exec(s, {0x16, 0, 0, 0, 0, 0});
    ASSERT_EQ(SetWindow(s, w).status, sim::kStatusGood);
    ASSERT_EQ(Exec(s, kScan).reply.status, sim::kStatusGood);
    const Bytes plain = In(s, Cdb10(0x28, 0, 16), 16).data;
    ASSERT_EQ(plain.size(), 16u);
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(plain[x], sim::PatternSample(x, 0, 3, 8)) << x;
}

TEST(SimulatedScanner, LogKeepsEveryCdbInOrder)
{
    SimulatedScanner s(SimScannerConfig::ForProduct("Nuvra 5800S"));
    ASSERT_EQ(SetWindow(s, Window{}).status, sim::kStatusGood);
    Exec(s, kTestUnitReady);
    Exec(s, kScan);
    Exec(s, {0x17, 0, 0, 0, 0, 0});
    Exec(s, {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(s.Opcodes(), (Bytes{0x24, 0x00, 0x1B, 0x17, 0x31}));
    auto log = s.Log();
    EXPECT_EQ(log[2].cdb, kScan);
    EXPECT_EQ(log[0].direction, DataDirection::Out);
    // The 8-byte header and one 82-byte descriptor.
    EXPECT_EQ(log[0].dataLength, 8u + 82);
    // The park count comes from opcode 0x31, sent once above.
    EXPECT_EQ(s.ParkCount(), 1u);
    EXPECT_FALSE(s.IsReserved());
    s.ClearLog();
    EXPECT_TRUE(s.Log().empty());
}

}  // namespace
