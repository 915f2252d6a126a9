/*
 * Builds synthetic pictures of film holders together with the truth of where their film lies. Each
 * of the three builders turns its options into a HolderScene: shapes in tray coordinates (1/1200
 * inch from the scene's top-left, before any tilt) and SlotTruth boxes in bed coordinates. Render
 * goes the other way, taking each pixel centre back into tray coordinates and asking Sample for
 * its colour, which picks the drawing by the scene's strip and holder flags. All randomness comes
 * from the seed, either drawn in a fixed order by a builder or hashed from the pixel's position,
 * so equal options give equal pictures.
 */
#include "sim/holders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sim::holders {

namespace {

constexpr double kReducedPixel = 1200.0 / 28.0;  // units of one 28-dpi pixel
constexpr double kPi = 3.14159265358979323846;

// A 35 mm mount is 2 inches square; the tray's hole under it is 48 reduced
// pixels wide; the film window is 34 x 22.9 mm.
constexpr double kMountHalf = 1170.0;
// About 1029 units, less than kMountHalf, so an open hole keeps a dark rim inside the mount's
// square.
constexpr double kHoleHalf = 24.0 * kReducedPixel;
constexpr double kWindowLong = 800.0;   // half sizes
constexpr double kWindowShort = 540.0;
constexpr double kAnchorRadius = 2.5 * kReducedPixel;
// The slot box the detectors fit is 40 reduced pixels from the slot's
// reference point; a mount sits with its centre 19 pixels into it.
constexpr int kSlotBox = 40;
constexpr int kSlotCentre = 19;

// The SplitMix64 step. Unsigned overflow wraps by design, and the added constant keeps an input of
// 0 from mapping to 0. Each stage can be inverted, so different inputs give different results.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A small repeatable generator that feeds its own output back as the next state. Builders share
// one instance across all their shapes, so adding or reordering a draw changes everything drawn
// after it.
class Random {
public:
    explicit Random(uint64_t seed) : state(Mix(seed)) {}
    double Uniform()  // [0, 1)
    {
        state = Mix(state);
        // The top 53 bits fit a double exactly, so the quotient cannot round up to 1.
        return double(state >> 11) / double(1ull << 53);
    }
    double Between(double low, double high) { return low + (high - low) * Uniform(); }

private:
    uint64_t state;
};

// Noise of unit deviation for the three channels of one pixel, the same
// for the same inputs: two 10-bit uniforms a channel, summed.
void NoiseAt(uint32_t seed, int dpi, int64_t x, int64_t y, double out[3])
{
    // Shifts bind tighter than xor: the seed sits above the dpi, and x above the low 24 bits left
    // to y. The inner Mix spreads the position before it meets the seed.
    const uint64_t h = Mix((uint64_t(seed) << 32 ^ uint64_t(dpi)) ^ Mix(uint64_t(x) << 24 ^ uint64_t(y)));
    for (int c = 0; c < 3; ++c) {
        // Each channel takes its own 20 bits, so the third uses bits 40 to 59 and the 64-bit hash
        // suffices for all three.
        const uint64_t bits = h >> (20 * c);
        const double sum = double(bits & 0x3FF) / 1023.0 + double((bits >> 10) & 0x3FF) / 1023.0;
        // The sum runs from 0 to 2 with mean 1, and the square root of 6 scales its deviation to
        // 1. The noise therefore stays within about 2.45 deviations.
        out[c] = (sum - 1.0) * 2.4494897;  // variance 1/6
    }
}

// Rounds to the nearest level. The limits are tested before the cast because converting an
// out-of-range double to uint8_t is undefined.
uint8_t Clamp(double v)
{
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return uint8_t(v + 0.5);
}

struct FilmRange {
    int low, high;
};

FilmRange StripRangeOf(SlideLook look, bool negative)
{
    switch (look) {
    case SlideLook::Dark: return negative ? FilmRange{25, 60} : FilmRange{15, 40};
    case SlideLook::Overexposed: return negative ? FilmRange{180, 240} : FilmRange{100, 220};
    default: return negative ? FilmRange{40, 200} : FilmRange{30, 160};
    }
}

FilmRange RangeOf(SlideLook look)
{
    switch (look) {
    case SlideLook::Dark: return {kDarkFilmLow, kDarkFilmHigh};
    case SlideLook::Overexposed: return {kOverFilmLow, kOverFilmHigh};
    default: return {kNormalFilmLow, kNormalFilmHigh};
    }
}

// Each film gets its own smooth pattern.
void DrawTexture(Random& random, HolderScene::Slot& slot)
{
    // Five draws a slot, whatever it holds: three phases, one for each channel, then the two
    // frequencies.
    for (double& p : slot.phase)
        p = random.Between(0, 2 * kPi);
    // Waves per inch, as Film divides by kBedUnits. Along a landscape window of 1600 units this
    // gives 0.4 to 1.33 waves.
    slot.fu = random.Between(0.3, 1.0);
    slot.fv = random.Between(0.3, 1.0);
}

// Film at (u, v) from its centre: a wave through the range per channel.
void Film(FilmRange range, double u, double v, double fu, double fv, const double phase[3],
          uint8_t out[3])
{
    for (int c = 0; c < 3; ++c) {
        // The wave lies in 0..1, so a sine of 0 gives the middle of the range: 155 for film of
        // 90..220.
        const double wave = 0.5 + 0.5 * std::sin(2 * kPi * (fu * u + fv * v) / kBedUnits + phase[c]);
        out[c] = Clamp(range.low + (range.high - range.low) * wave);
    }
}

}  // namespace

