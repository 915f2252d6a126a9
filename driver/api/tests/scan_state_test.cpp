// The scan state machine: which command is accepted when, and where a
// failure leaves the state.
#include "driver_fixture.h"

namespace {

class ScanState : public DriverFixture {
protected:
    void SetUp() override
    {
        Load();
        Canned().outputBytesPerLine = 300;
        Canned().bytesPerProduce = 900;
        ASSERT_EQ(Open(), UD_OK);
        ClearCalls();
    }

    int SetParameter() { return Command(UC_SET_PARAMETER, &scan_.request); }
    int Read(uint32_t size, uint32_t* got, UdErrorRecord* err = nullptr)
    {
        UdErrorRecord local = {sizeof local};
        std::vector<uint8_t> buffer(size);
        return Dll().read(0x1234, buffer.data(), size, got, err ? err : &local);
    }
    int EndScan(uint8_t park = 0) { return Command(UC_END_SCAN, &park); }

    ParameterRecords scan_;
};

TEST_F(ScanState, StartBeforeSetParameterIsRefused)
{
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_REFUSED);
    UdErrorRecord expected = {20, kErrorWrongScanState, kStepStartScan};
    EXPECT_TRUE(SameBytes(err, expected));
    EXPECT_EQ(Canned().callCount, 0);
}

TEST_F(ScanState, ReadBeforeStartIsRefused)
{
    uint32_t got = 77;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Read(1000, &got, &err), UD_REFUSED);
    UdErrorRecord expected = {20, kErrorWrongScanState, kStepRead};
    EXPECT_TRUE(SameBytes(err, expected));
    EXPECT_EQ(got, 77u);
}

TEST_F(ScanState, ScanCycleMovesThroughTheStates)
{
    scan_.parameters.selector = 2;
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(ArgumentsOf(kResetCapability), std::vector<int>{2});
    // Parameters may be set again before the scan starts.
    ASSERT_EQ(SetParameter(), UD_OK);
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);
    EXPECT_EQ(ArgumentsOf(kStartSequence).size(), 1u);

    // Started: SET_PARAMETER and a second START_SCAN are refused.
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Command(UC_SET_PARAMETER, &scan_.request, nullptr, &err), UD_REFUSED);
    EXPECT_EQ(err.errorCode, kErrorWrongScanState);
    EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_REFUSED);

    // The first read starts the pipeline, later reads do not; a read of
    // 1000 bytes with 300-byte lines asks for 3 lines.
    ClearCalls();
    uint32_t got = 0;
    EXPECT_EQ(Read(1000, &got), UD_OK);
    EXPECT_EQ(got, 900u);
    EXPECT_EQ(Read(299, &got), UD_OK);
    EXPECT_EQ(CalledRoutines(), (std::vector<int>{kStartReadPipeline, kRunBlockPhase, kRunProducePhase,
                                                  kRunBlockPhase, kRunProducePhase}));
    EXPECT_EQ(ArgumentsOf(kRunBlockPhase), (std::vector<int>{3, 0}));
    EXPECT_EQ(ArgumentsOf(kRunProducePhase), (std::vector<int>{1000, 299}));

    ClearCalls();
    ASSERT_EQ(EndScan(0xFF), UD_OK);
    EXPECT_EQ(CalledRoutines(), (std::vector<int>{kEndScanData, kParkSequence}));
    EXPECT_EQ(ArgumentsOf(kParkSequence), std::vector<int>{0xFF});

    // Idle again: reading and starting are refused, a new scan may be set.
    EXPECT_EQ(Read(1000, &got), UD_REFUSED);
    EXPECT_EQ(Command(UC_START_SCAN), UD_REFUSED);
    EXPECT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(Command(UC_START_SCAN), UD_OK);
}

