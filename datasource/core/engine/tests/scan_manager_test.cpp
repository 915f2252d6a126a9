/*
 * Runs the scan manager against a fake scanner and a fake main control, and compares the delivered
 * bytes with the scanner's known test pattern. A test queues a copy of a job, may call PrepareScan
 * to ask for the geometry, then reads bands until the image is complete, or has the manager write
 * a file instead. The fakes record what reached them: parameters, gamma tables, how scans were
 * ended and how often the error dialog was asked for. Captured message boxes tell a refused job
 * from a scanner failure.
 */
#include "engine/scan_manager.h"

#include "engine/ds_scan_engine.h"
#include "engine/file_format.h"
#include "engine_testing.h"
#include "../../../dialogs/tests/held_clock.h"
#include "local/testing/local_texts.h"
#include "local/testing/msgbox_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// 100 x 60 pixels at 300 dpi: a frame of 400 x 240 (1/1200 inch).
const RECT kFrame = {0, 0, 400, 240};

// The order of the members matters: the manager is declared last, so it is destroyed first, while
// the scanner, control, texts and message capture still exist.
class ScanManagerTest : public ::testing::Test {
protected:
    // Returns the queued copy itself, so a test can still change settings such as colorMatch
    // before the first band is read. The pointer is of use only while the manager holds the job.
    UScanningJob* Queue(const UScanJob& job, bool atFront = false)
    {
        auto* copy = new UScanningJob(job);
        manager.AddJob(copy, atFront);
        return copy;
    }
    std::vector<uint8_t> ReadAll(uint32_t bandBytes) { return DeliverImage(manager, bandBytes); }
    FakeScanner scanner;
    FakeMainControl control;
    LocalTextsFile texts{kEngineTexts};
    MessageBoxCapture boxes;
    UScanManager manager;
};

TEST_F(ScanManagerTest, QueueOrderSelectionAndCounts)
{
    UScanJob listJob = MakeJob(kModeRgb, kFrame, 300);
    UScanningJob* a = Queue(listJob);
    UScanningJob* b = Queue(listJob);
    auto* front = new UScanningJob();  // no source job
    // Goes ahead of the two list jobs and becomes the current one. It counts as pending but not as
    // a job to scan, hence 3 against 2.
    manager.AddJob(front, true);
    EXPECT_EQ(manager.GetCurrentJob(), front);
    EXPECT_EQ(manager.PendingCount(), 3);
    EXPECT_EQ(manager.CountJobsToScan(), 2);
    EXPECT_EQ(manager.JobAt(0), front);
    UScanningJob outside;
    // A job that is not in the queue is rejected with null, and the selection stays where it was.
    EXPECT_EQ(manager.SelectJob(&outside), nullptr);
    EXPECT_EQ(manager.GetCurrentJob(), front);
    manager.EndCurrentJob();
    EXPECT_EQ(manager.GetCurrentJob(), a);
    // On success the answer is the job that was selected before, not the new one.
    EXPECT_EQ(manager.SelectJob(b), a);
    manager.EndScan();
    EXPECT_EQ(manager.PendingCount(), 0);
    EXPECT_EQ(manager.GetCurrentJob(), nullptr);
    EXPECT_TRUE(scanner.endScans.empty());  // no scan ran
}

TEST_F(ScanManagerTest, TwainLayerReachesTheManagerThroughItsEngine)
{
    UScanManagerEngine engine(manager);
    Queue(MakeJob(kModeGray, kFrame, 300));
    EXPECT_EQ(engine.QueuedCount(), 1);
    ASSERT_TRUE(engine.PrepareScan());
    EXPECT_EQ(engine.GetPixelTypeCode(), 1);
    EXPECT_EQ(engine.GetBytesPerLine(), 100);
    // Half a line more than the image needs: 6050 bytes of room for 6000. The length must come
    // back as the bytes really delivered.
    std::vector<uint8_t> band(100 * 60 + 50);
    unsigned long length = band.size();
    ASSERT_TRUE(engine.ReadNextBand(band.data(), length));
    EXPECT_EQ(length, 100u * 60u);
    EXPECT_FALSE(engine.IsTransferIncomplete());
    engine.EndCurrentJob();
    EXPECT_EQ(engine.QueuedCount(), 0);
}

