/*
 * Shows live readings for the current job: cursor position, frame size, angle, image size, free
 * disk space and the colour under the cursor. SetupWindow places the controls from a dialog
 * template and starts the timer that refreshes the disk space. Commands choose the unit and the
 * picker's colour model; PickerModel then governs the labels, the transform that
 * UpdateColorTransform prepares and the way FormatPixelValues writes a pixel. In colour-match mode
 * the transform must be set up for the current model before pixels are formatted. SetText carries
 * each reading to its static control.
 */
#include "uwndinfo.h"

#include "dlgnum.h"
#include "jobs/scan_job.h"
#include "local/dlgtemplate.h"
#include "local/local.h"
#include "mainframe_services.h"
#include "support/support.h"
#include "support/units.h"
#include "tone/balance.h"
#include "tone/lookup_table.h"
#include "bindings/color_match.h"
#include "tool_frame.h"
#include "tooltip.h"
#include "ubutton.h"
#include "uwndpopupmenu.h"
#include "uwndruler.h"
#include "velora_control.h"
#include "views_ids.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

// Outlives the frame dialog, so the next one opens with the lock as the user last confirmed it.
int frameDialogAspectLock = 1;

namespace {

constexpr int kItemMicro = 3500;
constexpr int kItemPickerButton = 3514;
constexpr int kItemUnitButton = 3516;
constexpr int kItemFrameButton = 3515;
// The order is that of the line numbers given to SetText, so line n is written to the control
// created from entry n.
constexpr int kTextItems[UWndInfo::kTextCount] = {3501, 3502, 3503, 3504, 3505, 3506,
                                                  3507, 3508, 3509, 3561, 3517};
constexpr int kSeparatorItems[4] = {3013, 3014, 3015, 3016};

constexpr int kTipPixelPicker = 24710;
constexpr int kTipRulerUnit = 24703;
constexpr int kTipMicroWindow = 24715;
constexpr int kTipFrameSetting = 24716;
constexpr int kHelpMicro = 2044;
constexpr int kHelpPicker = 2051;
constexpr int kHelpFrame = 2052;

// The six unit ids must stay consecutive: EvCommand recognises them by testing the range from inch
// to point.
constexpr int kCmdUnitInch = 1031;
constexpr int kCmdUnitCm = 1032;
constexpr int kCmdUnitMm = 1033;
constexpr int kCmdUnitPixel = 1034;
constexpr int kCmdUnitPica = 1035;
constexpr int kCmdUnitPoint = 1036;
constexpr int kCmdSetFrame = 1227;
constexpr int kCmdSetAngle = 1229;
constexpr int kDlgNumId = 371;
// The Unit pop-up: sub-menu 12 of the main menu's first pop-up.
constexpr int kUnitMenuPosition = 12;

// Colour transform input and output kinds of one 8-bit pixel.
constexpr int kInputRgb = 1;
constexpr int kOutputRgb = 1;
constexpr int kOutputCmyk = 4;
constexpr int kDepth8 = 1;

const char kLabText[] = "Lab Color";
const char kCmykText[] = "CMYK Color";

// Labels of the four value lines by model.
struct ModelLabels {
    int32_t model;
    const char* lines[4];
};
// Empty strings are written too, so a line the new model does not use loses the text of the old
// model.
constexpr ModelLabels kLabels[] = {
    {kPickerRgb, {"R:", "G:", "B:", ""}},
    {kPickerCmyk, {"C:", "M:", "Y:", "K:"}},
    {kPickerLab, {"L:", "a:", "b:", ""}},
    {kPickerGray, {"K:", "", "", ""}},
    {kPickerHsl, {"H:", "S:", "L:", ""}},
};

// Adding a half and truncating rounds correctly only for values that are not negative, which holds
// for the calls in this file.
int Rounded(double value)
{
    return int(value + 0.5);
}

// Ink runs opposite to the byte: 255 is 0%, 0 is 100%, and 128 gives 49.8, shown as 50%.
int InkPercent(int byte)
{
    return Rounded((255 - byte) / 255.0 * 100.0);
}

// The numeric frame dialog's unit code of a view unit command.
int DialogUnitCode(int32_t viewUnit)
{
    switch (viewUnit) {
    case kCmdUnitCm: return kUnitCm;
    case kCmdUnitMm: return kUnitMm;
    case kCmdUnitPica: return kUnitPica;
    case kCmdUnitPoint: return kUnitPoint;
    case kCmdUnitPixel: return kUnitPixel;
    default: return kUnitInch;
    }
}

std::string Format(const char* format, int a, int b)
{
    char line[64];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

} // namespace

DEFINE_RESPONSE_TABLE1(UWndInfo, TFrameWindow)
    EV_WM_TIMER
END_RESPONSE_TABLE;

// The picker gets a usable set of tables before any job supplies its own: the gamma table follows
// the scanner's default, or 1.0 without a frame, and the three job tables start as identity and
// change nothing.
UWndInfo::UWndInfo(TWindow* parent, const char* caption)
    : TFrameWindow(parent, caption, nullptr, false, nullptr),
      pickerGammaTable(std::make_unique<ULookupTable>(256)),
      redTable(std::make_unique<ULookupTable>(256)),
      greenTable(std::make_unique<ULookupTable>(256)),
      blueTable(std::make_unique<ULookupTable>(256))
{
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (GetOsClass() != 0)
        Attr.ExStyle |= WS_EX_DLGMODALFRAME;
    float gamma = 1.0f;
    if (UVeloraControl* frame = GetVeloraControl())
        gamma = frame->Scanner().GetDefaultGamma(0);
    pickerGammaTable->SetGammaCurve(gamma, 255, 0);
    for (ULookupTable* table : {redTable.get(), greenTable.get(), blueTable.get()})
        table->SetIdentity();
}

UWndInfo::~UWndInfo()
{
    // The timer belongs to the window, so there is nothing to stop if the window was never
    // created.
    if (HWindow)
        KillTimer(kTimerId);
}

void UWndInfo::SetupWindow()
{
    TFrameWindow::SetupWindow();
    SetUpToolFrame(HWindow, kInfoIconId);

    LOGFONTA font{};
    ULocal local;
    local.GetDialogFont(font);
    // A positive height means the cell and a negative one the characters alone. The sign is made
    // negative first, then the size is limited to 11 pixels: 16 becomes -16 and then -11, while 9
    // becomes -9 and stays.
    if (font.lfHeight > 0)
        font.lfHeight = -font.lfHeight;
    if (font.lfHeight < -11)
        font.lfHeight = -11;
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    smallFont = std::make_unique<TFont>(font);

    UDialogTemplate layout;
    layout.LoadResource(kInfoTemplateId);
    auto itemRect = [&layout](int id) {
        RECT r{0, 0, 0, 0};
        layout.GetItemRect(id, r);
        return TRect(r.left, r.top, r.right, r.bottom);
    };
    UVeloraControl* frame = GetVeloraControl();
    UTooltip* tooltip = frame ? frame->tooltip : nullptr;
    auto addTip = [&](HWND tool, int textId, int32_t helpTopic) {
        if (tooltip && tooltip->GetHandle())
            tooltip->AddTool(UToolInfo(HWindow, tool, local.Text(textId).c_str(), helpTopic));
    };

    TRect microRect = itemRect(kItemMicro);
    micro = new UWndMicro(this);
    micro->Attr.Id = kItemMicro;
    micro->Attr.X = microRect.left;
    micro->Attr.Y = microRect.top;
    micro->Attr.W = microRect.Width();
    micro->Attr.H = microRect.Height();
    micro->Create();
    // The painted border lies outside the child window: 2 pixels at the left and top, 3 at the
    // right and bottom. Inside the child's own rectangle it would be clipped away.
    microFrame = TRect(microRect.left - 2, microRect.top - 2, microRect.right + 3, microRect.bottom + 3);
    addTip(*micro, kTipMicroWindow, kHelpMicro);

    // Each entry holds the address of the member that receives its button, so one loop can create
    // all three and fill the fields.
    struct ButtonSpec {
        UButton** button;
        int id;
        int bitmap;
        int tip;
        int32_t help;
    };
    const ButtonSpec buttons[] = {{&pickerButton, kItemPickerButton, kInfoPickerBitmap, kTipPixelPicker, kHelpPicker},
                                  {&unitButton, kItemUnitButton, kInfoUnitBitmap, kTipRulerUnit, 0},
                                  {&frameButton, kItemFrameButton, kInfoFrameBitmap, kTipFrameSetting, kHelpFrame}};
    for (const ButtonSpec& spec : buttons) {
        TRect r = itemRect(spec.id);
        auto* button = new UButton(this, spec.id, "", r.left, r.top, r.right, r.bottom, 0);
        button->stretchPicture = 0;
        button->normalBitmap = spec.bitmap;
        button->Create();
        *spec.button = button;
        addTip(*button, spec.tip, spec.help);
    }

    // The menu object destroys the loaded menu when it goes; the pop-up only borrows its first
    // sub-menu. pickerMenu must therefore stay alive as long as pickerPopup is used.
    pickerMenu = std::make_unique<TMenu>(LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(kInfoPickerMenuId)), true);
    pickerPopup = new UWndPopupMenu(this, pickerMenu->GetSubMenu(0), 1);
    pickerPopup->Create();
    if (frame)
        pickerPopup->SetFont(frame->uiFont, true);
    pickerPopup->CheckMenuItem(kPickerRgb, MF_BYCOMMAND | MF_CHECKED);
    // Drops the models that the current control mode cannot show. Both the menu and the pop-up
    // have to exist by now, or the call does nothing.
    UpdatePickerMenu(false);