TEST_F(ScanState, SetParameterStopsAtTheFirstFailingStep)
{
    const CannedRoutine kSteps[] = {kResetCapability, kCheckScanParameters, kAdjustDeviceParameters,
                                    kBuildStageList, kComputeScanSizes, kSetParameterSequence};
    for (CannedRoutine failing : kSteps) {
        Canned().result[failing] = failing == kResetCapability ? 1 : 3;
        ClearCalls();
        UdErrorRecord err = MarkedRecord();
        EXPECT_EQ(SetParameter(), failing == kResetCapability ? 1 : 3) << failing;
        EXPECT_EQ(CalledRoutines().back(), failing);
        // Still idle: START_SCAN is refused.
        EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_REFUSED);
        EXPECT_EQ(err.errorCode, kErrorWrongScanState);
        Canned().result[failing] = 0;
    }
}

TEST_F(ScanState, FailuresKeepTheStateWhereTheyFoundIt)
{
    ASSERT_EQ(SetParameter(), UD_OK);
    Canned().result[kStartSequence] = 3;
    EXPECT_EQ(Command(UC_START_SCAN), UD_DEVICE_FAILED);
    Canned().result[kStartSequence] = 0;
    ASSERT_EQ(Command(UC_START_SCAN), UD_OK);

    // A failing first read keeps state 2: the next read starts the pipeline again.
    uint32_t got = 0;
    Canned().result[kStartReadPipeline] = 2;
    UdErrorRecord err = MarkedRecord();
    EXPECT_EQ(Read(600, &got, &err), UD_NO_MEMORY);
    EXPECT_EQ(err.commandStep, kStepRead);
    Canned().result[kStartReadPipeline] = 0;
    ClearCalls();
    EXPECT_EQ(Read(600, &got), UD_OK);
    EXPECT_EQ(ArgumentsOf(kStartReadPipeline).size(), 1u);

    // A failing end pass keeps the scan readable.
    Canned().result[kEndScanData] = 1;
    EXPECT_EQ(EndScan(), UD_REFUSED);
    EXPECT_EQ(Read(600, &got), UD_OK);
    Canned().result[kEndScanData] = 0;

    // A failing park leaves state 4: a new scan waits for an END_SCAN that parks.
    Canned().result[kParkSequence] = 3;
    EXPECT_EQ(EndScan(), UD_DEVICE_FAILED);
    EXPECT_EQ(Read(600, &got), UD_REFUSED);
    EXPECT_EQ(SetParameter(), UD_REFUSED);
    Canned().result[kParkSequence] = 0;
    EXPECT_EQ(EndScan(), UD_OK);
    EXPECT_EQ(SetParameter(), UD_OK);
}

TEST_F(ScanState, EndScanWhenIdleParks)
{
    EXPECT_EQ(EndScan(), UD_OK);
    EXPECT_EQ(CalledRoutines(), (std::vector<int>{kEndScanData, kParkSequence}));
    ClearCalls();
    EXPECT_EQ(Command(UC_END_SCAN), UD_OK);
    EXPECT_EQ(ArgumentsOf(kParkSequence), std::vector<int>{-1});
}

TEST_F(ScanState, FileSourceModeSkipsTheScanner)
{
    scan_.parameters.sourceMode = 1;
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(CalledRoutines(), (std::vector<int>{kClearDepthMark, kStoreScanRecords, kCheckScanParameters,
                                                  kAdjustDeviceParameters, kBuildStageList, kComputeScanSizes}));
    // START_SCAN goes through in any state, without a record copy.
    UdErrorRecord err = MarkedRecord();
    const UdErrorRecord marked = err;
    EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_OK);
    EXPECT_EQ(Command(UC_START_SCAN, nullptr, nullptr, &err), UD_OK);
    EXPECT_TRUE(SameBytes(err, marked));
    uint32_t got = 0;
    EXPECT_EQ(Read(300, &got), UD_OK);
    ClearCalls();
    EXPECT_EQ(EndScan(), UD_OK);
    EXPECT_EQ(CalledRoutines(), std::vector<int>{kEndScanData});
}

TEST_F(ScanState, SourceModeBeyondTheCallersSizeIsNotRead)
{
    // A record announcing 40 bytes: its byte 53 is not part of it.
    scan_.parameters.sourceMode = 1;
    scan_.parameters.size = 40;
    ASSERT_EQ(SetParameter(), UD_OK);
    EXPECT_EQ(ArgumentsOf(kSetParameterSequence).size(), 1u);
}

} // namespace
