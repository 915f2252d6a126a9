// Once at the TWAIN level: test host, source manager, velora32.ds in network
// mode, PORVIN32.DLL, the NetBIOS stand-in, the scan server program, its
// KEMRA32.DLL and simulated scanner. The image equals the scanner's pattern.
#include "net_testing.h"

#include "twain_host.h"
#include "windows_files.h"

// Scans one small colour frame through a TWAIN host and compares the received samples with the
// pattern at the same place of the bed. The fixture installs the driver libraries, writes the
// settings and names a caller and a server. The test then starts the server process, opens the
// source, sets pixel type, resolution, frame and transfer mode, and only after that enables the
// source. The received image stays in memory, so it is compared after the source is closed.
VESK_NETBIOS_PROGRAM();

namespace {

using namespace net_testing;

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
// In network mode the source names itself so.
constexpr char kVeloraNetworkName[] = "VeloraScan32 V4.71/Network";
constexpr int kDpi = 100;
// The frame: 0.5 inch from the bed's corner, 2 x 1.5 inches.
constexpr double kLeft = 0.5, kTop = 0.5, kWidth = 2.0, kHeight = 1.5;

class TwainNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(netbios_test::StandInLoads());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder(kNetClientFile, client.path));
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
        WriteIdentityJob(settings.path);
        // Network mode: a server named under the product name.
        WriteNames(caller, "");
        // The key is the plain product name, although the test opens the source by its network
        // name.
        WriteProfileStringA(kSection, kVeloraName, server.c_str());
    }
    void TearDown() override { RemoveNames(); }

    std::string caller = UniqueName("TWCLIENT");
    std::string server = UniqueName("TWSCANSRV");
    SavedFile driver{"KEMRA32.DLL"};
    SavedFile writer{"GRAVOUT.DLL"};
    SavedFile client{"PORVIN32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
};

TEST_F(TwainNetwork, MemoryTransferOfAColourScanEqualsThePattern)
{
    ServerProcess process(server, "");
    ASSERT_TRUE(process.Started());
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraNetworkName), TWRC_SUCCESS) << ::testing::PrintToString(boxes.Texts());
    ASSERT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    const TW_UINT32 dpi = Fix32Bits(DoubleToFix32(kDpi));
    ASSERT_EQ(host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, dpi), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, dpi), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    // The frame holds left, top, right and bottom, so the sizes are added to the corner: right is
    // 0.5 + 2.0 = 2.5 inches and bottom 0.5 + 1.5 = 2.0.
    layout.Frame = {DoubleToFix32(kLeft), DoubleToFix32(kTop), DoubleToFix32(kLeft + kWidth),
                    DoubleToFix32(kTop + kHeight)};
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
    host.Pump(500, false);

    ReceivedImage received;
    ASSERT_EQ(host.MemoryTransfer(16 * 1024, false, received), TWRC_XFERDONE);
    TW_UINT16 pending = 99;
    EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    EXPECT_TRUE(boxes.Texts().empty());

    // The corner in pixels is 0.5 x 100 = 50, so pixel 0,0 of the 200 x 150 image is compared with
    // the pattern at 50,50.
    const int x0 = int(kLeft * kDpi), y0 = int(kTop * kDpi);
    ASSERT_EQ(received.info.ImageWidth, int(kWidth * kDpi));
    ASSERT_EQ(received.info.ImageLength, int(kHeight * kDpi));
    int wrong = 0;
    for (int y = 0; y < received.info.ImageLength; ++y)
        for (int x = 0; x < received.info.ImageWidth; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                // Rows are found by bytesPerLine and not by width times 3, because a row may end
                // in padding.
                const uint8_t got = received.pixels[size_t(y) * received.bytesPerLine + size_t(x) * 3 + c];
                const int want = sim::PatternSample(x0 + x, y0 + y, c, 8);
                // The count goes up only on a mismatch. The first five are reported one by one,
                // the rest only counted.
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(got) << " want " << want;
            }
    EXPECT_EQ(wrong, 0);
    // The session ended with the source.
    EXPECT_EQ(ClientWindow(), nullptr);
}

}  // namespace
