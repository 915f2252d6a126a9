// The device scan parameters: what the scanner is asked to scan for a
// request, at native resolutions the read pipeline converts from.
#include "device_model.h"

#include <algorithm>
#include <vector>

#include "../api/driver_state.h"

namespace {

// Turns the caller's stored request into the parameters the scanner is driven with.
// AdjustDeviceParameters copies g_requestedParameters to g_deviceParameters, clips the window to
// the chosen source, then settles composition and both resolutions. LimitsOf supplies the area and
// the optical maxima; Snap picks a native resolution from the device's reported lists or, failing
// those, from a built-in table. Snap and ConditionHolds read composition and lens from
// g_deviceParameters, not from an argument, so the copy and the switch of line art to gray must
// come before a resolution is snapped.
enum Composition : uint8_t {
    kLineArt = 0,
    kHalftone = 1,
    kGray = 2,
};

// Other source values fall through to the transparency areas in LimitsOf.
enum Source : uint8_t {
    kFlatbed = 0,
    kFeeder = 1,
};

constexpr uint8_t kFileSourceMode = 1;
constexpr uint8_t kAlternativeLens = 2;

enum class Condition { Any, Gray, NotGray, Colour, NotColour, Lens1, Lens2 };

// One row of the fallback table. Both lists must be non-empty and ascending, because RoundUp stops
// at the first entry that is large enough and RoundDown keeps the last one that is small enough.
struct NativeResolutions {
    // A vector, not an initializer_list: the list's array would not outlive
    // the table's construction.
    std::vector<uint32_t> models;
    Condition condition;
    std::vector<uint16_t> horizontal;
    std::vector<uint16_t> vertical;
    bool roundDown;
};

const std::vector<NativeResolutions>& NativeTable()
{
    // Built on the first call and reused afterwards. Snap takes the first row whose model and
    // condition both match, so rows for the same model need conditions that exclude each other, as
    // Gray and NotGray do.
    static const std::vector<NativeResolutions> table = {
        {{52}, Condition::Any, {5, 10, 20, 25, 50, 100, 125, 250, 500, 1000}, {7, 21, 42, 84, 167, 250, 500, 1000, 2000},
         false},
        {{53}, Condition::Gray, {50, 75, 100, 150, 200, 300, 600}, {50, 75, 100, 150, 300, 600, 1200}, false},
        {{53}, Condition::NotGray, {50, 75, 100, 150, 200, 300, 600}, {75, 150, 300, 600, 1200}, false},
        {{50, 51}, Condition::Any, {50, 100, 200, 400, 800}, {50, 100, 200, 400, 800, 1600}, false},
        {{57}, Condition::Any, {80, 160, 400, 640, 800, 1600}, {80, 160, 400, 640, 800, 1600}, false},
        {{54}, Condition::Lens1, {117, 175, 234, 350, 700}, {117, 175, 234, 350, 700, 1400}, false},
        {{54}, Condition::Lens2, {117, 175, 234, 350, 700, 1400}, {117, 175, 234, 350, 700, 1400, 2800}, false},
        {{55, 59}, Condition::Any, {60, 120, 240, 480, 600, 1200}, {60, 120, 240, 480, 600, 1200, 2400}, false},
        {{56}, Condition::Lens1, {152, 304, 609, 762, 1220}, {152, 304, 609, 762, 1220}, false},
        {{56}, Condition::Lens2, {152, 381, 762, 1524, 3048}, {152, 381, 762, 1524, 3048}, false},
        {{37}, Condition::Any, {50, 100, 150, 200, 300, 600}, {67, 100, 150, 200, 300, 400, 600, 1200}, false},
        {{38}, Condition::Gray, {50, 100, 150, 300}, {120, 200, 300}, false},
        {{38}, Condition::NotGray, {50, 100, 150, 300}, {75, 150, 300}, false},
        // 1200 vertically only for requests of 1200 and more: rounding down
        // gives exactly that.
        {{84}, Condition::Gray, {75, 150, 300, 600}, {75, 150, 300, 600, 1200}, true},
        {{84}, Condition::NotGray, {75, 150, 300, 600}, {75, 150, 300, 600}, true},
        {{85}, Condition::Gray, {75, 100, 150, 200, 300, 600}, {300, 600, 1200}, false},
        {{85}, Condition::NotGray, {75, 100, 150, 200, 300, 600}, {200, 300, 400, 600, 1200}, false},
        {{80, 81}, Condition::Any, {75, 150, 300}, {75, 150, 300, 600}, true},
        {{58}, Condition::Any, {75, 300, 600, 1200}, {75, 300, 600, 1200, 2400}, false},
        {{112}, Condition::Colour, {150, 300, 600}, {150, 300, 600}, false},
        {{112}, Condition::NotColour, {300, 600}, {300, 600, 1200}, false},
        {{128}, Condition::Any, {75, 150, 300, 600}, {75, 150, 300, 600}, false},
        {{45}, Condition::Any, {75, 150, 300, 600}, {75, 150, 300, 600, 1200}, false},
    };
    return table;
}

bool ConditionHolds(Condition condition)
{
    // Gray here also covers line art, which AdjustDeviceParameters has already turned to gray in
    // the device record by the time a resolution is snapped.
    const uint8_t composition = g_deviceParameters.composition;
    const bool lens2 = g_deviceParameters.lens == kAlternativeLens;
    switch (condition) {
    case Condition::Any:
        return true;
    case Condition::Gray:
        return composition == kGray;
    case Condition::NotGray:
        return composition != kGray;
    case Condition::Colour:
        return IsColourComposition(composition);
    case Condition::NotColour:
        return !IsColourComposition(composition);
    case Condition::Lens1:
        return !lens2;
    case Condition::Lens2:
        return lens2;
    }
    return false;
}

uint16_t RoundUp(const std::vector<uint16_t>& list, uint16_t requested)
{
    // With {50, 100, 200, 400, 800} a request of 150 gives 200, and 900 runs off the end and gives
    // 800.
    for (uint16_t entry : list) {
        if (entry >= requested)
            return entry;
    }
    return list.back();
}

uint16_t RoundDown(const std::vector<uint16_t>& list, uint16_t requested)
{
    // Starting from the first entry covers requests below the whole list: with {75, 150, 300, 600}
    // a request of 50 gives 75, and 200 gives 150.
    uint16_t answer = list.front();
    for (uint16_t entry : list) {
        if (entry <= requested)
            answer = entry;
    }
    return answer;
}

// The device's own list: round up, but a flag on the entry below the one
// found makes everything up to the found one native. A request above the
// whole list gets the largest entry.
uint16_t SnapToDeviceList(const ResolutionList& list, uint16_t requested)
{
    // Example: entries 100, 300, 600 and a request of 250 stop at 300. If the flag of 100 is set,
    // 250 is returned unchanged; otherwise the answer is 300. The list must hold at least one
    // entry, or the fallback index count - 1 would wrap; Snap checks this before calling.
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.resolution[i] < requested)
            continue;
        if (i > 0 && list.flag[i - 1])
            return requested;
        return static_cast<uint16_t>(list.resolution[i]);
    }
    return static_cast<uint16_t>(list.resolution[list.count - 1]);
}

