/*
 * Runs a loaded ASPI DLL through its exported functions against a simulated scanner held by the
 * test process. The fixture binds the exports, clears the bus and attaches the scanner, so each
 * test starts with one device on adapter 0. Requests that should finish at once go through a
 * helper that checks status and event together; held or delayed ones are built by hand because
 * that helper rejects a pending result. Results are compared on both sides: what the caller gets
 * back, and what the DLL's and the scanner's logs say arrived.
 */
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aspi32.h"
#include "aspi_test_setup.h"
#include "sim/simulated_scanner.h"
#include "sim/window_data.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

using Bytes = std::vector<uint8_t>;

constexpr BYTE kScannerTarget = 5;
// Nothing is attached at this id, so a command sent here ends in a selection time-out.
constexpr BYTE kEmptyTarget = 3;

// The stand-in loaded the way the driver loads ASPI: from the system folder.
class AspiStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        module = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
        ASSERT_NE(module, nullptr);
        supportInfo = Bind<GetASPI32SupportInfoFn>(kGetASPI32SupportInfo);
        send = Bind<SendASPI32CommandFn>(kSendASPI32Command);
        attach = Bind<AspiSimAttachFn>("AspiSimAttach");
        detachAll = Bind<AspiSimDetachAllFn>("AspiSimDetachAll");
        setAdapterCount = Bind<AspiSimSetAdapterCountFn>("AspiSimSetAdapterCount");
        setAdapter = Bind<AspiSimSetAdapterFn>("AspiSimSetAdapter");
        setDelay = Bind<AspiSimSetCompletionDelayFn>("AspiSimSetCompletionDelay");
        readLog = Bind<AspiSimReadLogFn>("AspiSimReadLog");
        // A builtin wnaspi32 has no test exports.
        ASSERT_NE(attach, nullptr);
        detachAll();
        ASSERT_TRUE(attach(0, kScannerTarget, &scanner));
        // Auto-reset and initially unsignalled: a successful wait consumes the signal, so one
        // event can serve a series of requests.
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }

    // GoogleTest calls this even after a fatal failure in SetUp, hence the null checks. Detaching
    // has to precede FreeLibrary, because detachAll points into the DLL, and it happens before the
    // scanner member is destroyed.
    void TearDown() override
    {
        if (detachAll)
            detachAll();
        if (event)
            CloseHandle(event);
        if (module)
            FreeLibrary(module);
    }

    // The cast is unchecked, so Fn must match the export's signature and calling convention. A
    // missing export gives null.
    template <typename Fn>
    Fn Bind(const char* name)
    {
        return reinterpret_cast<Fn>(GetProcAddress(module, name));
    }

    // Sends one command that must complete inside the call, so it needs a completion delay of
    // zero. The request is returned by value, letting callers inspect its status and sense bytes
    // afterwards.
    SRB_ExecSCSICmd Exec(BYTE target, Bytes cdb, BYTE flags, BYTE* buffer = nullptr, DWORD length = 0)
    {
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = 0;
        srb.SRB_Target = target;
        srb.SRB_Flags = BYTE(flags | SRB_EVENT_NOTIFY);
        srb.SRB_PostProc = event;
        srb.SRB_BufPointer = buffer;
        srb.SRB_BufLen = length;
        srb.SRB_SenseLen = ASPI_SENSE_LEN;
        srb.SRB_CDBLen = BYTE(cdb.size());
        std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
        DWORD status = send(&srb);
        EXPECT_NE(status, SS_PENDING);
        EXPECT_EQ(status, srb.SRB_Status);
        // The zero time-out demands that the event is already set when send returns; the wait also
        // resets it for the next request.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "event not signalled";
        return srb;
    }

    // The first call, without a buffer, yields the entry count that sizes the vector; the second
    // fills it.
    std::vector<AspiSimLogEntry> Log()
    {
        std::vector<AspiSimLogEntry> log(readLog(nullptr, 0));
        readLog(log.data(), int(log.size()));
        return log;
    }

    sim::SimulatedScanner scanner{sim::SimScannerConfig::ForProduct("Nuvra 5800S")};
    HMODULE module = nullptr;
    HANDLE event = nullptr;
    GetASPI32SupportInfoFn supportInfo = nullptr;
    SendASPI32CommandFn send = nullptr;
    AspiSimAttachFn attach = nullptr;
    AspiSimDetachAllFn detachAll = nullptr;
    AspiSimSetAdapterCountFn setAdapterCount = nullptr;
    AspiSimSetAdapterFn setAdapter = nullptr;
    AspiSimSetCompletionDelayFn setDelay = nullptr;
    AspiSimReadLogFn readLog = nullptr;
};

TEST_F(AspiStandIn, SupportInfoReportsAdapters)
{
    // The status is in the second byte and the adapter count in the lowest: 0x0101 is SS_COMP with
    // one adapter, 0x0102 the same with two.
    EXPECT_EQ(supportInfo(), 0x0101u);
    ASSERT_TRUE(setAdapterCount(2));
    EXPECT_EQ(supportInfo(), 0x0102u);
    ASSERT_TRUE(setAdapterCount(0));
    EXPECT_EQ(supportInfo(), DWORD(SS_NO_ADAPTERS) << 8);
}

