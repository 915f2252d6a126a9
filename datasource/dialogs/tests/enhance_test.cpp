// The enhancement dialog, its levels page and the histogram dialog, run as
// their owners run them and worked by messages; timers are fired by sending
// WM_TIMER.
#include "enhance_fixture.h"
#include "helptopic.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace enhance_test;
using dialog_user::Text;

class Enhance : public ::testing::Test {
protected:
    // The display is looked for first, so a skipped test makes no preview. gtest builds a new
    // fixture for each test, so the frame's counters start afresh and tests may compare them with
    // fixed numbers.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        frame.preview = MakePreview();
    }
    EnhanceFrame frame;
};

// The display tables the frame builds for a job, as a test computes them.
struct Tables {
    ULookupTable r{256}, g{256}, b{256};
    explicit Tables(EnhanceFrame& f, const UScanJob& job) { f.BuildDisplayTables(job, r, g, b, true, true, false); }
    COLORREF Of(const uint8_t rgb[3]) const
    {
        return RGB(r.At(rgb[0]) & 0xFF, g.At(rgb[1]) & 0xFF, b.At(rgb[2]) & 0xFF);
    }
};

// --- Level mapping ----------------------------------------------------------

TEST(LevelMapping, MidtoneAndGammaFollowTheDescribedCurves)
{
    // 0.5^1 of 255 rounds to 128; a midtone a quarter of the way gives 2.0.
    EXPECT_EQ(UDlgLevel::MidLevelFromGamma(100, 0, 255), 128);
    // The way back takes the logarithm to base one half of the level's share, with 256 as divisor:
    // 128 / 256 is 0.5 to the power 1, and 64 / 256 is 0.5 to the power 2.
    EXPECT_EQ(UDlgLevel::GammaFromMidLevel(128, 0, 255), 100);
    EXPECT_EQ(UDlgLevel::GammaFromMidLevel(64, 0, 255), 200);
    // At the two ends the power would be endless or almost 0, so the result is held between 1000
    // and 10, which read as gamma 10.0 and 0.1.
    EXPECT_EQ(UDlgLevel::GammaFromMidLevel(0, 0, 255), 1000);
    EXPECT_EQ(UDlgLevel::GammaFromMidLevel(255, 0, 255), 10);
    EXPECT_EQ(UDlgLevel::MidLevelFromGamma(200, 10, 250), 70);  // 0.25 * 240 + 10
    const RECT strip{10, 0, 161, 10};                           // 150 steps
    EXPECT_EQ(UDlgLevel::XFromLevel(0, strip), 10);
    EXPECT_EQ(UDlgLevel::XFromLevel(255, strip), 160);
    EXPECT_EQ(UDlgLevel::XFromLevel(64, strip), 10 + int(150 * 64 / 255.0 + 0.5));
    EXPECT_EQ(UDlgLevel::LevelFromX(85, strip), 128);  // 75 * 255 / 150 = 127.5
    // Five pixels left of the strip are -8.5 levels. A mouse position outside the strip thus gives
    // a level outside 0 to 255, and whoever uses it must set the limits.
    EXPECT_EQ(UDlgLevel::LevelFromX(5, strip), -8);    // not clamped
}

// --- Levels page --------------------------------------------------------------

class LevelsPage : public Enhance {
protected:
    // Runs the dialog on the levels page; steps get the page.
    template <class Steps>
    void OnPage(Steps steps, int32_t mode = kModeRgb, int result = IDCANCEL)
    {
        frame.AddPreviewJob(mode);
        const int end = RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
            UDlgLevel* page = LevelPage(d);
            ASSERT_NE(page, nullptr);
            steps(d, *page);
            // The message ends the dialog after the steps have run; the return value checked below
            // shows that it closed the way the test asked. Without a given result the dialog is
            // cancelled.
            SendMessageA(d.GetHandle(), WM_COMMAND, result == IDOK ? kIdOk : kIdCancel, 0);
        });
        EXPECT_EQ(end, result);
    }
    static POINT OnInput(const UDlgLevel& p, int x) { return {x, p.inputStrip.top + 2}; }
    // The member hides the fixture function of the same name, so the namespace has to be written
    // out; without it the call would go to itself.
    static int XAtLevel(const UDlgLevel& p, int level) { return enhance_test::XAtLevel(p, level); }
};

TEST_F(LevelsPage, MidtoneDragShowsGammaAndItsEnds)
{
    OnPage([](UDlgEnhance&, UDlgLevel& p) {
        HWND w = p.GetHandle();
        EXPECT_EQ(p.midLevel[0], 128);
        // The strip may skip level 64; its nearest level above still reads 2.0.
        const int x = XAtLevel(p, 64);
        const int level = UDlgLevel::LevelFromX(x, p.inputStrip);
        ASSERT_GE(level, 64);
        ASSERT_LE(level, 65);
        Drag(w, OnInput(p, p.midX[0]), OnInput(p, x));
        EXPECT_EQ(p.midLevel[0], level);
        EXPECT_EQ(p.gamma[0], level == 64 ? 200 : 198);  // ln(65 / 256) / ln 0.5 = 1.978
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "2.0");
        // The band's first pixel and its last: the gamma's ends.
        Drag(w, OnInput(p, p.midX[0]), OnInput(p, p.shadowX[0] + 1));
        EXPECT_EQ(p.gamma[0], 1000);
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "10.0");
        // Each drag starts at the handle's present place, so midX is read again: the drag before
        // left it beside the shadow.
        Drag(w, OnInput(p, p.midX[0]), OnInput(p, p.highlightX[0] - 1));
        EXPECT_EQ(p.gamma[0], 10);
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "0.1");
    });
}

