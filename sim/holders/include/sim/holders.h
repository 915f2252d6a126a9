// Holder scenes: what a transparency preview shows of a film holder lying on
// the glass, drawn at any resolution and origin, with the ground truth of
// where its film lies. Plain C++; positions are in 1/1200 inch.
//
// Slide trays: an opaque tray with two bright anchor holes, slide mounts in
// a grid of slots, open (bright) holes where a slot is empty. The tray
// layouts are given in pixels of a 28-dpi reduction (1200 / 28 units each),
// the grid the tray detectors walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::holders {

inline constexpr int32_t kBedUnits = 1200;

struct BedRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum class SlideTrayKind {
    DefaultA,   // 2 x 3 slots, the default detector's layout A
    DefaultB,   // 3 x 4 slots, layout B
    Model25,    // layout B where the searches of model 25 find its anchors
    Large,      // 4 x 8 slots of models 31-34
    RegularA,   // 2 x 3 slots of models 31-34
    RegularB,   // 3 x 4 slots of models 31-34
};

enum class SlideLook { Normal, Dark, Overexposed };

// Levels of the drawing (0..255 in every channel). Mounts and the tray body
// are black, holes are open light.
inline constexpr int kMountLevel = 0;
inline constexpr int kHoleLevel = 255;
// Film content ranges: normal film 90..220, dark film 20..36 (still above
// what reads as mount), overexposed film 232..255.
inline constexpr int kNormalFilmLow = 90, kNormalFilmHigh = 220;
inline constexpr int kDarkFilmLow = 20, kDarkFilmHigh = 36;
inline constexpr int kOverFilmLow = 232, kOverFilmHigh = 255;

struct SlideOptions {
    SlideLook look = SlideLook::Normal;
    bool portrait = false;
    bool empty = false;  // no slide: the slot's hole is open
};

struct SlideTrayOptions {
    SlideTrayKind kind = SlideTrayKind::DefaultB;
    bool highPowerLens = false;    // the layout as the high-power lens sees it
    bool model25Retry = false;     // Model25: anchors only the retried search finds
    uint32_t seed = 1;
    double noise = 0.0;            // sensor noise, standard deviation in levels
    int dustSpecks = 0;            // dark specks of dust on the film and holes
    double tiltDegrees = 0.0;      // the tray turned about the scene's centre
    int32_t shiftX = 0;            // the tray moved inside the scene (1/1200 inch)
    int32_t shiftY = 0;
    int32_t originX = 0;           // where the scene's top-left lies on the bed
    int32_t originY = 0;
    bool anchors = true;           // false: the anchor holes are covered
    // Per slot, in the detector's order (column by column, top to bottom);
    // slots past the end hold normal landscape slides.
    std::vector<SlideOptions> slots;
};

struct SlotTruth {
    int column = 0;
    int row = 0;
    bool empty = false;
    // The film window (empty slots: the open hole) on the bed; for a turned
    // tray the axis-aligned box around it. Frame holders: the two mark-group
    // centres (see MakeFrameHolder).
    BedRect window;
    // Frame holders: the axis-aligned box around the (turned) film window.
    BedRect film;
};

class HolderScene {
public:
    // The scene's place on the bed.
    BedRect Area() const;
    // Slides in detector order, then the empty slots, each flagged.
    const std::vector<SlotTruth>& Slots() const { return slots; }
    std::vector<BedRect> FilmWindows() const;
    std::vector<BedRect> EmptySlots() const;

    // Lines firstLine .. firstLine + lineCount - 1 of a picture at dpi whose
    // top-left is the bed point (left, top), width pixels each: red, green,
    // blue, top line first, 3 x width bytes a line. Pixel (i, j) shows the
    // bed point at its centre.
    void Render(int dpi, int32_t left, int32_t top, int width, int firstLine, int lineCount,
                uint8_t* rgb) const;
    // Pixels of the whole scene at dpi: ceil(extent x dpi / 1200).
    int PixelWidth(int dpi) const;
    int PixelHeight(int dpi) const;

    // The whole scene as a 24-bit BMP at dpi; the truth then is relative to
    // the picture's top-left (see RelativeToPicture).
    bool WriteBmp(const std::string& path, int dpi) const;
    BedRect RelativeToPicture(const BedRect& rect) const;

