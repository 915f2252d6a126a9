// Whole scans without a user interface: test host, source manager,
// velora32.ds, KEMRA32.DLL, a transport stand-in (the program's rig) and the
// simulated scanner. The images are compared with the simulator's pattern,
// computed here, for colour, gray and line art at two resolutions through
// memory, native and file transfers.
#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "scan_rig.h"
#include "windows_files.h"
#include "twain_host.h"
#include "wine_test_setup.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
// The frame: 0.5 inch from the bed's corner, 2 x 1.5 inches.
constexpr double kLeft = 0.5, kTop = 0.5, kWidth = 2.0, kHeight = 1.5;

enum class Mechanism { Memory, Native, File };

// One combination of the parameterised scan: a TWPT_ pixel type, one resolution used for both
// axes, and the way the image reaches the host.
struct ScanCase {
    TW_UINT16 pixelType;
    int dpi;
    Mechanism mechanism;
};

// Builds the suffix of the test's name. It holds only letters and digits, as GoogleTest requires,
// and differs for each case: TWPT_RGB at 100 dpi by memory gives "Color100Memory".
std::string Name(const ::testing::TestParamInfo<ScanCase>& info)
{
    const char* type = info.param.pixelType == TWPT_RGB ? "Color" : info.param.pixelType == TWPT_GRAY ? "Gray" : "Lineart";
    const char* mech = info.param.mechanism == Mechanism::Memory ? "Memory"
                       : info.param.mechanism == Mechanism::Native ? "Native" : "File";
    return std::string(type) + std::to_string(info.param.dpi) + mech;
}

// Rows top first, as the host receives them.
struct Image {
    int width = 0, height = 0, bitsPerPixel = 0;
    // Distance between the starts of two rows in the vector. Readers step by it rather than by a
    // value worked out from the width.
    uint32_t bytesPerLine = 0;
    std::vector<uint8_t> rows;
};