// Values follow the field order of SlideTrayLayout: both anchor centres, gridOffset, dx, dy, gap,
// columns, rows, width, height. The sign of dx carries meaning, since MakeSlideTray reads from it
// which way the wide gap runs. model25Retry matters only for Model25 without the high-power lens.
SlideTrayLayout SlideTrayLayoutOf(SlideTrayKind kind, bool hp, bool model25Retry)
{
    switch (kind) {
    case SlideTrayKind::DefaultA:
        return hp ? SlideTrayLayout{33, 8, 21, 252, 0, -25, 14, 28, 2, 3, 150, 265}
                  : SlideTrayLayout{88, 8, 76, 252, 0, -25, 14, 28, 2, 3, 240, 265};
    case SlideTrayKind::DefaultB:
        return hp ? SlideTrayLayout{33, 10, 28, 250, -77, 6, 6, 22, 3, 4, 180, 265}
                  : SlideTrayLayout{88, 10, 83, 250, -77, 6, 6, 22, 3, 4, 240, 265};
    case SlideTrayKind::Model25:
        if (hp)
            return {30, 10, 25, 262, -77, 6, 6, 22, 3, 4, 180, 272};
        return model25Retry ? SlideTrayLayout{115, 10, 110, 262, -77, 6, 6, 22, 3, 4, 265, 272}
                            : SlideTrayLayout{80, 10, 75, 262, -77, 6, 6, 22, 3, 4, 240, 272};
    case SlideTrayKind::Large:
        return hp ? SlideTrayLayout{88, 10, 80, 466, -74, 8, 8, 22, 2, 8, 170, 480}
                  : SlideTrayLayout{160, 10, 152, 466, -154, 8, 8, 22, 4, 8, 320, 480};
    case SlideTrayKind::RegularA:
        return hp ? SlideTrayLayout{52, 8, 40, 252, 0, -25, 14, 28, 2, 3, 150, 265}
                  : SlideTrayLayout{134, 8, 122, 252, 0, -25, 14, 28, 2, 3, 240, 265};
    case SlideTrayKind::RegularB:
        return hp ? SlideTrayLayout{52, 10, 47, 250, 0, 8, 8, 22, 1, 4, 130, 265}
                  : SlideTrayLayout{134, 10, 129, 250, -77, 8, 8, 22, 3, 4, 290, 265};
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    throw std::invalid_argument("tray kind");
}

// Places the anchors and the slot grid from the layout in reduced pixels, scaled to 1/1200 inch.
// Tilt and shift are only recorded for Render; the truth boxes have them applied here.
HolderScene MakeSlideTray(const SlideTrayOptions& o)
{
    const SlideTrayLayout l = SlideTrayLayoutOf(o.kind, o.highPowerLens, o.model25Retry);
    HolderScene s;
    s.area = {o.originX, o.originY, o.originX + int32_t(std::lround(l.width * kReducedPixel)),
              o.originY + int32_t(std::lround(l.height * kReducedPixel))};
    // The pivot comes from the rounded area, not from the layout: 240 pixels become 10286 units
    // and a centre of 5143. The truth below and Render must use the same pivot to agree.
    s.centreX = (s.area.right - s.area.left) / 2.0;
    s.centreY = (s.area.bottom - s.area.top) / 2.0;
    const double t = o.tiltDegrees * kPi / 180.0;
    // With y growing down, a positive tilt turns the tray clockwise in the picture.
    s.cosT = std::cos(t);
    s.sinT = std::sin(t);
    s.shiftX = o.shiftX;
    s.shiftY = o.shiftY;
    s.seed = o.seed;
    s.noise = o.noise;
    if (o.anchors) {
        s.anchors.push_back({l.topX * kReducedPixel, l.topY * kReducedPixel, kAnchorRadius, kHoleLevel});
        s.anchors.push_back(
            {l.bottomX * kReducedPixel, l.bottomY * kReducedPixel, kAnchorRadius, kHoleLevel});
    }

    Random random(o.seed);
    // The gap separates columns when dx is not negative, rows otherwise. DefaultB (dx 6, gap 22)
    // has columns 77 and rows 55 pixels apart; DefaultA (dx -25, gap 28) has columns 55 and rows
    // 83 apart.
    const bool columnsAcross = l.dx >= 0;
    const int columnPitch = columnsAcross ? l.gap + 55 : 55;
    const int rowPitch = columnsAcross ? 55 : l.gap + 55;
    const int gridX = l.topX + l.gridOffset;
    size_t index = 0;
    std::vector<SlotTruth> filled, open;
    for (int i = 0; i < l.columns; ++i) {
        for (int j = 0; j < l.rows; ++j) {
            // DefaultB starts its columns at 88 - 77 + 6 + 9 = 26, then 103 and 180. Under the
            // high-power lens they fall at -29, 48 and 125, so the first is skipped below.
            const int x = gridX + l.dx + 9 + i * columnPitch;
            const int y = l.topY + l.dy + 9 + j * rowPitch;
            // Slots the lens does not see whole are not drawn.
            if (x < 0 || y < 0 || x + kSlotBox > l.width || y + kSlotBox > l.height)
                continue;
            // The index counts drawn slots only, so the first option goes to the first visible
            // slot even when a whole column is skipped. The truth keeps the layout's own column
            // and row numbers.
            const SlideOptions slide = index < o.slots.size() ? o.slots[index] : SlideOptions{};
            ++index;
            HolderScene::Slot slot{};
            slot.cx = (x + kSlotCentre) * kReducedPixel;
            slot.cy = (y + kSlotCentre) * kReducedPixel;
            slot.empty = slide.empty;
            slot.portrait = slide.portrait;
            slot.look = slide.look;
            // Drawn for empty slots as well, so opening one slot leaves the patterns of the other
            // slides unchanged.
            DrawTexture(random, slot);
            s.grid.push_back(slot);

            // Half sizes of the visible opening: the square hole, or the film window with its
            // sides swapped for portrait.
            const double hx = slide.empty ? kHoleHalf : slide.portrait ? kWindowShort : kWindowLong;
            const double hy = slide.empty ? kHoleHalf : slide.portrait ? kWindowLong : kWindowShort;
            double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
            // Bit 0 of corner picks the right side, bit 1 the bottom. Each corner is shifted first
            // and then turned about the centre, the order Render undoes in reverse, and the truth
            // is the box around all four.
            for (int corner = 0; corner < 4; ++corner) {
                const double tx = slot.cx + ((corner & 1) ? hx : -hx) + s.shiftX - s.centreX;
                const double ty = slot.cy + ((corner & 2) ? hy : -hy) + s.shiftY - s.centreY;
                const double bx = s.cosT * tx - s.sinT * ty + s.centreX + s.area.left;
                const double by = s.sinT * tx + s.cosT * ty + s.centreY + s.area.top;
                minX = std::min(minX, bx);
                maxX = std::max(maxX, bx);
                minY = std::min(minY, by);
                maxY = std::max(maxY, by);
            }
            SlotTruth truth;
            truth.column = i;
            truth.row = j;
            truth.empty = slide.empty;
            truth.window = {int32_t(std::lround(minX)), int32_t(std::lround(minY)),
                            int32_t(std::lround(maxX)), int32_t(std::lround(maxY))};
            (slide.empty ? open : filled).push_back(truth);

            // Dust settles on film and in open holes.
            for (int k = 0; k < o.dustSpecks; ++k) {
                // Each try lands in a given slot with a chance of one in columns x rows. With
                // every slot drawn, dustSpecks is thus the expected total for the tray, not an
                // exact count.
                if (random.Uniform() * double(l.columns * l.rows) >= 1.0)
                    continue;
                s.dust.push_back({slot.cx + random.Between(-hx, hx), slot.cy + random.Between(-hy, hy),
                                  random.Between(5.0, 12.0), 20});
            }
        }
    }
    // Filled slots come first, then the open ones, and each group keeps the column-by-column
    // order.
    s.slots = filled;
    s.slots.insert(s.slots.end(), open.begin(), open.end());
    return s;
}

BedRect HolderScene::Area() const { return area; }

namespace {

// Half sizes (1/1200 inch) and group distances (reduced pixels) of the
// frame holder's size classes.
struct FrameClass {
    double distance, halfLong, halfShort;
};
// The distances are millimetres turned into reduced pixels: 68 mm gives 1904 / 25.4, about 74.96.
// The entries are indexed by HolderFrame::sizeClass.
constexpr FrameClass kFrameClasses[6] = {
    {68 * 28 / 25.4, 783.1496, 523.3071},   {103 * 28 / 25.4, 1545.8661, 1262.4016},
    {151 * 28 / 25.4, 2644.2913, 2030.1182}, {84 * 28 / 25.4, 1262.4016, 1262.4016},
    {92 * 28 / 25.4, 1226.9685, 919.8819},   {111 * 28 / 25.4, 1817.5197, 2526.1812},
};
constexpr double kMarkRadius = 1.9 * kReducedPixel;
constexpr double kNeighbour = 9.0 * kReducedPixel;

}  // namespace

// Places each frame's window, its two groups of marks and its truth, all derived from the frame's
// centre, angle and size class. The scene itself has no tilt or shift, so tray coordinates differ
// from bed coordinates by the origin alone.
HolderScene MakeFrameHolder(const FrameHolderOptions& o)
{
    HolderScene s;
    s.holder = true;
    s.area = {o.originX, o.originY, o.originX + int32_t(o.widthInches * kBedUnits),
              o.originY + int32_t(o.heightInches * kBedUnits)};
    s.centreX = (s.area.right - s.area.left) / 2.0;
    s.centreY = (s.area.bottom - s.area.top) / 2.0;
    s.seed = o.seed;
    s.noise = o.noise;
    Random random(o.seed);
    for (const HolderFrame& f : o.frames) {
        // sizeClass indexes the table directly and must be 0 to 5.
        const FrameClass& k = kFrameClasses[f.sizeClass];
        const double a = f.angleDegrees * kPi / 180.0;
        const double ca = std::cos(a), sa = std::sin(a);
        const double cx = f.centreX * kBedUnits, cy = f.centreY * kBedUnits;
        HolderScene::TurnedWindow w{};
        w.cx = cx;
        w.cy = cy;
        w.halfX = k.halfLong;
        w.halfY = k.halfShort;
        w.cosA = ca;
        w.sinA = sa;
        w.blank = f.blank;
        w.look = f.look;
        for (double& p : w.phase)
            p = random.Between(0, 2 * kPi);
        s.windows.push_back(w);
        // Groups on the axis, each pointing at the other; y grows down.
        const double half = k.distance * kReducedPixel / 2;
        double group[2][2];
        for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? -1.0 : 1.0;
            // The minus sign on y makes angles counter-clockwise on a picture whose y grows down.
            // At 90 degrees side 0 lies below the centre and side 1 above it.
            const double gx = cx + sign * half * ca, gy = cy - sign * half * sa;
            group[side][0] = gx;
            group[side][1] = gy;
            s.marks.push_back({gx, gy, kMarkRadius, kHoleLevel});
            // Side 0 faces along the axis and side 1 back along it. At angle 0 the left group's
            // neighbours lie about 248 units to the right of its middle and 295 above and below.
            const double toward = a + (side == 0 ? 0.0 : kPi);
            // The corner opens 100 degrees, the middle of what the detector takes.
            for (double turn : {-kPi * 50 / 180, kPi * 50 / 180}) {
                const double d = toward + turn;
                s.marks.push_back({gx + kNeighbour * std::cos(d), gy - kNeighbour * std::sin(d),
                                   kMarkRadius, kHoleLevel});
            }
        }
        SlotTruth truth;
        truth.empty = f.blank;
        // Half extents of the box around a turned rectangle. At 90 degrees the sides swap: class 0
        // gives 523 across and 783 down.
        const double ex = std::fabs(ca) * k.halfLong + std::fabs(sa) * k.halfShort;
        const double ey = std::fabs(sa) * k.halfLong + std::fabs(ca) * k.halfShort;
        truth.film = {int32_t(std::lround(cx - ex + s.area.left)), int32_t(std::lround(cy - ey + s.area.top)),
                      int32_t(std::lround(cx + ex + s.area.left)), int32_t(std::lround(cy + ey + s.area.top))};
        // Two points in bed units, not a box: side 0 in left and top, side 1 in right and bottom.
        // At 180 degrees left is greater than right, so the order must not be normalised.
        truth.window = {int32_t(std::lround(group[0][0] + s.area.left)), int32_t(std::lround(group[0][1] + s.area.top)),
                        int32_t(std::lround(group[1][0] + s.area.left)), int32_t(std::lround(group[1][1] + s.area.top))};
        s.slots.push_back(truth);
    }
    // Specks: a bright dot the size of a mark's middle (it scores about 23),
    // away from the marks.
    for (int i = 0; i < o.specks; ++i) {
        // A speck that finds no clear place in 50 tries is dropped, so a crowded scene can hold
        // fewer than asked for.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const double x = random.Between(200, o.widthInches * kBedUnits - 200);
            const double y = random.Between(200, o.heightInches * kBedUnits - 200);
            bool clear = true;
            for (const HolderScene::Disc& m : s.marks)
                clear = clear && std::hypot(m.x - x, m.y - y) > 20 * kReducedPixel;
            // The sum of the half sides exceeds the half diagonal, so the speck misses the film at
            // any angle of the window.
            for (const HolderScene::TurnedWindow& w : s.windows)
                clear = clear && std::hypot(w.cx - x, w.cy - y) > w.halfX + w.halfY;
            if (clear) {
                // Specks join the marks, so later ones keep their distance from them too and
                // SampleHolder draws them without a case of its own.
                s.marks.push_back({x, y, 1.3 * kReducedPixel, kHoleLevel});
                break;
            }
        }
    }
    return s;
}