// Copying a scanning job keeps its source and scan files, while making one from a plain job starts
// without files and remembers which job it came from.
TEST_F(ScanManagerTest, CopiesKeepOrDropTheirFiles)
{
    UScanJob job = MakeJob(kModeRgb, kFrame, 300);
    UScanningJob first(job);
    first.SetSourceFile("C:\\a.raw", kReaderDataSource);
    first.SetScanFile("C:\\b.raw");
    UScanningJob copy(first);
    EXPECT_TRUE(copy.IsSourceReadDirectly());
    EXPECT_EQ(copy.sourcePath, "C:\\a.raw");
    EXPECT_EQ(copy.scanPath, "C:\\b.raw");
    // The cast picks the constructor that takes a plain job. Without it the copy constructor would
    // run and the files would come along.
    UScanningJob fresh(static_cast<const UScanJob&>(first));
    EXPECT_FALSE(fresh.HasSourceFile());
    EXPECT_EQ(fresh.hasScanFile, 0);
    EXPECT_EQ(fresh.sourceJob, &first);
}

TEST_F(ScanManagerTest, DeliversTheScannersImageBandByBand)
{
    Queue(MakeJob(kModeRgb, kFrame, 300));
    ASSERT_EQ(manager.PrepareScan(), 1);
    EXPECT_EQ(manager.GetPixelsPerLine(), 100);
    EXPECT_EQ(manager.GetLineCount(), 60);
    EXPECT_EQ(manager.GetBytesPerLine(), 300);
    EXPECT_EQ(manager.GetPixelTypeCode(), 2);
    // Bands of 7 lines: the last one is shortened to the 4 lines left.
    auto image = ReadAll(7 * 300);
    EXPECT_EQ(image, ExpectedRgb(100, 60));
    // PrepareScan and the reads after it share one setup; the parameters must not be sent again
    // for each band.
    EXPECT_EQ(scanner.setParameterCalls, 1);
    ASSERT_EQ(scanner.endScans.size(), 1u);
    EXPECT_FALSE(scanner.endScans[0].first);  // no park after a good scan
    EXPECT_EQ(manager.State(), 0);
    EXPECT_EQ(control.scannerErrors, 0);
}

// Levels and gamma take different ways to the scanner: highlight and shadow travel as scan
// parameters, the gamma as a downloaded table. What has been handed over is then reset to neutral
// in the queued job.
TEST_F(ScanManagerTest, JobCurveReachesTheGammaTable)
{
    UScanJob job = MakeJob(kModeGray, kFrame, 300);
    job.Highlight.At(kChannelGray) = 200;
    job.Shadow.At(kChannelGray) = 10;
    job.Gamma.At(kChannelGray) = 200;
    UScanningJob* queued = Queue(job);
    std::vector<uint8_t> band(100 * 60);
    uint32_t size = uint32_t(band.size());
    ASSERT_EQ(manager.ReadNextBand(band.data(), size), 1);
    // The levels go to the scanner's registers, of every channel for gray.
    const UdScanParameters& p = scanner.ScanParameters();
    EXPECT_EQ(p.grayHighlight, 200);
    EXPECT_EQ(p.grayShadow, 10);
    EXPECT_EQ(p.redHighlight, 200);
    EXPECT_EQ(p.blueShadow, 10);
    EXPECT_EQ(p.composition, 2);
    // The gamma of 2.0 goes into the one gray table: 256 x (i / 255)^(1/2).
    ASSERT_EQ(scanner.gammaSent.size(), 8u + 256u);
    EXPECT_EQ(scanner.gammaSent[4], 1);
    EXPECT_EQ(scanner.gammaSent[5], 0);
    EXPECT_EQ(scanner.gammaSent[6], 8);
    EXPECT_EQ(scanner.gammaSent[7], 8);
    EXPECT_EQ(scanner.gammaSent[8 + 0], 0);
    // 256 * sqrt(64 / 255) is about 128.2, stored as 128. The last entry would be 256 and is held
    // at 255.
    EXPECT_EQ(scanner.gammaSent[8 + 64], 128);
    EXPECT_EQ(scanner.gammaSent[8 + 255], 255);
    // The scanning copy no longer carries what the scanner applies.
    EXPECT_EQ(queued->Highlight.At(kChannelGray), 255);
    EXPECT_EQ(queued->Gamma.At(kChannelGray), 100);
    // Only the queued copy was reset; the caller's job keeps its curve for the next scan.
    EXPECT_EQ(job.Gamma.At(kChannelGray), 200);
}

