/*
 * Turns one scan job into text and shows it as three multi-line blocks in static controls. The
 * dialog works on its own copy of the job, which has to be set before the window is created,
 * because SetupWindow reads it once and fills every control there. SetupWindow first resolves the
 * localised words, then passes them to the three column builders. Each builder emits its values in
 * a fixed order, one per line, so a value that does not apply still takes a line and the later
 * ones keep their place.
 */
#include "dlgjob.h"

#include "job_name.h"
#include "jobs/job_services.h"
#include "local.h"
#include "mainframe_services.h"
#include "menu_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kCaptionKey = 22100;
constexpr int kBrightnessLabel = 22114;
constexpr int kNegativeText = 20240;
constexpr int kNegativeHolderText = 24820;
constexpr int kNoHolderText = 24924;
constexpr int kCustomDescreenText = 22160;
constexpr int kCustomUsmText = 22180;

// Holds plain constants so that the entries can be constexpr; the lookup itself waits until Word
// is called.
struct WordKey {
    int key;
    const char* english;
};

// Key and English default of each word.
constexpr WordKey kNone = {23003, "None"};
constexpr WordKey kDisabled = {21047, "Disabled"};
constexpr WordKey kApplied = {21044, "Applied"};
constexpr WordKey kWidth = {22043, "Width"};
constexpr WordKey kHeight = {22044, "Height"};
constexpr WordKey kMaster = {22057, "M"};
constexpr WordKey kRed = {22058, "R"};
constexpr WordKey kGreen = {22059, "G"};
constexpr WordKey kBlue = {22060, "B"};
constexpr WordKey kInch = {20061, "inch"};
constexpr WordKey kDpi = {20261, ""};

// Falls back to the English default when the lookup reports no text for the key, so a gap in the
// translation still gives a readable line.
std::string Word(const WordKey& word)
{
    std::string text;
    return ULocal().GetText(word.key, text) ? text : word.english;
}

// The result is cut at 511 characters, because vsnprintf stops at the buffer's size and terminates
// it. The arguments pass through an ellipsis, so strings have to be given as c_str() and the types
// must match the format.
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The localised text of a command code's menu item; `noText` when the code
// has none: a key, or the code's number for -1.
std::string CodeText(int32_t code, int noText)
{
    const int32_t textId = LookupMenuTextId(code);
    // Zero and negative ids both count as having no menu item.
    if (textId > 0)
        return ULocal().Text(textId);
    return noText < 0 ? std::to_string(code) : ULocal().Text(noText);
}

// Both bounds are included, so the first and last code of a family belong to it.
bool InRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// The default code is compared by itself, in addition to the numbered range of films.
bool IsNegativeFilm(int32_t original)
{
    return original == kOriginalNegativeDefault || InRange(original, kOriginalNegativeFirst, kOriginalNegativeLast);
}

bool IsNegativeFilmHolder(int32_t original)
{
    return original == kOriginalNegativeHolderDefault ||
           InRange(original, kOriginalNegativeHolderFirst, kOriginalNegativeHolderLast);
}

} // namespace

DEFINE_RESPONSE_TABLE1(UDlgJob, UDialog)
    EV_BN_CLICKED(kIdOk, CmOk)
END_RESPONSE_TABLE

UDlgJob::UDlgJob(TWindow* parent, TResId resId, TModule* module)
    : UDialog(parent, resId, module), jobName(new TStatic(this, IDC_JOB_NAME))
{
    // The three column controls must have consecutive ids in the order input and output, tone,
    // enhancement. As child windows they are deleted by the dialog, so the raw pointers need no
    // clean-up here.
    for (int i = 0; i < 3; ++i)
        columns[i] = new TStatic(this, IDC_JOB_INPUT_OUTPUT + i);
}