TEST_F(AspiStandIn, HostAdapterInquiryGivesIdentifierAndOwnId)
{
    ASSERT_TRUE(setAdapter(0, "VESK ZR27 PCI", 6));
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    EXPECT_EQ(send(&srb), SS_COMP);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(srb.HA_Count, 1);
    EXPECT_EQ(srb.HA_SCSI_ID, 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(srb.HA_Identifier), "VESK ZR27 PCI");
    // Compared by its 14 characters, so the check does not depend on a terminator in the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srb.HA_ManagerId), 14), "ASPI for WIN32");

    SRB_HAInquiry second{};
    second.SRB_Cmd = SC_HA_INQUIRY;
    // Adapters count from 0, so with one adapter present 1 is the first invalid number.
    second.SRB_HaId = 1;
    EXPECT_EQ(send(&second), SS_INVALID_HA);
}

TEST_F(AspiStandIn, BusScanFindsTheScannerInProbeOrder)
{
    // A device at the adapter's own id is never reachable.
    sim::SimulatedScanner atOwnId(sim::SimScannerConfig::ForProduct("Nuvra 8000U"));
    ASSERT_TRUE(attach(0, 7, &atOwnId));

    std::vector<BYTE> found;
    for (BYTE target : {5, 6, 7, 0, 1, 2, 3, 4}) {
        SRB_GDEVBlock dev{};
        dev.SRB_Cmd = SC_GET_DEV_TYPE;
        dev.SRB_Target = target;
        DWORD status = send(&dev);
        if (status != SS_COMP) {
            EXPECT_EQ(status, SS_NO_DEVICE) << int(target);
            continue;
        }
        EXPECT_EQ(dev.SRB_DeviceType, 6);
        BYTE inquiry[36] = {};
        // INQUIRY; its allocation length 0x24 is 36, the size of the buffer.
        SRB_ExecSCSICmd srb = Exec(target, {0x12, 0x00, 0x00, 0x00, 0x24, 0x00}, SRB_DIR_IN, inquiry, 36);
        ASSERT_EQ(srb.SRB_Status, SS_COMP);
        EXPECT_EQ(inquiry[0], 6);
        // Bytes 8 to 31 hold the vendor padded to 8 characters and the product padded to 16.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 24), "VESK    Nuvra 5800S     ");
        found.push_back(target);
    }
    EXPECT_EQ(found, std::vector<BYTE>{kScannerTarget});
    EXPECT_TRUE(atOwnId.Log().empty());

    auto log = Log();
    // Eight probes plus the one INQUIRY. That extra entry at index 1 shifts the later probes by
    // one, so the eighth probe, target 4, is at index 8.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].command, SC_GET_DEV_TYPE);
    EXPECT_EQ(log[0].target, 5);
    EXPECT_EQ(log[1].command, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(log[1].opcode, 0x12);
    EXPECT_EQ(log[2].target, 6);
    EXPECT_EQ(log[3].target, 7);
    EXPECT_EQ(log[4].target, 0);
    EXPECT_EQ(log[8].target, 4);
}

// The three expected values are separate because failures arise at different levels: a selection
// time-out shows in the adapter status while the target status stays good.
struct ExecCase {
    const char* name;
    bool emptyTarget;
    int injectedStatus;   // -1: none
    BYTE status, haStat, targStat;
};

TEST_F(AspiStandIn, ExecuteReportsTargetAndAdapterStatus)
{
    const sim::SenseData sense = [] {
        auto s = sim::FixedSense(5, 0x24, 0);
        s[21] = 0x42;
        // Index 35 is the last byte compared below, so sense data cut short would be noticed.
        s[35] = 0x99;
        return s;
    }();
    const ExecCase cases[] = {
        {"good", false, -1, SS_COMP, HASTAT_OK, STATUS_GOOD},
        {"check condition", false, STATUS_CHKCOND, SS_ERR, HASTAT_OK, STATUS_CHKCOND},
        {"busy", false, STATUS_BUSY, SS_ERR, HASTAT_OK, STATUS_BUSY},
        {"selection time-out", true, -1, SS_ERR, HASTAT_SEL_TO, STATUS_GOOD},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.injectedStatus >= 0)
            scanner.InjectAnswer(0x00, BYTE(c.injectedStatus), sense);
        SRB_ExecSCSICmd srb = Exec(c.emptyTarget ? kEmptyTarget : kScannerTarget, {0, 0, 0, 0, 0, 0}, 0);
        EXPECT_EQ(srb.SRB_Status, c.status);
        EXPECT_EQ(srb.SRB_HaStat, c.haStat);
        EXPECT_EQ(srb.SRB_TargStat, c.targStat);
        if (c.targStat == STATUS_CHKCOND) {
            EXPECT_EQ(Bytes(srb.SenseArea, srb.SenseArea + 36), Bytes(sense.begin(), sense.end()));
        }
    }
}