    // Internals shared with the builders.
    struct Disc {
        double x, y, radius;
        int level;
    };
    struct Slot {
        double cx, cy;          // centre in tray coordinates
        bool empty;
        bool portrait;
        SlideLook look;
        double phase[3];
        double fu, fv;
        double halfX = 0, halfY = 0;  // strip windows: their own size, no mount
    };
    bool strip = false;
    bool negative = false;
    std::vector<Disc> squares;  // strip marks (radius = half side)
    bool holder = false;
    struct TurnedWindow {
        double cx, cy, halfX, halfY, cosA, sinA;
        bool blank;
        SlideLook look;
        double phase[3];
    };
    std::vector<TurnedWindow> windows;
    std::vector<Disc> marks;
    BedRect area;
    double centreX = 0, centreY = 0;  // tilt pivot, tray coordinates
    double cosT = 1, sinT = 0;
    double shiftX = 0, shiftY = 0;
    uint32_t seed = 1;
    double noise = 0;
    std::vector<Disc> anchors;
    std::vector<Disc> dust;
    std::vector<Slot> grid;
    std::vector<SlotTruth> slots;

private:
    struct Nearby {
        std::vector<const Slot*> slots;
        std::vector<const Disc*> dust;
    };
    void Sample(double x, double y, const Nearby& near, uint8_t out[3]) const;
    void SampleStrip(double x, double y, const Nearby& near, uint8_t out[3]) const;
    void SampleHolder(double x, double y, uint8_t out[3]) const;
};

HolderScene MakeSlideTray(const SlideTrayOptions& options);

// Film strip holders: five square marks 1.5 inch apart in a column (a row
// for the model that lays its strips across), two strips of six frame
// windows of 0.945 x 1.378 inch beside them. Positive holders show the
// marks and open windows bright on the dark holder; negative holders are
// drawn as their inverted preview shows them (holder bright, marks and open
// windows dark).
struct StripHolderOptions {
    bool rowLayout = false;
    bool negative = false;
    uint32_t seed = 1;
    double noise = 0.0;
    double tiltDegrees = 0.0;
    int32_t originX = 0;
    int32_t originY = 0;
    // Per window: side 0 frames 0-5, then side 1 frames 0-5.
    std::vector<SlideOptions> windows;
    bool missingMarks[5] = {};  // marks covered over
    int markLevel = 255;        // positive holders: how bright the marks show
};
// Film content of strips: positive normal 30..160, dark 15..40, overexposed
// 100..220 (red below 130 in part of every frame); negative normal
// 40..200, dark 25..60, overexposed 180..240.
HolderScene MakeStripHolder(const StripHolderOptions& options);

// Frame holders: each film window has a group of three bright marks (a
// corner: a centre mark and two neighbours 9 reduced pixels away, 100
// degrees apart) on each side along its axis, the groups the class's
// distance apart and facing each other. Film 40..200 (dark 12..60,
// overexposed 200..250 with darker dots of 100 every 0.1 inch), blank
// windows open (255), holder 0.
struct HolderFrame {
    int sizeClass = 0;         // 0..5
    double centreX = 0;        // inches from the scene's top-left
    double centreY = 0;
    double angleDegrees = 0;   // the pair's axis, counter-clockwise
    SlideLook look = SlideLook::Normal;
    bool blank = false;
};
struct FrameHolderOptions {
    uint32_t seed = 1;
    double noise = 0.0;
    int32_t originX = 0;
    int32_t originY = 0;
    double widthInches = 8.5;
    double heightInches = 11.0;
    std::vector<HolderFrame> frames;
    int specks = 0;   // spurious bright specks, each a part of a mark
};
// Ground truth: per frame the mark-group centres (reduced pixels of a
// 28-dpi grid from the scene's top-left, continuous) in SlotTruth::window
// as left = x of the first group, top = its y, right, bottom = the
// second's (the detector places its frame from them), and the box around
// the turned film window in SlotTruth::film.
HolderScene MakeFrameHolder(const FrameHolderOptions& options);

// The 28-dpi layout of a tray kind: anchor holes and slot grid, in reduced
// pixels of the scene. Exposed so tests can state where things lie.
struct SlideTrayLayout {
    int topX, topY;         // upper anchor hole centre
    int bottomX, bottomY;   // lower anchor hole centre
    int gridOffset;         // grid anchor x minus the upper anchor's x
    int dx, dy, gap, columns, rows;
    int width, height;      // scene size
};
SlideTrayLayout SlideTrayLayoutOf(SlideTrayKind kind, bool highPowerLens, bool model25Retry);

// 24-bit bottom-up BMP of RGB lines (top first, 3 x width bytes each).
bool WriteBmp24(const std::string& path, int width, int height, int dpi,
                const std::vector<uint8_t>& rgb);

}  // namespace sim::holders
