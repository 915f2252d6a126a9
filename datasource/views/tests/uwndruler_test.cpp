// Rulers and the magnifier under the private display. Label places follow
// the measured text of the labels' font, which may be a stand-in where
// "Small Fonts" is missing.
#include "image_view_ids.h"
#include "skin_test.h"
#include "uwndruler.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using skin_test::Pixels;
using skin_test::Rgb;

// The rulers' texture 881 (make_pictures.py), from the ruler's top-left.
uint32_t RulerTexture(int x, int y)
{
    x %= 64;
    y %= 64;
    const int h = (x * 5 + y * 11 + (x * y) % 7) % 89;
    return Rgb(236 + h % 8, 230 + h % 10, 206 + h % 12);
}

HFONT LabelFont()
{
    static HFONT font = [] {
        LOGFONTA lf{};
        lf.lfHeight = 10;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        std::strcpy(lf.lfFaceName, "Small Fonts");
        return CreateFontIndirectA(&lf);
    }();
    return font;
}

int TextWidth(const std::string& text)
{
    return skin_test::TextSize(LabelFont(), text).cx;
}

// Ticks and labels: 8.5 inches at 60 pixels per inch.
constexpr int kPixelsPerInch = 60;
constexpr int kLength = 10200;
constexpr int kThickness = 24;

class Rulers : public skin_test::DisplayTest {
protected:
    void SetUp() override
    {
        parent.Attr.W = 620;
        parent.Attr.H = 460;
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        top = new UWndRuler(&parent, 0);
        top->Attr.X = kThickness;
        top->Attr.Y = 0;
        top->Attr.W = 560;
        top->Attr.H = kThickness;
        left = new UWndRuler(&parent, 1);
        left->Attr.X = 0;
        left->Attr.Y = kThickness;
        left->Attr.W = kThickness;
        left->Attr.H = 420;
        for (UWndRuler* r : {top, left}) {
            ASSERT_TRUE(r->Create());
            r->SetPixelsPerInch(kPixelsPerInch);
            r->SetLength(kLength);
        }
    }
    Pixels Read(UWndRuler* r) { return skin_test::ReadClient(r->GetHandle(), r->GetClientRect()); }
    // Every black point of the text drawn at (x, y) is black on the ruler.
    static bool Shows(const Pixels& p, const std::string& text, int x, int y)
    {
        for (auto [px, py] : skin_test::TextInk(LabelFont(), 0, 0, text)) {
            const TPoint at(px + x, py + y);
            if (TRect(p.area).Contains(at) && p.At(at.x, at.y) != 0)
                return false;
        }
        return true;
    }
    // The labels of the top ruler centred on ticks at the image area's middle
    // plus whole steps; black ink found nowhere else above the ticks.
    void ExpectTopLabels(const Pixels& p, const std::vector<std::pair<std::string, int>>& labels)
    {
        std::set<std::pair<int, int>> ink;
        for (const auto& [text, at] : labels) {
            const int x = at - TextWidth(text) / 2;
            EXPECT_TRUE(Shows(p, text, x, 0)) << text << " at " << at;
            for (auto point : skin_test::Shifted(skin_test::TextInk(LabelFont(), 0, 0, text), x, 0))
                ink.insert(point);
        }
        // Inside the 2-pixel border, above the whole ticks, which reach 4
        // pixels up from 3 inside the bottom edge.
        const int tickTop = kThickness - 3 - 4 + 1;
        const TRect band(2, 2, 510 - 2, tickTop);
        std::set<std::pair<int, int>> black;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x)
                if (p.At(x, y) == 0)
                    black.insert({x, y});
        std::set<std::pair<int, int>> inkAbove;
        for (auto point : ink)
            if (band.Contains(TPoint(point.first, point.second)))
                inkAbove.insert(point);
        EXPECT_EQ(black, inkAbove);
    }

    UWndRuler* top = nullptr;
    UWndRuler* left = nullptr;
};