// Applying a channel's levels in the scanner puts them ahead of the master curve. That gives the
// right result only while the master settings are neutral, so with any of the three master changes
// the channel levels must stay in the tables and the scanner gets 255 and 0.
TEST_F(ScanManagerTest, ColourChannelLevelsGoToTheScannerOnlyWithoutMasterLevelsBeforeThem)
{
    // The scanner applies the window's pairs before the tables; the tables
    // apply the master levels before the channel levels.
    struct Case {
        const char* what;
        int masterGamma, masterHighlight, masterOutHighlight;
        bool toScanner;
    } cases[] = {
        {"channel levels alone", 100, 255, 255, true},
        {"after master gamma", 150, 255, 255, false},
        {"after master highlight", 100, 230, 255, false},
        {"after master output levels", 100, 255, 240, false},
    };
    // One manager serves the four cases, so each ends with EndScan to leave an empty queue for the
    // next.
    for (const Case& c : cases) {
        UScanJob job = MakeJob(kModeRgb, kFrame, 300);
        job.Gamma.At(kChannelMaster) = c.masterGamma;
        job.Highlight.At(kChannelMaster) = c.masterHighlight;
        job.OutHighlight.At(kChannelMaster) = c.masterOutHighlight;
        job.Highlight.At(kChannelRed) = 210;
        job.Shadow.At(kChannelBlue) = 20;
        Queue(job);
        std::vector<uint8_t> band(300 * 60);
        uint32_t size = uint32_t(band.size());
        ASSERT_EQ(manager.ReadNextBand(band.data(), size), 1) << c.what;
        const UdScanParameters& p = scanner.ScanParameters();
        EXPECT_EQ(p.redHighlight, c.toScanner ? 210 : 255) << c.what;
        EXPECT_EQ(p.blueShadow, c.toScanner ? 20 : 0) << c.what;
        // What the scanner does not apply is in the three tables.
        UScanJob rest(job);
        // Levels the scanner has taken over are set to neutral in the reference job, or the
        // expected tables would apply them a second time.
        if (c.toScanner) {
            rest.Highlight.At(kChannelRed) = 255;
            rest.Shadow.At(kChannelBlue) = 0;
        }
        ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
        rest.BuildRgbTables(t[0], t[1], t[2], false);
        // When nothing is left for the tables they map each value to itself, and then no download
        // at all is expected. That is so for the first case, whose only changes are the two
        // channel levels.
        bool identity = true;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 256; ++i)
                identity = identity && t[k].At(i) == i;
        if (identity) {
            EXPECT_TRUE(scanner.gammaSent.empty()) << c.what;
        } else {
            ASSERT_EQ(scanner.gammaSent.size(), 8u + 3 * 256u) << c.what;
            // The three tables follow the eight leading bytes one after another: table 2 starts at
            // 8 + 2 * 256 = 520.
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(scanner.gammaSent[8 + size_t(k) * 256 + size_t(i)], t[k].At(i)) << c.what << " " << k << " " << i;
        }
        manager.EndScan();
    }
}