TEST_F(LevelsPage, ShadowDragKeepsTheGammaAndMovesTheMidtoneAlong)
{
    OnPage([](UDlgEnhance&, UDlgLevel& p) {
        HWND w = p.GetHandle();
        // The midtone is first moved off the middle. With the ratio still 0.5, a shadow drag that
        // reset the midtone would look the same as one that kept it.
        Drag(w, OnInput(p, p.midX[0]), OnInput(p, XAtLevel(p, 64)));
        const float ratio = p.midRatio[0];
        const int32_t gamma = p.gamma[0];
        const int shadowTo = XAtLevel(p, 40);
        Drag(w, OnInput(p, p.shadowX[0]), OnInput(p, shadowTo));
        EXPECT_EQ(p.shadow[0], UDlgLevel::LevelFromX(shadowTo, p.inputStrip));
        EXPECT_EQ(p.gamma[0], gamma);
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "2.0");
        // The midtone keeps its share of the distance between shadow and highlight. With the
        // highlight at 160, the shadow at 40 and a share of 0.25 it stands at 30 + 40 = 70.
        EXPECT_EQ(p.midX[0], int((p.highlightX[0] - shadowTo) * double(ratio) + 0.5) + shadowTo);
    });
}

TEST_F(LevelsPage, TypedValuesAreClampedAtOnceAndCorrectedByTheirTimers)
{
    OnPage([](UDlgEnhance&, UDlgLevel& p) {
        HWND w = p.GetHandle();
        // The value is limited as soon as it is typed but the text stays, so typing is not
        // disturbed; the field's own timer then writes the limited value.
        dialog_user::Type(w, IDC_LEVEL_HIGHLIGHT, "300", true);
        EXPECT_EQ(p.highlight[0], 255);
        EXPECT_EQ(Text(w, IDC_LEVEL_HIGHLIGHT), "300");
        dialog_user::Timer(w, 100);
        EXPECT_EQ(Text(w, IDC_LEVEL_HIGHLIGHT), "255");

        dialog_user::Type(w, IDC_LEVEL_GAMMA, "0.05", true);
        EXPECT_EQ(p.gamma[0], 10);
        dialog_user::Timer(w, 200);
        EXPECT_EQ(p.gamma[0], 10);
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "0.1");

        dialog_user::Type(w, IDC_LEVEL_GAMMA, "0.7", true);
        EXPECT_EQ(p.gamma[0], 70);
        dialog_user::Timer(w, 200);
        // This timer changes more than the text: the stored gamma goes from 70 to 69 while the
        // field still reads 0.7. Code that compares gammas after a timer must expect such a step.
        EXPECT_EQ(p.gamma[0], 69);
        EXPECT_EQ(Text(w, IDC_LEVEL_GAMMA), "0.7");

        dialog_user::Type(w, IDC_LEVEL_SHADOW, "254", true);
        EXPECT_EQ(p.shadow[0], 253);  // highlight 255 - 2
        dialog_user::Timer(w, 300);
        EXPECT_EQ(Text(w, IDC_LEVEL_SHADOW), "253");

        dialog_user::Type(w, IDC_LEVEL_OUT_SHADOW, "20", true);
        // The out highlight has to be at least one above the out shadow, so 5 becomes 20 + 1 = 21.
        // The shadow is typed first because that limit comes from it, and it is not moved in
        // return.
        dialog_user::Type(w, IDC_LEVEL_OUT_HIGHLIGHT, "5", true);
        EXPECT_EQ(p.outHighlight[0], 21);
        dialog_user::Timer(w, 400);
        EXPECT_EQ(Text(w, IDC_LEVEL_OUT_HIGHLIGHT), "21");
        EXPECT_EQ(p.outShadow[0], 20);
    });
}

// Auto on histograms whose pixels all sit at one level.
TEST_F(LevelsPage, AutoOnOneLevelHistogramsNeverCrossesTheLevels)
{
    OnPage(
        [](UDlgEnhance&, UDlgLevel& p) {
            // The highlight ends one above the shadow in all four cases. For peaks at 2, 100 and
            // 255 they lie one and two below the peak; at 0 there is no room below, so the shadow
            // stays 0 and the highlight goes up to 1.
            const struct {
                int level, highlight, shadow;
            } cases[] = {{100, 99, 98}, {2, 1, 0}, {255, 254, 253}, {0, 1, 0}};
            for (const auto& c : cases) {
                UHistogram h;
                h.Bin(c.level) = 1000;
                p.SetHistogram(h);
                SendMessageA(p.GetHandle(), WM_COMMAND, kIdAuto, 0);
                EXPECT_EQ(p.highlight[0], c.highlight) << c.level;
                EXPECT_EQ(p.shadow[0], c.shadow) << c.level;
                EXPECT_EQ(Text(p.GetHandle(), IDC_LEVEL_HIGHLIGHT), std::to_string(c.highlight));
            }
            // An empty histogram: the full range.
            p.SetHistogram(UHistogram());
            SendMessageA(p.GetHandle(), WM_COMMAND, kIdAuto, 0);
            EXPECT_EQ(p.highlight[0], 255);
            EXPECT_EQ(p.shadow[0], 0);
        },
        kModeGray);
}

TEST_F(LevelsPage, AutoOnMasterLevelsTheColoursAndClearsTheMaster)
{
    OnPage([](UDlgEnhance&, UDlgLevel& p) {
        UHistogram gray, other;
        // The two gray peaks supply the expected values; the three colour histograms are empty.
        // Auto on the master therefore has to take the points from the gray histogram for red,
        // green and blue.
        gray.Bin(50) = 500;
        gray.Bin(150) = 500;
        p.SetHistograms(gray, other, other, other);
        p.highlight[0] = 200;
        SendMessageA(p.GetHandle(), WM_COMMAND, kIdAuto, 0);
        EXPECT_EQ(p.highlight[0], 255);
        EXPECT_EQ(p.shadow[0], 0);
        EXPECT_EQ(p.gamma[0], 100);
        for (int c = 1; c < 4; ++c) {
            EXPECT_EQ(p.highlight[c], gray.HighlightPoint()) << c;
            EXPECT_EQ(p.shadow[c], gray.ShadowPoint()) << c;
        }
    });
}