// Lays out five marks and derives twelve windows from their positions. The row layout swaps the
// roles of x and y; tilt is applied about the centre, and there is no shift.
HolderScene MakeStripHolder(const StripHolderOptions& o)
{
    // Inches: marks from (2.6, 1.9) down, or from (1.9, 2.1) across.
    const double inch = kBedUnits;
    const double width = o.rowLayout ? 9.6 : 4.5, height = o.rowLayout ? 4.0 : 9.6;
    HolderScene s;
    s.strip = true;
    s.negative = o.negative;
    s.area = {o.originX, o.originY, o.originX + int32_t(width * inch), o.originY + int32_t(height * inch)};
    s.centreX = width * inch / 2;
    s.centreY = height * inch / 2;
    const double t = o.tiltDegrees * kPi / 180.0;
    s.cosT = std::cos(t);
    s.sinT = std::sin(t);
    s.seed = o.seed;
    s.noise = o.noise;
    double markX[5], markY[5];
    for (int k = 0; k < 5; ++k) {
        // The column layout puts its marks at x = 3120 and y = 2280, 4080 and so on to 9480 units.
        markX[k] = (o.rowLayout ? 1.9 + 1.5 * k : 2.6) * inch;
        markY[k] = (o.rowLayout ? 2.1 : 1.9 + 1.5 * k) * inch;
        // Only the drawing is left out. The position stays in markX and markY, because the windows
        // are placed from it even when the mark is covered.
        if (!o.missingMarks[k])
            s.squares.push_back({markX[k], markY[k], 0.07 * inch, o.negative ? 0 : o.markLevel});
    }
    Random random(o.seed);
    std::vector<SlotTruth> filled, open;
    for (int side = 0; side < 2; ++side) {
        // Frames 0 to 4 end just before their own mark and frame 5 starts just after the last. In
        // the column layout frame 0 runs from 0.474 to 1.852 inch, and frame 5 from 7.966 to
        // 9.344.
        for (int i = 0; i < 6; ++i) {
            // The frame boxes as the marks place them.
            const double along = o.rowLayout ? (i < 5 ? markX[i] - 1.426 * inch : markX[4] + 0.066 * inch)
                                             : (i < 5 ? markY[i] - 1.426 * inch : markY[4] + 0.066 * inch);
            const double line = o.rowLayout ? markY[0] : markX[0];
            const double nearSide = o.rowLayout ? 1.2825 : 1.2725;
            const double farSide = o.rowLayout ? 1.2725 : 1.2825;
            // Side 0 starts nearSide before the line of marks and side 1 ends farSide after it. In
            // the column layout the strips span 1.3275 to 2.2725 and 2.9375 to 3.8825 inch,
            // leaving the marks at 2.6 uncovered.
            const double low = side == 0 ? line - nearSide * inch : line + (farSide - 0.945) * inch;
            const double left = o.rowLayout ? along : low;
            const double top = o.rowLayout ? low : along;
            const double w = (o.rowLayout ? 1.378 : 0.945) * inch;
            const double h = (o.rowLayout ? 0.945 : 1.378) * inch;
            const size_t index = size_t(side * 6 + i);
            // Only look and empty are used here; the layout alone decides the orientation, so
            // portrait has no effect.
            const SlideOptions look = index < o.windows.size() ? o.windows[index] : SlideOptions{};
            HolderScene::Slot slot{};
            slot.cx = left + w / 2;
            slot.cy = top + h / 2;
            // SampleStrip takes the window's limits from these half sizes, and Render widens its
            // line search by halfY where that exceeds the mount.
            slot.halfX = w / 2;
            slot.halfY = h / 2;
            slot.empty = look.empty;
            slot.look = look.look;
            DrawTexture(random, slot);
            s.grid.push_back(slot);
            // Truth: the box at its turned centre, axis-aligned.
            const double tx = slot.cx - s.centreX, ty = slot.cy - s.centreY;
            const double bx = s.cosT * tx - s.sinT * ty + s.centreX + s.area.left;
            const double by = s.sinT * tx + s.cosT * ty + s.centreY + s.area.top;
            SlotTruth truth;
            truth.column = side;
            truth.row = i;
            truth.empty = look.empty;
            // The box keeps its unturned size around the turned centre. Under tilt it is not the
            // enclosing box that MakeSlideTray computes.
            truth.window = {int32_t(std::lround(bx - w / 2)), int32_t(std::lround(by - h / 2)),
                            int32_t(std::lround(bx + w / 2)), int32_t(std::lround(by + h / 2))};
            (look.empty ? open : filled).push_back(truth);
        }
    }
    s.slots = filled;
    s.slots.insert(s.slots.end(), open.begin(), open.end());
    return s;
}