TEST_F(ScanManagerTest, GeometryExamples)
{
    // Quarter turn of 100 x 200 RGB pixels: 200 a line, 100 lines, 600 bytes.
    UScanJob turned = MakeJob(kModeRgb, RECT{0, 0, 400, 800}, 300);
    turned.FlipRotateID = 1872;
    Queue(turned);
    ASSERT_EQ(manager.PrepareScan(), 1);
    EXPECT_EQ(manager.GetPixelsPerLine(), 200);
    EXPECT_EQ(manager.GetLineCount(), 100);
    EXPECT_EQ(manager.GetBytesPerLine(), 600);
    manager.EndScan();

    // Fixed pixel width of 1000 on a frame rendered as 996 pixels at 300 dpi.
    UScanJob fixed = MakeJob(kModeGray, RECT{0, 0, 3984, 240}, 300);
    fixed.Scale.unit = kUnitPixel;
    fixed.Scale.locked = 0;
    fixed.Scale.width = 1000;
    fixed.Scale.height = 60;
    Queue(fixed);
    ASSERT_EQ(manager.PrepareScan(), 1);
    EXPECT_EQ(manager.GetPixelsPerLine(), 1000);
    EXPECT_EQ(manager.GetXResolution(), 302);  // 3984 * 302 / 1200 = 1002
    EXPECT_GT(manager.GetDriverBytesPerLine(), 1000);
    // Columns 0 and 999 must hold the scanner's own samples of those columns, so the surplus is
    // cut off at the right and the line is not rescaled.
    auto image = ReadAll(60 * 1000);
    ASSERT_EQ(image.size(), size_t(60 * 1000));
    for (int y : {0, 59})
        for (int x : {0, 999})
            EXPECT_EQ(image[size_t(y) * 1000 + x], PatternSample(x, y, 0));
    manager.EndScan();

    // A turned line-art job is refused before its geometry is used.
    UScanJob lineArt = MakeJob(kModeLineart, kFrame, 300);
    lineArt.FlipRotateID = 1874;
    Queue(lineArt);
    EXPECT_EQ(manager.PrepareScan(), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgScanAreaTooSmall");
}

// The scanner delivers three bytes a pixel and the caller gets four, converted within one buffer.
// With the 6000 pixels read in at offset 6000, pixel i is read at 6000 + 3i and written at 4i. The
// write position stays below the read position up to the last pixel, 23996 against 23997, so going
// forward overwrites no sample still to be read.
TEST_F(ScanManagerTest, CmykIsReadIntoTheLastThreeQuartersAndConvertedForward)
{
    UScanJob job = MakeJob(kModeCmyk, kFrame, 300);
    UScanningJob* copy = Queue(job);
    // Without colour matching a CMYK job is refused, so this has to be set before the first read.
    copy->colorMatch = 1;
    auto image = ReadAll(60 * 400);
    ASSERT_EQ(image.size(), size_t(60 * 400));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(image[size_t(y * 100 + x) * 4 + c], 255 - PatternSample(x, y, c))
                    << x << "," << y;
}

TEST_F(ScanManagerTest, GrayToCmykSamplesAreExpandedBeforeMatching)
{
    UScanningJob* copy = Queue(MakeJob(kModeGrayToCmykBw, kFrame, 300));
    copy->colorMatch = 1;
    // Seven lines a band leave a short last band of 4 lines, so the expansion is also tried on a
    // band that does not fill the buffer.
    auto image = ReadAll(7 * 400);
    ASSERT_EQ(image.size(), size_t(60 * 400));
    // One gray sample a pixel from the scanner becomes three equal ones.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t g = PatternSample(x, y, 0);
            const uint8_t* p = &image[size_t(y * 100 + x) * 4];
            // The three colours are the inverted gray and black stays 0: a sample of 55 gives 200,
            // 200, 200, 0.
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                      (std::vector<int>{255 - g, 255 - g, 255 - g, 0}))
                << x << "," << y;
        }
}