uint16_t Snap(uint16_t requested, bool horizontal)
{
    // The device's own list takes precedence over the table. An empty list falls through to the
    // table, and a model without a matching row keeps the requested value.
    const bool gray = g_deviceParameters.composition == kGray;
    if (g_model.resolutionPagePresent) {
        // Lists 3 and 4 serve gray scans, 1 and 2 the others.
        const int index = (gray ? 2 : 0) + (horizontal ? 0 : 1);
        // The index is zero-based: a gray vertical request gives 2 + 1 = 3, the fourth list.
        const ResolutionList& list = g_model.resolutionLists.list[index];
        if (list.count > 0)
            return SnapToDeviceList(list, requested);
    }
    for (const NativeResolutions& row : NativeTable()) {
        if (std::find(row.models.begin(), row.models.end(), g_model.modelCode) == row.models.end() ||
            !ConditionHolds(row.condition))
            continue;
        const std::vector<uint16_t>& list = horizontal ? row.horizontal : row.vertical;
        return row.roundDown ? RoundDown(list, requested) : RoundUp(list, requested);
    }
    return requested;
}

struct SourceLimits {
    uint16_t maxX;
    uint16_t maxY;
    uint16_t width;
    uint16_t height;
};

// Picks maxima and area by source and lens, then applies the per-model caps on vertical
// resolution. It works from the request, so line art is still line art here and does not count as
// gray.
SourceLimits LimitsOf(const UdScanParameters& requested)
{
    const UdDeviceAbilities& a = g_model.abilities;
    const UdSourceAreas& s = g_model.sourceAreas;
    const uint32_t model = g_model.modelCode;
    const bool colour = IsColourComposition(requested.composition);
    const bool lens1 = requested.lens != kAlternativeLens;
    SourceLimits limits;
    if (requested.source == kFlatbed) {
        if (lens1) {
            limits = {a.opticalX, a.opticalY, a.flatbed.width, a.flatbed.height};
            if (colour && IsOneOf(model, {84, 44, 40, 112}))
                limits.maxY = 600;
        } else {
            limits = {a.altOpticalX, a.altOpticalY, a.altFlatbed.width, a.altFlatbed.height};
        }
    } else if (requested.source == kFeeder) {
        // The feeder uses the same limits for both lenses.
        limits = {s.feederOpticalX, s.feederOpticalY, s.feeder.width, s.feeder.height};
        if (colour && IsOneOf(model, {44, 40}))
            limits.maxY = 600;
    } else if (lens1) {
        limits = {s.opticalX, s.opticalY, s.transparency.width, s.transparency.height};
        // Line art and halftone are halved as well as colour, since only a gray request is exempt:
        // a vertical maximum of 1200 becomes 600.
        if (model == 84 && requested.composition != kGray)
            limits.maxY = static_cast<uint16_t>(limits.maxY / 2);
        if (colour && IsOneOf(model, {44, 40, 112}))
            limits.maxY = 600;
    } else {
        limits = {s.altOpticalX, s.altOpticalY, s.altTransparency.width, s.altTransparency.height};
        if (model == 50)
            limits.maxY = 800;
    }
    return limits;
}