// A packed DIB (bottom-up unless the height is negative) as top-first rows.
bool FromDib(const uint8_t* dib, size_t size, Image& image)
{
    // Without a full header there is nothing to read the sizes from.
    if (size < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    // Copied rather than cast, since the bytes after a 14-byte BITMAPFILEHEADER need not be
    // aligned for the structure.
    std::memcpy(&h, dib, sizeof h);
    image.width = h.biWidth;
    image.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    image.bitsPerPixel = h.biBitCount;
    // DIB rows are padded to four bytes. Line art 200 pixels wide gives (200 + 31) / 32 = 7 words,
    // so 28 bytes, of which the 25 computed below hold pixels.
    const uint32_t stride = ((uint32_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    // Up to 8 bits per pixel a colour table precedes the pixels. A count of 0 means a full table:
    // 2 entries at 1 bit, 256 at 8 bits.
    const uint32_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
    const size_t offset = h.biSize + colors * 4;
    // Checked before the copy so that no row is read past the end of the data. The block may be
    // larger than needed, as GlobalSize can report more than was asked for.
    if (offset + size_t(stride) * image.height > size)
        return false;
    image.bytesPerLine = (uint32_t(h.biWidth) * h.biBitCount + 7) / 8;
    image.rows.resize(size_t(image.bytesPerLine) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // A bottom-up DIB stores the last row first: with 150 rows, output row 0 comes from stored
        // row 149. A negative height means the rows are already top first.
        const int source = h.biHeight < 0 ? y : image.height - 1 - y;
        std::memcpy(&image.rows[size_t(y) * image.bytesPerLine], dib + offset + size_t(source) * stride,
                    image.bytesPerLine);
    }
    // A DIB stores blue, green, red.
    if (h.biBitCount == 24)
        for (size_t i = 0; i + 2 < image.rows.size(); i += 3)
            std::swap(image.rows[i], image.rows[i + 2]);
    return true;
}

// Fixture for a complete scan. SetUp puts the stack and its settings in place before the simulated
// scanner is attached, Negotiate sets up the host's request, and Expect compares the received rows
// with the simulator's pattern. It holds no image itself, so tests bring each transfer's result
// into an Image first.
class EndToEnd : public ::testing::TestWithParam<ScanCase>, protected ScanStack {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallStack());
        std::ofstream(local.path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
        WriteIdentityJob(settings.path);
        AttachScanner();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time from writing the same file.
        bmpPath = std::string(temp) + "e2e" + std::to_string(GetCurrentProcessId()) + ".bmp";
    }
    void TearDown() override
    {
        DeleteFileA(bmpPath.c_str());
        rig->DetachAll();
    }

    // One pixel as the scanner sends it: colour 3 samples, gray 1, line art 1 bit.
    void Expect(const Image& image, TW_UINT16 pixelType, int dpi, bool brightIsOne)
    {
        // The pattern is addressed by position on the bed, so the frame's corner must be added to
        // each pixel. Half an inch is 600 steps of 1/1200 inch, which is pixel 50 at 100 dpi and
        // pixel 100 at 200 dpi.
        const int x0 = int(kLeft * 1200) * dpi / 1200;
        const int y0 = int(kTop * 1200) * dpi / 1200;
        // A wrong size ends the comparison here, because the loops below index the rows by these
        // dimensions. At 100 dpi the image must be 200 x 150.
        ASSERT_EQ(image.width, int(kWidth * dpi));
        ASSERT_EQ(image.height, int(kHeight * dpi));
        // Stops the comparison after five wrong samples, so a shifted image does not report every
        // pixel.
        int wrong = 0;
        for (int y = 0; y < image.height && wrong < 5; ++y) {
            const uint8_t* row = &image.rows[size_t(y) * image.bytesPerLine];
            for (int x = 0; x < image.width && wrong < 5; ++x) {
                if (pixelType == TWPT_RGB) {
                    for (unsigned c = 0; c < 3; ++c) {
                        const int want = sim::PatternSample(x0 + x, y0 + y, c, 8);
                        if (row[x * 3 + c] != want && wrong++ < 5)
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": "
                                          << int(row[x * 3 + c]) << " want " << want;
                    }
                }
                else if (pixelType == TWPT_GRAY) {
                    // Gray and line art are both derived from the pattern's channel 3, while
                    // colour uses channels 0 to 2.
                    const int want = sim::PatternSample(x0 + x, y0 + y, 3, 8);
                    if (row[x] != want && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(row[x]) << " want " << want;
                }
                else {
                    // The job's threshold (brightness 0): levels up to 128 are black.
                    const bool bright = sim::PatternSample(x0 + x, y0 + y, 3, 8) > 128;
                    // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1,
                    // shifted right by 5.
                    const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
                    // With brightIsOne a bright pixel must be a set bit; without it, a clear one.
                    // Comparing the two flags covers both flavours.
                    if (bit != (bright == brightIsOne) && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": bit " << bit;
                }
            }
        }
        // The windows the scanner was given help tell a wrong frame or resolution from wrong pixel
        // data.
        if (wrong) {
            for (const sim::SimWindow& w : scanner->Windows())
                ADD_FAILURE() << "window " << w.xResolution << "x" << w.yResolution << " at " << w.left << ","
                              << w.top << " size " << w.width << "x" << w.length;
        }
    }

    // Pixel type, resolution, the frame and the transfer mechanism.
    static void Negotiate(TwainHost& host, TW_UINT16 pixelType, int dpi, TW_UINT16 mechanism)
    {
        ASSERT_EQ(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
        const TW_UINT32 resolution = Fix32Bits(DoubleToFix32(dpi));
        ASSERT_EQ(host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
        ASSERT_EQ(host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, resolution), TWRC_SUCCESS);
        TW_IMAGELAYOUT layout{};
        // The frame is given as left, top, right and bottom, not as a size: 0.5, 0.5, 2.5, 2.0.
        layout.Frame = {DoubleToFix32(kLeft), DoubleToFix32(kTop), DoubleToFix32(kLeft + kWidth),
                        DoubleToFix32(kTop + kHeight)};
        ASSERT_EQ(host.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
        ASSERT_EQ(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, mechanism), TWRC_SUCCESS);
    }

    std::string bmpPath;
};

// Runs one case from open to unload. Whatever the mechanism, the result becomes top-first rows in
// an Image, so a single comparison serves all three.
TEST_P(EndToEnd, ImageEqualsThePattern)
{
    const ScanCase k = GetParam();
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    // Counted after the manager is open, so that only windows left by the source can change the
    // number at the end.
    const int windowsBefore = CountThreadWindows();
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    const TW_UINT16 mech = k.mechanism == Mechanism::Memory ? TWSX_MEMORY
                           : k.mechanism == Mechanism::Native ? TWSX_NATIVE : TWSX_FILE;
    // An ASSERT inside a helper returns only from that helper. The wrapper also ends the test when
    // a setting was refused.
    ASSERT_NO_FATAL_FAILURE(Negotiate(host, k.pixelType, k.dpi, mech));
    CapValue flavor;
    ASSERT_EQ(host.GetCapability(ICAP_PIXELFLAVOR, MSG_GETCURRENT, flavor), TWRC_SUCCESS);
    // Chocolate (0): 0 is the darkest value, so a bright pixel is a set bit.
    const bool brightIsOne = flavor.items.at(0) == 0;

    ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
    host.Pump(500, false);
    // The host must be told exactly once that an image is ready; a second notice would announce an
    // image that does not exist.
    int ready = 0;
    for (TW_UINT16 n : host.notifications())
        ready += n == MSG_XFERREADY;
    EXPECT_EQ(ready, 1);

    Image image;
    if (k.mechanism == Mechanism::Memory) {
        ReceivedImage received;
        ASSERT_EQ(host.MemoryTransfer(16 * 1024, false, received), TWRC_XFERDONE);
        image.width = received.info.ImageWidth;
        image.height = received.info.ImageLength;
        image.bitsPerPixel = received.info.BitsPerPixel;
        image.bytesPerLine = received.bytesPerLine;
        image.rows = received.pixels;
    }
    else if (k.mechanism == Mechanism::Native) {
        HGLOBAL dib = nullptr;
        // The host owns the returned memory, so it is unlocked and freed here once FromDib has
        // copied the rows.
        ASSERT_EQ(host.NativeTransfer(dib), TWRC_XFERDONE);
        ASSERT_NE(dib, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
        ASSERT_TRUE(FromDib(bytes, GlobalSize(dib), image));
        GlobalUnlock(dib);
        GlobalFree(dib);
    }
    else {
        ASSERT_EQ(host.FileTransfer(bmpPath.c_str()), TWRC_XFERDONE);
        std::ifstream in(bmpPath, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        // Also keeps the subtraction below from wrapping around for a short or missing file. After
        // the file header, a BMP is laid out like a packed DIB.
        ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER));
        ASSERT_TRUE(FromDib(file.data() + sizeof(BITMAPFILEHEADER), file.size() - sizeof(BITMAPFILEHEADER), image));
    }
    // Starts at a value that cannot pass, so the 0 must have been written by the call.
    TW_UINT16 pending = 99;
    EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending, 0);
    Expect(image, k.pixelType, k.dpi, brightIsOne);

    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    EXPECT_TRUE(boxes.Texts().empty());
    // Unloaded: no library, window, lock or temporary file of the scan is left.
    EXPECT_EQ(GetModuleHandleA("velora32.ds"), nullptr);
    // The driver library must go as well, which shows that the source released it when it closed.
    EXPECT_EQ(GetModuleHandleA("KEMRA32.DLL"), nullptr);
    EXPECT_EQ(CountThreadWindows(), windowsBefore);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "MutexToVeskDeviceChange"), nullptr);
    for (const char* temporary : {"korvane.tmp", "vesktmp.tmp", "veskrot.tmp"})
        EXPECT_EQ(GetFileAttributesA(WindowsFile(temporary).c_str()), INVALID_FILE_ATTRIBUTES) << temporary;
}

// A suite of its own, because GoogleTest does not let TEST_F and TEST_P share one. The inherited
// SetUp does not use GetParam, so it works without a parameter.
class MechanismSwitch : public EndToEnd {};

// A host that takes part of the image by memory and then asks for a native
// transfer gets a sequence error at once: no device read, no error box, and
// the memory transfer still delivers the whole image.
TEST_F(MechanismSwitch, InsideAnImageIsRefusedWithoutReading)
{
    BoxCloser boxes;
    TwainHost host;
    ASSERT_TRUE(host.OpenManager());
    ASSERT_EQ(host.OpenSource(kVeloraName), TWRC_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Negotiate(host, TWPT_GRAY, 100, TWSX_MEMORY));
    ASSERT_EQ(host.Enable(false), TWRC_SUCCESS);
    host.Pump(500, true);

    Image image;
    TW_IMAGEINFO info{};
    ASSERT_EQ(host.GetImageInfo(info), TWRC_SUCCESS);
    image.width = info.ImageWidth;
    image.height = info.ImageLength;
    image.bytesPerLine = BytesPerLine(info);
    image.rows.assign(size_t(image.bytesPerLine) * image.height, 0);
    // Room for ten rows only. The frame has 150 rows at 100 dpi, so the first strip cannot finish
    // the image and the refusal is tested in the middle of it.
    std::vector<uint8_t> buffer(size_t(image.bytesPerLine) * 10);
    // Fetches the next strip and places it by the YOffset the source reports. Rows that would end
    // beyond the image are not copied, and the return code goes back to the caller either way.
    auto strip = [&] {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(buffer.size()), buffer.data()};
        TW_UINT16 rc = host.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        if ((rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) && xfer.YOffset + xfer.Rows <= TW_UINT32(image.height))
            std::memcpy(&image.rows[size_t(xfer.YOffset) * image.bytesPerLine], buffer.data(),
                        size_t(xfer.Rows) * image.bytesPerLine);
        return rc;
    };
    // TWRC_SUCCESS rather than TWRC_XFERDONE means that rows are still to come.
    ASSERT_EQ(strip(), TWRC_SUCCESS);

    // The scanner's own count of bytes read shows whether the refused call reached the device.
    const uint64_t readBefore = scanner->ImageBytesRead();
    HGLOBAL dib = nullptr;
    EXPECT_EQ(host.NativeTransfer(dib), TWRC_FAILURE);
    // Asked for directly after the failure, since the condition code describes the most recent
    // operation.
    EXPECT_EQ(host.ConditionCode(), TWCC_SEQERROR);
    EXPECT_EQ(scanner->ImageBytesRead(), readBefore);
    EXPECT_TRUE(boxes.Texts().empty());

    TW_UINT16 rc;
    // Ends on the last strip or on a failure; the check below tells them apart.
    while ((rc = strip()) == TWRC_SUCCESS) {
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    // The whole image is compared, so rows lost or repeated around the refused call would show.
    // The last argument matters only for line art.
    Expect(image, TWPT_GRAY, 100, true);
    TW_UINT16 pending = 99;
    EXPECT_EQ(host.EndTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(host.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.CloseSource(), TWRC_SUCCESS);
    EXPECT_TRUE(boxes.Texts().empty());
}

// Crosses three pixel types, two resolutions and three mechanisms into 18 cases.
std::vector<ScanCase> Cases()
{
    std::vector<ScanCase> cases;
    for (TW_UINT16 type : {TW_UINT16(TWPT_RGB), TW_UINT16(TWPT_GRAY), TW_UINT16(TWPT_BW)})
        for (int dpi : {100, 200})
            for (Mechanism m : {Mechanism::Memory, Mechanism::Native, Mechanism::File})
                cases.push_back({type, dpi, m});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scans, EndToEnd, ::testing::ValuesIn(Cases()), Name);

} // namespace