TEST_F(LevelsPage, SingleChannelJobShowsOnlyMasterAndCarriesTheMaster)
{
    frame.AddPreviewJob(kModeGray)->Highlight.At(kChannelMaster) = 123;
    // Master and gray are separate slots. Different numbers in them show which one the page
    // displays: 201 from the gray slot, although the one enabled button is the master's.
    frame.jobs.GetCurrentJob()->Highlight.At(kChannelGray) = 201;
    RunEnhance(frame, 1882, [](UDlgEnhance& d) {
        UDlgLevel& p = *LevelPage(d);
        HWND w = p.GetHandle();
        EXPECT_TRUE(dialog_user::Enabled(w, IDC_CHANNEL_MASTER));
        for (int id : {IDC_CHANNEL_RED, IDC_CHANNEL_GREEN, IDC_CHANNEL_BLUE})
            EXPECT_FALSE(dialog_user::Enabled(w, id)) << id;
        EXPECT_EQ(Text(w, IDC_LEVEL_HIGHLIGHT), "201");
        dialog_user::Type(w, IDC_LEVEL_HIGHLIGHT, "180", true);
        ChannelValues h, s, g, oh, os;
        // The edited value goes back into the gray slot and the master's 123 is carried through
        // untouched, both when the page is asked and after OK.
        p.GetLevels(h, s, g, oh, os);
        EXPECT_EQ(h.At(kChannelGray), 180);
        EXPECT_EQ(h.At(kChannelMaster), 123);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelGray), 180);
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 123);
}

// A hand-edited job list may hold a highlight not above the shadow.
TEST_F(LevelsPage, CrossedLevelsFromTheJobAreShownUnchanged)
{
    UScanJob* job = frame.AddPreviewJob();
    job->Highlight.At(kChannelRed) = 40;
    job->Shadow.At(kChannelRed) = 40;
    job->Highlight.At(kChannelGreen) = 30;
    job->Shadow.At(kChannelGreen) = 90;
    RunEnhance(frame, 1882, [](UDlgEnhance& d) {
        UDlgLevel& p = *LevelPage(d);
        for (int c : {1, 2}) {
            // Red has highlight and shadow both at 40, so the band has no width and the midtone's
            // share can't be divided out; green is crossed. Both fall back to the middle, and the
            // handle stays on the strip.
            EXPECT_FLOAT_EQ(p.midRatio[c], 0.5f) << c;
            EXPECT_GE(p.midX[c], p.inputStrip.left);
            EXPECT_LT(p.midX[c], p.inputStrip.right);
        }
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelGreen), 30);
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Shadow.At(kChannelGreen), 90);
}

// --- Histogram drawing and dialog ------------------------------------------

// A histogram painted into a white bitmap; the column heights by x.
std::vector<int> ColumnHeights(const UHistogram& h, int width, int height, int channel = 0)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's DC: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would be monochrome too. Two extra rows and columns leave room for the
    // edge at height itself, which the count includes.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width + 2, height + 2);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width + 2, height + 2};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    UPaintHistAndBar paint(RECT{0, 0, width, height}, RECT{0, 0, 0, 0});
    paint.PaintHistogram(dc, channel, h);
    std::vector<int> heights(width, 0);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y <= height; ++y)
            heights[x] += GetPixel(dc, x, y) != RGB(255, 255, 255);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return heights;
}

TEST(HistogramDrawing, ColumnsScaleToTheHighestOrToTheFourthValue)
{
    UHistogram even;  // highest 100, fourth 53: not more than twice
    even.Bin(0) = 100, even.Bin(85) = 81, even.Bin(170) = 62, even.Bin(255) = 53;
    std::vector<int> h = ColumnHeights(even, 256, 100);
    // Column x shows bin x; 95 % of 100 pixels for the highest.
    EXPECT_EQ(h[0], 95);
    EXPECT_EQ(h[85], 77);   // 76.95
    EXPECT_EQ(h[255], 50);  // 50.35
    EXPECT_EQ(h[1], 0);

    UHistogram peaked;  // highest 1000 > 2 x fourth 40: the fourth fills the height
    // Here one pixel stands for 40 / 100 of a count, so 20 gives 50 pixels, while 60 would need
    // 150 and is cut at 100.
    peaked.Bin(10) = 1000, peaked.Bin(20) = 60, peaked.Bin(30) = 50, peaked.Bin(40) = 40, peaked.Bin(50) = 20;
    h = ColumnHeights(peaked, 256, 100);
    EXPECT_EQ(h[10], 100);  // cut at the top
    EXPECT_EQ(h[40], 100);
    EXPECT_EQ(h[20], 100);
    EXPECT_EQ(h[50], 50);
    // An empty histogram has no highest count to divide by and must leave the area white.
    EXPECT_TRUE(ColumnHeights(UHistogram(), 256, 100) == std::vector<int>(256, 0));
}

TEST(HistogramDrawing, RampHasSixtyFivePatchesEndingAtFull)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 20);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    UPaintHistAndBar paint(RECT{0, 0, 0, 0}, RECT{10, 5, 266, 12});
    paint.PaintBar(dc, 0);
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0, 0, 0));
    // 4 pixels a patch, each one wider over the next; the last (i = 64, 255
    // and not 256) covers only the right edge.
    EXPECT_EQ(GetPixel(dc, 266, 12), RGB(255, 255, 255));
    // Patch 63 starts at 10 + 63 * 4 = 262 and has level 63 * 4 = 252, so the column before the
    // edge is not full white yet.
    EXPECT_EQ(GetPixel(dc, 265, 8), RGB(252, 252, 252));
    EXPECT_EQ(GetPixel(dc, 10 + 4 * 10 + 1, 8), RGB(40, 40, 40));  // step 4 pixels: patch 10
    paint.PaintBar(dc, 1);
    EXPECT_EQ(GetPixel(dc, 10 + 4 * 10 + 1, 8), RGB(40, 0, 0));
    paint.PaintBar(dc, 3);
    EXPECT_EQ(GetPixel(dc, 266, 8), RGB(0, 0, 255));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

class HistogramDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    // x of a level inside the histogram area.
    int XOf(int level) const
    {
        const RECT& r = dialog.GetHistogramRect();
        const int w = r.right - r.left - 1;
        // The x is found by asking the dialog itself and not by repeating its formula. Where no
        // column shows the level, as may happen in an area narrower than 256, a position in
        // proportion is used.
        for (int x = r.left; x < r.right; ++x) {
            if (dialog.LevelAt(x) == level)
                return x;
        }
        return r.left + level * w / 255;
    }
    UDlgHistogram dialog{nullptr};
};

TEST_F(HistogramDialog, ShowsStatisticsOfTheChannel)
{
    UHistogram gray, red, empty;
    // 10 at 0, 30 at 100, 60 at 200: mean 150, variance 27000 - 22500.
    gray.Bin(0) = 10, gray.Bin(100) = 30, gray.Bin(200) = 60;
    red.Bin(7) = 4;
    dialog.SetHistograms(gray, red, empty, empty);
    ASSERT_TRUE(dialog.Create());
    HWND w = dialog.GetHandle();
    EXPECT_EQ(Text(w, IDC_HIST_MEAN), "150.0");
    // The root of 27000 - 22500 = 4500 is 67.08. For the median the counts add up to 10, 40 and
    // 100, and half of 100 is passed at level 200.
    EXPECT_EQ(Text(w, IDC_HIST_STDDEV), "67.1");
    EXPECT_EQ(Text(w, IDC_HIST_MEDIAN), "200");
    dialog_user::Click(w, IDC_CHANNEL_RED);
    EXPECT_EQ(dialog.GetChannel(), 1);
    EXPECT_EQ(Text(w, IDC_HIST_MEAN), "7.0");
    EXPECT_EQ(Text(w, IDC_HIST_MEDIAN), "7");
    dialog_user::Click(w, IDC_CHANNEL_GREEN);
    // Green has no pixels, so mean and deviation would divide by 0; the dialog shows zeros
    // instead. Its share under the mouse is likewise a bare 0 without a percent sign.
    EXPECT_EQ(Text(w, IDC_HIST_MEAN), "0.0");
    EXPECT_EQ(Text(w, IDC_HIST_STDDEV), "0.0");
    EXPECT_EQ(Text(w, IDC_HIST_MEDIAN), "0");
    const RECT& r = dialog.GetHistogramRect();
    Mouse(w, WM_MOUSEMOVE, XOf(128), r.top + 5);
    EXPECT_EQ(Text(w, IDC_HIST_LEVEL), "128");
    EXPECT_EQ(Text(w, IDC_HIST_PERCENT), "0");
}

TEST_F(HistogramDialog, RangeDragShowsLowerFirstAndItsShare)
{
    UHistogram gray;
    for (int i = 0; i < 256; ++i)
        gray.Bin(i) = i < 100 ? 2 : 1;  // 200 below 100, 156 from 100 up
    dialog.SetHistogram(gray);
    ASSERT_TRUE(dialog.Create());
    HWND w = dialog.GetHandle();
    EXPECT_FALSE(dialog_user::Enabled(w, IDC_CHANNEL_RED));
    EXPECT_FALSE(dialog_user::Enabled(w, IDC_CHANNEL_BLUE));
    const RECT& r = dialog.GetHistogramRect();
    const int y = r.top + 10;
    Mouse(w, WM_MOUSEMOVE, XOf(99), y);
    EXPECT_EQ(Text(w, IDC_HIST_LEVEL), "99");
    EXPECT_EQ(Text(w, IDC_HIST_PERCENT), "56.18%");  // 200 / 356
    Mouse(w, WM_LBUTTONDOWN, XOf(200), y, MK_LBUTTON);
    EXPECT_TRUE(dialog.IsDragging());
    Mouse(w, WM_MOUSEMOVE, XOf(100), y, MK_LBUTTON);
    // The drag runs from right to left but the lower level is shown first. Both ends belong to the
    // range, which makes 101 levels of one pixel each.
    EXPECT_EQ(Text(w, IDC_HIST_LEVEL), "100 -> 200");
    EXPECT_EQ(Text(w, IDC_HIST_PERCENT), "28.37%");  // 101 / 356
    Mouse(w, WM_MOUSEMOVE, r.right + 5, y, MK_LBUTTON);
    EXPECT_EQ(Text(w, IDC_HIST_LEVEL), "");
    Mouse(w, WM_LBUTTONUP, XOf(255), y);
    EXPECT_FALSE(dialog.IsDragging());
    EXPECT_EQ(Text(w, IDC_HIST_LEVEL), "255");
    EXPECT_EQ(Text(w, IDC_HIST_PERCENT), "100.00%");
}

// --- Enhancement dialog ------------------------------------------------------

TEST(EnhanceStartPage, CommandsOpenTheirPages)
{
    EXPECT_EQ(EnhanceStartPage(1881), 0);
    EXPECT_EQ(EnhanceStartPage(1882), 0);
    EXPECT_EQ(EnhanceStartPage(1883), 1);
    // From here the page numbers run against the command numbers: 1884 opens 4, 1885 opens 3 and
    // 1886 opens 2. The page can't be worked out by subtracting from the command.
    EXPECT_EQ(EnhanceStartPage(1884), 4);
    EXPECT_EQ(EnhanceStartPage(1885), 3);
    EXPECT_EQ(EnhanceStartPage(1886), 2);
}

bool PageShown(UDlgEnhance& d, int tab)
{
    // Pages exist even when their tab is not shown, so their visibility is what counts.
    // IsWindowVisible also needs the dialog itself to be visible.
    return IsWindowVisible(d.pages[tab]->GetHandle()) != FALSE;
}

