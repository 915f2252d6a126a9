// The scanner information and special scan mode dialogs over the real
// scanner facade, opened on the stand-in driver library.
#include "scan_settings_ids.h"
#include "scan_settings_owners.h"
#include "scanner.h"
#include "scanner_testing.h"

namespace {

using namespace scan_settings_test;

// Each test adjusts the driver script first and opens its scanner afterwards, so the facade reads
// the changed identity when the port is opened.
class FacadeDialogs : public scanner_testing::FakeDriverFixture {
protected:
    void SetUp() override
    {
        // The skip returns before the base class sets up the driver, and the test body does not
        // run either.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        FakeDriverFixture::SetUp();
    }
    void Product(const char* text)
    {
        FakeUdScript changed = script;
        // The product field is padded with blanks and carries no terminating null: "XC5820" fills
        // six characters and the rest stay spaces. The text must not be longer than the field,
        // since its length is copied unchecked.
        std::memset(changed.identity.product, ' ', sizeof changed.identity.product);
        std::memcpy(changed.identity.product, text, std::strlen(text));
        Script(changed);
    }
};

// What the information command hands the dialog, as the facade reports it.
void FillFromScanner(UDlgInfo& dialog, UScanner& scanner)
{
    dialog.manufacturer = scanner.GetVendorText();
    dialog.model = scanner.GetProductName();
    dialog.firmware = scanner.GetFirmwareText();
    dialog.driver = scanner.GetDriverVersionText();
    dialog.deviceManager = scanner.GetTransportNameText();
    std::string id;
    // Without a device id the dialog's serial number stays as constructed, and the test expects
    // the serial field and its label to be hidden.
    if (scanner.GetDeviceIdText(id))
        dialog.serialNumber = id;
}

TEST_F(FacadeDialogs, InformationShowsWhatTheScannerReports)
{
    // The guid bytes are the same in both rounds; only the reported length differs, so the length
    // alone decides whether the serial number is shown.
    for (int guidLength : {8, 0}) {
        FakeUdScript changed = script;
        const uint8_t guid[8] = {0x00, 0x12, 0xA4, 0xF7, 0xC3, 0xD2, 0xE9, 0x01};
        std::memcpy(changed.guid, guid, sizeof guid);
        changed.guidLength = guidLength;
        Script(changed);
        UScanner scanner;
        ASSERT_TRUE(scanner.OpenByPort(0));
        UDlgInfo dialog(nullptr, IDD_SCANNER_INFO);
        FillFromScanner(dialog, scanner);
        EXPECT_EQ(RunModal(dialog, [&](HWND d) {
            // The facade's fields as the driver fills them, blanks and all.
            EXPECT_EQ(Text(d, 3300), "VESK    ");
            EXPECT_EQ(Text(d, 3301), scanner.GetProductName());
            EXPECT_FALSE(Text(d, 3301).empty());
            EXPECT_EQ(Text(d, 3302), scanner.GetFirmwareText());
            // rfind with position 0 matches only at the start, so this is a prefix check that
            // leaves the rest of the firmware text open.
            EXPECT_EQ(Text(d, 3302).rfind("1.2", 0), 0u);
            EXPECT_EQ(Text(d, 3303), "V3.10  ");
            EXPECT_EQ(Text(d, 3304), "WNASPI32");
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL), guidLength > 0);
            EXPECT_EQ(Visible(d, IDC_INFO_SERIAL_LABEL), guidLength > 0);
            if (guidLength) {
                // The eight bytes appear in order as two upper-case hex digits each, leading zeros
                // kept: 0x00, 0x12, 0xA4 give "0012A4".
                EXPECT_EQ(Text(d, IDC_INFO_SERIAL), "0012A4F7C3D2E901");
            }
            Command(d, 22000);
        }), IDOK);
        scanner.Close();
    }
}

TEST_F(FacadeDialogs, FeederJobsOfModels20And29GetGrayForTwoHundredFiftySixColours)
{
    // Mode 1249 needs both conditions: the same product on the flatbed gives 1247, and so does
    // another product with the feeder.
    const struct {
        const char* product;
        int32_t original;
        int32_t mode;
    } cases[] = {
        {"Nuvra 3700", kOriginalAdf, 1249},      // model 20
        {"JarvoWend 5000", kOriginalAdf, 1249},  // model 29
        {"Nuvra 3700", kOriginalFlatbed, 1247},
        {"XC5820", kOriginalAdf, 1247},
    };
    TestMainFrame frame;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        Product(c.product);
        UScanner scanner;
        ASSERT_TRUE(scanner.OpenByPort(0));
        UScanJob job;
        job.Original = c.original;
        // The start value is none of the expected results, so a match proves that the dialog
        // stored a new mode.
        job.ScanMode = 1250;
        frame.job = &job;
        EXPECT_TRUE(EditColorModeOption(job, false, [](HWND d) {
            Click(d, IDC_MODE_FIRST);
            Command(d, 22000);
        }));
        EXPECT_EQ(job.ScanMode, c.mode);
        // The frame outlives this round's job, so its pointer is cleared before the job goes out
        // of scope.
        frame.job = nullptr;
        scanner.Close();
    }
}

} // namespace