// Returns the window field of each filled slot. For a frame holder that is the pair of mark-group
// centres; the box around its film is in SlotTruth::film.
std::vector<BedRect> HolderScene::FilmWindows() const
{
    std::vector<BedRect> out;
    for (const SlotTruth& s : slots)
        if (!s.empty)
            out.push_back(s.window);
    return out;
}

std::vector<BedRect> HolderScene::EmptySlots() const
{
    std::vector<BedRect> out;
    for (const SlotTruth& s : slots)
        if (s.empty)
            out.push_back(s.window);
    return out;
}

// Moves the origin only; the result is still in 1/1200 inch and needs scaling by dpi to become
// pixels.
BedRect HolderScene::RelativeToPicture(const BedRect& r) const
{
    return {r.left - area.left, r.top - area.top, r.right - area.left, r.bottom - area.top};
}

// Rounds up so a partial last pixel is kept: 10286 units at 300 dpi are 2571.5 pixels and give
// 2572. The product is taken in 64 bits to keep it from overflowing.
int HolderScene::PixelWidth(int dpi) const
{
    return int((int64_t(area.right - area.left) * dpi + kBedUnits - 1) / kBedUnits);
}

int HolderScene::PixelHeight(int dpi) const
{
    return int((int64_t(area.bottom - area.top) * dpi + kBedUnits - 1) / kBedUnits);
}