    for (int i = 0; i < kTextCount; ++i) {
        TRect r = itemRect(kTextItems[i]);
        texts[i] = new UStatic(this, kTextItems[i], "", r.left, r.top, r.Width(), r.Height());
        texts[i]->Create();
        texts[i]->SetFont(*smallFont, true);
    }
    for (int i = 0; i < 4; ++i)
        separators[i] = itemRect(kSeparatorItems[i]);
    // Fires once a second, so the free-space line stays empty for the first second.
    SetTimer(kTimerId, 1000);
}

void UWndInfo::Paint(TDC& dc, bool, TRect&)
{
    DrawBitmapResourceInRect(dc, microFrame, kInfoMicroFrameBitmap, true);
    for (const TRect& line : separators)
        DrawEtchedLine(dc, line.left, line.top, line.right, line.top, false);
}

bool UWndInfo::EvEraseBkgnd(HDC dc)
{
    TileBitmapResource(dc, GetClientRect(), IDB_TEXTURE, 0, 0);
    return true;
}

void UWndInfo::EvTimer(UINT id)
{
    if (id == kTimerId)
        ShowFreeSpace();
}

// Measures the disk that holds the Windows directory. The unit changes only above 1024: exactly
// 1024 is written as "1024.00 Kb", and 2048 as "2.00 Mb".
void UWndInfo::ShowFreeSpace()
{
    const double kb = double(GetFreeDiskKb(WindowsDir().c_str()));
    char line[64];
    if (kb > 1024.0)
        std::snprintf(line, sizeof line, "%-.2f Mb", kb / 1024.0);
    else
        std::snprintf(line, sizeof line, "%-.2f Kb", kb);
    SetText(kLineFreeSpace, line);
}

