// The engine with the data source's own progress box: an Abort click while
// the scanner is being waited for cancels the scan.
#include "engine/scan_manager.h"

#include "engine_testing.h"
#include "local/testing/local_texts.h"
#include "udialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The main frame's stand-in with the real progress box.
class RealBoxControl : public FakeMainControl {
public:
    std::unique_ptr<UScanStatusBox> CreateStatusBox(bool hideAbort) override
    {
        return UMainControl::CreateStatusBox(hideAbort);
    }
};

BOOL CALLBACK FindShownBoxWindow(HWND window, LPARAM param)
{
    if (IsWindowVisible(window) && GetDlgItem(window, kIdAbort)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// The shown box of this thread: the window with an Abort button.
HWND FindShownBox()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownBoxWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(ProgressBox, AbortClickWhileWaitingCancelsTheScan)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    FakeScanner scanner;
    RealBoxControl control;
    LocalTextsFile texts{kEngineTexts};
    UScanManager manager;
    // The scanner stays busy; the first poll that finds the box clicks Abort.
    scanner.busyPolls = 1 << 30;
    bool clicked = false;
    scanner.onBusyPoll = [&] {
        if (clicked)
            return;
        if (HWND box = FindShownBox())
            clicked = PostMessageA(GetDlgItem(box, kIdAbort), BM_CLICK, 0, 0) != 0;
    };
    manager.AddJob(new UScanningJob(MakeJob(kModeRgb, RECT{0, 0, 400, 240}, 300)), false);
    std::vector<uint8_t> band(300 * 60);
    uint32_t size = uint32_t(band.size());
    EXPECT_EQ(manager.ReadNextBand(band.data(), size), 0);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(manager.IsAborted());
    EXPECT_EQ(control.scannerErrors, 0);
    ASSERT_EQ(scanner.endScans.size(), 1u);
    EXPECT_TRUE(scanner.endScans[0].first);
    EXPECT_EQ(FindShownBox(), nullptr);  // hidden at the end of the image
}

}  // namespace
