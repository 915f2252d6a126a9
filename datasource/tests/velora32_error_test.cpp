// Failing scans of a host without a user interface, down to the simulated
// scanner: every message box the data source shows on the way has words, in
// the English texts the product ships, with the value it names filled in.
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "scan_rig.h"
#include "twain_host.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";

// The shipped text of a key, read from the file as a user's editor shows it.
std::string ShippedText(const std::string& key)
{
    std::ifstream in(wine_test::ProgramFolder() + "velora40.loc");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ' ')
            return line.substr(line.find_first_not_of(' ', key.size()));
    }
    return {};
}

// Fills the one "%s" of a text, as the boxes by id do.
std::string Filled(const std::string& text, const std::string& value)
{
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + value + text.substr(at + 2);
}

enum class Transfer { Memory, File };

struct ErrorCase {
    const char* name;
    double width, height;  // the frame, inches
    Transfer transfer;
    // The file of a file transfer; "<temp>" stands for the temporary folder.
    const char* file;
    // The key of the one box the user must see.
    const char* key;
};

class ScanErrors : public ::testing::TestWithParam<ErrorCase>, protected ScanStack {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallStack());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("velora40.loc", local.path));
        DeleteFileA(settings.path.c_str());
        AttachScanner();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        tempFolder = temp;
    }
    void TearDown() override { rig->DetachAll(); }

    std::string FilePath(const char* file) const
    {
        std::string path = file;
        const size_t at = path.find("<temp>");
        if (at != std::string::npos)
            path.replace(at, 6, tempFolder);
        return path;
    }

    std::string tempFolder;
};

TEST_P(ScanErrors, ShowOneBoxWithWords)
{
    const ErrorCase k = GetParam();
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    const TW_UINT32 resolution = Fix32Bits(DoubleToFix32(100));
    ASSERT_EQ(host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    layout.Frame = {DoubleToFix32(0.5), DoubleToFix32(0.5), DoubleToFix32(0.5 + k.width),
                    DoubleToFix32(0.5 + k.height)};
    ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    ASSERT_EQ(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, k.transfer == Transfer::File ? TWSX_FILE : TWSX_MEMORY),
              TWRC_SUCCESS);
    // A frame the engine refuses fails the enable; the others fail the transfer.
    std::string path;
    if (host.Enable(false) == TWRC_SUCCESS) {
        host.Pump(500, false);
        TW_UINT16 rc;
        if (k.transfer == Transfer::File) {
            path = FilePath(k.file);
            rc = host.FileTransfer(path.c_str());
        }
        else {
            ReceivedImage received;
            rc = host.MemoryTransfer(16 * 1024, false, received);
        }
        EXPECT_NE(rc, TWRC_XFERDONE);
        TW_UINT16 pending = 0;
        host.EndTransfer(pending);
        host.Disable();
    }
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);

    const std::vector<std::string> texts = boxes.Texts();
    for (const std::string& text : texts) {
        EXPECT_FALSE(text.empty()) << "an empty box";
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
    const std::string want = Filled(ShippedText(k.key), path);
    ASSERT_FALSE(want.empty()) << k.key;
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanErrors,
    ::testing::Values(ErrorCase{"FrameUnderTenPixels", 0.05, 0.05, Transfer::Memory, nullptr, "MsgScanAreaTooSmall"},
                      ErrorCase{"FrameUnderTenPixelsToFile", 0.05, 0.05, Transfer::File, "<temp>tiny.bmp",
                                "MsgScanAreaTooSmall"},
                      ErrorCase{"DriveWithoutSpace", 1, 1, Transfer::File, "Q:\\scan.bmp", "MsgNotEnoughSpace"},
                      ErrorCase{"RelativeFileName", 1, 1, Transfer::File, "scan.bmp", "MsgNotEnoughSpace"},
                      ErrorCase{"FolderThatIsNotThere", 1, 1, Transfer::File, "<temp>no such folder\\scan.bmp",
                                "MsgErrorOpenFile"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

} // namespace
