// Shows the tab control with a picture on its tabs, the second tab
// selected, captures it into tab_control.bmp in the current folder and
// checks some of its pixels.
#include "screen_capture.h"
#include "skin_test.h"
#include "utabcontrol.h"

#include <windows.h>

#include <cstdio>

int main()
{
    screen_capture::Checks checks;
    skin_test::Parent panel;
    panel.Attr.W = 300;
    panel.Attr.H = 140;
    auto* tab = new UTabControl(&panel, 500, 10, 10, 280, 120);
    tab->Attr.Style |= TCS_FIXEDWIDTH;
    checks.Check(panel.Create(), "panel created");
    panel.ShowWindow(SW_SHOWNOACTIVATE);
    tab->SetItemSize(TSize(40, 28));
    const int pictures[] = {skin_test::kNormal, skin_test::kPressed, skin_test::kHover, skin_test::kDisabled, -1};
    for (int i = 0; i < 5; ++i) {
        tab->Add("");
        tab->tabBitmaps[i] = pictures[i];
    }
    tab->SetSel(1);

    screen_capture::Capture c = screen_capture::CaptureWindow(panel.GetHandle());
    checks.Write(c, "tab_control.bmp");
    for (int i = 0; i < 5; ++i) {
        TRect item;
        tab->GetItemRect(i, item);
        // The centre of each picture, outside its transparent hole.
        const int x = 10 + item.left + (item.Width() - 16) / 2 + 2;
        const int y = 10 + item.top + (item.Height() - 16) / 2 + 2 + (i == 1 ? 2 : 0);
        const uint32_t want[] = {skin_test::kNormalColour, skin_test::kPressedColour, skin_test::kHoverColour,
                                 skin_test::kDisabledColour};
        if (i < 4)
            checks.Check(c.AtClient(x, y) == want[i], "picture on tab " + std::to_string(i));
        else
            checks.Check(c.AtClient(x, y) != skin_test::kDisabledColour, "no picture on the last tab");
    }
    std::printf("%d failure(s)\n", checks.Failures());
    return checks.Failures() ? 1 : 0;
}