TEST_F(Enhance, GrayJobStartsOnLevelsAndRefusesTheColourTabs)
{
    frame.AddPreviewJob(kModeGray);
    for (int command : {1885, 1886, 1883}) {
        RunEnhance(frame, command, [&](UDlgEnhance& d) {
            // Levels and curves also work for gray, while the commands for colour pages fall back
            // to page 0. Despite its name, startPage goes on to follow the tab changes made later.
            const int expected = command == 1883 ? 1 : 0;
            EXPECT_EQ(d.startPage, expected) << command;
            EXPECT_TRUE(PageShown(d, expected)) << command;
            for (int tab : {2, 3, 4}) {
                SelectTab(d, tab);
                EXPECT_EQ(d.startPage, expected) << tab;
                EXPECT_FALSE(PageShown(d, tab)) << tab;
            }
            SelectTab(d, 1 - expected);
            EXPECT_EQ(d.startPage, 1 - expected);
            dialog_user::Click(d.GetHandle(), kIdCancel);
        });
    }
}

TEST_F(Enhance, ColourJobOpensEachCommandsPage)
{
    frame.AddPreviewJob();
    for (int command : {1881, 1882, 1883, 1884, 1885, 1886}) {
        RunEnhance(frame, command, [&](UDlgEnhance& d) {
            const int tab = EnhanceStartPage(command);
            EXPECT_TRUE(PageShown(d, tab)) << command;
            // Page and tab control are checked apart, because selecting a tab by message does not
            // notify the dialog; the page has to be changed in a step of its own.
            EXPECT_EQ(TabCtrl_GetCurSel(GetDlgItem(d.GetHandle(), IDC_ENHANCE_TABS)), tab);
            dialog_user::Click(d.GetHandle(), kIdCancel);
        });
    }
}

// The Sample 1 area's pixels inside each uniform patch are the preview's
// colour through the sample job's display tables.
TEST_F(Enhance, SampleShowsThePreviewThroughItsJobsTables)
{
    frame.AddPreviewJob();
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        UDlgLevel& p = *LevelPage(d);
        HWND w = p.GetHandle();
        Drag(w, {p.midX[0], p.inputStrip.top + 2}, {XAtLevel(p, 64), p.inputStrip.top + 2});
        // The drag reaches the sample through a page timer. It is fired by hand so that the sample
        // job and the pixels are up to date before they are read.
        dialog_user::Timer(w, UDlgLevel::kSampleTimer);
        EXPECT_EQ(d.sampleJobs[1].Gamma.At(kChannelMaster), LevelPage(d)->gamma[0]);
        EXPECT_NE(d.sampleJobs[1].Gamma.At(kChannelMaster), 100);
        const Tables expected(frame, d.sampleJobs[1]);
        const Tables original(frame, d.sampleJobs[0]);
        HDC dc = GetDC(d.GetHandle());
        const RECT& area = d.sampleRects[1];
        const RECT& origin = d.sampleRects[0];
        // The preview is 3 x 2 inches; the area fits it at the smaller scale.
        const double scale = std::min((area.right - area.left) / 3.0, (area.bottom - area.top) / 2.0);
        for (int patch = 0; patch < 5; ++patch) {
            // Patches lie three to a row and are 100 preview pixels, one inch, wide. Patch 4 is in
            // column 1 of row 1 with its centre at 150, 150; at 50 screen pixels an inch that is
            // 75, 75 in the area. The sixth field is the ramp and has no single colour.
            const int px = (patch % 3) * 100 + 50, py = (patch / 3) * 100 + 50;
            const int x = int(px / 100.0 * scale), y = int(py / 100.0 * scale);
            uint8_t rgb[3];
            PatchColour(px, py, rgb);
            EXPECT_EQ(GetPixel(dc, area.left + x, area.top + y), expected.Of(rgb)) << patch;
            EXPECT_EQ(GetPixel(dc, origin.left + x, origin.top + y), original.Of(rgb)) << patch;
        }
        ReleaseDC(d.GetHandle(), dc);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
}

TEST_F(Enhance, ApplyToPreviewChangesTheCurrentJobAtEachChange)
{
    frame.AddPreviewJob();
    frame.applyToPreviewSetting = 1;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        HWND page = LevelPage(d)->GetHandle();
        const int before = frame.previewTables;
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "200", true);
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 200);
        dialog_user::Type(page, IDC_LEVEL_SHADOW, "30", true);
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Shadow.At(kChannelMaster), 30);
        EXPECT_EQ(frame.previewTables - before, 5);  // one for each typed key
        EXPECT_GE(frame.previewImages, 2);
        EXPECT_GE(frame.refreshedJobs, 2);
        // Off: the starting job comes back and stays.
        dialog_user::Click(d.GetHandle(), IDC_APPLY_TO_PREVIEW);
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 255);
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "180", true);
        // Once the box is off, typed values stay in the sample. The job gets 180 at OK, and OK
        // also stores the box's state as the frame's setting.
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 255);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 180);
    EXPECT_EQ(frame.applyToPreviewSetting, 0);
    EXPECT_EQ(frame.refreshedControls, 1);
}

TEST_F(Enhance, WithoutApplyToPreviewTheJobChangesOnlyAtOk)
{
    frame.AddPreviewJob();
    frame.applyToPreviewSetting = 0;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        HWND page = LevelPage(d)->GetHandle();
        EXPECT_FALSE(dialog_user::Checked(d.GetHandle(), IDC_APPLY_TO_PREVIEW));
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "200", true);
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 255);
        EXPECT_EQ(frame.previewTables, 0);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 200);
    EXPECT_EQ(frame.jobs.GetCurrentJob()->AutoAdjust, 0);
}

