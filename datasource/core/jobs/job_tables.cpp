// A job's tone settings as one lookup table per channel.
#include "scan_job.h"

#include "job_services.h"
#include "tone/lookup_table.h"

#include <algorithm>
#include <cmath>

namespace {

// The double nearest 1/255, a hair below it.
constexpr double kLevelScale = 0.00392156862745098;
// Tables of up to this many entries take levels unscaled; larger ones get them stretched.
constexpr int32_t kPlainLevels = 256;

// Levels are kept on 0..255; tables of more entries get them spread over
// their own range.
int32_t ScaleLevel(int32_t value, int32_t count)
{
    if (count <= kPlainLevels)
        return value;
    // Adding 0.5 before the cast rounds to nearest. With 1024 entries, level 128 gives 128 * 1023
    // / 255 = 513.5, stored as 514, and level 255 lands on the last entry, 1023, although the
    // scale is a hair low.
    const long double v = static_cast<long double>(value) * (count - 1) * kLevelScale + 0.5L;
    return static_cast<int32_t>(v);
}

// Gathers tone steps into the target table. A step whose settings are neutral returns early; any
// other fills the scratch table and composes it onto the target, so the order of calls is part of
// the result. The target is held by reference and must outlive the builder.
class TableBuilder {
public:
    TableBuilder(ULookupTable& target) : target(target), scratch(target.Count()) {}

    void Levels(const ChannelValues& highlight, const ChannelValues& shadow,
                const ChannelValues& gamma, int entry)
    {
        const int32_t h = highlight.At(entry), s = shadow.At(entry), g = gamma.At(entry);
        if (h == 255 && s == 0 && g == 100)
            return;
        scratch.SetGammaCurve(static_cast<float>(g * 0.01f), Scaled(h), Scaled(s));
        Compose();
    }

    void OutputLevels(const ChannelValues& outHighlight, const ChannelValues& outShadow, int entry)
    {
        const int32_t oh = outHighlight.At(entry), os = outShadow.At(entry);
        if (oh == 255 && os == 0)
            return;
        scratch.SetLinear(Scaled(os), Scaled(oh));
        Compose();
    }

    void Curve(const UCurve& curve)
    {
        if (curve.IsIdentity())
            return;
        // BuildTable runs on a copy, so the job's own curve stays as it was.
        UCurve copy = curve;
        copy.BuildTable(scratch);
        Compose();
    }

    void Balance(const UBalance& balance, int channel)
    {
        if (balance.IsZero())
            return;
        // The scratch table may still hold an earlier step, so it goes back to identity before the
        // balance is written.
        scratch.SetIdentity();
        balance.BuildTable(channel, scratch);
        Compose();
    }

    void Adjustment(const UAdjust2& adjust, int channel, int32_t kind)
    {
        if (adjust.IsDefault(kind))
            return;
        scratch.SetIdentity();
        adjust.BuildTable(channel, scratch, kind);
        Compose();
    }

    void Invert()
    {
        // Works on the target directly and counts as a change even if every later step is neutral.
        target.Invert();
        changed = true;
    }

    bool Changed() const { return changed; }

private:
    int32_t Scaled(int32_t level) const { return ScaleLevel(level, target.Count()); }
    void Compose()
    {
        target.ComposeWith(scratch);
        changed = true;
    }

    ULookupTable& target;
    ULookupTable scratch;
    bool changed = false;
};

const UCurve& ChannelCurve(const UScanJob& job, int channel)
{
    return channel == kChannelGray ? job.MasterCurve : job.GetCurve(channel);
}

int LineartChannel(int32_t mode)
{
    if (mode == kModeGrayRed || mode == kModeLineartRed)
        return kChannelRed;
    if (mode == kModeGrayBlue || mode == kModeLineartBlue)
        return kChannelBlue;
    // Plain line art and the green modes both end here.
    return kChannelGreen;
}

}  // namespace

// Answers false in two cases: for a channel other than red, green, blue or gray, where the table
// is left untouched, and when no step applied, where the table is the identity.
bool UScanJob::BuildChannelTable(int channel, ULookupTable& table, bool invert) const
{
    if (channel != kChannelRed && channel != kChannelGreen && channel != kChannelBlue &&
        channel != kChannelGray)
        return false;
    const bool colour = channel != kChannelGray;

    table.SetIdentity();
    TableBuilder build(table);
    if (invert)
        build.Invert();
    if (colour) {
        // A colour channel takes the master levels first and its own after, so both count. Gray
        // uses only its own entry.
        build.Levels(Highlight, Shadow, Gamma, kChannelMaster);
        build.OutputLevels(OutHighlight, OutShadow, kChannelMaster);
    }
    build.Levels(Highlight, Shadow, Gamma, channel);
    build.OutputLevels(OutHighlight, OutShadow, channel);
    if (colour)
        build.Curve(MasterCurve);
    // For gray this is the master curve, which is why the line above adds it for colour only;
    // otherwise gray would get it twice.
    build.Curve(ChannelCurve(*this, channel));
    if (colour) {
        build.Balance(Balance, channel);
        build.Adjustment(Adjust, channel, UAdjust2::kAdjustment);
        build.Adjustment(Neutralize, channel, UAdjust2::kNeutralize);
    }
    return build.Changed();
}

void UScanJob::BuildRgbTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue,
                              bool invert) const
{
    // The answers are dropped because these three channels are valid, so each table is filled
    // either way.
    BuildChannelTable(kChannelRed, red, invert);
    BuildChannelTable(kChannelGreen, green, invert);
    BuildChannelTable(kChannelBlue, blue, invert);
}

bool UScanJob::BuildGrayTable(ULookupTable& table, bool invert) const
{
    return BuildChannelTable(kChannelGray, table, invert);
}

void UScanJob::BuildThresholdTable(ULookupTable& table, bool invert) const
{
    ULookupTable shift(table);
    table.SetIdentity();
    if (invert)
        table.Invert();

    // In floating point, so a brightness far out of range cannot overflow.
    const double position = 256.0 - std::trunc(Brightness * 255 * 0.005 + 128);
    // Brightness 0 gives position 128, 100 gives 1, and -100 gives 256, which is clamped to 255.
    // The tone curve is therefore asked only for levels 1 to 255.
    const int32_t pos = static_cast<int32_t>(std::clamp(position, 1.0, 255.0));
    const int c = GetJobScanner().GetToneCurveValue(pos, LineartChannel(ScanMode));
    const long double raw = static_cast<long double>(256 - c) * 200 * kLevelScale - 100;
    // Turns the curve value into an offset, cut toward zero: a value of 128 gives 0.39 and so 0,
    // 64 gives 50, and 255 gives -99.
    const int32_t d = static_cast<int32_t>(std::clamp(raw, -100.0L, 100.0L));

    shift.Offset(d);
    table.ComposeWith(shift);
}

void UScanJob::BuildViewTables(ULookupTable& red, ULookupTable& green, ULookupTable& blue, bool invert) const
{
    if (IsColor()) {
        BuildRgbTables(red, green, blue, invert);
        return;
    }
    if (IsGray())
        BuildGrayTable(red, invert);
    else
        BuildThresholdTable(red, invert);
    green.Assign(red);
    blue.Assign(red);
}
