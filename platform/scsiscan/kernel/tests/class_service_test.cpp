// The class driver stand-in as the prefix runs it: scsiscan.sys started as a
// kernel service over a scanner file with two Still Image driver scanners
// (and one the Still Image stand-in serves itself), reached through the port
// names as VESKUSD reaches them.
#include <windows.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prefix_scanners_file.h"
#include "scsiscan_standin.h"
#include "wine_test_setup.h"

namespace {

constexpr char kService[] = "scsiscan";
constexpr char kImage[] = "C:\\windows\\system32\\drivers\\scsiscan.sys";
// Only the sections with Transport=usd get a port, numbered from 0 in the order they stand here:
// [First] is Scanner0 and [Second] is Scanner1. [Own] comes first on purpose but takes no number,
// so a driver that counted every section would answer with the wrong product.
constexpr char kScanners[] =
    "[Own]\r\nTransport=sti\r\nProduct=Nuvra 250S\r\n"
    "[First]\r\nTransport=usd\r\nProduct=Dorvan D-52\r\n"
    "[Second]\r\nTransport=usd\r\nProduct=Nuvra 200S\r\n";

// A missing file reads as an empty string, the same as an empty file, so callers that restore the
// file must note separately whether it existed.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The result of the stop request is ignored, because a service that is not running cannot be
// stopped but must still be deleted. DeleteService only marks the service; it goes away once the
// last open handle to it is closed, so the handle is closed here as well. Does nothing when the
// service does not exist.
void StopAndDelete(SC_HANDLE manager)
{
    SC_HANDLE service = OpenServiceA(manager, kService, SERVICE_ALL_ACCESS);
    if (service == nullptr)
        return;
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
}

// The result of one DeviceIoControl call. It tells how the request itself ended, not how the
// scanner took the command; that is in the status byte.
struct Outcome {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD count = 0;
};

// The driver is installed and started once for the whole suite and shared by its tests through the
// static members. The status byte and sense bytes are ordinary members, so each test starts with
// fresh ones.
class ClassDriverService : public ::testing::Test {
protected:
    // A failure here is only recorded in the static flags, and SetUp turns it into a failure of
    // each test. The scanner file and the driver image are both in place before the service is
    // started.
    static void SetUpTestSuite()
    {
        iniPath = sim::PrefixScannersPath();
        // Must be asked before the file is opened for writing below, since that creates it.
        hadIni = GetFileAttributesA(iniPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        savedIni = ReadAll(iniPath);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the driver starts.
        std::ofstream(iniPath, std::ios::binary | std::ios::trunc) << kScanners;
        installed = CopyFileA((wine_test::ProgramFolder() + "scsiscan.sys").c_str(), kImage, FALSE) != 0;
        manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // Leaves started false, which makes SetUp fail the tests with its own message.
        if (manager == nullptr)
            return;
        // Clears away a service of this name left by an earlier run, which would make
        // CreateServiceA fail.
        StopAndDelete(manager);
        SC_HANDLE service = CreateServiceA(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kImage, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
        if (service != nullptr) {
            started = StartServiceA(service, 0, nullptr) != 0;
            // Closing the handle leaves the service running; TearDownTestSuite opens it again by
            // name to stop it.
            CloseServiceHandle(service);
        }
    }

    // The service is stopped before its image file is deleted. The scanner file gets its earlier
    // bytes back, or is deleted if there was none before the suite.
    static void TearDownTestSuite()
    {
        if (manager != nullptr) {
            StopAndDelete(manager);
            CloseServiceHandle(manager);
            manager = nullptr;
        }
        DeleteFileA(kImage);
        if (hadIni)
            std::ofstream(iniPath, std::ios::binary | std::ios::trunc) << savedIni;
        else
            DeleteFileA(iniPath.c_str());
    }

    void SetUp() override
    {
        ASSERT_TRUE(installed);
        ASSERT_TRUE(started) << "the service did not start";
    }

    // Answers INVALID_HANDLE_VALUE, not null, when there is no such port.
    static HANDLE Open(const char* port)
    {
        return CreateFileA(port, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
    }

    // Builds a request whose srbStatus and senseBuffer are still null; Send fills them in. A
    // six-byte INQUIRY gives cdbLength 6 with the rest of the command block zero.
    static scsiscan::Command Record(std::vector<uint8_t> cdb, uint32_t srbFlags, uint32_t transfer)
    {
        scsiscan::Command record{};
        record.size = sizeof record;
        record.srbFlags = srbFlags;
        record.cdbLength = uint8_t(cdb.size());
        record.senseLength = scsiscan::kSenseBytes;
        record.transferLength = transfer;
        // The copy is limited to the room in the record, while cdbLength above holds the size the
        // caller gave.
        std::memcpy(record.cdb, cdb.data(), std::min(cdb.size(), sizeof record.cdb));
        return record;
    }

    // One request; status and sense go where the record points unless it
    // points elsewhere already.
    Outcome Send(HANDLE port, scsiscan::Command record, void* data, DWORD length,
                 DWORD recordLength = sizeof(scsiscan::Command), DWORD code = scsiscan::kIoctlScsiScanCmd)
    {
        // The record is passed by value, so these pointers go into a copy and the caller's record
        // can be sent again unchanged.
        if (record.srbStatus == nullptr)
            record.srbStatus = &status;
        if (record.senseBuffer == nullptr)
            record.senseBuffer = sense.data();
        Outcome outcome;
        // The request record is the input buffer and the data goes in the output buffer argument
        // for both directions, also when the scanner is the one receiving it.
        outcome.ok = DeviceIoControl(port, code, &record, recordLength, data, length, &outcome.count, nullptr);
        // The last error is only meaningful after a failure, so a success is reported as 0.
        outcome.error = outcome.ok ? 0 : GetLastError();
        return outcome;
    }

    // Sends a standard INQUIRY and cuts the product text out of bytes 16 to 31 of the answer. Both
    // the request and the status byte must report success, since a refused command still completes
    // the request.
    std::string Product(HANDLE port)
    {
        uint8_t inquiry[36] = {};
        const Outcome outcome = Send(port, Record({0x12, 0, 0, 0, 36, 0}, scsiscan::kSrbFlagsDataIn, 36), inquiry,
                                     sizeof inquiry);
        if (!outcome.ok || status != scsiscan::kSrbSuccess)
            return "(no answer)";
        std::string product(reinterpret_cast<char*>(inquiry + 16), 16);
        // The field is padded with spaces. If it is all spaces, find_last_not_of answers npos, and
        // npos + 1 wraps to 0, which gives an empty string.
        return product.substr(0, product.find_last_not_of(' ') + 1);
    }

    // 0xEE is a marker: a test that still finds it after a request knows that no status was
    // written.
    uint8_t status = 0xEE;
    std::array<uint8_t, scsiscan::kSenseBytes> sense{};

    static inline std::string iniPath;
    static inline std::string savedIni;
    static inline bool hadIni = false;
    static inline bool installed = false;
    static inline bool started = false;
    static inline SC_HANDLE manager = nullptr;
};

// Holds both ports open together and tells them apart by product name, which differs for each
// section of the file.
TEST_F(ClassDriverService, EachPortServesItsOwnScanner)
{
    HANDLE first = Open("\\\\.\\Scanner0");
    HANDLE second = Open("\\\\.\\Scanner1");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Product(first), "Dorvan D-52");
    EXPECT_EQ(Product(second), "Nuvra 200S");
    CloseHandle(first);
    CloseHandle(second);
    // The Still Image stand-in's own scanner has no port.
    EXPECT_EQ(Open("\\\\.\\Scanner2"), INVALID_HANDLE_VALUE);
}

// Follows one request in each direction, then a refused command, then a request with nowhere to
// put status and sense.
TEST_F(ClassDriverService, StatusSenseAndDataGoBackToTheCaller)
{
    HANDLE port = Open("\\\\.\\Scanner0");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    // Data out reaches the scanner: a vendor buffer written, then read back.
    const uint8_t guid[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t written[8];
    std::memcpy(written, guid, sizeof written);
    // WRITE BUFFER in vendor mode: bytes 3 to 5 give the offset, 12, and bytes 6 to 8 the length,
    // 8, which matches the transfer length in the record.
    Outcome outcome = Send(port, Record({0x3B, 0x01, 0, 0, 0, 12, 0, 0, 8, 0}, scsiscan::kSrbFlagsDataOut, 8),
                           written, sizeof written);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(status, scsiscan::kSrbSuccess);
    uint8_t page[24] = {};
    // INQUIRY with the vital product data bit set asks for vendor page 0xC0. The eight bytes
    // written above come back at offset 16, so the 24 bytes requested just reach their end.
    outcome = Send(port, Record({0x12, 0x01, 0xC0, 0, 24, 0}, scsiscan::kSrbFlagsDataIn, 24), page, sizeof page);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.count, 24u);
    EXPECT_EQ(std::memcmp(page + 16, guid, sizeof guid), 0);

    // A command the scanner refuses: check condition with its sense.
    status = 0xEE;
    outcome = Send(port, Record({0xE7, 0, 0, 0, 0, 0}, 0, 0), nullptr, 0);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    // The request succeeds although the command failed: the scanner's refusal shows only in the
    // status byte, with the flag that the sense bytes were filled in.
    EXPECT_EQ(status, scsiscan::kSrbError | scsiscan::kSrbAutosenseValid);
    // Fixed format sense data: the sense key is the low half of byte 2 and the additional sense
    // code is byte 12.
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2] & 0x0F, 0x05);   // illegal request
    EXPECT_EQ(sense[12], 0x20);         // invalid operation code