TEST_F(Enhance, CancelRestoresTheStartingJobInBothStates)
{
    for (int apply : {1, 0}) {
        frame.AddPreviewJob();
        frame.applyToPreviewSetting = apply;
        const int result = RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
            dialog_user::Type(LevelPage(d)->GetHandle(), IDC_LEVEL_HIGHLIGHT, "210", true);
            // Escape ends the dialog as Cancel does.
            SendMessageA(d.GetHandle(), WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(result, IDCANCEL);
        // With the box on, 210 had already been written to the job, so Cancel has to put the
        // starting job back. With it off, the job had not been changed.
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 255) << apply;
        EXPECT_EQ(frame.applyToPreviewSetting, apply);
    }
}

TEST_F(Enhance, OkClearsAutoAdjustOnlyWhenLevelsChanged)
{
    // In control mode 1940 a changed gamma clears AutoAdjust but a changed output highlight does
    // not; in mode 1941 a changed gamma leaves it set too.
    const struct {
        int control;
        bool changeLevels;
        int autoAfter;
    } cases[] = {{1940, true, 0}, {1940, false, 1}, {1941, true, 1}};
    for (const auto& c : cases) {
        frame.AddPreviewJob();
        frame.controlMode = c.control;
        RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
            HWND page = LevelPage(d)->GetHandle();
            if (c.changeLevels)
                dialog_user::Type(page, IDC_LEVEL_GAMMA, "1.5", true);
            else
                dialog_user::Type(page, IDC_LEVEL_OUT_HIGHLIGHT, "200", true);
            dialog_user::Click(d.GetHandle(), kIdOk);
        });
        EXPECT_EQ(frame.jobs.GetCurrentJob()->AutoAdjust, c.autoAfter) << c.control << c.changeLevels;
    }
}

TEST_F(Enhance, SecondSampleKeepsItsOwnSettings)
{
    frame.AddPreviewJob();
    frame.applyToPreviewSetting = 0;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        HWND w = d.GetHandle();
        HWND page = LevelPage(d)->GetHandle();
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "200", true);
        const RECT& s2 = d.sampleRects[2];
        // A click on a sample makes it current and loads its settings into the page. Sample 2
        // still reads 255, so the 200 typed before belongs to sample 1 alone.
        Mouse(w, WM_LBUTTONDOWN, (s2.left + s2.right) / 2, (s2.top + s2.bottom) / 2, MK_LBUTTON);
        EXPECT_EQ(d.currentSample, 2);
        EXPECT_EQ(Text(page, IDC_LEVEL_HIGHLIGHT), "255");
        dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, "150", true);
        const RECT& s1 = d.sampleRects[1];
        Mouse(w, WM_LBUTTONDOWN, s1.left + 3, s1.top + 3, MK_LBUTTON);
        EXPECT_EQ(d.currentSample, 1);
        EXPECT_EQ(Text(page, IDC_LEVEL_HIGHLIGHT), "200");
        EXPECT_EQ(d.sampleJobs[2].Highlight.At(kChannelMaster), 150);
        dialog_user::Click(w, kIdOk);
    });
    // OK takes the sample that is current at that time, here sample 1 with 200; the 150 of sample
    // 2 is dropped.
    EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 200);
}

TEST_F(Enhance, ZoomWalksInStepsOfTwenty)
{
    frame.AddPreviewJob();
    RunEnhance(frame, 1881, [&](UDlgEnhance& d) {
        HWND w = d.GetHandle();
        EXPECT_FALSE(dialog_user::Enabled(w, IDC_ZOOM_OUT));
        dialog_user::Click(w, IDC_ZOOM_IN);
        // One click goes from 100 to 200 in five steps of 20. The list for zooming in leaves out
        // the starting value, while the one for zooming out begins with it.
        EXPECT_EQ(d.lastZoomSteps, (std::vector<int32_t>{120, 140, 160, 180, 200}));
        EXPECT_EQ(d.sampleView->GetZoom(), 200);
        EXPECT_TRUE(dialog_user::Enabled(w, IDC_ZOOM_OUT));
        dialog_user::Click(w, IDC_ZOOM_OUT);
        EXPECT_EQ(d.lastZoomSteps, (std::vector<int32_t>{200, 180, 160, 140, 120, 100}));
        EXPECT_EQ(d.zoom, 100);
        EXPECT_FALSE(dialog_user::Enabled(w, IDC_ZOOM_OUT));
        // 19 steps of 100 lead from 100 to 2000, the upper end, where the button is disabled. The
        // command is called directly here and not through the button.
        for (int i = 0; i < 19; ++i)
            d.CmZoomIn();
        EXPECT_EQ(d.zoom, 2000);
        EXPECT_FALSE(dialog_user::Enabled(w, IDC_ZOOM_IN));
        dialog_user::Click(w, kIdCancel);
    });
}