TEST_F(Rulers, TopRulerInInchesCountsOutwardFromTheMiddle)
{
    const Pixels p = Read(top);
    // The middle of 510 pixels; labels 1 to 4 on both sides.
    std::vector<std::pair<std::string, int>> labels;
    for (int v = -4; v <= 4; ++v)
        labels.push_back({std::to_string(std::abs(v)), 255 + 60 * v});
    const int span = 60;  // pixels per whole step
    ASSERT_EQ((TextWidth("-17") + span - 1) / span * 2, 2) << "one label per inch";
    ExpectTopLabels(p, labels);
    // Ticks every half inch from the middle, black, with white beside them.
    for (int x = 15; x < 510; x += 30) {
        EXPECT_EQ(p.At(x, kThickness - 3), 0u) << x;
        EXPECT_EQ(p.At(x + 1, kThickness - 3), 0xFFFFFFu) << x;
    }
    EXPECT_EQ(p.At(45, kThickness - 3 - 2), 0u);            // half step: 3 pixels
    EXPECT_NE(p.At(45, kThickness - 3 - 3), 0u);
    EXPECT_EQ(p.At(75, kThickness - 3 - 3), 0u);            // whole step: 4 pixels
    // The ruler's texture inside its raised border; the background beyond
    // the image area.
    EXPECT_EQ(p.At(22, kThickness - 4), RulerTexture(22, kThickness - 4));
    EXPECT_EQ(p.At(530, 10), skin_test::Texture(530, 10));
}

TEST_F(Rulers, PixelUnitLabelsWholeInchesAtTheResolution)
{
    top->SetUnit(kRulerPixel, 300);
    const Pixels p = Read(top);
    std::vector<std::pair<std::string, int>> labels;
    for (int v = -4; v <= 4; ++v)
        labels.push_back({std::to_string(300 * std::abs(v)), 255 + 60 * v});
    ASSERT_EQ((TextWidth("-5100") + 59) / 60 * 2, 2);
    ExpectTopLabels(p, labels);
}

TEST_F(Rulers, MillimetreLabelsStandAtWholeCentimetres)
{
    left->SetUnit(kRulerMm, 0);
    const Pixels p = Read(left);
    const float halfStep = 0.5f / 2.54f;
    const float span = kPixelsPerInch * halfStep * 2.0f;
    const int every = int((TextWidth("-431") + span - 1.0f) / span) * 2;
    ASSERT_GT(every, 0);
    const int lineLeft = kThickness - 3 - 4;
    int checked = 0;
    for (int index = 0; index < 34; index += every) {
        const int at = int(kPixelsPerInch * halfStep * float(index));
        const std::string text = std::to_string(index / 2 * 10);
        const int characters = int(text.size());
        const int x = std::max(2, lineLeft - TextWidth(text) / characters);
        for (int i = 0; i < characters; ++i) {
            const int y = at - 3 * characters + 8 * i;
            if (y < 0 || y + 12 > 420)
                continue;
            EXPECT_TRUE(Shows(p, text.substr(size_t(i), 1), x, y)) << text << " digit " << i;
            ++checked;
        }
    }
    EXPECT_GE(checked, 6);
    if (every == 2) {
        // 10, 20 and 30 at 1, 2 and 3 cm.
        EXPECT_TRUE(Shows(p, "1", std::max(2, lineLeft - TextWidth("10") / 2), 23 - 6));
        EXPECT_TRUE(Shows(p, "3", std::max(2, lineLeft - TextWidth("30") / 2), 70 - 6));
    }
}