bool UWndInfo::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode)
{
    UVeloraControl* frame = GetVeloraControl();
    if (id >= kCmdUnitInch && id <= kCmdUnitPoint) {
        // The last cursor position was in the old unit, so it is blanked until the cursor moves
        // again. The dispatch has to come before ShowJobFrame, which reads the unit from the
        // frame.
        SetText(kLineX, "X:");
        SetText(kLineY, "Y:");
        LRESULT result = MainFrameServices().DispatchCommand(int32_t(id));
        if (UScanJob* job = frame ? frame->GetCurrentJob() : nullptr)
            ShowJobFrame(*job);
        return result != 0;
    }
    switch (id) {
    case kItemPickerButton:
        if (pickerPopup)
            DropMenuBelow(*pickerPopup, *pickerButton);
        return true;
    case kItemUnitButton:
        DropUnitMenu();
        return true;
    case kItemFrameButton:
        EditFrame();
        return true;
    default:
        break;
    }
    // Choosing the model that is already active leaves the check mark, transform and labels alone
    // and goes to the base class.
    if (int32_t(id) == PickerModel)
        return TFrameWindow::EvCommand(id, hWndCtl, notifyCode);
    if (id >= kPickerRgb && id <= kPickerHsl) {
        if (pickerPopup) {
            // The old item is found through PickerModel, so it must be unchecked before the new id
            // is stored. The transform and labels come after the store, since both read
            // PickerModel.
            pickerPopup->CheckMenuItem(UINT(PickerModel), MF_BYCOMMAND | MF_UNCHECKED);
            pickerPopup->CheckMenuItem(id, MF_BYCOMMAND | MF_CHECKED);
        }
        PickerModel = int32_t(id);
        UpdateColorTransform();
        SetModelLabels();
        return true;
    }
    UpdateColorTransform();
    return TFrameWindow::EvCommand(id, hWndCtl, notifyCode);
}

