/*
 * Drives the scan-time window through its warm-up, calibrate, read and park calls and reads the
 * outcome back from its text items. Item 3620 holds the state word, 3621 to 3624 one time per
 * phase, 3625 their total and 3626 the time since warm-up began. The clock is moved by hand, so
 * elapsed times are known without sleeping. The window is created hidden and ignores phases until
 * shown, so tests that expect text call Show first.
 */
#include "dlgtime.h"
#include "held_clock.h"
#include "local_texts.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string ItemText(const UDlgTime& window, int id)
{
    char text[64] = {};
    GetDlgItemTextA(window.GetHandle(), id, text, sizeof text);
    return text;
}

// A time shown as "%.1f sec."; -1 when the text has another form.
double Seconds(const UDlgTime& window, int id)
{
    std::string text = ItemText(window, id);
    double value = 0;
    char tail[8] = {};
    // Both conversions must succeed: "0.0 sec." gives 0 and "sec.", while an empty item gives no
    // match and so -1. The width 7 leaves room for the terminator in tail.
    if (std::sscanf(text.c_str(), "%lf %7s", &value, tail) != 2 || std::string(tail) != "sec.")
        return -1;
    return value;
}

class ScanTime : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(window_.Create());
    }
    // The order matters: Reset on a window that is still hidden would leave the items empty
    // instead of "0.0 sec.".
    void Show()
    {
        window_.ShowWindow(SW_SHOWNOACTIVATE);
        window_.Reset();
    }
    UDlgTime window_{nullptr};
};

TEST(ScanTimeTemplate, IsBuiltUnlocalisedAndHidden)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The font and caption here differ from the ones expected below, so a window that picked up
    // either of them would fail.
    LocalTextsFile texts("DlgLocalFont Arial\nMsgError Localised caption\n");
    ASSERT_TRUE(texts.Loaded());
    UDlgTime window(nullptr);
    ASSERT_TRUE(window.Create());
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_EQ(window.GetWindowText(), "Scan Time ");
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window.GetHandle(), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(window.GetBkgndColor(), RGB(192, 192, 192));
}

TEST_F(ScanTime, HiddenWindowIgnoresEveryPhase)
{
    window_.Reset();
    window_.WarmupPhase(1);
    window_.CalibratePhase(1);
    window_.ReadPhase(0);
    window_.ParkPhase(0);
    for (int id = 3620; id <= 3626; ++id)
        EXPECT_EQ(ItemText(window_, id), "") << id;
}

TEST_F(ScanTime, ResetShowsZeroTimesAndReady)
{
    Show();
    EXPECT_EQ(ItemText(window_, 3620), "Ready");
    for (int id = 3621; id <= 3626; ++id)
        EXPECT_EQ(ItemText(window_, id), "0.0 sec.") << id;
}

TEST_F(ScanTime, PhasesAddTheirTimesToTheirFieldAndTheTotal)
{
    HeldClock clock;
    Show();
    window_.WarmupPhase(1);
    EXPECT_EQ(ItemText(window_, 3620), "Warmup");
    clock.Advance(150);
    window_.WarmupPhase(0);
    double warmup = Seconds(window_, 3621);
    // 150 ms is 0.15 s, which one decimal may show as 0.1 or 0.2, so only the lower bound is
    // fixed.
    EXPECT_GE(warmup, 0.1);
    EXPECT_DOUBLE_EQ(Seconds(window_, 3625), warmup);

    // Ending a phase that never began adds nothing.
    window_.ParkPhase(0);
    EXPECT_EQ(ItemText(window_, 3624), "0.0 sec.");
    EXPECT_EQ(ItemText(window_, 3620), "Finish");

    // Ending a phase twice adds the time since its beginning twice.
    window_.CalibratePhase(1);
    EXPECT_EQ(ItemText(window_, 3620), "Calibrate");
    clock.Advance(150);
    window_.CalibratePhase(0);
    window_.CalibratePhase(0);
    EXPECT_GE(Seconds(window_, 3622), 0.3);

    window_.ReadPhase(1);
    EXPECT_EQ(ItemText(window_, 3620), "Read");
    window_.ReadPhase(0);
    window_.ParkPhase(1);
    EXPECT_EQ(ItemText(window_, 3620), "Park");
    window_.ParkPhase(0);
    EXPECT_EQ(ItemText(window_, 3620), "Finish");

    // Four addends and the total are each off by at most 0.05, so the widest gap is 5 x 0.05 =
    // 0.25.
    double sum = 0;
    for (int id = 3621; id <= 3624; ++id)
        sum += Seconds(window_, id);
    // Each value is rounded on its own: the total may differ by their rounding.
    EXPECT_NEAR(Seconds(window_, 3625), sum, 0.25);
    EXPECT_GE(Seconds(window_, 3626), 0.3);  // since warm-up began

    window_.Reset();
    for (int id = 3621; id <= 3626; ++id)
        EXPECT_EQ(ItemText(window_, id), "0.0 sec.") << id;
}

TEST_F(ScanTime, ElapsedTimeAdvancesWhileTheScanRuns)
{
    const UINT_PTR kElapsedTimer = 100;
    HeldClock clock;
    Show();
    window_.WarmupPhase(1);
    clock.Advance(600);
    // Moving the clock alone changes no text; the field is rewritten by the timer tick sent below.
    EXPECT_EQ(ItemText(window_, 3626), "0.0 sec.");
    // Warm-up armed the window's timer; its tick is delivered here rather
    // than waited for.
    ASSERT_TRUE(KillTimer(window_.GetHandle(), kElapsedTimer));
    window_.SendMessage(WM_TIMER, kElapsedTimer, 0);
    EXPECT_EQ(ItemText(window_, 3626), "0.6 sec.");
    EXPECT_EQ(ItemText(window_, 3620), "Warmup");
}

} // namespace
