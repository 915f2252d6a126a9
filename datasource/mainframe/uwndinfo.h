// The information tool window: a magnifier of the pixels under the cursor,
// the picked pixel before and after the job's processing in a chosen colour
// model, the cursor position, the current frame's size, angle and image size,
// and the free disk space.
#pragma once

#include <owl/framewin.h>
#include <owl/gdi.h>
#include <owl/menu.h>

#include <cstdint>
#include <memory>

class UButton;
class UScanJob;
class UStatic;
class UWndMicro;
class UWndPopupMenu;
class ULookupTable;

// Resources of the window.
constexpr int kInfoTemplateId = 303;
constexpr int kInfoPickerMenuId = 1002;
constexpr int kInfoIconId = 112;
constexpr int kInfoMicroFrameBitmap = 704;
constexpr int kInfoFrameBitmap = 935;
constexpr int kInfoPickerBitmap = 936;
constexpr int kInfoUnitBitmap = 937;

// Colour models of the pixel picker (menu commands).
enum : int32_t {
    kPickerRgb = 2041,
    kPickerCmyk = 2042,
    kPickerLab = 2043,
    kPickerGray = 2044,
    kPickerHsl = 2045,
};

// Aspect lock handed to the numeric frame dialog and taken back after OK.
extern int frameDialogAspectLock;

class UWndInfo : public TFrameWindow {
public:
    // Text lines by index.
    enum { kValueLine1 = 0, kLineX = 4, kLineY = 5, kLineW = 6, kLineH = 7, kLineAngle = 8, kLineImageSize = 9,
           kLineFreeSpace = 10, kTextCount = 11 };
    static constexpr UINT kTimerId = 100;

    UWndInfo(TWindow* parent, const char* caption);
    ~UWndInfo() override;

    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    bool EvEraseBkgnd(HDC dc) override;
    void EvTimer(UINT id);

    bool GetMicroGridSize(int& columns, int& rows) const;
    void SetMicroColors(const COLORREF* colours, int columns, int rows);
    void FormatPixelValues(const uint8_t before[3], const uint8_t after[3]);
    void ShowCursorPosition(float x, float y, bool integerUnits);
    void ShowJobFrame(const UScanJob& job);
    void ShowFrameSize(float width, float height, bool integerUnits);
    void ShowAngle(float angle);
    void ShowImageSize(const char* text);
    void ShowFreeSpace();
    void SetJobTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue);
    void UpdatePickerMenu(bool clear);
    int UpdateColorTransform();
    void ApplyPickerGamma(uint8_t* bytes, int count) const;
    void ApplyJobTables(uint8_t* pixels, int count) const;

    // Builds and runs the numeric frame dialog for the current job.
    void EditFrame();

    std::unique_ptr<TMenu> pickerMenu;
    std::unique_ptr<TFont> smallFont;
    UStatic* texts[kTextCount] = {};
    UWndMicro* micro = nullptr;
    UButton* unitButton = nullptr;
    UButton* pickerButton = nullptr;
    UButton* frameButton = nullptr;
    int32_t PickerModel = kPickerRgb;
    int32_t textCount = kTextCount;
    TRect microFrame;
    TRect separators[4];
    UWndPopupMenu* pickerPopup = nullptr;
    UWndPopupMenu* unitPopup = nullptr;
    std::unique_ptr<ULookupTable> pickerGammaTable;
    std::unique_ptr<ULookupTable> redTable;
    std::unique_ptr<ULookupTable> greenTable;
    std::unique_ptr<ULookupTable> blueTable;

    DECLARE_RESPONSE_TABLE(UWndInfo);

private:
    void SetText(int line, const char* text);
    // Two lines as label and value: truncated to whole units, or "%5.1f".
    void ShowPair(int firstLine, const char* firstLabel, float first, const char* secondLabel, float second,
                  bool integerUnits);
    void SetModelLabels();
    void DropMenuBelow(UWndPopupMenu& menu, const UButton& button);
    void DropUnitMenu();
    bool ColorMatchPixel(uint8_t* bytes, int outKind) const;
};