bool ScannedAsGray(const UdScanParameters& requested)
{
    if (requested.composition != kLineArt)
        return false;
    // The scanner's own line art is never used: every line-art request is
    // scanned as gray and thresholded by the read pipeline.
    return true;
}

// The device scans 8-bit gray for line art made by the driver.
void ScanGrayForLineArt(UdScanParameters& device)
{
    // The full tone range 0 to 255 replaces the caller's highlight and shadow, so the threshold
    // step receives unclipped gray values.
    device.composition = kGray;
    device.bitsPerSample = 8;
    device.grayHighlight = 255;
    device.grayShadow = 0;
    device.greenHighlight = 255;
    device.greenShadow = 0;
    device.blueHighlight = 255;
    device.blueShadow = 0;
}

} // namespace

UdScanParameters g_deviceParameters;

uint16_t SnapResolutionX(uint16_t maximum, uint16_t requested)
{
    return Snap(requested, true);
}

uint16_t SnapResolutionY(uint16_t maximum, uint16_t requested)
{
    return Snap(requested, false);
}

// Maps the base optical resolution to the one used for descreening. The order of the tests
// matters: 2400 divides by both 300 and 400, and the first match makes it 600, while 1600 reaches
// the second test and gives 800. A value that no test matches is halved, so 720 gives 360.
uint16_t DescreenScanResolution(uint16_t r)
{
    if (r <= 400)
        return r;
    if (r % 300 == 0)
        return 600;
    if (r % 400 == 0)
        return 800;
    if (r % 500 == 0)
        return 500;
    if (r % 700 == 0)
        return 700;
    if (r % 1100 == 0)
        return 550;
    if (r % 1300 == 0)
        return 650;
    if (r % 1220 == 0 || r % 3048 == 0)
        return 762;
    return static_cast<uint16_t>(r / 2);
}

