// The preview window over the real main frame on the fake scanner, made as
// the enable step makes it: the main menu loaded and localised, the main
// frame's window as parent, the caption of key 20115. Every command is seen
// at the dispatcher's recording seam.
#pragma once

#include "frame_fixture.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "skin_test.h"
#include "ubutton.h"
#include "uwndpreview.h"

#include <fstream>
#include <string>
#include <vector>

constexpr char kTexts[] =
    "MenuSettings Setting*\n"
    "MenuFrame Frame*\n"
    "MenuInfo Info*\n"
    "ImageMenu Image*\n"
    "ShortcutWindow Windows*\n"
    "MenuShortcutPreviewWnd Preview window*\n"
    "MenuSettingLoad Load*\n"
    "MenuSettingUnit Unit*\n"
    "MenuSettingUnitInch inch*\n"
    "MenuSettingUnitCm cm*\n"
    "MenuSettingUnitPercent percent*\n"
    "PopScanMode Mode*\n"
    "PopScanModeRGB RGB*\n"
    "PopResolutionDpi dots\n"
    "PopOriginalTransmissive Film*\n"
    "PopOriginalNegative Negative*\n"
    "NoHolder (holder)\n"
    "DlgButtonPreview Preview*\n"
    "ButtonProof Proof*\n"
    "DlgButtonScan Scan*\n"
    "DlgButtonExit Exit*\n"
    "TipMenuFrame Frame tool tip\n"
    "TipToolZoom Zoom tool tip\n"
    "TipButtonExit Exit tip\n"
    "TipPreviewDpi Resolution tip\n"
    "TipViewDpi Zoom slider tip\n";

// Client rectangle of a child in its parent's client coordinates.
inline TRect Place(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return TRect(r);
}

class PreviewWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::ofstream(local.path, std::ios::binary) << kTexts;
        previousLog = SetDispatchLog(&log);
        frame = Open();
        ASSERT_NE(frame, nullptr);
        job = frame->GetCurrentJob();
        ASSERT_NE(job, nullptr);
        job->ScanRect = TRect(1200, 1200, 3600, 2400);
        frame->mainMenu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000));
        frame->LocalizeMenu(frame->mainMenu);
        frame->previewDpi = 150;
        // The interface font of the enable step.
        LOGFONTA font{};
        ULocal().GetDialogFont(font);
        frame->uiFont = CreateFontIndirectA(&font);
    }
    void TearDown() override
    {
        SetDispatchLog(previousLog);
        MainFrameTest::TearDown();
    }
    UWndPreview* Make()
    {
        window = new UWndPreview(frame, ULocal().Text(20115).c_str());
        RECT r{0, 0, 360, 470};
        AdjustWindowRectEx(&r, window->Attr.Style, FALSE, 0);
        window->Attr.X = 0;
        window->Attr.Y = 0;
        window->Attr.W = r.right - r.left;
        window->Attr.H = r.bottom - r.top;
        EXPECT_TRUE(window->Create());
        frame->previewWindow = window;
        window->UpdateWindow();
        return window;
    }
    // The menu-bar captions as the shipped file gives them, each with an
    // underlined letter; later texts of a key win.
    static void UseMnemonicCaptions()
    {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        const std::string path = std::string(folder) + "mnemonic_captions.loc";
        std::ofstream(path, std::ios::binary) << "MenuSettings &Setting\nMenuFrame &Frame\nMenuInfo &Info\n"
                                                 "ImageMenu &Image\nShortcutWindow &Windows\n";
        ULocal().LoadFile(LocalKeyIdTable, path.c_str());
        DeleteFileA(path.c_str());
    }
    // The five menu-bar buttons, left to right.
    std::vector<UWndPopupMenu*> MenuButtons() const
    {
        std::vector<UWndPopupMenu*> buttons;
        for (TWindow* child : window->GetChildren())
            if (auto* menu = dynamic_cast<UWndPopupMenu*>(child); menu && child->GetParentO() == window)
                buttons.push_back(menu);
        return buttons;
    }
    // Width of a text in the interface font, as the user reads it.
    int TextWidth(const std::string& text) const
    {
        HDC dc = GetDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, frame->uiFont);
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        return extent.cx;
    }
    UButton* Button(int id) { return dynamic_cast<UButton*>(window->ChildWithId(id)); }
    void Click(int id, bool twice)
    {
        HWND button = window->GetDlgItem(id);
        PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        if (twice) {
            PostMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
            PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        }
        skin_test::Pump();
    }
    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (const UDispatchedCommand& c : log)
            ids.push_back(c.id);
        return ids;
    }

    UDispatchLog log;
    UDispatchLog* previousLog = nullptr;
    UVeloraControl* frame = nullptr;
    UScanJob* job = nullptr;
    UWndPreview* window = nullptr;
};
