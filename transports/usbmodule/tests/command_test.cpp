// SimulateSCSICommand and the lamp and button exports over the simulated
// bridge: dispatch, BUSY, bulk shortfalls and chunks, the gamma changes of
// SEND, the image read's bounds, and hostile buffers.
#include "usbmodule_fixture.h"

namespace {

using Command = UsbModuleTest;

// Since 7 is odd, the values repeat only after 256 bytes, so data shifted or lost by a few bytes
// does not compare equal. With seed 0x70 the first byte is 0x70, which suits a sense block.
Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + seed);
    return b;
}

// The transfer length sits in bytes 6 to 8, high byte first: 777 is 0x309 and becomes 00 03 09.
Bytes SendCdb(uint8_t type, uint32_t transfer, uint8_t byte4 = 0)
{
    return {0x2A, 0, type, 0, byte4, 0, uint8_t(transfer >> 16), uint8_t(transfer >> 8), uint8_t(transfer), 0};
}

TEST_F(Command, SendDiagnosticIsGoodAndTheLampCodeRefusedWithoutTraffic)
{
    EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}), 4) << "not linked";
    EXPECT_TRUE(bridge_->Log().empty());
    Linked();
    // SEND DIAGNOSTIC is answered with good by the module itself; the empty log at the end proves
    // that nothing went to the bridge.
    EXPECT_EQ(Run({0x1D, 0, 0, 0, 0, 0}), 0);
    // The same code that setLamp_ sends is refused when it comes in as an ordinary command.
    EXPECT_EQ(Run({0x5F, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}), 4);
    EXPECT_EQ(Run({0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 4);
    EXPECT_TRUE(bridge_->Log().empty());
}

TEST_F(Command, BusyTwiceThenGoodWaitsTwiceFourHundredMs)
{
    Linked();
    // With requests costing no time, the virtual clock moves only through the module's own waits,
    // so two waits of 400 ms give exactly 800.
    bridge_->Knobs().msPerRequest = 0;
    bridge_->Knobs().busyCount = 2;
    const uint32_t start = bridge_->Clock();
    EXPECT_EQ(Run({0x16, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(bridge_->Clock() - start, 800u);
    // The tries answered BUSY do not appear among the target's commands, so the count stays at
    // two.
    ASSERT_EQ(target_.commands.size(), 2u);   // the link's TEST UNIT READY and this one
}

TEST_F(Command, BusyForEverEndsAfterFiveMinutes)
{
    Linked();
    bridge_->Knobs().msPerRequest = 0;
    bridge_->Knobs().busyCount = 0xFFFFFFFF;
    const uint32_t start = bridge_->Clock();
    EXPECT_EQ(Run({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 4);
    EXPECT_GE(bridge_->Clock() - start, 300000u);
    // The deadline is checked between waits of 400 ms, so the command may overrun the five minutes
    // by less than one wait.
    EXPECT_LT(bridge_->Clock() - start, 300000u + 400u);
}

TEST_F(Command, CheckConditionThenTheSenseData)
{
    Linked();
    target_.checkCount = 1;
    target_.sense = Pattern(18, 0x70);
    // An answer of 3 tells the caller that sense data is waiting; 4 stands for failure throughout
    // these tests.
    EXPECT_EQ(Run({0x16, 0, 0, 0, 0, 0}), 3);
    Bytes sense(18);
    EXPECT_EQ(Run({0x03, 0, 0, 0, 18, 0}, sense.data(), 18), 0);
    EXPECT_EQ(sense, target_.sense);
}

TEST_F(Command, LampCommandReachesTheScannerWithoutALink)
{
    // There is no call to Linked() before this, so the lamp export has to reach the bridge by
    // itself.
    EXPECT_EQ(setLamp_(1), 1);
    ASSERT_FALSE(target_.commands.empty());
    EXPECT_EQ(target_.commands.back(), (Bytes{0x5F, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(setLamp_(0), 1);
    EXPECT_EQ(target_.commands.back(), (Bytes{0x5F, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    target_.status = sim::kStatusCheckCondition;
    EXPECT_EQ(setLamp_(1), 0);
    // The lamp is still reported as on although the command just before it was refused.
    EXPECT_EQ(getLamp_(), 1);
}

TEST_F(Command, ButtonCodeFromTheSenseAndNoneWhileReading)
{
    Linked();
    Bytes sense(33, 0);
    // The button number is in byte 13, with 9 as the sense key and 0 in byte 12. The 0x80 in byte
    // 12 used by other tests marks a shading report instead.
    sense[0] = 0x70, sense[2] = 9, sense[12] = 0, sense[13] = 5;
    target_.sense = sense;
    // Without a check condition the sense data is not taken for a button, even though the target
    // already holds one.
    EXPECT_EQ(button_(), 0);
    target_.checkCount = 1;
    EXPECT_EQ(button_(), 5);
    EXPECT_EQ(target_.commands.back(), (Bytes{0x03, 0, 0, 0, 33, 0}));

    // Between a READ and the next SCAN the scanner is not asked.
    target_.dataIn = Pattern(10);
    Bytes image(10);
    ASSERT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 10, 0}, image.data(), 10), 0);
    bridge_->ClearLog();
    // A check condition is made ready again, so a query sent by mistake would return button 5 and
    // leave entries in the log.
    target_.checkCount = 1;
    EXPECT_EQ(button_(), 0);
    EXPECT_TRUE(bridge_->Log().empty());
    // TEST UNIT READY is good although the check condition set above has not been used up.
    EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}), 0);
}

struct ShortfallCase {
    uint32_t shortBy;
    WORD answer;
};

class Shortfall : public UsbModuleTest, public ::testing::WithParamInterface<ShortfallCase> {};

TEST_P(Shortfall, UpToAHundredAndTwentySevenBytesIsAccepted)
{
    Linked();
    target_.dataIn = Pattern(200);
    bridge_->Knobs().shortReadBy = GetParam().shortBy;
    // Only one read falls short, so the command that follows runs at full length.
    bridge_->Knobs().shortReadCount = 1;
    Bytes data(200, 0xEE);
    EXPECT_EQ(Run({0x12, 0, 0, 0, 200, 0}, data.data(), 200), GetParam().answer);
    // A refused transfer makes no promise about the buffer. An accepted one must hold the bytes
    // that came: 100 of 200 when 100 are missing, 73 when 127 are.
    if (GetParam().answer == 0) {
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + (200 - GetParam().shortBy), target_.dataIn.begin()));
    }
    // The next command finds the firmware again.
    EXPECT_EQ(Run({0x16, 0, 0, 0, 0, 0}), 0);
}

// The cases lie on both sides of the limit: 127 missing bytes are still good, 128 are a failure.
INSTANTIATE_TEST_SUITE_P(Bytes, Shortfall,
                         ::testing::Values(ShortfallCase{100, 0}, ShortfallCase{127, 0}, ShortfallCase{128, 4},
                                           ShortfallCase{sim::kShortReadAll, 4}));

TEST_F(Command, FullChunkIsFollowedByAnother)
{
    // The maximum must be set before the link, whose first request asks the bridge for it.
    bridge_->Knobs().maxTransfer = 64;
    Linked();
    // A chunk that fills the maximum of 64 is followed by another for the rest, so 100 splits into
    // 64 and 36. At 128 the second chunk ends the transfer and no empty read follows; 63 fits in
    // one.
    const struct {
        uint8_t length;
        std::vector<uint32_t> reads;
    } cases[] = {{128, {64, 64}}, {100, {64, 36}}, {63, {63}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.length));
        target_.dataIn = Pattern(c.length);
        bridge_->ClearLog();
        Bytes data(c.length);
        ASSERT_EQ(Run({0x12, 0, 0, 0, c.length, 0}, data.data(), c.length), 0);
        EXPECT_EQ(data, target_.dataIn);
        std::vector<uint32_t> reads;
        for (const auto& e : Events(sim::BridgeEvent::BulkIn)) {
            // Reads of one byte are the status that ends a command, not data.
            if (e.length > 1)
                reads.push_back(e.length);
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(Command, MaximumZeroMeansFFC0)
{
    bridge_->Knobs().maxTransfer = 0;
    Linked();
    target_.dataIn = Pattern(0x10000);
    Bytes data(0x10000);
    // Bytes 6 to 8 hold 01 00 00, a transfer of 0x10000 bytes, which is 0x40 more than one chunk
    // of 0xFFC0.
    ASSERT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0}, data.data(), 0x10000), 0);
    EXPECT_EQ(data, target_.dataIn);
    std::vector<uint32_t> reads;
    for (const auto& e : Events(sim::BridgeEvent::BulkIn)) {
        if (e.length > 1)
            reads.push_back(e.length);
    }
    // Chunks of 0xFFC0 read in pieces of at most 0xFF00.
    EXPECT_EQ(reads, (std::vector<uint32_t>{0xFF00, 0xC0, 0x40}));
}


// The tables of a gamma SEND: header, then `tables` tables of `entries`
// entries of `width` bytes.
Bytes GammaData(uint32_t entries, uint32_t width, uint8_t outputCode, uint8_t inputCode = 0)
{
    Bytes d(6 + 3 * entries * width, 0);
    d[0] = 3, d[2] = inputCode, d[4] = outputCode;
    for (uint32_t t = 0; t < 3; ++t) {
        for (uint32_t i = 0; i < entries; ++i) {
            // Values are kept to 12 bits and differ by 9 from table to table, so a mix-up of
            // tables shows. The last entries wrap: entry 1023 of table 1 gives 4101, stored as 5.
            const uint32_t v = (i * 4 + t * 9) & 0xFFF;
            uint8_t* at = d.data() + 6 + (t * entries + i) * width;
            if (width == 1)
                at[0] = uint8_t(i + t);
            else
                at[0] = uint8_t(v >> 8), at[1] = uint8_t(v);
        }
    }
    return d;
}

// 257 entries per table: every step-th entry and the last, shifted.
Bytes Resampled(const Bytes& source, uint32_t entries, uint32_t width, unsigned shift)
{
    Bytes out(source.begin(), source.begin() + 6);
    const uint32_t step = entries / 256;
    for (uint32_t t = 0; t < 3; ++t) {
        const uint8_t* table = source.data() + 6 + t * entries * width;
        for (uint32_t k = 0; k <= 256; ++k) {
            // With 1024 entries the step is 4, so k = 255 picks entry 1020. The last k would pick
            // 1024, one past the table, and takes entry 1023 instead.
            const uint32_t i = k == 256 ? entries - 1 : k * step;
            if (width == 1) {
                out.push_back(table[i]);
                continue;
            }
            // The cast keeps the low 16 bits: 0xFFF shifted by 4 gives 0xFFF0, and shifted by 7
            // gives 0x7FF80, stored as 0xFF80.
            const uint16_t v = uint16_t((table[2 * i] << 8 | table[2 * i + 1]) << shift);
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        }
    }
    return out;
}

TEST_F(Command, GammaTablesShrinkToTwoHundredFiftySevenEntries)
{
    Linked();
    SetShortGamma();
    // The sent length is the header plus three tables of 257 entries: 6 + 3 * 257 = 777 for
    // one-byte entries and 6 + 3 * 514 = 1548 for two-byte ones. The output code selects the
    // shift.
    const struct {
        uint32_t entries, width;
        uint8_t outputCode;
        unsigned shift;
        uint32_t sentLength;
    } cases[] = {{1024, 1, 1, 0, 777}, {1024, 2, 8, 4, 1548}, {1024, 2, 2, 7, 1548}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentLength);
        Bytes data = GammaData(c.entries, c.width, c.outputCode);
        const Bytes expected = Resampled(data, c.entries, c.width, c.shift);
        Bytes cdb = SendCdb(3, uint32_t(data.size()));
        ASSERT_EQ(RunInPlace(cdb, data.data(), uint32_t(data.size())), 0);
        EXPECT_EQ(bridge_->LastDataOut(), expected);
        // The module rewrites the transfer length in the caller's own command block, which is why
        // RunInPlace is used and the block is compared afterwards.
        EXPECT_EQ(cdb, SendCdb(3, c.sentLength));
        EXPECT_EQ(bridge_->LastCdb(), SendCdb(3, c.sentLength));
    }
}

TEST_F(Command, GammaTablesOfTwoHundredFiftySixEntriesPassUnchanged)
{
    Linked();
    for (bool shortGamma : {false, true}) {
        if (shortGamma)
            SetShortGamma();
        // The third case has 1024 entries but an input code of 1, and it is left alone too. Table
        // size alone therefore does not trigger the shrinking.
        for (const Bytes& data : {GammaData(256, 1, 1), GammaData(256, 2, 8), GammaData(1024, 1, 1, 1)}) {
            Bytes sent = data;
            Bytes cdb = SendCdb(3, uint32_t(data.size()));
            ASSERT_EQ(RunInPlace(cdb, sent.data(), uint32_t(sent.size())), 0);
            EXPECT_EQ(bridge_->LastDataOut(), data);
            EXPECT_EQ(cdb, SendCdb(3, uint32_t(data.size())));
        }
    }
}

TEST_F(Command, FlatGammaFillsEachChannel)
{
    Set("AssignFlatGamma", "1");
    Linked();
    for (uint8_t byte4 : {1, 0}) {
        SCOPED_TRACE(int(byte4));
        Bytes data = GammaData(256, byte4 == 1 ? 1 : 2, byte4 == 1 ? 1 : 8);
        // The bytes of one table: 256 for one-byte entries, 512 for two-byte ones.
        const uint32_t n = (uint32_t(data.size()) - 6) / 3;
        Bytes expected(data.begin(), data.begin() + 6);
        for (int value : {0, 127, 255}) {
            // For two-byte entries the flat value goes into the low byte, at odd offsets, and the
            // high byte is zero. The three tables get 0, 127 and 255 in turn.
            for (uint32_t i = 0; i < n; ++i)
                expected.push_back(byte4 == 1 ? uint8_t(value) : (i % 2 ? uint8_t(value) : 0));
        }
        Bytes cdb = SendCdb(3, uint32_t(data.size()), byte4);
        ASSERT_EQ(RunInPlace(cdb, data.data(), uint32_t(data.size())), 0);
        EXPECT_EQ(bridge_->LastDataOut(), expected);
    }
}

TEST_F(Command, ScanSendsItsWindowListOnlyWhenByteFourCountsOne)
{
    Linked();
    Bytes list = {0, 1};
    // The list is passed in but byte 4 is zero, so the only bulk write is the command block. With
    // 2 in byte 4 the list follows as a second write.
    EXPECT_EQ(Run({0x1B, 0, 0, 0, 0, 0}, list.data(), 2), 0);
    EXPECT_EQ(Events(sim::BridgeEvent::BulkOut).size(), 1u);
    bridge_->ClearLog();
    EXPECT_EQ(Run({0x1B, 0, 0, 0, 2, 0}, list.data(), 2), 0);
    EXPECT_EQ(Events(sim::BridgeEvent::BulkOut).size(), 2u);
    EXPECT_EQ(target_.dataOut, list);
}

TEST_F(Command, ReadLengthAboveTheBufferStopsAtItsEnd)
{
    // The setting asks for far more than the 100 bytes requested, so the module has to cut it down
    // to what the buffer holds.
    Set("ReadLength", "8192");
    Linked();
    target_.dataIn = Pattern(100);
    GuardedBuffer buffer(100);
    EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 100, 0}, buffer.data(), 100), 0);
    EXPECT_TRUE(std::equal(target_.dataIn.begin(), target_.dataIn.end(), buffer.data()));
}