TEST_F(Rulers, MarkersLeaveNoTrace)
{
    const Pixels before = Read(top);
    const uint32_t blue = 0x0000FF;
    auto inverted = [&](int x, int y) { return ~(blue ^ before.At(x, y)) & 0xFFFFFF; };

    top->SetMarkers(1200, 2400);
    Pixels p = Read(top);
    for (int y = 0; y < kThickness; y += 5) {
        EXPECT_EQ(p.At(60, y), inverted(60, y)) << y;
        EXPECT_EQ(p.At(120, y), inverted(120, y)) << y;
        EXPECT_EQ(p.At(61, y), before.At(61, y)) << y;
    }
    top->SetMarkers(3600, -1);
    p = Read(top);
    EXPECT_EQ(p.At(60, 10), before.At(60, 10));
    EXPECT_EQ(p.At(120, 10), before.At(120, 10));
    EXPECT_EQ(p.At(180, 10), inverted(180, 10));
    top->SetMarkers(-1, -1);
    EXPECT_EQ(Read(top).data, before.data);
    // None, or outside the image area: nothing drawn.
    top->SetMarkers(-1, 99999);
    EXPECT_EQ(Read(top).data, before.data);
    EXPECT_EQ(top->markersShown, 1);

    // The left ruler's marker runs across it.
    const Pixels leftBefore = Read(left);
    left->SetMarkers(600, 600);
    const Pixels leftAfter = Read(left);
    EXPECT_EQ(leftAfter.At(5, 30), ~(blue ^ leftBefore.At(5, 30)) & 0xFFFFFF);
    EXPECT_EQ(leftAfter.At(5, 31), leftBefore.At(5, 31));
}

TEST_F(Rulers, NoPixelsPerInchDrawsNoTicks)
{
    top->SetPixelsPerInch(0);
    top->SetMarkers(1200, -1);
    const Pixels p = Read(top);
    EXPECT_EQ(p.Count(0), 0);
    EXPECT_EQ(p.At(100, 10), skin_test::Texture(100, 10));
}

class Magnifier : public skin_test::DisplayTest {
protected:
    UWndMicro* Make(int width, int height)
    {
        auto* micro = new UWndMicro(&parent);
        micro->Attr.X = 20;
        micro->Attr.Y = 20;
        micro->Attr.W = width;
        micro->Attr.H = height;
        EXPECT_TRUE(micro->Create());
        micro->UpdateWindow();
        return micro;
    }
};

TEST_F(Magnifier, CellsAndCentreOutline)
{
    // 64 x 48: cells of 10 x 10, the grid moved right by 3 and down by 1.
    UWndMicro* micro = Make(64, 48);
    COLORREF colours[35];
    for (int i = 0; i < 35; ++i)
        colours[i] = RGB(i * 7, 255 - i * 5, (i * 40) % 256);
    const Pixels white = skin_test::ReadClient(micro->GetHandle(), TRect(0, 0, 64, 48));
    EXPECT_EQ(white.At(30, 30), 0xFFFFFFu);

    micro->SetColors(colours, 6, 5);
    EXPECT_EQ(skin_test::ReadClient(micro->GetHandle(), TRect(0, 0, 64, 48)).data, white.data);

    micro->SetColors(colours, 7, 5);
    const Pixels p = skin_test::ReadClient(micro->GetHandle(), TRect(0, 0, 64, 48));
    auto rgb = [](COLORREF c) { return Rgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
    for (int i = 0; i < 35; ++i) {
        const int x = 3 + (i % 7) * 10 + 4, y = 1 + (i / 7) * 10 + 4;
        if (x >= 64 || y >= 48 || i == 17)
            continue;
        EXPECT_EQ(p.At(x, y), rgb(colours[i])) << i;
    }
    // Cell 17 spans 32..43 by 20..31 (grown by one); its outline is drawn
    // inverted on 34..40 by 22..28, right and bottom one further in.
    const uint32_t centre = rgb(colours[17]);
    const uint32_t outline = ~centre & 0xFFFFFF;
    EXPECT_EQ(p.At(37, 25), centre);
    EXPECT_EQ(p.At(34, 25), outline);
    EXPECT_EQ(p.At(40, 25), outline);
    EXPECT_EQ(p.At(39, 22), outline);
    EXPECT_EQ(p.At(37, 28), outline);
    EXPECT_EQ(p.At(37, 29), centre);
    EXPECT_EQ(p.At(41, 25), centre);
    EXPECT_EQ(p.At(33, 25), centre);
    // Left of the moved grid's first cells the background stays.
    EXPECT_EQ(p.At(0, 10), Rgb(192, 192, 192));
}

} // namespace