TEST_F(ScanManagerTest, EndingInTheMiddleOfAnImageEndsTheScannersScan)
{
    Queue(MakeJob(kModeRgb, kFrame, 300));
    // Room for 10 of the 60 lines, so one read leaves the scan open with 50 to go.
    std::vector<uint8_t> band(10 * 300);
    uint32_t size = uint32_t(band.size());
    ASSERT_EQ(manager.ReadNextBand(band.data(), size), 1);
    EXPECT_EQ(manager.LinesLeft(), 50);
    EXPECT_TRUE(manager.IsTransferIncomplete());
    EXPECT_TRUE(scanner.endScans.empty());
    manager.EndScan();
    ASSERT_EQ(scanner.endScans.size(), 1u);
    // Ending early by the caller's wish neither parks nor waits, unlike an abort or a driver
    // failure.
    EXPECT_FALSE(scanner.endScans[0].first);
    EXPECT_FALSE(scanner.endScans[0].second);
    EXPECT_EQ(manager.PendingCount(), 0);
}

TEST_F(ScanManagerTest, CmykWithoutColourMatchingIsRefused)
{
    Queue(MakeJob(kModeCmyk, kFrame, 300));
    std::vector<uint8_t> band(400 * 60);
    uint32_t size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    // A refused read must also report that no bytes were delivered. The user gets one message box,
    // and the scanner error dialog stays away because the scanner did not fail.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(control.scannerErrors, 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(ScanManagerTest, IndexedColourDiffusesErrorsAcrossBands)
{
    Queue(MakeJob(kModePalette, kFrame, 300));
    auto image = ReadAll(5 * 100);
    ASSERT_EQ(image.size(), size_t(60 * 100));
    // Reference diffusion over the whole image at once.
    std::vector<int> E((100 + 3) * 3, 0);
    const int rg[8] = {0, 36, 73, 109, 146, 182, 218, 255}, bl[4] = {0, 85, 171, 255};
    for (int y = 0; y < 60; ++y) {
        int e[3] = {0, 0, 0};
        for (int x = 0; x < 100; ++x) {
            int v[3];
            for (int c = 0; c < 3; ++c) {
                // Weights in sixteenths: 8 for the left neighbour, 4 for the pixel above left, 2
                // for the one above and 2 for the one above right. The division drops the fraction
                // towards zero, and the engine must round the same way to match.
                v[c] = PatternSample(x, y, c) +
                       (8 * e[c] + 4 * E[x * 3 + c] + 2 * E[(x + 1) * 3 + c] + 2 * E[(x + 2) * 3 + c]) / 16;
                v[c] = std::clamp(v[c], 0, 255);
            }
            // For example 200, 100, 50 gives 192 + 12 + 0 = 204. That entry stands for 218, 109,
            // 0, which leaves errors of -18, -9 and 50.
            const int index = (v[0] & 0xE0) | ((v[1] & 0xE0) >> 3) | (v[2] >> 6);
            ASSERT_EQ(image[size_t(y) * 100 + x], index) << x << "," << y;
            // Stores the left neighbour's error before e is replaced by this pixel's own. This
            // order causes the shift by one pixel, and it overwrites an entry of the line above
            // only after its last use.
            for (int c = 0; c < 3; ++c)
                E[x * 3 + c] = e[c];
            e[0] = v[0] - rg[index >> 5];
            e[1] = v[1] - rg[(index >> 2) & 7];
            e[2] = v[2] - bl[index & 3];
        }
    }
}

TEST_F(ScanManagerTest, AbortWhileWaitingFailsWithoutErrorDialog)
{
    // Busy for far longer than the two pumps before the abort, so the abort must end the wait.
    scanner.busyPolls = 1000;
    control.abortAfterPumps = 2;
    Queue(MakeJob(kModeRgb, kFrame, 300));
    std::vector<uint8_t> band(300 * 60);
    uint32_t size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    EXPECT_TRUE(manager.IsAborted());
    EXPECT_EQ(control.scannerErrors, 0);
    ASSERT_EQ(scanner.endScans.size(), 1u);
    EXPECT_TRUE(scanner.endScans[0].first);   // parked
    EXPECT_TRUE(scanner.endScans[0].second);  // and waited
}

TEST_F(ScanManagerTest, DriverFailuresShowTheErrorDialogAndPark)
{
    scanner.failStart = true;
    Queue(MakeJob(kModeRgb, kFrame, 300));
    std::vector<uint8_t> band(300 * 60);
    uint32_t size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    EXPECT_EQ(control.scannerErrors, 1);
    ASSERT_EQ(scanner.endScans.size(), 1u);
    EXPECT_TRUE(scanner.endScans[0].first);

    // Success without a line ends the image without the dialog.
    scanner.failStart = false;
    scanner.zeroLines = true;
    size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    EXPECT_EQ(control.scannerErrors, 1);
    EXPECT_EQ(manager.State(), 0);
}

TEST_F(ScanManagerTest, RotatedJobIsDeliveredFromTheTurnedFile)
{
    UScanJob job = MakeJob(kModeRgb, RECT{0, 0, 80, 80}, 300);  // 20 x 20
    // A half turn: output pixel (0, 0) comes from (19, 19) of the scan.
    job.FlipRotateID = 1873;
    Queue(job);
    auto image = ReadAll(20 * 60);
    ASSERT_EQ(image.size(), size_t(20 * 20 * 3));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(image[size_t(y * 20 + x) * 3 + c], PatternSample(19 - x, 19 - y, c))
                    << x << "," << y;
    // The turned file and the file it was made from are temporary; both must be gone after the
    // scan has ended.
    manager.EndScan();
    for (const std::string& path : {UScanManager::GetRotatedFilePath(),
                                    UScanManager::GetRotationSourcePath()})
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

// A caller sizes its buffer from the geometry given by PrepareScan, before the image has been
// scanned or turned. The turned image must therefore keep the frame's 100 x 50 pixels, whatever
// room its corners would need at 30 degrees. Pixel values are not compared here.
TEST_F(ScanManagerTest, FreelyTurnedJobIsDeliveredAtTheSizeReportedBefore)
{
    UScanJob job = MakeJob(kModeGray, RECT{400, 400, 1200, 800}, 150);  // 100 x 50
    job.Rotation = 30.0f;
    Queue(job);
    ASSERT_EQ(manager.PrepareScan(), 1);
    const int w = manager.GetPixelsPerLine(), h = manager.GetLineCount();
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    std::vector<uint8_t> band(size_t(w) * h);
    uint32_t size = uint32_t(band.size());
    ASSERT_EQ(manager.ReadNextBand(band.data(), size), 1);
    EXPECT_EQ(size, band.size());
    EXPECT_EQ(manager.State(), 0);
    EXPECT_EQ(control.scannerErrors, 0);
    EXPECT_TRUE(boxes.boxes().empty());
}

// Adds the file writer needed by ScanJobToFile. As a member of the derived class it is destroyed
// before the manager; both tests expect the queue to be empty by then.
class ScanToFileTest : public ScanManagerTest {
protected:
    FileWriterInWindowsFolder writer;
};

TEST_F(ScanToFileTest, BitmapFileHoldsTheScannersImage)
{
    UScanJob job = MakeJob(kModeRgb, kFrame, 300);
    job.FileFormatID = 0;  // BMP
    Queue(job);
    const std::string path = TempFilePath("enginescan.bmp");
    ASSERT_EQ(manager.ScanJobToFile(path), 1) << (boxes.boxes().empty() ? "" : boxes.boxes()[0].text);
    EXPECT_EQ(manager.PendingCount(), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One megabyte is ample for 18000 bytes of pixels and the headers; resize then cuts the buffer
    // to what was read.
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // Deleted before the checks, so a failing assertion leaves no file behind.
    DeleteFileA(path.c_str());
    ASSERT_GE(bytes.size(), 54u);
    // Bytes 10 to 13 of a BMP file give the start of the pixels, low byte first. The top byte is
    // left out, which does no harm below 16 MB.
    const uint32_t offset = bytes[10] | (bytes[11] << 8) | (bytes[12] << 16);
    ASSERT_EQ(bytes.size(), offset + 100u * 60u * 3u);
    // Bottom-up rows of blue, green, red; 300 bytes need no padding.
    const std::vector<uint8_t> expected = ExpectedRgb(100, 60);
    // Line y of the scan is row 59 - y of the file, with the colours reversed. The red sample of
    // pixel (0, 0) is at offset + 59 * 300 + 2.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bytes[offset + size_t(59 - y) * 300 + x * 3 + (2 - c)],
                          expected[size_t(y * 100 + x) * 3 + c])
                    << x << "," << y;
}

TEST_F(ScanToFileTest, TooSmallAreaWritesNothing)
{
    // 12 units at 300 dpi are 12 * 300 / 1200 = 3 pixels. The job must be refused before a file is
    // created, and it leaves the queue all the same.
    Queue(MakeJob(kModeRgb, RECT{0, 0, 12, 12}, 300));  // 3 x 3
    const std::string path = TempFilePath("enginesmall.tif");
    EXPECT_EQ(manager.ScanJobToFile(path), 0);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "MsgScanAreaTooSmall");
    EXPECT_EQ(manager.PendingCount(), 0);
}

}  // namespace

