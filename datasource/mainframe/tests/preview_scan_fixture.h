// The main frame on the real path: opened through KEMRA32.DLL, the Still
// Image stand-in and the simulated scanner, with a preview pane in a plain
// window as the preview window. Expected pixels come from the simulator's
// pattern formula.
#pragma once

#include <sim/simulated_scanner.h>

#include "preview_host.h"
#include "velora_control.h"

#include "image/image.h"
#include "jobs/job_manager.h"
#include "local/msgbox.h"
#include "scan_rig.h"
#include "shown_status_box.h"
#include "skin_test.h"
#include "uwndpreviewview.h"
#include "windows_files.h"
#include "wine_test_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace preview_test {


// A pane that clicks the engine's Abort once a number of lines has arrived.
class AbortingPane : public UWndPreviewView {
public:
    using UWndPreviewView::UWndPreviewView;
    int abortAtLines = -1;
    bool clicked = false;

    void Paint(TDC& dc, bool erase, TRect& rect) override
    {
        UWndPreviewView::Paint(dc, erase, rect);
        if (abortAtLines < 0 || clicked || !image || !image->HasPixels() || ArrivedLines() < abortAtLines)
            return;
        if (HWND box = FindShownStatusBox())
            clicked = ::PostMessageA(::GetDlgItem(box, kIdAbort), BM_CLICK, 0, 0) != 0;
    }

private:
    // Lines before the first one still all white as the image was made.
    int ArrivedLines() const
    {
        const RawImageHeader& h = image->Header();
        std::vector<uint8_t> line(size_t(h.bytesPerLine));
        for (int y = 0; y < h.lines; ++y) {
            image->ReadLines(y, line.data(), uint32_t(line.size()));
            bool white = true;
            for (uint8_t b : line)
                white = white && b == 255;
            if (white)
                return y;
        }
        return h.lines;
    }
};

class PreviewScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        OpenMainFrame();
        if (HasFatalFailure())
            return;

        parent.Attr.W = 420;
        parent.Attr.H = 520;
        ASSERT_TRUE(parent.Create());
        parent.ShowWindow(SW_SHOWNOACTIVATE);
        pane = new AbortingPane(&parent);
        pane->Attr.X = pane->Attr.Y = 0;
        pane->Attr.W = 400;
        pane->Attr.H = 500;
        ASSERT_TRUE(pane->Create());
        pane->KillTimer(kOutlineTimer);
        ASSERT_NE(MakePreviewWindowFor(frame, pane), nullptr);
        ASSERT_EQ(frame->GetPreviewPane(), pane);
    }
    // The scanner simulated, the driver library in place, the main frame
    // opened with its current job.
    void OpenMainFrame()
    {
        previousHook = SetMessageBoxHook(RecordBox);
        ASSERT_TRUE(rig->Ready());
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("KEMRA32.DLL", driver.path));
        ASSERT_TRUE(wine_test::InstallFromProgramFolder("velora40.loc", local.path));
        DeleteFileA(settings.path.c_str());
        DeleteFileA(defaults.path.c_str());
        rig->DetachAll();
        scanner = std::make_unique<sim::SimulatedScanner>(ScannerConfig());
        rig->Attach(scanner.get());

        VeloraLibraryAttach(GetModuleHandleA(nullptr));
        frame = GetVeloraControl();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->InitMainFrame());
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
    }
    // The simulated scanner attached.
    virtual sim::SimScannerConfig ScannerConfig() { return sim::SimScannerConfig::ForProduct("Dorvan D-52"); }
    void TearDown() override
    {
        if (frame)
            frame->previewWindow = nullptr;
        VeloraLibraryDetach();
        if (parent.GetHandle())
            parent.Destroy();
        rig->DetachAll();
        SetMessageBoxHook(previousHook);
        DeleteFileA(cache.c_str());
    }
    // The preview area at a resolution, shown whole in the pane.
    void Area(const TRect& rect, int dpi, int displayDpi)
    {
        frame->previewRect = rect;
        frame->previewDpi = dpi;
        pane->SetImageArea(rect.left, rect.top, rect.right, rect.bottom);
        pane->SetDisplayDpi(displayDpi);
        cache = frame->GetPreviewCacheFile();
        std::ofstream(cache) << "old preview";
    }
    // Every sample of the first `lines` lines equals the pattern.
    static void ExpectPattern(const UImage& image, const TRect& rect, int dpi, int lines)
    {
        const RawImageHeader& h = image.Header();
        const int x0 = rect.left * dpi / 1200, y0 = rect.top * dpi / 1200;
        std::vector<uint8_t> line(size_t(h.bytesPerLine));
        int wrong = 0;
        for (int y = 0; y < lines && wrong < 5; ++y) {
            ASSERT_TRUE(image.ReadLines(y, line.data(), uint32_t(line.size())));
            for (int x = 0; x < h.bytesPerLine / 3 && wrong < 5; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    if (line[size_t(x) * 3 + c] != sim::PatternSample(uint32_t(x0 + x), uint32_t(y0 + y), c, 8))
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << (++wrong, "");
        }
    }
    static int RecordBox(HWND, const char* text, const char*, UINT)
    {
        Boxes().push_back(text ? text : "");
        return IDOK;
    }
    static std::vector<std::string>& Boxes()
    {
        static std::vector<std::string> boxes;
        return boxes;
    }
    bool CacheExists() const { return GetFileAttributesA(cache.c_str()) != INVALID_FILE_ATTRIBUTES; }

    SavedFile driver{"KEMRA32.DLL"};
    SavedFile local{"velora40.loc"};
    SavedFile settings{"velora32.ini"};
    SavedFile defaults{"velora32d.ini"};
    std::unique_ptr<ScanRig> rig = MakeScanRig();
    std::unique_ptr<sim::SimulatedScanner> scanner;
    MessageBoxHook previousHook = nullptr;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    skin_test::Parent parent;
    AbortingPane* pane = nullptr;
    std::string cache;
};

}  // namespace preview_test
