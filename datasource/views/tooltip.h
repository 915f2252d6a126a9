// Tooltips of the tool windows. The data source runs no message loop of its
// own, so the main frame relays every filtered message here and this object
// decides from the mouse messages when a tip is shown and hidden. A tip whose
// tool has a help topic shows the help mark; a click on it opens the topic.
#pragma once

#include <owl/window.h>

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>

inline constexpr UINT kTooltipTimerId = 43962;
inline constexpr DWORD kTipShowTime = 4000;

// One tool: a whole child window whose client area shows the tip.
class UToolInfo {
public:
    UToolInfo(HWND parent, HWND tool, const char* text, int32_t helpTopic);

    HWND parent;
    HWND tool;
    std::string text;
    int32_t helpTopic;

    bool Contains(HWND window, POINT point) const;
};

class UTooltip : public TWindow {
public:
    explicit UTooltip(TWindow* parent, bool alwaysTip = true, TModule* module = nullptr);
    ~UTooltip() override;

    const char* GetClassName() override { return "VeskTooltip"; }
    void SetupWindow() override;
    void CleanupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

    void Activate(bool on) { active = on; }
    bool IsActive() const { return active; }
    bool AddTool(const UToolInfo& tool);
    void RelayEvent(const MSG& msg);
    void SetDelayTime(UINT ms);
    UINT GetDelayTime() const { return delay; }
    const UToolInfo* ShownTool() const { return shownTool; }
    // The tool of a window; null when the window is no tool.
    const UToolInfo* FindTool(HWND window) const
    {
        for (const UToolInfo& tool : tools)
            if (tool.tool == window)
                return &tool;
        return nullptr;
    }
    const UToolInfo* PendingTool() const { return pendingTool; }
    bool IsHot() const { return hot != 0; }
    HFONT GetFont();
    void EvTimer(UINT timerId);

    // The pointing hand over a tip with a help topic; null while no tooltip
    // is set up.
    static HCURSOR TipCursor();

    DECLARE_RESPONSE_TABLE(UTooltip);

protected:
    bool EvEraseBkgnd(HDC dc) override;
    void EvMouseMove(UINT keys, TPoint point);
    void EvLButtonDown(UINT keys, TPoint point);
    void EvRButtonDown(UINT keys, TPoint point);
    bool EvSetCursor(HWND window, UINT hitTest, UINT mouseMsg);
    LRESULT EvSetFont(WPARAM font, LPARAM redraw);
    LRESULT EvGetFont(WPARAM, LPARAM);

private:
    void HandleMouse(HWND window, UINT kind, POINT point);
    void ShowTip(POINT cursor);
    void HideTip();
    bool IsOverTip(HWND window, POINT point) const;
    void StartTimer();
    void StopTimer();
    void DropFont();

    bool active = true;
    UINT delay = 500;
    HFONT font = nullptr;
    bool fontOwned = false;
    const UToolInfo* shownTool = nullptr;
    const UToolInfo* pendingTool = nullptr;
    POINT pendingCursorPos{};
    bool timerRunning = false;
    // A deque: adding a tool keeps the shown and pending ones in place.
    std::deque<UToolInfo> tools;
    int32_t hot = 0;
    DWORD shownTime = 0;
    HWND savedCapture = nullptr;
    bool holdsTipCursor = false;
};