TEST_F(AspiStandIn, RequestSenseWithoutDirectionBitsMovesItsData)
{
    auto sense = sim::FixedSense(9, 0x80, 2, 28);
    // Byte 30 is the last of the 31 requested, so a transfer that stops early fails the
    // comparison.
    sense[30] = 1;
    scanner.InjectCheckCondition(0x00, sense);
    ASSERT_EQ(Exec(kScannerTarget, {0, 0, 0, 0, 0, 0}, 0).SRB_TargStat, STATUS_CHKCOND);

    BYTE data[31] = {};
    SRB_ExecSCSICmd srb = Exec(kScannerTarget, {0x03, 0x00, 0x00, 0x00, 0x1F, 0x00}, SRB_DIR_SCSI, data, 31);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(Bytes(data, data + 31), Bytes(sense.begin(), sense.begin() + 31));
}

TEST_F(AspiStandIn, ReadDeliversThePatternInChunks)
{
    sim::WindowRequest w;
    w.xResolution = w.yResolution = 300;
    w.left = 400;   // X from 100
    w.top = 40;     // Y from 10
    w.pixelsPerLine = 100;
    w.lines = 30;
    Bytes window = sim::SetWindowData(w, 82);
    ASSERT_EQ(Exec(kScannerTarget, sim::Cdb10(0x24, 0, DWORD(window.size())), SRB_DIR_OUT,
                   window.data(), DWORD(window.size())).SRB_Status, SS_COMP);
    ASSERT_EQ(Exec(kScannerTarget, {0x1B, 0, 0, 0, 0, 0xA0}, 0).SRB_Status, SS_COMP);

    Bytes image(3000);
    // Each 1000-byte read covers ten lines and repeats the same command, so the scanner must
    // continue where the last read ended.
    for (DWORD done = 0; done < image.size(); done += 1000) {
        SRB_ExecSCSICmd srb = Exec(kScannerTarget, sim::Cdb10(0x28, 0, 1000), SRB_DIR_IN, image.data() + done, 1000);
        ASSERT_EQ(srb.SRB_Status, SS_COMP);
    }
    // The sum wraps to a byte: the first pixel is 100 + 20 + 255 = 375, stored as 119. Bytes lost
    // or repeated between chunks would shift the pattern.
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            ASSERT_EQ(image[y * 100 + x], uint8_t((100 + x) + 2 * (10 + y) + 85 * 3));
    EXPECT_EQ(scanner.Opcodes(), (Bytes{0x24, 0x1B, 0x28, 0x28, 0x28}));
}

TEST_F(AspiStandIn, DelayedRequestSignalsItsEvent)
{
    setDelay(50);
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = kScannerTarget;
    srb.SRB_Flags = SRB_EVENT_NOTIFY;
    srb.SRB_PostProc = event;
    srb.SRB_SenseLen = ASPI_SENSE_LEN;
    srb.SRB_CDBLen = 6;
    EXPECT_EQ(send(&srb), SS_PENDING);
    // The request must stay alive until this wait succeeds, since its status is written after send
    // has returned. Ten seconds is only the upper limit.
    ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(scanner.Opcodes(), Bytes{0x00});
}

TEST_F(AspiStandIn, HeldRequestCanBeAbortedOrReleased)
{
    // A delay of -1 holds requests until they are aborted or the delay is changed.
    setDelay(-1);
    SRB_ExecSCSICmd first{};
    first.SRB_Cmd = SC_EXEC_SCSI_CMD;
    first.SRB_Target = kScannerTarget;
    first.SRB_Flags = SRB_EVENT_NOTIFY;
    first.SRB_PostProc = event;
    first.SRB_CDBLen = 6;
    // Copied before either is sent, so each request has its own status field.
    SRB_ExecSCSICmd second = first;
    second.SRB_Flags = 0;   // polled
    EXPECT_EQ(send(&first), SS_PENDING);
    EXPECT_EQ(send(&second), SS_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &first;
    EXPECT_EQ(send(&abort), SS_COMP);
    EXPECT_EQ(first.SRB_Status, SS_ABORTED);
    // An abort still completes the request towards its owner, with status and event, although the
    // scanner never saw the command.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(scanner.Log().empty());
    EXPECT_EQ(send(&abort), SS_ABORT_FAIL);   // no longer pending

    // Setting the delay to zero completes the held request within this call, so its status is
    // checked without waiting.
    setDelay(0);
    EXPECT_EQ(second.SRB_Status, SS_COMP);
    EXPECT_EQ(scanner.Opcodes(), Bytes{0x00});
}

TEST_F(AspiStandIn, MalformedRequestsAreRefused)
{
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = kScannerTarget;
    srb.SRB_CDBLen = 0;
    EXPECT_EQ(send(&srb), SS_INVALID_SRB);
    // The length is made valid again so that the adapter number is the only thing left to refuse.
    srb.SRB_CDBLen = 6;
    srb.SRB_HaId = 2;
    EXPECT_EQ(send(&srb), SS_INVALID_HA);
    SRB_Header unknown{};
    unknown.SRB_Cmd = 0x7F;
    EXPECT_EQ(send(&unknown), SS_INVALID_CMD);
    EXPECT_EQ(send(nullptr), SS_INVALID_SRB);
    EXPECT_TRUE(scanner.Log().empty());
}

}  // namespace