void UDlgJob::SetupWindow()
{
    // The base set-up comes first, since the control objects need their windows before they can
    // take text.
    UDialog::SetupWindow();
    SetLocalizedCaption(kCaptionKey);
    // Filled by position: the order here must follow the order of the members in Words, or values
    // get the wrong labels.
    const Words words{Word(kNone),  Word(kDisabled), Word(kApplied), Word(kWidth), Word(kHeight), Word(kMaster),
                      Word(kRed),   Word(kGreen),    Word(kBlue),    Word(kInch),  Word(kDpi)};
    jobName->SetText(GetJobFileName(job, false));
    columns[0]->SetText(InputOutputColumn(words));
    columns[1]->SetText(ToneColumn(words));
    columns[2]->SetText(EnhancementColumn(words));
    // Brightness is shown for line art alone. For other jobs the label is blanked here and
    // ToneColumn leaves the matching line empty.
    if (!job.IsLineart())
        ::SetDlgItemTextA(GetHandle(), kBrightnessLabel, "");
}

std::string UDlgJob::OriginalText() const
{
    const int32_t original = job.Original;
    std::string text = CodeText(original, -1);
    // A film's own name is prefixed with its family, as in "family-film"; the two families exclude
    // each other here.
    if (IsNegativeFilm(original))
        text = ULocal().Text(kNegativeText) + "-" + text;
    else if (IsNegativeFilmHolder(original))
        text = ULocal().Text(kNegativeHolderText) + "-" + text;
    // The note about the holder applies to plain transmissive originals and to films of the first
    // family, but not to the holder family, which names the holder already.
    if (MainFrameServices().UsesFilmHolder() && (original == kOriginalTransmissive || IsNegativeFilm(original)))
        text += ULocal().Text(kNoHolderText);
    return text;
}

std::string UDlgJob::InputOutputColumn(const Words& w) const
{
    // Doubles keep the fractions in the ratios below.
    const double dpi = job.GetResolution();
    const double outX = job.GetOutputResolutionX();
    const double outY = job.GetOutputResolutionY();

    // The frame within the scan area; all zeros when they do not overlap.
    const TRect frame = job.ScanRect;
    const TRect area = job.GetScanArea();
    TRect selected(0, 0, 0, 0);
    // The comparisons are strict, so rectangles that merely share an edge do not overlap and the
    // selection stays zero.
    if (area.right > frame.left && area.left < frame.right && area.bottom > frame.top && area.top < frame.bottom) {
        selected = TRect(std::max(frame.left, area.left), std::max(frame.top, area.top),
                         std::min(frame.right, area.right), std::min(frame.bottom, area.bottom));
    }

    std::string text = CodeText(job.ScanMode, -1) + "\n";
    text += OriginalText() + "\n";
    text += Format("%d %s\n", job.GetResolution(), w.dpi.c_str());
    // The scale is output resolution over scan resolution: 600 over 300 gives 200.0%. Both axes
    // have their own value.
    text += Format("%s = %.1f%%, %s = %.1f%%\n", w.width.c_str(), outX * 100 / dpi, w.height.c_str(),
                   outY * 100 / dpi);
    // Coordinates are in 1/1200 inch, so 2400 is printed as 2.00.
    text += Format("LT=(%.2f, %.2f), RB=(%.2f, %.2f) %s\n", selected.left / 1200.0, selected.top / 1200.0,
                   selected.right / 1200.0, selected.bottom / 1200.0, w.inch.c_str());
    // The output size is the selected size times the scale: 2400 units at 600 over 300 give 2.00 *
    // 2 = 4.00 inches.
    text += Format("%s = %.2f, %s = %.2f %s\n", w.width.c_str(), selected.Width() / 1200.0 * outX / dpi,
                   w.height.c_str(), selected.Height() / 1200.0 * outY / dpi, w.inch.c_str());
    const double bytes = job.EstimateImageBytes();
    // From 1048576 bytes up the size is given in MB: 1572864 bytes read 1.5MB, 524288 bytes read
    // 512.0KB.
    if (bytes >= 1048576)
        text += Format("%.1fMB", bytes / 1024 / 1024);
    else
        text += Format("%.1fKB", bytes / 1024);
    return text;
}

