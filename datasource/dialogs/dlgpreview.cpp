/*
 * Lets the user edit a width and a height in a chosen unit and returns them in 1/1200 inch.
 * UDlgFrameSize does the shared work: set-up converts sizes and bounds to the unit, typing updates
 * the working value and restarts a timer, and the timer or OK reads the edit again and clamps it.
 * Decimal units work in the float arrays and the others in the whole-number arrays, with
 * decimalUnit choosing between them everywhere. UDlgPreview adds an alignment choice; UDlgNewFrame
 * overrides SizeChanged to show the image's bytes scaled by area.
 */
#include "dlgpreview.h"

#include "local.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidthUnitLabel = 20061;
constexpr int kHeightUnitLabel = 20062;
constexpr size_t kEditTextLength = 29;
// These list the characters the edits accept. Neither has a minus sign, so a negative size cannot
// be typed.
constexpr char kDecimalFilter[] = ".0-9";
constexpr char kWholeFilter[] = "0-9";
constexpr char kDecimalFormat[] = "%.2f";
constexpr char kWholeFormat[] = "%d";
constexpr char kMegabyteFormat[] = "%.1f Mb";
constexpr char kKilobyteFormat[] = "%.1f Kb";
constexpr int kCaptionPreview = 22220;
constexpr int kCaptionNewFrame = 22230;
constexpr int kAlignLeft = 22222;
constexpr int kAlignRight = 22224;

// The factor is the number of units in an inch. A row with decimal false is edited as a whole
// number.
struct UnitRow {
    int32_t command;
    float factor;  // 0: the dialog's resolution
    int labelKey;
    bool decimal;
};

const UnitRow kUnits[] = {
    {kUnitCommandInch, 1.0f, 20061, true},   {kUnitCommandCm, 2.54f, 20062, true},
    {kUnitCommandMm, 25.4f, 20063, true},    {kUnitCommandPixel, 0.0f, 20064, false},
    {kUnitCommandPica, 6.0f, 20065, false},  {kUnitCommandPoint, 72.0f, 20066, false},
};

// Answers null for an unknown command. The callers then treat the value as decimal inches and
// leave the unit label empty, and CmOkClamped's default case matches that.
const UnitRow* FindUnit(int32_t command)
{
    for (const UnitRow& row : kUnits) {
        if (row.command == command)
            return &row;
    }
    return nullptr;
}

// Text that is not a number reads as 0.
float ReadDecimal(const std::string& text)
{
    const float value = static_cast<float>(std::atof(text.c_str()));
    // Only a NaN differs from itself. It has to be caught here because both comparisons in Clamp
    // would fail for it and let it through.
    return value == value ? value : 0.0f;
}