void UWndInfo::DropMenuBelow(UWndPopupMenu& menu, const UButton& button)
{
    TRect r = button.GetWindowRect();
    menu.TrackPopup(r.left, r.bottom);
}

void UWndInfo::DropUnitMenu()
{
    UVeloraControl* frame = GetVeloraControl();
    if (!frame || !frame->mainMenu)
        return;
    // A missing sub-menu at either level ends in a null handle, and the button then does nothing.
    HMENU units = GetSubMenu(GetSubMenu(frame->mainMenu, 0), kUnitMenuPosition);
    if (!units)
        return;
    // The pop-up from the previous opening is kept until here, then replaced by one built on the
    // present unit menu.
    delete unitPopup;
    unitPopup = new UWndPopupMenu(this, units, 1);
    unitPopup->Create();
    unitPopup->SetFont(frame->uiFont, true);
    DropMenuBelow(*unitPopup, *unitButton);
}

// Nothing changes on Cancel, or when there is no current job. On OK the frame is sent before the
// angle, both as commands.
void UWndInfo::EditFrame()
{
    UVeloraControl* frame = GetVeloraControl();
    UScanJob* job = frame ? frame->GetCurrentJob() : nullptr;
    if (!job)
        return;
    const TRect area = job->GetScanArea();
    TPoint minSize;
    GetMinFrameSize(minSize);
    UDlgNum dialog(this, TResId(kDlgNumId));
    // The dialog works relative to the scan area. With the area at 100, 50 a frame at 400, 250 is
    // shown as 300, 200, and the same offset is added back before the result is dispatched.
    dialog.frameRect = job->ScanRect.OffsetBy(-area.left, -area.top);
    dialog.maxRect = TRect(0, 0, area.Width(), area.Height());
    dialog.minRect = TRect(0, 0, minSize.x, minSize.y);
    dialog.angle = job->IsLineart() ? 0.0f : job->Rotation;
    dialog.rotationEnabled = job->IsLineart() ? 0 : 1;
    dialog.aspectLocked = frameDialogAspectLock;
    dialog.unitCode = DialogUnitCode(frame->viewUnit);
    if (dialog.Execute() != IDOK)
        return;
    MainFrameServices().DispatchRectCommand(kCmdSetFrame, dialog.GetFrameRect().OffsetBy(area.left, area.top));
    MainFrameServices().DispatchAngleCommand(kCmdSetAngle, dialog.angle);
    frameDialogAspectLock = dialog.aspectLocked;
}

