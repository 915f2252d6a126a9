// The product picture with the version written over it: the splash while the
// user interface is built, and the About window that a click closes.
#pragma once

#include <owl/window.h>

#include <string>

// Bitmap resource of the product picture.
constexpr int kAboutPictureId = 800;

class UWndAbout : public TWindow {
public:
    explicit UWndAbout(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void CloseWindow(int result = 0) override;

    void SetCloseOnClick(int flag) { closeOnClick = flag; }
    void SetVersionText(const char* text) { versionText = text ? text : ""; }
    void SetSubtitle(const char* text) { subtitle = text ? text : ""; }

    const std::string& VersionText() const { return versionText; }
    const std::string& Subtitle() const { return subtitle; }

    void EvLButtonDown(UINT modKeys, TPoint point);

    DECLARE_RESPONSE_TABLE(UWndAbout);

private:
    int closeOnClick = 1;
    std::string versionText;
    std::string subtitle;
};
