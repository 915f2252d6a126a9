// Tooltips of the tool windows. The data source runs no message loop of its
// own, so the main frame relays every filtered message here and this object
// decides from the mouse messages when a tip is shown and hidden.
#pragma once

#include <owl/window.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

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
    const UToolInfo* PendingTool() const { return pendingTool; }
    void EvTimer(UINT timerId);

    DECLARE_RESPONSE_TABLE(UTooltip);

private:
    void HandleMouse(HWND window, UINT kind, POINT point);
    void ShowTip(POINT cursor);
    void HideTip();
    bool IsOverTip(HWND window, POINT point) const;
    void StartTimer();
    void StopTimer();

    bool active = true;
    UINT delay = 500;
    HFONT font = nullptr;
    const UToolInfo* shownTool = nullptr;
    const UToolInfo* pendingTool = nullptr;
    POINT pendingCursorPos{};
    bool timerRunning = false;
    std::vector<UToolInfo> tools;
    int32_t hot = 0;
    DWORD shownTime = 0;
};