// Returns false and leaves both outputs untouched when there is no micro window, so the caller has
// to check the result.
bool UWndInfo::GetMicroGridSize(int& columns, int& rows) const
{
    if (!micro)
        return false;
    columns = micro->columns;
    rows = micro->rows;
    return true;
}

void UWndInfo::SetMicroColors(const COLORREF* colours, int columns, int rows)
{
    if (micro)
        micro->SetColors(colours, columns, rows);
}

void UWndInfo::SetText(int line, const char* text)
{
    // A line whose control has not been created yet is skipped. The index itself is not checked
    // and must be below kTextCount.
    if (texts[line])
        texts[line]->SetText(text);
}

void UWndInfo::SetModelLabels()
{
    for (const ModelLabels& labels : kLabels) {
        if (labels.model != PickerModel)
            continue;
        for (int i = 0; i < 4; ++i)
            SetText(kValueLine1 + i, labels.lines[i]);
    }
}

// Converts one pixel in place and returns false if there is no frame or no colour matcher. For
// CMYK output the buffer needs room for four bytes.
bool UWndInfo::ColorMatchPixel(uint8_t* bytes, int outKind) const
{
    UVeloraControl* frame = GetVeloraControl();
    return frame && frame->colorMatch &&
           frame->colorMatch->ApplyTransform(3, 1, kInputRgb, outKind, kDepth8, bytes, bytes);
}

// Writes each value as a before/after pair. Without colour matching the caller's two pixels are
// shown directly. With it, the caller's second pixel is dropped and worked out again from the
// first, through inversion, picker gamma, transform and job tables.
void UWndInfo::FormatPixelValues(const uint8_t before[3], const uint8_t after[3])
{
    UVeloraControl* frame = GetVeloraControl();
    const bool matching = frame && frame->operatorType == kOperatorColorMatch;
    // Four bytes: the CMYK transform writes one more than it reads.
    uint8_t in[4] = {before[0], before[1], before[2], 0};
    uint8_t out[4] = {after[0], after[1], after[2], 0};
    if (matching) {
        const UScanJob* job = frame->GetCurrentJob();
        std::memcpy(out, in, 3);
        if (job && job->IsImageInvert())
            for (int i = 0; i < 3; ++i)
                out[i] = uint8_t(255 - out[i]);
        ApplyPickerGamma(in, 3);
        ApplyPickerGamma(out, 3);
        // The job tables hold one curve each for red, green and blue, so they can only be applied
        // while the pixel is RGB. For CMYK and Lab that is before the transform; for the other
        // models the tables follow it.
        const bool tablesFirst = PickerModel == kPickerCmyk || PickerModel == kPickerLab;
        const int outKind = PickerModel == kPickerCmyk ? kOutputCmyk : kOutputRgb;
        ColorMatchPixel(in, outKind);
        if (tablesFirst)
            ApplyJobTables(out, 1);
        ColorMatchPixel(out, outKind);
        if (!tablesFirst)
            ApplyJobTables(out, 1);
    }
    else if (PickerModel == kPickerCmyk || PickerModel == kPickerLab) {
        // Outside colour matching these two models have no transform to give them values, so the
        // lines stay as they are.
        return;
    }

    std::string lines[4];
    switch (PickerModel) {
    case kPickerRgb:
        lines[0] = Format("R:%d/%d", in[0], out[0]);
        lines[1] = Format("G:%d/%d", in[1], out[1]);
        lines[2] = Format("B:%d/%d", in[2], out[2]);
        break;
    case kPickerCmyk: {
        const char* formats[4] = {"C:%d%%/%d%%", "M:%d%%/%d%%", "Y:%d%%/%d%%", "K:%d%%/%d%%"};
        for (int i = 0; i < 4; ++i)
            lines[i] = Format(formats[i], InkPercent(in[i]), InkPercent(out[i]));
        break;
    }
    case kPickerLab: {
        // Lightness maps 0 to 255 onto 0 to 100. The axes map it onto -120 to 120: byte 0 gives
        // -120, 128 gives 0 and 255 gives 120.
        auto lightness = [](int b) { return Rounded(b / 255.0 * 100.0); };
        auto axis = [](int b) { return Rounded(b / 255.0 * 240.0) - 120; };
        lines[0] = Format("L:%d/%d", lightness(in[0]), lightness(out[0]));
        lines[1] = Format("a:%d/%d", axis(in[1]), axis(out[1]));
        lines[2] = Format("b:%d/%d", axis(in[2]), axis(out[2]));
        break;
    }
    case kPickerGray:
        lines[0] = Format("K:%d%%/%d%%", InkPercent(RgbToGray(in[0], in[1], in[2])),
                          InkPercent(RgbToGray(out[0], out[1], out[2])));
        break;
    case kPickerHsl: {
        // Index 0 holds the pixel before and index 1 the pixel after.
        int32_t h[2], s[2], l[2];
        RgbToHsl(in[0], in[1], in[2], h[0], s[0], l[0]);
        RgbToHsl(out[0], out[1], out[2], h[1], s[1], l[1]);
        lines[0] = Format("H:%d/%d", h[0], h[1]);
        lines[1] = Format("S:%d%%/%d%%", s[0], s[1]);
        lines[2] = Format("L:%d/%d", l[0], l[1]);
        break;
    }
    default:
        return;
    }
    // All four lines are written, so those the model left empty are cleared.
    for (int i = 0; i < 4; ++i)
        SetText(kValueLine1 + i, lines[i].c_str());
}

