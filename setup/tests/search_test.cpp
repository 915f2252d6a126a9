// The scanner search in the setup's own process: the Windows folder's
// KEMRA32.DLL over the ASPI stand-in, which attaches the scanner the
// prefix's vesksim.ini describes; KEMRA16.DLL's stand-in for Windows 3.1.
#include "system_fixture.h"

#include "aspi_test_setup.h"
#include "prefix_scanners_file.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

// The macro stands at global scope, ahead of the tests, and nothing here calls it by hand.
VESK_ASPI_TEST_PROGRAM();

using namespace setup_test;

namespace {

// Each test starts from cleared globals, Windows 9x as the kind, fresh copies of both driver
// libraries and a newly written driver ini. A test then picks its scanner with UseScanner and
// changes whatever else it needs before it searches.
class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no search runs unless
        // this check holds.
        ASSERT_TRUE(aspi_test::RunsAs("win95"));
        ResetSetupGlobals();
        // Has to follow the reset, which replaces the whole of gSetting.
        gSetting.WindowsKind = kWindows9x;
        Install("KEMRA32.DLL", library32);
        Install("KEMRA16.DLL", library16);
        // Replaces the whole file, so a PortAddress written by an earlier search is gone as well.
        WriteBytes(driverIni.path(), "[VESK_DRIVERS]\r\nPeripheralType=VESKSCSI\r\nDriverType=VESKASPI\r\n");
        // PortsTried must see only the attempts made by this test.
        DeleteFileA(log16.path().c_str());
    }
    void TearDown() override { ResetSetupGlobals(); }

    // Overwrites a copy that is already there. A failed assertion returns from this helper only;
    // the calling test goes on.
    static void Install(const char* file, const KeptFile& where)
    {
        ASSERT_TRUE(CopyFileA((ProgramFolder() + file).c_str(), where.path().c_str(), FALSE)) << file;
    }
    // With a null product the file holds just a comment line and so has no [Scanner] section. Call
    // it before the first search that loads the 32-bit library, since the scanners are read once
    // in a process.
    void UseScanner(const char* product)
    {
        if (product)
            WriteBytes(scanners.path(), std::string("[Scanner]\r\nTransport=aspi\r\nProduct=") + product + "\r\n");
        else
            WriteBytes(scanners.path(), "; no scanner\r\n");
    }
    // Returns the logged addresses in the order they were tried. A log that does not exist reads
    // as empty text and gives an empty list.
    std::vector<std::string> PortsTried() const
    {
        std::vector<std::string> ports;
        const std::string log = ReadBytes(log16.path());
        for (size_t start = 0; start < log.size();) {
            // For "768\r\n640\r\n" the first end is 3 and the next start 5, then end is 8 and
            // start 10, which is the size and stops the loop with two entries.
            size_t end = log.find("\r\n", start);
            ports.push_back(log.substr(start, end - start));
            start = end + 2;
        }
        return ports;
    }

    // These members are built before SetUp and destroyed after TearDown, so their paths can be
    // used in both.
    KeptFile library32{WindowsFolder() + "KEMRA32.DLL"};
    KeptFile library16{WindowsFolder() + "KEMRA16.DLL"};
    KeptFile driverIni{WindowsFolder() + "veskdrv.ini"};
    KeptFile scanners{sim::PrefixScannersPath()};
    KeptFile config16{WindowsFolder() + "kemra16.ini"};
    KeptFile log16{WindowsFolder() + "kemra16.log"};
};

// One scanner a process: the ASPI stand-in reads the prefix's scanners once.
// The driver library knows its models by their upper-case product texts.
struct ReportedModel {
    // Written to the scanners file as it stands.
    const char* product;
    // The name FindScanner has to deliver for that product.
    const char* shown;
};

// Googletest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const ReportedModel& model, std::ostream* out) { *out << model.product; }

class SearchedModel : public Search, public ::testing::WithParamInterface<ReportedModel> {};

// The buffer starts as "stale", so a search that returned 1 without filling in the name would
// still fail.
TEST_P(SearchedModel, ShownAsTheScannerReportsIt)
{
    UseScanner(GetParam().product);
    char name[64] = "stale";
    EXPECT_EQ(FindScanner(name), 1);
    EXPECT_STREQ(name, GetParam().shown);
}