// The samples borrow the Original's zoom and scroll position: after a hand
// drag over the zoomed Original, the untouched Sample 2 shows what it shows.
TEST_F(Enhance, SamplesFollowTheOriginalsScrolling)
{
    frame.AddPreviewJob();
    RunEnhance(frame, 1881, [&](UDlgEnhance& d) {
        dialog_user::Click(d.GetHandle(), IDC_ZOOM_IN);
        dialog_user::Click(d.GetHandle(), IDC_ZOOM_IN);
        HWND view = d.sampleView->GetHandle();
        const TPoint before = d.sampleView->scrollOrigin;
        Drag(view, {40, 40}, {10, 20});
        EXPECT_NE(d.sampleView->scrollOrigin, before);
        HDC dc = GetDC(d.GetHandle());
        const RECT& original = d.sampleRects[0];
        const RECT& second = d.sampleRects[2];
        int differ = 0;
        // Sample 2 has the Original's settings, so the colours can differ only if zoom or scroll
        // position does. The grid has 9 * 11 = 99 points and starts 5 pixels in, clear of the
        // edges.
        for (int y = 5; y < 50; y += 5)
            for (int x = 5; x < 60; x += 5)
                differ += GetPixel(dc, original.left + x, original.top + y) !=
                          GetPixel(dc, second.left + x, second.top + y);
        EXPECT_EQ(differ, 0);
        ReleaseDC(d.GetHandle(), dc);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
}

TEST_F(Enhance, TurnedFramesShowTheTurnedCutOut)
{
    // 1800 - 600 by 1200 - 600 is the frame's 1200 by 600. A rotation by 12.5 degrees keeps these
    // sides, orientation 1872 swaps them, and width 0 marks the case in which no turned image is
    // made.
    const struct {
        float angle;
        int32_t orientation;
        LONG width, height;  // of the image area, 1/1200 inch
    } cases[] = {{12.5f, kOrientNone, 1200, 600}, {0.0f, 1872, 600, 1200}, {0.0f, kOrientNone, 0, 0}};
    for (const auto& c : cases) {
        UScanJob* job = frame.AddPreviewJob();
        job->ScanRect = TRect(600, 600, 1800, 1200);
        job->Rotation = c.angle;
        job->FlipRotateID = c.orientation;
        RunEnhance(frame, 1881, [&](UDlgEnhance& d) {
            if (c.width) {
                ASSERT_NE(d.frameImage, nullptr);
                // The view borrows the image that the dialog owns, and its area starts at 0, 0. An
                // unturned frame is shown straight from the preview, with the frame's own
                // rectangle as area.
                EXPECT_EQ(d.sampleView->image, d.frameImage.get());
                EXPECT_EQ(d.sampleView->imageArea, TRect(0, 0, c.width, c.height));
            } else {
                EXPECT_EQ(d.frameImage, nullptr);
                EXPECT_EQ(d.sampleView->image, frame.preview.get());
                EXPECT_EQ(d.sampleView->imageArea, TRect(600, 600, 1800, 1200));
            }
            dialog_user::Click(d.GetHandle(), kIdCancel);
        });
    }
}

TEST_F(Enhance, EmptyFrameShowsBackgroundAndClearedHistograms)
{
    UScanJob* job = frame.AddPreviewJob();
    // Left equals right, so the frame is empty, and the rotation asks for a turned image that
    // can't be made from it. The view must then show nothing rather than the whole preview.
    job->ScanRect = TRect(600, 600, 600, 1200);
    job->Rotation = 12.5f;
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        EXPECT_EQ(d.frameImage, nullptr);
        EXPECT_EQ(d.sampleView->image, nullptr);
        UDlgLevel& p = *LevelPage(d);
        SendMessageA(p.GetHandle(), WM_COMMAND, kIdAuto, 0);
        EXPECT_EQ(p.highlight[1], 255);
        EXPECT_EQ(p.shadow[1], 0);
        HDC dc = GetDC(d.GetHandle());
        const RECT& s1 = d.sampleRects[1];
        EXPECT_EQ(GetPixel(dc, (s1.left + s1.right) / 2, (s1.top + s1.bottom) / 2), RGB(192, 192, 192));
        ReleaseDC(d.GetHandle(), dc);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
}

TEST_F(Enhance, MatchedCmykJobRefreshesThePreviewOnceWhenTheTimerFires)
{
    frame.AddPreviewJob(kModeCmyk);
    frame.controlMode = 1942;
    frame.matched = MakePreview();
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        EXPECT_EQ(d.matchOnDraw, 1);
        EXPECT_EQ(frame.transformsMade, 1);
        HWND page = LevelPage(d)->GetHandle();
        // Twelve keys are typed. The job follows them at once, but the colour match and the
        // preview's redrawing wait for the timer, so they are done once for all of them.
        for (const char* typed : {"250", "240", "230", "220"})
            dialog_user::Type(page, IDC_LEVEL_HIGHLIGHT, typed, true);
        EXPECT_EQ(frame.jobs.GetCurrentJob()->Highlight.At(kChannelMaster), 220);
        EXPECT_EQ(frame.previewImages, 0);
        EXPECT_EQ(frame.colourMatches, 0);
        dialog_user::Timer(d.GetHandle(), UDlgEnhance::kPreviewTimer);
        EXPECT_EQ(frame.colourMatches, 1);
        EXPECT_EQ(frame.previewTables, 1);
        EXPECT_EQ(frame.previewImages, 1);
        EXPECT_EQ(frame.refreshedJobs, 1);
        dialog_user::Click(d.GetHandle(), kIdOk);
    });
    // The transform made when the dialog opened is given back when it closes; the two counts have
    // to agree.
    EXPECT_EQ(frame.transformsRestored, 1);
}

// A neutralize page that keeps its picked colour and values.
class TestNeutralizePage : public UDialog, public UEnhanceAdjustPage, public UEnhanceNeutralizePicker {
public:
    explicit TestNeutralizePage(TWindow* parent) : UDialog(parent, IDD_ENHANCE_BLANK_PAGE) {}
    // These methods just store what the dialog hands over, so a test can read it without going
    // through controls on the page.
    void SetValues(int32_t h, int32_t s, int32_t l) override { values = {h, s, l}; }
    void GetValues(int32_t& h, int32_t& s, int32_t& l) override { h = values[0], s = values[1], l = values[2]; }
    uint32_t GetPickedColor() override { return colour; }
    void SetPickedColor(uint32_t c) override { colour = c; }
    std::array<int32_t, 3> values{0, 0, 100};
    uint32_t colour = 0x123456;
};