// x, y in tray coordinates (the scene before it was turned and moved).
void HolderScene::Sample(double x, double y, const Nearby& near, uint8_t out[3]) const
{
    // The flags are tested before anything is drawn, and a scene with neither set is a slide tray.
    // Its layers go from the mount through anchors and slots to dust.
    if (strip) {
        SampleStrip(x, y, near, out);
        return;
    }
    if (holder) {
        SampleHolder(x, y, out);
        return;
    }
    out[0] = out[1] = out[2] = kMountLevel;
    for (const Disc& d : anchors) {
        const double ex = x - d.x, ey = y - d.y;
        if (ex * ex + ey * ey <= d.radius * d.radius) {
            out[0] = out[1] = out[2] = uint8_t(d.level);
            return;
        }
    }
    // Mounts are 2340 units wide and slots at least 55 pixels, about 2357 units, apart. At most
    // one mount covers a point, so the search ends at the first.
    for (const Slot* slot : near.slots) {
        const Slot& s = *slot;
        const double u = x - s.cx, v = y - s.cy;
        if (std::fabs(u) > kMountHalf || std::fabs(v) > kMountHalf)
            continue;
        if (s.empty) {
            if (std::fabs(u) < kHoleHalf && std::fabs(v) < kHoleHalf)
                out[0] = out[1] = out[2] = kHoleLevel;
        } else {
            const double hx = s.portrait ? kWindowShort : kWindowLong;
            const double hy = s.portrait ? kWindowLong : kWindowShort;
            if (std::fabs(u) < hx && std::fabs(v) < hy) {
                Film(RangeOf(s.look), u, v, s.fu, s.fv, s.phase, out);
            }
        }
        break;
    }
    for (const Disc* speck : near.dust) {
        const Disc& d = *speck;
        const double ex = x - d.x, ey = y - d.y;
        // Dust shows only where something brighter lies under it. Slide film starts at level 20,
        // so it is not mistaken for the mount.
        if (ex * ex + ey * ey <= d.radius * d.radius && out[1] != kMountLevel) {
            out[0] = out[1] = out[2] = uint8_t(d.level);
            return;
        }
    }
}