// Writes two neighbouring lines, firstLine and the one after it. Whole units are truncated, not
// rounded: 12.7 shows as "X:12" there and as "X: 12.7" otherwise.
void UWndInfo::ShowPair(int firstLine, const char* firstLabel, float first, const char* secondLabel,
                        float second, bool integerUnits)
{
    char text[2][32];
    const float values[2] = {first, second};
    const char* labels[2] = {firstLabel, secondLabel};
    for (int i = 0; i < 2; ++i) {
        if (integerUnits)
            std::snprintf(text[i], sizeof text[i], "%s%d", labels[i], int(values[i]));
        else
            std::snprintf(text[i], sizeof text[i], "%s%5.1f", labels[i], values[i]);
        SetText(firstLine + i, text[i]);
    }
}

void UWndInfo::ShowCursorPosition(float x, float y, bool integerUnits)
{
    ShowPair(kLineX, "X:", x, "Y:", y, integerUnits);
}

// ScanRect is in 1200ths of an inch, and factor is the number of units in an inch. A width of 2400
// is 2.0 inches, 5.1 cm, 144 points, or 600 pixels at a resolution of 300. Pixels, picas and
// points are shown as whole numbers.
void UWndInfo::ShowJobFrame(const UScanJob& job)
{
    UVeloraControl* frame = GetVeloraControl();
    const int32_t unit = frame ? frame->viewUnit : kCmdUnitInch;
    float factor = 1.0f;
    switch (unit) {
    case kCmdUnitCm: factor = 2.54f; break;
    case kCmdUnitMm: factor = 25.4f; break;
    case kCmdUnitPixel: factor = float(job.GetResolution()); break;
    case kCmdUnitPica: factor = 6.0f; break;
    case kCmdUnitPoint: factor = 72.0f; break;
    default: break;
    }
    const TRect& r = job.ScanRect;
    ShowFrameSize(float(r.right - r.left) * factor / 1200.0f, float(r.bottom - r.top) * factor / 1200.0f,
                  unit == kCmdUnitPixel || unit == kCmdUnitPica || unit == kCmdUnitPoint);
    ShowAngle(job.Rotation);
    ShowImageSize(job.FormatImageSize().c_str());
}

void UWndInfo::ShowFrameSize(float width, float height, bool integerUnits)
{
    ShowPair(kLineW, "W:", width, "H:", height, integerUnits);
}

void UWndInfo::ShowAngle(float angle)
{
    char line[32];
    std::snprintf(line, sizeof line, "R:%5.1f", angle);
    SetText(kLineAngle, line);
}