// Saturates instead of wrapping: a long run of digits reads as the largest
// value, which the clamp then brings into range.
int32_t ReadWhole(const std::string& text)
{
    // Reads leading blanks, one sign and then digits up to the first other character: "12.5" gives
    // 12 and empty text gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps the 64-bit product from overflowing however long the text is, and
        // the negated value still fits in 32 bits.
        if (value > INT32_MAX) {
            value = INT32_MAX;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// The working values are 32-bit floats: rounded at every step even where the
// processor computes with more bits.
float Float32(long double value)
{
    // The volatile store forces the value into a real 32-bit float, dropping any extra precision
    // held in a register.
    volatile float stored = static_cast<float>(value);
    return stored;
}

template <class T>
T Clamp(T value, T low, T high)
{
    // The lower bound is applied last and wins if the bounds cross. Whole-number bounds can: 1.2
    // to 1.9 pixels becomes a minimum of 2 and a maximum of 1, and the result is 2.
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return value;
}

} // namespace

// The height's edit must have the id right after the width's. Index 0 is the width and index 1 the
// height in every array here.
UDlgFrameSize::UDlgFrameSize(TWindow* parent, TResId resId, TModule* module, int widthEdit, int captionKey)
    : UDialog(parent, resId, module), captionKey(captionKey)
{
    edits[0] = new TEdit(this, widthEdit);
    edits[1] = new TEdit(this, widthEdit + 1);
}

float UDlgFrameSize::UnitFactor() const
{
    const UnitRow* unit = FindUnit(unitCommand);
    if (!unit)
        return 1.0f;
    return unit->factor == 0.0f ? static_cast<float>(resolution) : unit->factor;
}

void UDlgFrameSize::SetupWindow()
{
    TDialog::SetupWindow();
    const UnitRow* unit = FindUnit(unitCommand);
    const float factor = UnitFactor();
    decimalUnit = !unit || unit->decimal;
    for (int axis = 0; axis < 2; ++axis) {
        // Goes through inches: a size of 2400 is 2 inches, or 5.08 in centimetres. The bounds take
        // the same steps, so they are rounded like the value.
        value[axis] = Float32(Float32(size[axis] / 1200.0f) * factor);
        maxValue[axis] = Float32(Float32(maxSize[axis] / 1200.0f) * factor);
        minValue[axis] = Float32(Float32(minSize[axis] / 1200.0f) * factor);
        if (decimalUnit) {
            value[axis] = Clamp(value[axis], minValue[axis], maxValue[axis]);
        } else {
            // The maximum is cut down and the minimum rounded up, so both whole bounds lie inside
            // the real range. At 100 dots per inch 1250 is about 104.17 pixels, which gives 104 as
            // a maximum but 105 as a minimum.
            wholeMax[axis] = static_cast<int32_t>(maxValue[axis]);
            wholeMin[axis] = static_cast<int32_t>(std::ceil(minValue[axis]));
            wholeValue[axis] = Clamp(static_cast<int32_t>(value[axis]), wholeMin[axis], wholeMax[axis]);
        }
        // The edit takes ownership of the validator and deletes it.
        edits[axis]->SetValidator(new TFilterValidator(decimalUnit ? kDecimalFilter : kWholeFilter));
        ShowAxis(axis);
    }
    unitLabel = unit ? ULocal().Text(unit->labelKey) : std::string();
    ::SetDlgItemTextA(GetHandle(), kWidthUnitLabel, unitLabel.c_str());
    ::SetDlgItemTextA(GetHandle(), kHeightUnitLabel, unitLabel.c_str());
    SetLocalizedCaption(captionKey);
}

float UDlgFrameSize::ValueInUnit(int axis) const
{
    return decimalUnit ? value[axis] : static_cast<float>(wholeValue[axis]);
}

// Takes the edit's text as it stands, without clamping, so the working value can be out of bounds
// until ClampAxis runs.
void UDlgFrameSize::ReadAxis(int axis)
{
    const std::string text = edits[axis]->GetText().substr(0, kEditTextLength);
    if (decimalUnit)
        value[axis] = ReadDecimal(text);
    else
        wholeValue[axis] = ReadWhole(text);
}

void UDlgFrameSize::ClampAxis(int axis)
{
    if (decimalUnit)
        value[axis] = Clamp(value[axis], minValue[axis], maxValue[axis]);
    else
        wholeValue[axis] = Clamp(wholeValue[axis], wholeMin[axis], wholeMax[axis]);
}

void UDlgFrameSize::ShowAxis(int axis)
{
    char text[64];
    // Two decimals are all that is kept, since OK reads this text back. Bounds permitting, a size
    // of 1000 in inches shows as 0.83 and returns as 996 even if nobody types.
    if (decimalUnit)
        std::snprintf(text, sizeof text, kDecimalFormat, value[axis]);
    else
        std::snprintf(text, sizeof text, kWholeFormat, wholeValue[axis]);
    // Unmodified first: the edit's update notice must not read as typing.
    edits[axis]->ClearModify();
    edits[axis]->SetText(text);
}

void UDlgFrameSize::EnUpdateAxis(int axis)
{
    // Text set by ShowAxis also raises this notice; without the check it would start the timer
    // again after each clamp.
    if (!edits[axis]->IsModified())
        return;
    ReadAxis(axis);
    const UINT timer = axis == 0 ? kWidthTimer : kHeightTimer;
    // Each keystroke restarts the delay, so the clamp comes 1500 ms after the last one and does
    // not rewrite a number half typed.
    if (timerRunning[axis])
        KillTimer(timer);
    SetTimer(timer, kClampDelay);
    timerRunning[axis] = 1;
    SizeChanged();
}

void UDlgFrameSize::EvTimer(UINT timerId)
{
    DefaultProcessing();
    if (timerId != kWidthTimer && timerId != kHeightTimer)
        return;
    const int axis = timerId == kWidthTimer ? 0 : 1;
    // Windows timers repeat, so it is stopped on its first tick.
    KillTimer(timerId);
    timerRunning[axis] = 0;
    ReadAxis(axis);
    ClampAxis(axis);
    ShowAxis(axis);
    SizeChanged();
}

// Does not wait for a pending timer: both edits are read and clamped here, so a size typed just
// before OK is within bounds too.
void UDlgFrameSize::CmOkClamped()
{
    for (int axis = 0; axis < 2; ++axis) {
        ReadAxis(axis);
        ClampAxis(axis);
        const float shown = ValueInUnit(axis);
        float inches = shown;
        switch (unitCommand) {
        case kUnitCommandCm: inches = Float32(shown * Float32(1 / 2.54f)); break;
        case kUnitCommandMm: inches = Float32(shown * Float32(1 / 25.4f)); break;
        // For example, 150 pixels at 100 dots per inch are 1.5 inches and return as 1800.
        case kUnitCommandPixel: inches = Float32(shown / static_cast<float>(resolution)); break;
        case kUnitCommandPica: inches = Float32(shown * Float32(1 / 6.0f)); break;
        case kUnitCommandPoint: inches = Float32(shown * Float32(1 / 72.0f)); break;
        default: break;
        }
        size[axis] = static_cast<int32_t>(Float32(inches * 1200));
    }
    CloseWindow(IDOK);
}

// The shared base has no response table, so each dialog must list the edits, the timer and OK
// itself.
DEFINE_RESPONSE_TABLE1(UDlgPreview, TDialog)
    EV_BN_CLICKED(kIdOk, CmOkClamped)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_COMMAND_AND_ID(kAlignLeft, CmAlignment)
    EV_COMMAND_AND_ID(kAlignLeft + 1, CmAlignment)
    EV_COMMAND_AND_ID(kAlignRight, CmAlignment)
    EV_EN_UPDATE(IDC_PREVIEW_WIDTH, EnUpdateWidth)
    EV_EN_UPDATE(IDC_PREVIEW_HEIGHT, EnUpdateHeight)
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgPreview::UDlgPreview(TWindow* parent, TResId resId, TModule* module)
    : UDlgFrameSize(parent, resId, module, IDC_PREVIEW_WIDTH, kCaptionPreview)
{
}

void UDlgPreview::SetupWindow()
{
    UDlgFrameSize::SetupWindow();
    ::CheckRadioButton(GetHandle(), kAlignLeft, kAlignRight, alignment);
}

void UDlgPreview::CmAlignment(UINT id)
{
    ::CheckRadioButton(GetHandle(), kAlignLeft, kAlignRight, id);
    // The value kept is the button's id itself, not an offset within the group.
    alignment = static_cast<int32_t>(id);
}

DEFINE_RESPONSE_TABLE1(UDlgNewFrame, TDialog)
    EV_BN_CLICKED(kIdOk, CmOkClamped)
    EV_BN_CLICKED(kIdCancel, CmCancel)
    EV_EN_UPDATE(IDC_NEW_FRAME_WIDTH, EnUpdateWidth)
    EV_EN_UPDATE(IDC_NEW_FRAME_HEIGHT, EnUpdateHeight)
    EV_WM_TIMER
END_RESPONSE_TABLE

UDlgNewFrame::UDlgNewFrame(TWindow* parent, TResId resId, TModule* module)
    : UDlgFrameSize(parent, resId, module, IDC_NEW_FRAME_WIDTH, kCaptionNewFrame),
      bytesText(new TStatic(this, IDC_NEW_FRAME_BYTES))
{
}

void UDlgNewFrame::SetupWindow()
{
    UDlgFrameSize::SetupWindow();
    // Taken after the base set-up so that it holds the clamped size. SizeChanged is then called by
    // hand because filling the edits there does not trigger it.
    startArea = ValueInUnit(0) * ValueInUnit(1);
    SizeChanged();
}

std::string UDlgNewFrame::FormatBytes(float bytes)
{
    char text[64];
    // Exactly 1048576 bytes still shows in kilobytes; 1572864 shows as "1.5 Mb".
    if (bytes > 1048576)
        std::snprintf(text, sizeof text, kMegabyteFormat, bytes / 1024 / 1024);
    else
        std::snprintf(text, sizeof text, kKilobyteFormat, (bytes + 512) / 1024);
    return text;
}

// A start area of 0 has no image to scale: the size shows as 0.
void UDlgNewFrame::SizeChanged()
{
    if (!bytesText->GetHandle())
        return;
    if (startArea == 0) {
        char text[32];
        std::snprintf(text, sizeof text, kKilobyteFormat, 0.0);
        bytesText->SetText(text);
        return;
    }
    // Both areas are in the same unit, so it cancels out. With 300000 bytes at 2 x 3, a size of 4
    // x 3 gives 600000. While typing, the size used is not clamped yet.
    bytesText->SetText(FormatBytes(imageBytes * ValueInUnit(0) * ValueInUnit(1) / startArea));
}
