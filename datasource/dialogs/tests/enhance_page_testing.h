// For the enhancement pages' tests: a stand-in for the enhancement dialog
// that counts the pages' notifications, a plain parent window for a page,
// and message boxes recorded instead of shown.
#pragma once

#include "enhance_page_util.h"
#include "msgseam.h"

#include <owl/framewin.h>

#include <windows.h>

#include <string>
#include <vector>

struct FakeEnhanceDialog : UEnhancePageOwner {
    FakeEnhanceDialog() { CurrentEnhanceDialog = this; }
    ~FakeEnhanceDialog() { CurrentEnhanceDialog = nullptr; }
    void UpdateSamples(int32_t allSamples) override { updates.push_back(allSamples); }
    void StartPicker() override { ++pickers; }
    std::vector<int> updates;
    int pickers = 0;
};

// A visible top-level window holding one page at its client origin.
class PageHost {
public:
    explicit PageHost(int width = 420, int height = 300)
    {
        frame = new TFrameWindow(nullptr, "Pages");
        frame->Attr.Style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        frame->Attr.X = frame->Attr.Y = 0;
        frame->Attr.W = width;
        frame->Attr.H = height;
    }
    ~PageHost() { delete frame; }
    bool Create() { return frame->Create(); }
    TWindow* Window() { return frame; }

private:
    TFrameWindow* frame;
};

struct RecordedBoxes {
    RecordedBoxes() { previous = SetMessageBoxHook(Record); Texts().clear(); }
    ~RecordedBoxes() { SetMessageBoxHook(previous); }
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static int Record(HWND, const char* text, const char*, UINT)
    {
        Texts().push_back(text);
        return IDOK;
    }
    MessageBoxHook previous = nullptr;
};

// Client point of a page's control id.
inline RECT ControlArea(HWND page, int id)
{
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline std::string ItemText(HWND page, int id)
{
    char text[64] = {};
    GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}

inline void Mouse(HWND window, UINT msg, int x, int y)
{
    SendMessageA(window, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
}