int AdjustDeviceParameters()
{
    // A reference to the stored request, not a copy: the halftone case at the end changes what
    // later steps, such as ComputeScanSizes, see as requested.
    UdScanParameters& requested = g_requestedParameters;
    UdScanParameters& device = g_deviceParameters;
    device = requested;
    const uint16_t x = requested.xResolution;
    const uint16_t y = requested.yResolution;
    const uint32_t model = g_model.modelCode;

    const SourceLimits limits = LimitsOf(requested);
    // Window edges are inclusive, so a width of 2550 allows a right edge of at most 2549. A limit
    // of 0 means no clipping; without that test 0 - 1 would become 65535. Only the device record
    // is clipped.
    if (limits.width > 0 && requested.right >= limits.width)
        device.right = static_cast<uint16_t>(limits.width - 1);
    if (limits.height > 0 && requested.bottom >= limits.height)
        device.bottom = static_cast<uint16_t>(limits.height - 1);

    // Descreening gives both axes one resolution derived from the base optics and skips the
    // snapping below. Line art and halftone do not take this path.
    if (g_scanOptions.descreen != 0 && (requested.composition == kGray || IsColourComposition(requested.composition))) {
        device.xResolution = device.yResolution = DescreenScanResolution(g_model.abilities.baseOpticalResolution);
        return UD_OK;
    }

    const bool lineArtAsGray = ScannedAsGray(requested);
    // Must precede the snap test, which admits gray and above, and the Snap calls, which choose
    // lists by this composition.
    if (lineArtAsGray)
        device.composition = kGray;

    const bool modulePort =
        g_driver.peripheralType == kPeripheralParallel || g_driver.peripheralType == kPeripheralUsb;
    const bool preview = requested.scanMode <= 1;
    // Halftone is never snapped, because its value lies below kGray. Scan modes 0 and 1 count as
    // previews and are snapped only on the parallel and USB ports. Without snapping, a resolution
    // below the maximum stays as requested.
    const bool snap = device.composition >= kGray && requested.sourceMode != kFileSourceMode &&
                      (!preview || modulePort);
    bool aboveMaximum = false;

    // A request equal to the maximum is clamped without counting as above it. With a maximum of
    // 600, both 600 and 1200 scan at 600, but only 1200 sets aboveMaximum.
    if (x >= limits.maxX) {
        device.xResolution = limits.maxX;
        aboveMaximum = x > limits.maxX;
    } else if (snap) {
        device.xResolution = SnapResolutionX(limits.maxX, x);
        if ((model == 84 || model == 85) && preview)
            device.xResolution = 75;
    }

    if (y >= limits.maxY) {
        device.yResolution = limits.maxY;
        aboveMaximum = aboveMaximum || y > limits.maxY;
    } else if (snap) {
        // On these ports the vertical resolution follows the horizontal one already settled above,
        // so x has to be handled first. If x was snapped to 300, a y of 200 scans at 300, while a
        // y of 600 or more scans at 600.
        if (modulePort && model != 58)
            device.yResolution = y >= 600 ? 600 : device.xResolution;
        else
            device.yResolution = SnapResolutionY(limits.maxY, y);
        // The fixed preview values override whatever was chosen just before, but only when y is
        // below its maximum and snapping applies.
        if (model == 84 && preview)
            device.yResolution = 75;
        else if (model == 85 && preview)
            device.yResolution = 200;
    }

    // The request stays line art while the device record becomes 8-bit gray, and that difference
    // makes the two sizes in ComputeScanSizes differ.
    if (requested.composition == kLineArt && (lineArtAsGray || aboveMaximum)) {
        ScanGrayForLineArt(device);
    } else if (requested.composition == kHalftone && aboveMaximum) {
        // Halftone beyond the optics is delivered as thresholded line art.
        requested.composition = kLineArt;
        ScanGrayForLineArt(device);
    }
    return UD_OK;
}