TEST_F(Command, ShortInquiryAndSenseBuffersAreNotReadPast)
{
    Linked();
    target_.dataIn = Pattern(36);
    GuardedBuffer inquiry(36);
    EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}, inquiry.data(), 36), 0);
    Bytes sense(18, 0);
    // These bytes announce a shading report, whose line length and count would lie at offsets 24
    // to 29. The buffer ends after 18 bytes, so those fields must not be looked up.
    sense[0] = 0x70, sense[2] = 9, sense[12] = 0x80, sense[13] = 2;
    target_.sense = sense;
    GuardedBuffer shortSense(18);
    EXPECT_EQ(Run({0x03, 0, 0, 0, 18, 0}, shortSense.data(), 18), 0);
    EXPECT_TRUE(std::equal(sense.begin(), sense.end(), shortSense.data()));
}

TEST_F(Command, DamagedGammaHeadersDoNoHarm)
{
    Set("AssignFlatGamma", "1");
    Linked();
    SetShortGamma();
    // A full set is 6 + 3 * 1024 = 3078 bytes. The third case supplies 1030, enough for one table,
    // while its command block still claims all three.
    const struct {
        const char* name;
        uint32_t dataLength;
        uint32_t transfer;
        uint8_t tables;
    } cases[] = {{"NoTables", 3078, 3078, 0}, {"ShorterThanHeader", 4, 4, 3}, {"TransferPastData", 1030, 3078, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer data(c.dataLength);
        Bytes content = Pattern(c.dataLength);
        content[0] = c.tables;
        if (c.dataLength > 4)
            content[2] = 0, content[4] = 1;
        std::copy(content.begin(), content.end(), data.data());
        Bytes cdb = SendCdb(3, c.transfer, 1);
        // The answer is not checked, since what counts is that the call stays inside the buffer.
        // Only the cut header has a defined result.
        RunInPlace(cdb, data.data(), c.dataLength);
        // A header cut short is sent as it came.
        if (c.dataLength < 6) {
            EXPECT_TRUE(std::equal(content.begin(), content.end(), data.data()));
        }
    }
}

}  // namespace