// Marks are tested first, as squares, then the windows by their own half sizes. A point in neither
// keeps the body level.
void HolderScene::SampleStrip(double x, double y, const Nearby& near, uint8_t out[3]) const
{
    // A negative holder swaps the two levels, giving a bright body with dark marks and dark open
    // windows; markLevel then plays no part.
    const uint8_t body = negative ? kHoleLevel : kMountLevel;
    const uint8_t light = negative ? kMountLevel : kHoleLevel;
    out[0] = out[1] = out[2] = body;
    for (const Disc& d : squares) {
        if (std::fabs(x - d.x) <= d.radius && std::fabs(y - d.y) <= d.radius) {
            out[0] = out[1] = out[2] = negative ? light : uint8_t(d.level);
            return;
        }
    }
    for (const Slot* slot : near.slots) {
        const Slot& s = *slot;
        const double u = x - s.cx, v = y - s.cy;
        if (std::fabs(u) >= s.halfX || std::fabs(v) >= s.halfY)
            continue;
        if (s.empty) {
            out[0] = out[1] = out[2] = light;
            return;
        }
        Film(StripRangeOf(s.look, negative), u, v, s.fu, s.fv, s.phase, out);
        return;
    }
}

// Marks and specks win over windows, and the first window containing the point decides. It goes
// through the scene's full lists for each point, since Nearby holds only slots and dust.
void HolderScene::SampleHolder(double x, double y, uint8_t out[3]) const
{
    out[0] = out[1] = out[2] = kMountLevel;
    for (const Disc& d : marks) {
        const double ex = x - d.x, ey = y - d.y;
        if (ex * ex + ey * ey <= d.radius * d.radius) {
            out[0] = out[1] = out[2] = uint8_t(d.level);
            return;
        }
    }
    for (const TurnedWindow& w : windows) {
        const double dx = x - w.cx, dy = y - w.cy;
        // Into the window's own axes (y down on the bed, angles counter-clockwise).
        const double u = dx * w.cosA - dy * w.sinA;
        // At 90 degrees a point 100 units above the centre (dy = -100) gives u = 100 and v = 0, so
        // it lies along the window's long axis.
        const double v = dx * w.sinA + dy * w.cosA;
        if (std::fabs(u) >= w.halfX || std::fabs(v) >= w.halfY)
            continue;
        if (w.blank) {
            out[0] = out[1] = out[2] = kHoleLevel;
            return;
        }
        // Overexposed film keeps small darker details, a dot every 0.1 inch.
        if (w.look == SlideLook::Overexposed && std::fmod(std::fabs(u), 120.0) < 12 &&
            std::fmod(std::fabs(v), 120.0) < 12) {
            // The test folds u and v at the centre, so a dot is 12 units wide, or 24 where it
            // straddles an axis.
            out[0] = out[1] = out[2] = 100;
            return;
        }
        // Frame holders have ranges of their own, apart from RangeOf and StripRangeOf.
        const FilmRange range = w.look == SlideLook::Dark          ? FilmRange{12, 60}
                                : w.look == SlideLook::Overexposed ? FilmRange{200, 250}
                                                                   : FilmRange{40, 200};
        Film(range, u, v, 0.7, 0.4, w.phase, out);
        return;
    }
}