TEST_F(Enhance, PickerHandsTheNeutralizePageThePixelThroughTheTables)
{
    UScanJob* job = frame.AddPreviewJob();
    job->Gamma.At(kChannelRed) = 150;
    job->Neutralize.Set(40, 30, 120);
    TestNeutralizePage* neutralize = nullptr;
    RunEnhance(
        frame, 1886,
        [&](UDlgEnhance& d) {
            HWND w = d.GetHandle();
            ASSERT_NE(neutralize, nullptr);
            EXPECT_EQ(neutralize->values, (std::array<int32_t, 3>{40, 30, 120}));
            d.StartPicker();
            EXPECT_EQ(d.picking, 1);
            // Starting the picker clears the neutralization, so the colour picked is the one
            // before any correction by the old values.
            EXPECT_EQ(neutralize->values, (std::array<int32_t, 3>{0, 0, 100}));
            // The centre of patch 1 (second across, first down).
            const RECT& s1 = d.sampleRects[1];
            const double scale = std::min((s1.right - s1.left) / 3.0, (s1.bottom - s1.top) / 2.0);
            const int x = s1.left + int(1.5 * scale), y = s1.top + int(0.5 * scale);
            Mouse(w, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            // The expected colour is worked out from sample 1's job with the neutralize triple at
            // its default but its red gamma of 1.5 kept, then with the monitor gamma added.
            UScanJob neutral = d.sampleJobs[1];
            neutral.Neutralize = UAdjust2();
            ULookupTable t[3] = {ULookupTable(256), ULookupTable(256), ULookupTable(256)};
            neutral.BuildRgbTables(t[0], t[1], t[2], false);
            for (ULookupTable& table : t)
                frame.ApplyMonitorGamma(0, table);
            const uint8_t* c = kPatches[1];
            EXPECT_EQ(neutralize->colour, RGB(t[0].At(c[0]), t[1].At(c[1]), t[2].At(c[2])));
            Mouse(w, WM_LBUTTONUP, x, y);
            EXPECT_EQ(d.picking, 0);
            // A right click while picking gives the previous colour back.
            const uint32_t picked = neutralize->colour;
            d.StartPicker();
            Mouse(w, WM_LBUTTONDOWN, x + 3, y, MK_LBUTTON);
            Mouse(w, WM_RBUTTONDOWN, x + 3, y, MK_RBUTTON);
            EXPECT_EQ(d.picking, 0);
            EXPECT_EQ(neutralize->colour, picked);
            dialog_user::Click(w, kIdCancel);
        },
        [&](int32_t tab, TWindow* parent) -> UDialog* {
            if (tab != UDlgEnhance::kTabNeutralize)
                return CreateEnhancePage(tab, parent);
            // The pointer is set while the dialog builds its pages, before the steps run, which is
            // why the steps can use it. The other tabs get their normal pages.
            return neutralize = new TestNeutralizePage(parent);
        });
}

std::vector<int>& HelpTopics()
{
    // The launcher below is a lambda without captures, so it can't reach a test's locals; the
    // topics go into this static list. It outlives the test and has to be cleared before use.
    static std::vector<int> topics;
    return topics;
}

TEST_F(Enhance, HelpOpensTheShownPagesTopic)
{
    frame.AddPreviewJob();
    HelpTopics().clear();
    const HelpTopicLauncher previous = SetHelpTopicLauncher([](int id) {
        HelpTopics().push_back(id);
        return 1;
    });
    RunEnhance(frame, 1881, [&](UDlgEnhance& d) {
        for (int tab : {0, 1, 2, 3, 4}) {
            SelectTab(d, tab);
            dialog_user::Click(d.GetHandle(), kIdHelp);
        }
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
    // The earlier launcher is put back so that later tests do not write into the list. The
    // expected topics follow the tabs, and those of tabs 2 to 4 are not in rising order.
    SetHelpTopicLauncher(previous);
    EXPECT_EQ(HelpTopics(), (std::vector<int>{2024, 2025, 2028, 2026, 2027}));
}

// Histogram runs the histogram dialog on the current sample and frees it as
// soon as it closes.
TEST_F(Enhance, HistogramShowsTheSampleAndIsFreedWhenClosed)
{
    for (const int32_t mode : {kModeRgb, kModeGray}) {
        frame.AddPreviewJob(mode);
        RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
            bool shown = false;
            std::string median;
            bool redEnabled = false;
            // The driver must exist before the click, which returns after the histogram dialog has
            // closed. It runs inside that dialog, so what it sees is kept in locals and checked
            // afterwards, when the pointer must be null again.
            ModalDriver inner([&](HWND) {
                UDlgHistogram* h = d.histogramDialog;
                ASSERT_NE(h, nullptr);
                shown = true;
                median = Text(h->GetHandle(), IDC_HIST_MEDIAN);
                redEnabled = dialog_user::Enabled(h->GetHandle(), IDC_CHANNEL_RED);
                dialog_user::Click(h->GetHandle(), kIdOk);
            });
            dialog_user::Click(d.GetHandle(), kIdHistogram);
            EXPECT_TRUE(shown);
            EXPECT_EQ(d.histogramDialog, nullptr);
            // Identity tables: the patches' gray levels (38 R + 76 G + 14 B)
            // >> 7 are 92, 127, 128, 60 and 215, 10000 pixels each, and the
            // ramp's 10000 spread over 0..255; with 25000 below 127 the
            // median of the 60000 is 127.
            EXPECT_EQ(median, "127") << mode;
            EXPECT_EQ(redEnabled, mode == kModeRgb) << mode;
            dialog_user::Click(d.GetHandle(), kIdCancel);
        });
    }
}

TEST_F(Enhance, ResetPutsTheShownPageBackToItsDefaults)
{
    UScanJob* job = frame.AddPreviewJob();
    // Fill also writes the gray slot. Reset sets the four slots of a colour job back and leaves
    // gray at 200, since this job does not use it.
    job->Highlight.Fill(200);
    job->Gamma.Fill(150);
    job->OutShadow.Fill(20);
    RunEnhance(frame, 1882, [&](UDlgEnhance& d) {
        dialog_user::Click(d.GetHandle(), kIdReset);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(d.sampleJobs[1].Highlight.At(c), 255) << c;
            EXPECT_EQ(d.sampleJobs[1].Gamma.At(c), 100) << c;
            EXPECT_EQ(d.sampleJobs[1].OutShadow.At(c), 0) << c;
        }
        EXPECT_EQ(d.sampleJobs[1].Highlight.At(kChannelGray), 200);
        dialog_user::Click(d.GetHandle(), kIdCancel);
    });
}

} // namespace