    // Without a status byte or sense bytes the command still runs.
    scsiscan::Command bare = Record({0x12, 0, 0, 0, 36, 0}, scsiscan::kSrbFlagsDataIn, 36);
    bare.senseLength = 0;
    uint8_t inquiry[36] = {};
    scsiscan::Command* none = &bare;
    none->srbStatus = nullptr;
    none->senseBuffer = nullptr;
    DWORD count = 0;
    // Calls DeviceIoControl directly, because Send would replace the null pointers with the
    // fixture's own status and sense.
    EXPECT_TRUE(DeviceIoControl(port, scsiscan::kIoctlScsiScanCmd, none, sizeof bare, inquiry, sizeof inquiry, &count,
                                nullptr));
    EXPECT_EQ(count, 36u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 11), "Dorvan D-52");
    CloseHandle(port);
}

// Malformed requests end with an error and run nothing: the caller's status
// byte keeps what it held.
TEST_F(ClassDriverService, MalformedRequestsAreRefused)
{
    HANDLE port = Open("\\\\.\\Scanner0");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Reserved but not committed: the address range belongs to this process, so nothing else can
    // be placed there, yet an access to it fails.
    auto* unmapped = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(unmapped, nullptr);
    // A TEST UNIT READY without data that is valid as it stands, so each case below is refused for
    // the one thing it changes.
    const scsiscan::Command good = Record({0x00, 0, 0, 0, 0, 0}, 0, 0);
    struct Case {
        const char* what;
        scsiscan::Command record;
        DWORD recordLength;
        DWORD code;
        DWORD error;
    } cases[] = {
        {"record too short", good, sizeof good - 4, scsiscan::kIoctlScsiScanCmd, ERROR_INVALID_PARAMETER},
        {"wrong record size", [&] { auto r = good; r.size = 40; return r; }(), sizeof good,
         scsiscan::kIoctlScsiScanCmd, ERROR_INVALID_PARAMETER},
        {"no command block", [&] { auto r = good; r.cdbLength = 0; return r; }(), sizeof good,
         scsiscan::kIoctlScsiScanCmd, ERROR_INVALID_PARAMETER},
        {"command block longer than 16", [&] { auto r = good; r.cdbLength = 17; return r; }(), sizeof good,
         scsiscan::kIoctlScsiScanCmd, ERROR_INVALID_PARAMETER},
        {"sense bytes not in the caller's memory", [&] { auto r = good; r.senseBuffer = unmapped; return r; }(),
         sizeof good, scsiscan::kIoctlScsiScanCmd, ERROR_INVALID_USER_BUFFER},
        {"another control code", good, sizeof good, 0x190016, ERROR_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status = 0xEE;
        // Send supplies the status pointer for each case, and the sense pointer except where the
        // case brings its own, so the marker check below looks at the byte the driver would have
        // written.
        const Outcome outcome = Send(port, c.record, nullptr, 0, c.recordLength, c.code);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(status, 0xEE);
    }
    // A status byte outside the caller's memory is refused too.
    scsiscan::Command record = good;
    record.srbStatus = unmapped;
    const Outcome outcome = Send(port, record, nullptr, 0);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, DWORD(ERROR_INVALID_USER_BUFFER));
    VirtualFree(unmapped, 0, MEM_RELEASE);
    CloseHandle(port);
}

}  // namespace