// Between bands the progress box's messages are pumped once an interval of the
// scanner clock, and at the first band of every image; an Abort click is seen
// at the next band that pumps.
TEST_F(ScanManagerTest, BandsPumpOnceAnIntervalAndSeeAnAbortThen)
{
    // Six bands of 10 lines make up the image. Moving by 1 adds up to 5 before the last band,
    // still under the interval, while a step of 10 reaches it at once.
    struct Case {
        const char* what;
        DWORD advancePerBand;
        bool aborted;     // the image ends aborted
        int bandsRead;    // bands delivered before the end
        bool posted = false;  // a message waits in the queue after the first band
    } cases[] = {
        {"clock held: only the first band pumps", 0, false, 6},
        {"clock moving under the interval", 1, false, 6},
        {"clock moving by the interval: the second band pumps and aborts", 10, true, 1},
        {"clock held, a click posted: the second band pumps and aborts", 0, true, 1, true},
    };
    for (const Case& c : cases) {
        HeldClock clock;
        control.abortAfterPumps = 1;  // the second pump reports the click
        // Hides the fixture's manager, so each case starts with a new one and its first band pumps
        // again.
        UScanManager manager;
        manager.AddJob(new UScanningJob(MakeJob(kModeRgb, kFrame, 300)), false);
        std::vector<uint8_t> band(300 * 10);
        int read = 0;
        bool failed = false;
        do {
            // Set anew for each band, because the call replaces it with the number of bytes
            // delivered.
            uint32_t size = uint32_t(band.size());
            if (manager.ReadNextBand(band.data(), size) == 0)
                failed = true;
            else
                ++read;
            // The clock moves between two reads, so the new time is first seen by the next band.
            clock.Advance(c.advancePerBand);
            if (c.posted && read == 1)
                PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
        } while (!failed && manager.LinesLeft() > 0);
        // Removes what the case has left in the thread's queue. In the posted case the count is
        // still 1 after the failed second band, so a second message is posted that would otherwise
        // make a later test pump.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_EQ(failed, c.aborted) << c.what;
        EXPECT_EQ(manager.IsAborted(), c.aborted) << c.what;
        EXPECT_EQ(read, c.bandsRead) << c.what;
        EXPECT_EQ(control.scannerErrors, 0) << c.what;
    }
}