// "JW-II Plus" shows that a longer product text gets the name of its prefix. "Dorvan D-52" has 11
// characters and comes back unmapped, with five blanks filling it up to 16.
INSTANTIATE_TEST_SUITE_P(Products, SearchedModel,
                         ::testing::Values(ReportedModel{"JW-II", "JarvoWend II"},
                                           ReportedModel{"JW-II Plus", "JarvoWend II"},
                                           ReportedModel{"YR-8700X", "Jarvo Wend"},
                                           // the 16-character text with its blanks
                                           ReportedModel{"Dorvan D-52", "Dorvan D-52     "}),
                         [](const ::testing::TestParamInfo<ReportedModel>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ within the suite; "JW-II Plus" becomes "JW_II_Plus".
                             std::string name = info.param.product;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The comparison ignores case and needs the full prefix: "Jw-iI" is mapped, while "JW-I" and
// "YR-870", each one character short, stay as they are.
TEST_F(Search, MapModelNameByPrefix)
{
    struct Case {
        const char* reported;
        const char* shown;
    };
    const Case cases[] = {{"JW-II           ", "JarvoWend II"}, {"Jw-iI", "JarvoWend II"}, {"JW-I", "JW-I"},
                          {"YR-8700", "Jarvo Wend"},             {"YR-870", "YR-870"},     {"", ""}};
    for (const Case& c : cases) {
        // MapModelName changes the text in place, so it gets a writable copy with room for a
        // longer name.
        char text[64];
        std::strcpy(text, c.reported);
        MapModelName(text);
        EXPECT_STREQ(text, c.shown) << c.reported;
    }
}

TEST_F(Search, NothingFoundWithoutLibraryEntryPointsOrScanner)
{
    UseScanner("JW-II");
    char name[64] = "stale";
    EXPECT_EQ(QueryScannerName(name, (WindowsFolder() + "NOSUCH32.DLL").c_str()), 0);
    EXPECT_EQ(QueryScannerName(name, (SystemFolder() + "kernel32.dll").c_str()), 0);  // no UD_ entry points
    // With the library gone from the Windows folder the search fails before it can ask for a
    // scanner, and must still empty the name.
    DeleteFileA(library32.path().c_str());
    EXPECT_EQ(FindScanner(name), 0);
    EXPECT_STREQ(name, "");

    // Puts the library back, so that the scanner is the only thing absent in the second miss.
    Install("KEMRA32.DLL", library32);
    UseScanner(nullptr);
    EXPECT_EQ(FindScanner(name), 0);
    EXPECT_STREQ(name, "");
}

// On NT the search waits for the class driver's service.
class ClassDriverService {
public:
    ClassDriverService()
    {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // The quotes keep a program path with blanks in one piece.
        std::string program = "\"";
        program += ProgramFolder() + "kemrant_service.exe\"";
        service_ = CreateServiceA(manager_, "KEMRANT", "KEMRANT", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, program.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        // StartServiceA returns before the service has come up, so the constructor waits for the
        // running state.
        if (service_ && StartServiceA(service_, 0, nullptr))
            WaitFor(SERVICE_RUNNING);
    }
    // Stops the service before deleting it, because Windows only marks a running service for
    // deletion. If the stop request fails there is no state to wait for, and the deletion goes
    // ahead.
    ~ClassDriverService()
    {
        if (service_) {
            SERVICE_STATUS status;
            if (ControlService(service_, SERVICE_CONTROL_STOP, &status))
                WaitFor(SERVICE_STOPPED);
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_)
            CloseServiceHandle(manager_);
    }
    // False when the service could not be created; it does not tell whether the service runs.
    bool Made() const { return service_ != nullptr; }

private:
    // The service reports its state when it gets there; polled, not timed.
    void WaitFor(DWORD state)
    {
        // Gives up quietly after 2000 polls of 5 ms, about ten seconds, or as soon as a query
        // fails.
        SERVICE_STATUS status{};
        for (int poll = 0; poll < 2000 && QueryServiceStatus(service_, &status) && status.dwCurrentState != state;
             ++poll)
            Sleep(5);
    }
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(Search, WindowsNTSearchesOnlyWhenTheClassDriverRuns)
{
    UseScanner("JW-II");
    gSetting.WindowsKind = kWindowsNT;
    char name[64] = "stale";
    // Registration returns 1 with or without the service; only ScannerFound tells the two cases
    // apart.
    ASSERT_EQ(RegisterAdapterNT(""), 1);
    ASSERT_EQ(ScannerFound, 0);
    EXPECT_EQ(FindScanner(name), 0);
    EXPECT_STREQ(name, "");
    {
        // The inner block ends the service's life before the last check, which expects it to be no
        // longer running.
        ClassDriverService service;
        ASSERT_TRUE(service.Made());
        ASSERT_EQ(RegisterAdapterNT(""), 1);
        EXPECT_EQ(ScannerFound, 1);
        EXPECT_EQ(FindScanner(name), 1);
        EXPECT_STREQ(name, "JarvoWend II");
    }
    EXPECT_EQ(IsServiceRunning("KEMRANT"), 0);
}

// --- Windows 3.1 ------------------------------------------------------------------

TEST_F(Search, OlderCardPortsOnWindows31)
{
    UseScanner("JW-II");
    gSetting.WindowsKind = kWindows31;
    // Type 2 is the one for which port addresses are tried one by one; types 1 and 0 open without
    // an address.
    gnAdapterType = 2;
    struct Case {
        const char* what;
        const char* configured;  // PortAddress in the driver ini, or null
        const char* cardAt;      // where the stand-in answers
        int found;
        std::vector<std::string> tried;
        // PortAddress in the driver ini after the search, null when the key must still be absent.
        const char* written;
    };
    // A configured address counts only if it is in the list. 816 is listed, so it is the sole one
    // tried, even when the card sits at 768. 500 is not, so the list runs from 768 until 784
    // answers, and 784 is stored.
    const Case cases[] = {
        {"a listed address alone", "816", "816", 1, {"816"}, "816"},
        {"a listed address that does not answer", "816", "768", 0, {"816"}, "816"},
        {"an unlisted address: the list", "500", "784", 1, {"768", "640", "656", "784"}, "784"},
        {"no address: the list", nullptr, "848", 1, {"768", "640", "656", "784", "816", "832", "840", "848"}, "848"},
        {"no card", nullptr, "1", 0, {"768", "640", "656", "784", "816", "832", "840", "848"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(log16.path().c_str());
        // A null value deletes the key, which makes the case without an address.
        WritePrivateProfileStringA("VESK_SCSI", "PortAddress", c.configured, driverIni.path().c_str());
        WritePrivateProfileStringA("KEMRA16", "PortAddress", c.cardAt, config16.path().c_str());
        // A call with nulls throughout flushes the cached ini, so the library reads the new values
        // from the file.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, config16.path().c_str());
        // Cleared first, so the 1 expected below proves that the search sets it, card or no card.
        DriverLibraryUsable = 0;
        char name[64] = "stale";
        EXPECT_EQ(FindScanner(name), c.found);
        EXPECT_STREQ(name, c.found ? "JarvoWend II" : "");
        EXPECT_EQ(DriverLibraryUsable, 1);
        EXPECT_EQ(PortsTried(), c.tried);
        char written[16] = "";
        GetPrivateProfileStringA("VESK_SCSI", "PortAddress", "", written, sizeof written, driverIni.path().c_str());
        EXPECT_STREQ(written, c.written ? c.written : "");
    }
}

TEST_F(Search, DriverNotFoundStopsTheSearchAtOnce)
{
    UseScanner("JW-II");
    gSetting.WindowsKind = kWindows31;
    WritePrivateProfileStringA("KEMRA16", "DriverMissing", "1", config16.path().c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, config16.path().c_str());
    // Every type must give up after one attempt: at 768, the head of the list, for type 2, and at
    // 0 for the others.
    for (int adapterType : {2, 1, 0}) {
        SCOPED_TRACE(adapterType);
        gnAdapterType = adapterType;
        DeleteFileA(log16.path().c_str());
        // Starts at the opposite of the expected value, so the search itself has to clear it.
        DriverLibraryUsable = 1;
        char name[64];
        EXPECT_EQ(FindScanner(name), 0);
        EXPECT_EQ(DriverLibraryUsable, 0);
        EXPECT_EQ(PortsTried(), (std::vector<std::string>{adapterType == 2 ? "768" : "0"}));
    }
}

TEST_F(Search, NewerAndOtherCardsOpenWithoutAnAddress)
{
    UseScanner("JW-II");
    gSetting.WindowsKind = kWindows31;
    WritePrivateProfileStringA("KEMRA16", "PortAddress", "0", config16.path().c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, config16.path().c_str());
    for (int adapterType : {1, 0}) {
        SCOPED_TRACE(adapterType);
        gnAdapterType = adapterType;
        // Removes the "0" that the type 1 round stores; otherwise the type 0 round could not show
        // that it writes nothing.
        WritePrivateProfileStringA("VESK_SCSI", "PortAddress", nullptr, driverIni.path().c_str());
        char name[64];
        EXPECT_EQ(FindScanner(name), 1);
        EXPECT_STREQ(name, "JarvoWend II");
        char written[16] = "";
        GetPrivateProfileStringA("VESK_SCSI", "PortAddress", "none", written, sizeof written,
                                 driverIni.path().c_str());
        EXPECT_STREQ(written, adapterType == 1 ? "0" : "none");
    }
    // The 16-bit library is for Windows 3.1 only; no library, no search.
    gSetting.WindowsKind = kWindows9x;
    char name[64];
    EXPECT_EQ(FindScanner16(name), 0);
    gSetting.WindowsKind = kWindows31;
    DeleteFileA(library16.path().c_str());
    // Starts and stays at 0: a library that cannot be loaded never counts as usable.
    DriverLibraryUsable = 0;
    EXPECT_EQ(FindScanner(name), 0);
    EXPECT_EQ(DriverLibraryUsable, 0);
}

} // namespace