// Draws by inverse mapping, so every output pixel is set once and nothing is left uncovered. The
// caller provides width x lineCount x 3 bytes, and dpi must be positive. Positions count from
// firstLine, so a picture drawn in bands matches one drawn in a single call.
void HolderScene::Render(int dpi, int32_t left, int32_t top, int width, int firstLine,
                         int lineCount, uint8_t* rgb) const
{
    // Bed units a pixel: 4 at 300 dpi, which puts the first pixel's centre 2 units in from the
    // left.
    const double step = double(kBedUnits) / dpi;
    for (int line = 0; line < lineCount; ++line) {
        const int j = firstLine + line;
        const double by = top + (j + 0.5) * step - area.top;
        // What lies near this line in tray coordinates (the turn is small).
        Nearby near;
        {
            double low = 1e18, high = -1e18;
            // Along a line ty changes linearly, so its extremes lie at the two ends and testing
            // those is enough. Dropping shapes outside this span spares Sample from searching them
            // at each pixel.
            for (double bx : {left - area.left + 0.0, left - area.left + width * step}) {
                const double ty = -sinT * (bx - centreX) + cosT * (by - centreY) + centreY - shiftY;
                low = std::min(low, ty);
                high = std::max(high, ty);
            }
            // The larger of the mount and the strip window's half height is used, because one grid
            // serves both kinds and halfY stays 0 for tray slots.
            for (const Slot& s : grid)
                if (s.cy + std::max(kMountHalf, s.halfY) >= low && s.cy - std::max(kMountHalf, s.halfY) <= high)
                    near.slots.push_back(&s);
            for (const Disc& d : dust)
                if (d.y + d.radius >= low && d.y - d.radius <= high)
                    near.dust.push_back(&d);
        }
        for (int i = 0; i < width; ++i) {
            const double bx = left + (i + 0.5) * step - area.left;
            // Back into tray coordinates: undo the turn, then the shift.
            const double sx = bx - centreX, sy = by - centreY;
            // The inverse of the builders' turn is its transpose, hence the changed signs of sinT.
            // The shift comes off last because the builders apply it first.
            const double tx = cosT * sx + sinT * sy + centreX - shiftX;
            const double ty = -sinT * sx + cosT * sy + centreY - shiftY;
            uint8_t* p = rgb + (size_t(line) * size_t(width) + size_t(i)) * 3;
            Sample(tx, ty, near, p);
            if (noise > 0) {
                // Pixel numbers count from the bed's origin, not the picture's. At 300 dpi pixel 0
                // of a picture starting at 1200 is number 300, so it gets the same noise as pixel
                // 300 of one starting at 0. Floor keeps the numbering even for negative positions.
                const int64_t gx = int64_t(std::floor((left + (i + 0.5) * step) / step));
                const int64_t gy = int64_t(std::floor((top + (j + 0.5) * step) / step));
                double n[3];
                NoiseAt(seed, dpi, gx, gy, n);
                // Clamping cuts off the noise below 0 and above 255, so black areas only get
                // brighter and open holes only darker.
                for (int c = 0; c < 3; ++c)
                    p[c] = Clamp(p[c] + noise * n[c]);
            }
        }
    }
}

// Holds the whole picture in memory before writing. An empty area gives 0 pixels, which WriteBmp24
// refuses with false.
bool HolderScene::WriteBmp(const std::string& path, int dpi) const
{
    const int w = PixelWidth(dpi), h = PixelHeight(dpi);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    Render(dpi, area.left, area.top, w, 0, h, rgb.data());
    return WriteBmp24(path, w, h, dpi, rgb);
}

}  // namespace sim::holders