std::string UDlgJob::ToneColumn(const Words& w) const
{
    const bool lineart = job.IsLineart();
    const bool color = job.IsColor();
    // The channels and the names run in parallel; an index must mean the same channel in both.
    const int channels[4] = {kChannelMaster, kChannelRed, kChannelGreen, kChannelBlue};
    const std::string* names[4] = {&w.master, &w.red, &w.green, &w.blue};

    // One value per channel for colour jobs, the gray value for the others.
    auto levels = [&](auto valueOf) {
        // Line art is tested first, so that it gets the disabled word whatever the other settings
        // hold. A colour line reads like "M=255, R=250, G=248, B=251".
        if (lineart)
            return w.disabled + "\n";
        if (!color)
            return Format("%3d\n", valueOf(kChannelGray));
        std::string line;
        for (int i = 0; i < 4; ++i)
            line += Format(i ? ", %s=%3d" : "%s=%3d", names[i]->c_str(), valueOf(channels[i]));
        return line + "\n";
    };
    auto midtone = [&](int channel) {
        // Gamma is stored in hundredths, so 180 is passed on as 1.8. The midtone is derived from
        // gamma, shadow and highlight and is not stored in the job.
        return MidtoneLevel(job.Gamma.At(channel) / 100.0f, job.Shadow.At(channel), job.Highlight.At(channel));
    };

    // Eight lines follow in every case: auto adjust, highlight, midtone, shadow, gamma,
    // brightness, descreen and filter. A branch that adds or drops a newline would shift all lines
    // below it.
    std::string text = (job.AutoAdjust ? w.applied : w.none) + "\n";
    text += levels([&](int channel) { return job.Highlight.At(channel); });
    text += levels(midtone);
    text += levels([&](int channel) { return job.Shadow.At(channel); });
    if (lineart) {
        text += w.disabled + "\n";
    } else if (!color) {
        text += Format("%2.1f\n", job.Gamma.At(kChannelGray) / 100.0);
    } else {
        for (int i = 0; i < 4; ++i)
            text += Format(i ? ", %s=%2.1f" : "%s=%2.1f", names[i]->c_str(), job.Gamma.At(channels[i]) / 100.0);
        text += "\n";
    }
    text += lineart ? Format("%d\n", job.Brightness) : std::string("\n");
    if (lineart) {
        text += w.disabled + "\n" + w.disabled + "\n";
    } else {
        // A code without a menu item is a custom setting here, so a text stands in for it, not its
        // number.
        text += CodeText(job.DescreenID, kCustomDescreenText) + "\n";
        text += CodeText(job.FilterID, kCustomUsmText) + "\n";
    }
    return text;
}

std::string UDlgJob::EnhancementColumn(const Words& w) const
{
    auto appliedIf = [&](bool applied) { return (applied ? w.applied : w.none) + "\n"; };
    const bool color = job.IsColor();

    // Any orientation code inside the range counts as applied; a code outside it reads as none.
    std::string text = appliedIf(InRange(job.FlipRotateID, kOrientTurnLeft, kOrientMirrorXRight));
    text += Format("%.3f\n", job.Rotation);
    // Inversion is shown as disabled, whatever its flag says, when the scanner supports more bits
    // and the job asks for them.
    if (GetJobScanner().SupportsMoreBits() && job.MoreBitsScan)
        text += w.disabled + "\n";
    else
        text += appliedIf(job.ImageInvert != 0);
    if (job.IsLineart()) {
        text += w.disabled + "\n";
    } else {
        // One curve that differs from the identity is enough to report curves as applied.
        bool curved = false;
        for (int channel : {kChannelMaster, kChannelRed, kChannelGreen, kChannelBlue})
            curved = curved || !job.GetCurve(channel).IsIdentity();
        text += appliedIf(curved);
    }
    // These three settings apply to colour jobs alone; the other branch fills the same three lines
    // to keep the last one in place.
    if (color) {
        text += appliedIf(!job.Balance.IsZero());
        text += appliedIf(!job.Adjust.IsDefault(UAdjust2::kAdjustment));
        text += appliedIf(!job.Neutralize.IsDefault(UAdjust2::kNeutralize));
    } else {
        text += w.disabled + "\n" + w.disabled + "\n" + w.disabled + "\n";
    }
    text += appliedIf(GetJobHost().GetControlMode() == kControlColorMatch);
    return text;
}
