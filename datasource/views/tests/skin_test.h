// For the skinned controls' tests: a parent window on the background
// texture that records what its children tell it, the pixels it shows, and
// the pictures and texture as their generators draw them.
#pragma once

#include <owl/window.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace skin_test {

// The test pictures (make_test_pictures.py): 16 x 16 with a transparent hole
// at columns and rows 6 to 9.
enum Picture { kNormal = 101, kPressed = 102, kHover = 103, kDisabled = 104 };
constexpr uint32_t kNormalColour = 0xC80000;
constexpr uint32_t kPressedColour = 0x009600;
constexpr uint32_t kHoverColour = 0x0000DC;
constexpr uint32_t kDisabledColour = 0x787878;

inline uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Texture 880 at a point of the pattern (make_pictures.py).
inline uint32_t Texture(int x, int y)
{
    x = ((x % 100) + 100) % 100;
    y = ((y % 100) + 100) % 100;
    int h = (x * 7 + y * 13 + (x * y) % 11) % 97;
    return Rgb(208 + h % 16, 214 + h % 12, 226 + h % 10);
}

// Pixels of a rectangle of a window's client area, 0x00RRGGBB.
struct Pixels {
    RECT area{};
    std::vector<uint32_t> data;

    uint32_t At(int x, int y) const
    {
        return data[size_t(y - area.top) * (area.right - area.left) + (x - area.left)];
    }
    // Points of a colour, in the window's client coordinates.
    std::set<std::pair<int, int>> Points(uint32_t colour) const;
    int Count(uint32_t colour) const { return int(Points(colour).size()); }
};

Pixels Read(HDC dc, const RECT& area);
Pixels ReadClient(HWND window, const RECT& area);
// A text drawn on white in black with a font, as its ink points.
std::set<std::pair<int, int>> TextInk(HFONT font, int x, int y, const std::string& text);
std::set<std::pair<int, int>> Shifted(const std::set<std::pair<int, int>>& points, int dx, int dy);

// A bitmap font, so that text pixels have exactly the colour they are drawn in.
HFONT TestFont();
// A text's width and height in a font.
SIZE TextSize(HFONT font, const std::string& text);

// A top-level window at a fixed place on the screen, tiling the texture
// from its client origin, recording the commands and scroll notifications
// of its children before handing them on as usual.
class Parent : public TWindow {
public:
    Parent();
    bool EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvHScroll(UINT code, int thumbPos, HWND control) override;
    bool EvEraseBkgnd(HDC dc) override;

    struct Command {
        UINT id;
        UINT notifyCode;
        int checkedState;  // the sender's state when it arrived, for buttons
    };
    std::vector<Command> commands;
    std::vector<std::pair<int, int>> scrolls;  // code, position as the parent reads it
    UINT handledCommand = 0;                   // EvCommand answers true for it
};

void Pump();

class DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(parent.Create());
        parent.ShowWindow(SW_SHOWNOACTIVATE);
        parent.UpdateWindow();
    }
    Parent parent;
};

} // namespace skin_test