void UWndInfo::ShowImageSize(const char* text)
{
    // Leading blanks would push the text away from the left edge. The text must not be null.
    while (*text == ' ')
        ++text;
    SetText(kLineImageSize, text);
}

// Fills the tables this window owns; they act on the next pixel formatted in colour-match mode,
// and nothing is redrawn here.
void UWndInfo::SetJobTables(const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue)
{
    redTable->Assign(red);
    greenTable->Assign(green);
    blueTable->Assign(blue);
}

// Both extra models are removed before they are added again, so repeated calls do not duplicate
// them; removing an absent item has no effect. The check mark is taken off the old model first,
// because PickerModel may change below.
void UWndInfo::UpdatePickerMenu(bool clear)
{
    if (!pickerMenu || !pickerPopup)
        return;
    HMENU models = pickerMenu->GetSubMenu(0);
    pickerPopup->CheckMenuItem(UINT(PickerModel), MF_BYCOMMAND | MF_UNCHECKED);
    RemoveMenu(models, kPickerCmyk, MF_BYCOMMAND);
    RemoveMenu(models, kPickerLab, MF_BYCOMMAND);
    UVeloraControl* frame = GetVeloraControl();
    if (frame && frame->operatorType == kOperatorColorMatch) {
        // Both items go in at position 1, so CMYK, inserted second, pushes Lab down and the order
        // is CMYK, then Lab. CMYK is offered only for a CMYK job; if it was selected and is no
        // longer offered, the picker falls back to RGB.
        InsertMenuA(models, 1, MF_BYPOSITION | MF_STRING, kPickerLab, kLabText);
        const UScanJob* job = frame->GetCurrentJob();
        if (job && job->IsCmyk())
            InsertMenuA(models, 1, MF_BYPOSITION | MF_STRING, kPickerCmyk, kCmykText);
        else if (PickerModel == kPickerCmyk)
            PickerModel = kPickerRgb;
    }
    else if (PickerModel == kPickerCmyk || PickerModel == kPickerLab) {
        PickerModel = kPickerRgb;
    }
    if (clear)
        for (int i = 0; i < 4; ++i)
            SetText(kValueLine1 + i, "");
    pickerPopup->CheckMenuItem(UINT(PickerModel), MF_BYCOMMAND | MF_CHECKED);
}

// Returns 0 when colour matching is off. In colour-match mode it returns 1, even if there is no
// job and nothing was set up.
int UWndInfo::UpdateColorTransform()
{
    UVeloraControl* frame = GetVeloraControl();
    if (!frame || frame->operatorType != kOperatorColorMatch)
        return 0;
    UScanJob* job = frame->GetCurrentJob();
    if (!job)
        return 1;
    switch (PickerModel) {
    case kPickerCmyk:
        frame->SetupColorTransform(*job, false);
        break;
    case kPickerLab: {
        // The Lab scan mode is set on a copy, so the user's job keeps its own mode.
        UScanJob lab(*job);
        lab.ScanMode = kModeLab;
        frame->SetupColorTransform(lab, false);
        break;
    }
    default:
        // Gray and HSL read RGB, as the RGB model does.
        frame->SetupColorTransform(*job, true);
        break;
    }
    return 1;
}

void UWndInfo::ApplyPickerGamma(uint8_t* bytes, int count) const
{
    for (int i = 0; i < count; ++i)
        bytes[i] = uint8_t(pickerGammaTable->At(bytes[i]));
}

// Steps three bytes per pixel in red, green, blue order, so it fits only RGB data. A fourth byte,
// as CMYK output has, would shift each pixel after the first.
void UWndInfo::ApplyJobTables(uint8_t* pixels, int count) const
{
    for (int i = 0; i < count; ++i, pixels += 3) {
        pixels[0] = uint8_t(redTable->At(pixels[0]));
        pixels[1] = uint8_t(greenTable->At(pixels[1]));
        pixels[2] = uint8_t(blueTable->At(pixels[2]));
    }
}
