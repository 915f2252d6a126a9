// The proof on the real path: the main frame opened through KEMRA32.DLL, the
// Still Image stand-in and the simulated scanner, its preview window made as
// the enable step makes it, a real preview scan, and the proof resampled and
// saved by the real engine and file writer. Expected pixels come from the
// simulator's pattern formula. Files for the host-side readers
// (proof_real_path_check.py) go to the working folder: the captures, the
// saved BMP and TIFF beside the image they must hold (expected.ppm), and the
// plain and colour-matched proof pixels for transicc.
#include "color_setup_fixture.h"
#include "preview_scan_fixture.h"
#include "screen_capture.h"
#include "uwndproof.h"

#include "engine/scan_manager.h"
#include "local/local.h"
#include "tone/lookup_table.h"

#include <cstdio>
#include <set>

namespace {

using namespace preview_test;

// 3 x 4 inches from (0.5, 0.5) inch at 50 dpi; the frame is 100 x 75 pixels
// at (25, 35) of the preview, (50, 60) of the simulator's pattern.
const TRect kArea(600, 600, 4200, 5400);
constexpr int kDpi = 50;
const TRect kFrame(1200, 1440, 3600, 3240);
constexpr int kLeft = 50, kTop = 60, kWidth = 100, kHeight = 75;

uint8_t Pattern(int x, int y, unsigned c)
{
    return uint8_t(sim::PatternSample(uint32_t(x), uint32_t(y), c, 8));
}

// Image pixels covered by the first count display pixels (the view's step
// table: the fractions spread evenly over each inch).
int Stepped(int count, int imageDpi, int displayDpi)
{
    return count / displayDpi * imageDpi + int(int64_t(count % displayDpi) * imageDpi / displayDpi);
}

std::vector<uint8_t> Bytes(const UImage& image)
{
    const RawImageHeader& h = image.Header();
    std::vector<uint8_t> bytes(size_t(h.bytesPerLine) * size_t(h.lines));
    image.ReadLines(0, bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

bool WriteFile(const std::string& name, const std::string& head, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out << head;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::string WorkingFolder()
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return std::string(folder) + "\\";
}

// The names in the temp folder.
std::set<std::string> TempFiles()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((std::string(temp) + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

struct TitleSearch {
    const char* title;
    int count = 0;
};

// Captioned windows (not buttons) with the title, owned ones included.
BOOL CALLBACK CountTitled(HWND window, LPARAM param)
{
    auto* s = reinterpret_cast<TitleSearch*>(param);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    s->count += (GetWindowLongA(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION && lstrcmpA(text, s->title) == 0;
    return TRUE;
}

BOOL CALLBACK CountTitledWithChildren(HWND window, LPARAM param)
{
    CountTitled(window, param);
    EnumChildWindows(window, CountTitled, param);
    return TRUE;
}

// Windows of this thread, top-level or child, with a title.
int CountWindowsTitled(const char* title)
{
    TitleSearch search{title};
    EnumThreadWindows(GetCurrentThreadId(), CountTitledWithChildren, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

// Bytes in use on every heap of the process (image pixels live there).
size_t HeapBytesInUse()
{
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    size_t used = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                used += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return used;
}

// The built-in scanner, engine and dialogs; the save dialog answered by the
// test with a path and a filter entry.
class SaveAnswering : public UMainFactory, public UMainDialogs {
public:
    SaveAnswering() : base(GetMainFactory()) {}
    std::unique_ptr<UMainScanner> MakeScanner() override { return base.MakeScanner(); }
    std::unique_ptr<UMainScanEngine> MakeScanEngine() override { return base.MakeScanEngine(); }
    UMainDialogs& Dialogs() override { return *this; }

    std::unique_ptr<UMainStatusBox> ShowStatus(HWND parent, int textId) override
    {
        return base.Dialogs().ShowStatus(parent, textId);
    }
    int RunScannerTest(HWND parent) override { return base.Dialogs().RunScannerTest(parent); }
    bool SelectScanner(HWND parent, const std::vector<ScannerDevice>& devices, int& index) override
    {
        return base.Dialogs().SelectScanner(parent, devices, index);
    }
    bool AskLoadFile(HWND parent, std::string& path, bool& append) override
    {
        return base.Dialogs().AskLoadFile(parent, path, append);
    }
    bool AskSaveFile(HWND parent, std::string& path, bool& allJobs) override
    {
        return base.Dialogs().AskSaveFile(parent, path, allJobs);
    }
    std::unique_ptr<TWindow> CreateScanTimeWindow(TWindow* parent, bool show) override
    {
        return base.Dialogs().CreateScanTimeWindow(parent, show);
    }
    bool AskFileOptions(HWND, UFileOptionRequest& request) override
    {
        offered.push_back(request.filter);
        request.path = path;
        request.filterIndex = filterIndex;
        return true;
    }

    std::string path;
    int filterIndex = 1;
    std::vector<std::string> offered;

private:
    UMainFactory& base;
};

// The preview scan's real path, with the preview window of the enable step
// in place of the test's own pane.
class RealProof : public PreviewScan {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        Boxes().clear();
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("GRAVOUT.DLL", writer.path));
        SetMainFactory(&factory);
        tempBefore = TempFiles();
        OpenMainFrame();
        if (HasFatalFailure())
            return;
        LOGFONTA font{};
        ULocal().GetDialogFont(font);
        frame->uiFont = CreateFontIndirectA(&font);
        frame->uiShown = 1;
        frame->monitorGamma.Fill(100);
        ASSERT_NE(MakePreviewWindow(), nullptr);

        frame->previewRect = kArea;
        frame->previewDpi = kDpi;
        job->ScanRect = kFrame;
        job->ScanMode = kModeRgb;
        job->AutoAdjust = 0;
        job->ImageInvert = 0;
        UWndProof::lastProofFolder.clear();
    }
    void TearDown() override
    {
        if (frame) {
            delete frame->previewWindow;
            frame->previewWindow = nullptr;
        }
        PreviewScan::TearDown();
        SetMainFactory(nullptr);
    }
    // The preview window as the enable step makes it: on the main frame,
    // with its own pane, captioned by key 20115.
    UWndPreview* MakePreviewWindow()
    {
        auto* window = new UWndPreview(frame, ULocal().Text(20115).c_str());
        window->Attr.X = window->Attr.Y = 0;
        window->Attr.W = 380;
        window->Attr.H = 500;
        if (!window->Create())
            return nullptr;
        frame->previewWindow = window;
        return window;
    }
    bool ToolsEnabled() const { return IsWindowEnabled(frame->previewWindow->GetHandle()) != 0; }
    bool ProofShown() const
    {
        return frame->proofWindow && frame->proofWindow->GetHandle() && IsWindow(frame->proofWindow->GetHandle());
    }
    bool TempLeft() const
    {
        return GetFileAttributesA(UScanManager::GetScratchFilePath().c_str()) != INVALID_FILE_ATTRIBUTES ||
               GetFileAttributesA(UScanManager::GetRotatedFilePath().c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // New names in the temp folder since the set-up, but for what a test
    // keeps there on purpose.
    std::vector<std::string> NewTempFiles(const std::string& kept = {}) const
    {
        std::vector<std::string> added;
        for (const std::string& name : TempFiles())
            if (!tempBefore.count(name) && (kept.empty() || name.rfind(kept, 0) != 0))
                added.push_back(name);
        return added;
    }
    // The unturned frame of the pattern through three tables.
    static std::vector<uint8_t> Toned(const ULookupTable* t)
    {
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    bytes[size_t(3 * (y * kWidth + x) + int(c))] = uint8_t(t[c].At(Pattern(kLeft + x, kTop + y, c)));
        return bytes;
    }
    // A quarter turn that takes the bottom-left corner to the top left
    // (orientation 1872): w x h becomes h x w.
    static std::vector<uint8_t> QuarterTurned(const std::vector<uint8_t>& bytes, int w, int h)
    {
        std::vector<uint8_t> out(bytes.size());
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x)
                for (int c = 0; c < 3; ++c)
                    out[size_t(3 * (y * h + x) + c)] = bytes[size_t(3 * ((h - 1 - x) * w + y) + c)];
        return out;
    }
    static std::vector<uint8_t> HalfTurned(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> out(bytes.size());
        const size_t pixels = bytes.size() / 3;
        for (size_t i = 0; i < pixels; ++i)
            for (size_t c = 0; c < 3; ++c)
                out[3 * i + c] = bytes[3 * (pixels - 1 - i) + c];
        return out;
    }
    SavedFile writer{"GRAVOUT.DLL"};
    SaveAnswering factory;
    std::set<std::string> tempBefore;
};

// Full control: the proof window shows the pattern's frame through the job's
// tables, turned a quarter (the odd padding of 100 x 75 pixels to a square
// must not move it); turned a half, Save writes BMP and TIFF files of the
// same pixels; Close gives the tool windows back.
TEST_F(RealProof, ShowSaveAndCloseAfterAPreview)
{
    job->Highlight.Fill(255);
    job->Shadow.Fill(0);
    job->Gamma.Fill(100);
    job->Highlight.At(kChannelRed) = 200;
    job->Shadow.At(kChannelBlue) = 30;
    job->Gamma.At(kChannelGreen) = 150;
    job->FlipRotateID = 1872;
    frame->operatorType = kOperatorFull;
    ASSERT_TRUE(frame->RunPreviewScan());
    ASSERT_TRUE(ToolsEnabled());

    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_FALSE(ToolsEnabled());
    UWndProof* window = frame->proofWindow;
    ASSERT_NE(window->proofImage, nullptr);
    const RawImageHeader h = window->proofImage->Header();
    ASSERT_EQ(h.bytesPerLine, 3 * kHeight);
    ASSERT_EQ(h.lines, kWidth);
    EXPECT_EQ(h.xResolution, kDpi);

    ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    job->BuildRgbTables(t[0], t[1], t[2], false);
    const std::vector<uint8_t> expected = QuarterTurned(Toned(t), kWidth, kHeight);
    EXPECT_EQ(Bytes(*window->proofImage), expected);

    // The screen at the view's mapping (monitor gamma 1: shown as stored).
    window->UpdateWindow();
    const TRect r = window->imageRect;
    const int displayDpi = window->view->GetDisplayDpi();
    const screen_capture::Capture shot = screen_capture::CaptureWindow(window->GetHandle());
    EXPECT_TRUE(screen_capture::WriteBmp(shot, "proof_real.bmp"));
    // A tall proof: about four fifths of the 1024-pixel screen's height.
    EXPECT_NEAR(r.Height(), 819, 2);
    EXPECT_EQ(r.Height(), kWidth * displayDpi / kDpi);
    EXPECT_EQ(r.Width(), kHeight * displayDpi / kDpi);
    EXPECT_EQ(shot.AtClient(r.left - 1, r.top - 1), 0u);
    int wrong = 0;
    for (int j = 0; j < r.Height() && wrong < 5; j += 7) {
        for (int i = 0; i < r.Width() && wrong < 5; i += 5) {
            const int x = Stepped(i, kDpi, displayDpi), y = Stepped(j, kDpi, displayDpi);
            const uint8_t* p = &expected[size_t(3 * (y * kHeight + x))];
            const uint32_t want = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (shot.AtClient(r.left + i, r.top + j) != want)
                ADD_FAILURE() << "screen " << i << "," << j << " shows " << std::hex << shot.AtClient(r.left + i, r.top + j)
                              << " want " << want << (++wrong, "");
        }
    }

    SendMessageA(window->GetHandle(), WM_COMMAND, 2121, 0);
    EXPECT_TRUE(ToolsEnabled());

    // Saved as BMP (first entry) and TIFF (second) through the file writer,
    // turned by the engine.
    job->FlipRotateID = 1873;
    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    EXPECT_FALSE(ToolsEnabled());
    window = frame->proofWindow;
    const std::vector<uint8_t> halfTurned = HalfTurned(Toned(t));
    EXPECT_EQ(Bytes(*window->proofImage), halfTurned);
    EXPECT_TRUE(WriteFile("expected.ppm", "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n",
                          halfTurned));
    const std::string folder = WorkingFolder();
    for (auto [name, entry] : {std::pair{"proof_saved.bmp", 1}, std::pair{"proof_saved.tif", 2}}) {
        factory.path = folder + name;
        factory.filterIndex = entry;
        DeleteFileA(factory.path.c_str());
        SendMessageA(window->GetHandle(), WM_COMMAND, 2120, 0);
        EXPECT_NE(GetFileAttributesA(factory.path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
    }
    ASSERT_EQ(factory.offered.size(), 2u);
    EXPECT_EQ(factory.offered[0].rfind("Bitmap (*.BMP)|*.bmp|TIFF (*.TIF)|*.tif|", 0), 0u) << factory.offered[0];
    EXPECT_TRUE(ProofShown());
    EXPECT_EQ(UWndProof::lastProofFolder, folder);

    SendMessageA(window->GetHandle(), WM_COMMAND, 2121, 0);
    EXPECT_TRUE(ToolsEnabled());
    EXPECT_FALSE(IsWindowVisible(window->GetHandle()) && IsWindow(window->GetHandle()));
    EXPECT_FALSE(TempLeft());
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

// Colour matching with a real colour session, matched to the monitor: an
// RGB job's proof is cut from the matched preview, a CMYK job's proof is the
// plain cut toned by the scanner's default levels and then matched. The host
// compares each with transicc converting the pattern (written as the plain
// frame).
struct MatchCase {
    const char* name;
    int scanMode;
};

class RealMatchedProof : public RealProof, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(RealMatchedProof, ProofIsTheTransformedPattern)
{
    const MatchCase c = GetParam();
    color_setup::LibraryFiles library;
    color_setup::ProfileFolder profiles;
    color_setup::ForgetSetup();
    ASSERT_TRUE(library.Install());
    ASSERT_TRUE(profiles.Fill(color_setup::BaseProfiles(frame->Scanner().GetDisplayName())));
    ASSERT_TRUE(frame->InitColorManagement());
    frame->operatorType = kOperatorColorMatch;
    job->ScanMode = c.scanMode;
    job->RGBPrinterProfile.SetIndex(-1);  // matched to the monitor
    job->CMYKPrinterProfile.SetIndex(-1);
    job->Highlight.Fill(255);
    job->Shadow.Fill(0);
    job->Gamma.Fill(100);
    job->FlipRotateID = 1871;
    ASSERT_TRUE(frame->RunPreviewScan());
    ASSERT_TRUE(frame->ApplyColorMatchToPreview(true));

    ASSERT_EQ(frame->ShowProof(), 1);
    ASSERT_TRUE(ProofShown());
    UWndProof* window = frame->proofWindow;
    ASSERT_NE(window->proofImage, nullptr);
    const RawImageHeader& h = window->proofImage->Header();
    ASSERT_EQ(h.bytesPerLine, 3 * kWidth);
    ASSERT_EQ(h.lines, kHeight);
    window->UpdateWindow();
    const std::string suffix = c.name;
    EXPECT_TRUE(screen_capture::WriteBmp(screen_capture::CaptureWindow(window->GetHandle()),
                                         "proof_real_" + suffix + ".bmp"));

    ULookupTable identity[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
    for (ULookupTable& table : identity)
        table.SetIdentity();
    EXPECT_TRUE(WriteFile("plain_" + suffix + ".bin", {}, Toned(identity)));
    EXPECT_TRUE(WriteFile("proof_" + suffix + ".bin", {}, Bytes(*window->proofImage)));
    char gamma[32];
    std::snprintf(gamma, sizeof gamma, "%.2f\n", frame->Scanner().GetDefaultGamma(0));
    std::ofstream("gamma.txt") << gamma;

    window->CloseProof();
    EXPECT_TRUE(ToolsEnabled());
    frame->colorMatch->Close();
    color_setup::ForgetSetup();
    EXPECT_FALSE(TempLeft());
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

INSTANTIATE_TEST_SUITE_P(Modes, RealMatchedProof,
                         ::testing::Values(MatchCase{"rgb", kModeRgb}, MatchCase{"cmyk", kModeCmyk}),
                         [](const auto& info) { return std::string(info.param.name); });

// Proofs over and over, across a preview window destroyed and made again:
// each proof replaces the last, none outlives its preview window, and no
// window or temporary file is left.
TEST_F(RealProof, RepeatedProofsLeaveNothingBehind)
{
    job->FlipRotateID = 1873;
    job->Rotation = 30.0f;
    frame->operatorType = kOperatorFull;
    ASSERT_TRUE(frame->RunPreviewScan());
    const std::string title = ULocal().Text(24514);
    size_t heldAfterFirstRepeat = 0;
    // The first round warms up what stays for the library's lifetime; the
    // next two are alike and must hold the same memory.
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            ASSERT_NE(MakePreviewWindow(), nullptr);
        }
        HWND last = nullptr;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(frame->ShowProof(), 1);
            ASSERT_TRUE(ProofShown());
            EXPECT_EQ(frame->proofWindow->GetParentO(), frame->previewWindow);
            if (last) {
                EXPECT_FALSE(IsWindow(last));
            }
            last = frame->proofWindow->GetHandle();
            EXPECT_EQ(CountWindowsTitled(title.c_str()), 1);
            EXPECT_FALSE(TempLeft());
        }
        frame->proofWindow->CloseProof();
        EXPECT_TRUE(ToolsEnabled());
        ASSERT_EQ(frame->ShowProof(), 1);
        last = frame->proofWindow->GetHandle();
        // The preview window goes, and the proof with it.
        delete frame->previewWindow;
        frame->previewWindow = nullptr;
        EXPECT_EQ(frame->proofWindow, nullptr);
        EXPECT_FALSE(IsWindow(last));
        EXPECT_EQ(CountWindowsTitled(title.c_str()), 0);
        if (round == 1)
            heldAfterFirstRepeat = HeapBytesInUse();
    }
    // Less than one proof image of 100 x 75 pixels more.
    EXPECT_LT(HeapBytesInUse(), heldAfterFirstRepeat + size_t(kWidth) * kHeight * 3);
    EXPECT_FALSE(TempLeft());
    EXPECT_EQ(NewTempFiles(), std::vector<std::string>{});
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

}  // namespace
