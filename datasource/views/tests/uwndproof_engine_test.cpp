// The proof pipeline with the real scan engine: the resample runs as a scan
// from the raw file through KEMRA32.DLL (the simulated scanner attached),
// and saving goes through the file writer GRAVOUT.DLL.
#include "engine/scan_manager.h"
#include "engine_testing.h"
#include "facade_scanner_testing.h"
#include "image/image.h"
#include "image_model.h"
#include "local/msgseam.h"
#include "local_texts.h"
#include "proof_engine_frame.h"
#include "tone/lookup_table.h"
#include "uwndproof.h"

#include <windows.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

VESK_ASPI_TEST_PROGRAM();

namespace {

// A frame of 100 x 60 pixels at (50, 40) of a 100-dpi preview.
constexpr int kLeft = 50, kTop = 40, kWidth = 100, kHeight = 60;
const TRect kFrame(kLeft * 12, kTop * 12, (kLeft + kWidth) * 12, (kTop + kHeight) * 12);

std::vector<uint8_t> Bytes(const UImage& image)
{
    std::vector<uint8_t> bytes(size_t(image.Header().bytesPerLine) * size_t(image.Header().lines));
    image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

std::vector<std::string>& Boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

int RecordBox(HWND, const char* text, const char*, UINT)
{
    Boxes().push_back(text ? text : "");
    return IDOK;
}

class ProofEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHook = SetMessageBoxHook(RecordBox);
        ASSERT_TRUE(scanner.Ok()) << "driver error " << scanner.Facade().ErrorRecord().errorCode;
    }
    void TearDown() override
    {
        SetMessageBoxHook(previousHook);
        for (const std::string& box : Boxes())
            ADD_FAILURE() << "message: " << box;
    }

    MessageBoxHook previousHook = nullptr;
    LocalTextsFile texts{(std::string(kEngineTexts) + "MsgError MsgError\nMemoryLow MemoryLow\nDiskLow DiskLow\n").c_str()};

    FacadeWithSimulator scanner;
    FakeMainControl control;
    TestScanner jobScanner;
    FileWriterInWindowsFolder writer;
    ProofEngineFrame main;

    // The proof of a job's frame from the test preview, built without a window.
    std::unique_ptr<UWndProof> BuildProof(UScanJob& job)
    {
        auto window = std::make_unique<UWndProof>(nullptr, "Proof");
        window->frame = window->cropBounds = job.ScanRect;
        window->orientation = job.FlipRotateID;
        window->SetSourceImage(preview.get());
        if (!window->MakeProofImage())
            return nullptr;
        return window;
    }

    std::unique_ptr<UImage> preview = image_model::MakeImage(300, 200, 100, 0, 0);
};

// At the preview's own resolution the engine hands the cut back unchanged:
// the proof is the frame through the job's tables; saving writes the
// resampled frame turned by the job's orientation into a BMP file.
TEST_F(ProofEngine, ResampleAndSaveThroughTheEngine)
{
    UScanJob* job = main.AddJob(kFrame);
    job->Highlight.At(kChannelBlue) = 190;
    job->FlipRotateID = 1873;
    std::unique_ptr<UWndProof> window = BuildProof(*job);
    ASSERT_NE(window, nullptr);
    const RawImageHeader& h = window->proofImage->Header();
    ASSERT_EQ(h.bytesPerLine, 3 * kWidth);
    ASSERT_EQ(h.lines, kHeight);
    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job->BuildRgbTables(t[0], t[1], t[2], false);
    const std::vector<uint8_t> bytes = Bytes(*window->proofImage);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t p[3];
            // A half turn: the frame's last pixel first.
            image_model::SourcePixel(kLeft + kWidth - 1 - x, kTop + kHeight - 1 - y, p[0], p[1], p[2]);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(bytes[size_t(3 * (y * kWidth + x) + k)], t[k].At(p[k])) << x << "," << y << " " << k;
        }
    }

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    main.savePath = std::string(temp) + "proof_engine.bmp";
    DeleteFileA(main.savePath.c_str());
    window->SaveProofImage();
    std::ifstream file(main.savePath, std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bmp.size(), 54u);
    auto u32 = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24); };
    EXPECT_EQ(int32_t(u32(18)), kWidth);
    EXPECT_EQ(std::abs(int32_t(u32(22))), kHeight);
    window.reset();
    DeleteFileA(main.savePath.c_str());
    EXPECT_EQ(GetFileAttributesA(UScanManager::GetScratchFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(UScanManager::GetRotatedFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

// The output's proportions at the preview's size: 200 % by 100 % (not
// locked) halves the proof's height; a locked scale changes nothing.
TEST_F(ProofEngine, ScaleIsReducedToProportions)
{
    UScanJob* job = main.AddJob(kFrame);
    job->Scale.locked = 0;
    job->Scale.unit = kUnitPercent;
    job->Scale.width = 200.0f;
    job->Scale.height = 100.0f;
    std::unique_ptr<UWndProof> window = BuildProof(*job);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->proofImage->Header().bytesPerLine, 3 * kWidth);
    EXPECT_EQ(window->proofImage->Header().lines, kHeight / 2);
    EXPECT_EQ(job->Scale.width, 200.0f);  // the job keeps its own scale

    job->Scale.locked = 1;
    window = BuildProof(*job);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->proofImage->Header().lines, kHeight);
}

// For the outside readers (proof_readers.py): a proof turned by a half
// turn saved as BMP and TIFF into the current folder, beside the pixels the
// files must hold (the proof as shown) as a binary PPM file.
TEST_F(ProofEngine, SavedFilesForOutsideReaders)
{
    char wanted[8] = {};
    if (!GetEnvironmentVariableA("PROOF_READER_FILES", wanted, sizeof wanted))
        GTEST_SKIP() << "run by proof_readers.py";
    UScanJob* job = main.AddJob(kFrame);
    job->Gamma.At(kChannelGreen) = 150;
    job->FlipRotateID = 1873;
    std::unique_ptr<UWndProof> window = BuildProof(*job);
    ASSERT_NE(window, nullptr);
    const std::vector<uint8_t> bytes = Bytes(*window->proofImage);
    std::ofstream ppm("expected.ppm", std::ios::binary);
    ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ppm.close();

    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    for (auto [name, filter] : {std::pair{"proof.bmp", 1}, std::pair{"proof.tif", 2}}) {
        main.savePath = std::string(folder) + "\\" + name;
        main.saveFilter = filter;
        window->SaveProofImage();
    }
    window.reset();
}

} // namespace
