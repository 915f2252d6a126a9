// Colour-line reassembly. The three sensor rows of these scanners lie D
// steps apart on the carriage: the leading channel sees the image first, the
// second joins D steps later, the third 2D steps later, and at the end they
// finish in the same order. Each channel's lines wait in a ring until every
// ring holds one; then one RGB line is interleaved.
#include "colour_lines.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "../api/driver_config.h"
#include "../api/driver_state.h"
#include "../commands/sequences.h"
#include "../commands/window_descriptor.h"
#include "../device/device_model.h"
#include "filter_stages.h"

namespace {

// Turns the scanner's stream of single-colour lines into interleaved RGB lines, a caller's buffer
// at a time. The first call of a scan allocates the buffers and builds a line pattern and a phase
// table; after that each StepPhase handles one slot, which may move one colour line from the raw
// buffer into its ring. As soon as all three rings hold a line, one RGB line is written out. All
// progress lives in g_re, so a scan can span many calls and only one can run at a time. The state
// resets itself once the last line is out.
constexpr uint32_t kRingSize = 50;
constexpr int kPhaseCount = 5;
constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr int32_t kErrorNoMemory = 1;
constexpr int32_t kErrorLineAccounting = 144;
constexpr uint16_t kDetailPattern = 8;
constexpr uint16_t kDetailRings = 9;
constexpr char kSetBufferSizeKey[] = "SetBufferSize";

// One stretch of the stream in which the same channels take turns. Slots hold colour codes 1 to 3,
// with 0 for unused, and slotState is the 1-based slot to serve next. The phase ends after
// stepLimit steps or once the ring named by endCondition has received every line of the scan; 0
// turns either test off.
struct ColourPhase {
    uint8_t slots[3];
    uint8_t slotState;
    uint32_t stepLimit;
    int32_t endCondition;
};

struct ColourRing {
    // Equal read and write indices mean empty, so 50 slots hold at most 49 lines. The largest
    // offset in ModelRows is 24, and the leading channel can then have 2 x 24 + 1 = 49 lines
    // waiting before the third channel delivers its first. A larger offset needs a larger ring.
    DataBuffer lines[kRingSize];
    uint32_t writeIndex;
    uint32_t readIndex;
    // Total lines stored in this scan. Unlike the indices it does not wrap, which lets StepPhase
    // compare it with the scan's line count.
    uint32_t received;
};

// Offset, start order and slot orders of one model's sensor rows.
struct RowGeometry {
    uint32_t offset = 0;
    uint8_t start[3] = {};
    uint8_t twoChannels[2] = {};
    uint8_t threeChannels[3] = {};
    uint8_t finish[2] = {};
};

struct Reassembly {
    bool initialised = false;
    uint32_t lineBase = 0;
    DataBuffer pattern;
    // Each channel walks the line pattern on its own, since the channels start at different times.
    // Index 0 is unused, as it is for the rings.
    uint32_t patternPosition[4] = {};
    ColourRing rings[4] = {};   // by colour code 1..3
    ColourPhase phases[kPhaseCount] = {};
    uint32_t phaseIndex = 0;
    // Steps done in the current phase, counting those for which the pattern takes no line.
    uint32_t steps = 0;
    uint32_t outputLines = 0;
    // Position in the raw stream counted in colour lines, discarded ones included.
    uint32_t colourLinesTaken = 0;
    bool startSkip = false;
    DataBuffer raw;
    uint32_t rawSize = 0;
    uint32_t offset = 0;
    uint32_t filled = 0;
    // True when the raw buffer has no complete colour line left, so the next take must read from
    // the scanner first.
    bool refill = true;
};

Reassembly g_re;

// Needs one more value than limits; the last one serves everything above the highest limit. With
// limits 150 and 300 and values 150, 300 and 600, a y of 200 gives 300.
uint32_t ByResolution(uint32_t y, std::initializer_list<uint32_t> limits, std::initializer_list<uint32_t> values)
{
    auto value = values.begin();
    for (uint32_t limit : limits) {
        if (y <= limit)
            return *value;
        ++value;
    }
    return *value;
}

uint32_t LineBase(uint32_t y)
{
    const uint32_t model = g_model.modelCode;
    if (IsOneOf(model, {39, 41, 80, 81}))
        return ByResolution(y, {150, 300}, {150, 300, 600});
    if (model == 44)
        return ByResolution(y, {100, 150, 300}, {100, 150, 300, 600});
    if (model == 43)
        return ByResolution(y, {150, 300, 600, 1200}, {150, 300, 600, 1200, 2400});
    const UdDeviceAbilities& a = g_model.abilities;
    return y <= a.opticalY ? a.opticalY : a.maxResolution;
}

// The ten bytes are start order (3), two-channel order (2), three-channel order (3) and finish
// order (2), all as colour codes.
void SetOrders(RowGeometry& g, const uint8_t (&orders)[10])
{
    std::memcpy(g.start, orders, 3);
    std::memcpy(g.twoChannels, orders + 3, 2);
    std::memcpy(g.threeChannels, orders + 5, 3);
    // The two channels that remain once the leading one has all its lines.
    std::memcpy(g.finish, orders + 8, 2);
}

// The sensor-row table; false for a model without a row.
bool ModelRows(uint32_t y, RowGeometry* g)
{
    const uint32_t model = g_model.modelCode;
    const uint32_t optical = g_model.abilities.opticalY;
    const uint8_t source = g_deviceParameters.source;
    const bool capability = g_model.inquiry[158] != 0;
    static const uint8_t kPlain[10] = {1, 2, 3, 2, 1, 2, 1, 3, 2, 3};
    switch (model) {
    case 34:
        g->offset = 20;
        SetOrders(*g, kPlain);
        return true;
    case 35:
        // The rows are a fixed distance apart, so a finer step puts more steps between them.
        g->offset = y <= optical ? 12 : 24;
        SetOrders(*g, kPlain);
        return true;
    case 38:
    case 40:
        g->offset = y <= optical ? 8 : 16;
        SetOrders(*g, kPlain);
        return true;
    case 37: {
        g->offset = y <= optical ? 8 : 16;
        static const uint8_t kFlatZero[10] = {2, 3, 1, 3, 2, 3, 1, 2, 3, 1};
        static const uint8_t kFlatSet[10] = {3, 2, 1, 2, 3, 2, 1, 3, 2, 1};
        static const uint8_t kFilmZero[10] = {1, 3, 2, 3, 1, 3, 1, 2, 3, 2};
        if (source == 0)
            SetOrders(*g, capability ? kFlatSet : kFlatZero);
        else
            SetOrders(*g, capability ? kPlain : kFilmZero);
        return true;
    }
    case 43: {
        g->offset = ByResolution(y, {150, 300, 600, 1200}, {1, 2, 4, 8, 16});
        static const uint8_t kSource1[10] = {1, 2, 3, 1, 2, 1, 2, 3, 2, 3};
        static const uint8_t kOther[10] = {3, 2, 1, 2, 3, 1, 2, 3, 1, 2};
        SetOrders(*g, source == 1 ? kSource1 : kOther);
        return true;
    }
    case 44: {
        g->offset = ByResolution(y, {150, 300}, {1, 2, 4});
        static const uint8_t kOrders[10] = {3, 2, 1, 2, 3, 1, 2, 3, 1, 2};
        SetOrders(*g, kOrders);
        return true;
    }
    case 58: {
        g->offset = y <= 1200 ? 12 : 24;
        static const uint8_t kOrders[10] = {1, 2, 3, 1, 2, 1, 2, 3, 2, 3};
        SetOrders(*g, kOrders);
        return true;
    }
    case 39:
    case 41:
    case 80:
    case 81: {
        g->offset = ByResolution(y, {150, 300}, {4, 8, 16});
        static const uint8_t k39[10] = {2, 3, 1, 2, 3, 2, 1, 3, 1, 3};
        static const uint8_t k41[10] = {1, 3, 2, 1, 3, 1, 2, 3, 2, 3};
        static const uint8_t k80[10] = {2, 3, 1, 2, 3, 2, 3, 1, 1, 3};
        static const uint8_t k81[10] = {1, 3, 2, 1, 3, 1, 3, 2, 2, 3};
        SetOrders(*g, model == 39 ? k39 : model == 41 ? k41 : model == 80 ? k80 : k81);
        return true;
    }
    default:
        return false;
    }
}

// B entries of 1; B - y of them, evenly spread, become 0.
bool BuildLinePattern(uint32_t y)
{
    g_error.detailStep = kDetailPattern;
    g_re.lineBase = LineBase(y);
    // The base is used as a divisor and a modulus later, so it must not be 0.
    if (g_re.lineBase == 0)
        g_re.lineBase = y ? y : 1;
    const uint32_t base = g_re.lineBase;
    if (!AllocDataBuffer(&g_re.pattern, base)) {
        g_error.errorCode = kErrorNoMemory;
        return false;
    }
    std::memset(g_re.pattern.data, 1, base);
    if (base > y) {
        // With base 300 and y 200 there are 100 zeros, at 2, 5, 8 and so on up to 299, which keeps
        // two steps of every three. The product is taken in 64 bits so that it cannot overflow.
        // When y reaches the base, every step is kept.
        for (uint32_t i = 1; i <= base - y; ++i)
            g_re.pattern.data[uint64_t(i) * base / (base - y) - 1] = 0;
    }
    g_error.detailStep = 0;
    return true;
}

bool AllocColourRings(uint32_t colourLineBytes)
{
    // Set before the allocations and cleared only on success, so after a failure it still tells
    // which step ran out of memory.
    g_error.detailStep = kDetailRings;
    for (int k = 1; k <= 3; ++k) {
        ColourRing& ring = g_re.rings[k];
        ring.writeIndex = ring.readIndex = ring.received = 0;
        for (DataBuffer& line : ring.lines) {
            if (!AllocDataBuffer(&line, colourLineBytes)) {
                g_error.errorCode = kErrorNoMemory;
                return false;
            }
        }
    }
    g_error.detailStep = 0;
    return true;
}

uint32_t WholeLinesOf(uint32_t bytes, uint32_t lineBytes)
{
    return lineBytes ? bytes / lineBytes * lineBytes : 0;
}

// Tries ever smaller sizes, 64 KB less each time and down to 128 KB, until an allocation succeeds.
// Each try is rounded down to whole RGB lines: with 7650-byte lines, 131072 bytes become 17 lines
// or 130050 bytes. A line longer than the size tried rounds to 0 and counts as a failure.
bool AllocRawBuffer(uint32_t lineBytes)
{
    uint32_t window = 2 * kMegabyte;
    if (DebugSwitchOn(kDebugScan, kSetBufferSizeKey))
        window = static_cast<uint32_t>(DebugIniInt(kDebugWindowSection, kSetBufferSizeKey, 2)) * kMegabyte;
    uint32_t size = g_deviceParameters.scanMode > 1 ? window : 128 * kKilobyte;
    for (;;) {
        const uint32_t whole = WholeLinesOf(size, lineBytes);
        if (whole > 0 && AllocDataBuffer(&g_re.raw, whole)) {
            g_re.rawSize = whole;
            return true;
        }
        if (size < 128 * kKilobyte + 64 * kKilobyte)
            break;
        size -= 64 * kKilobyte;
    }
    g_error.errorCode = kErrorNoMemory;
    return false;
}

// Counts the lines one channel really delivers between two of its steps, with the pattern
// repeating after lineBase entries.
uint32_t KeptSteps(uint32_t from, uint32_t to)
{
    uint32_t kept = 0;
    for (uint32_t i = from; i < to; ++i)
        kept += g_re.pattern.data[i % g_re.lineBase];
    return kept;
}

// Slots not listed keep the 0 that BuildPhaseTable has just put there, and StepPhase relies on
// that to know how many channels take turns.
void SetPhase(int index, std::initializer_list<uint8_t> slots, uint32_t limit, int32_t end)
{
    ColourPhase& phase = g_re.phases[index];
    int i = 0;
    for (uint8_t slot : slots)
        phase.slots[i++] = slot;
    phase.stepLimit = limit;
    phase.endCondition = end;
}

// False for a model without a row: such a scan has no phases.
bool BuildPhaseTable(uint32_t y, uint32_t lines)
{
    for (ColourPhase& phase : g_re.phases)
        phase = ColourPhase{{0, 0, 0}, 1, 0, 0};
    RowGeometry g;
    if (!ModelRows(y, &g))
        return false;
    const uint32_t d = g.offset;
    const uint8_t a = g.start[0], b = g.start[1], c = g.start[2];
    // Lines the leading channel delivers before the second joins, and then before the third joins.
    // With an offset of 2 and every step kept, both are 2: scans of 5 lines or more use the full
    // table, 3 or 4 lines end the leading channel during the two-channel phase, and 1 or 2 lines
    // run the channels one after another.
    const uint32_t count = KeptSteps(0, d);
    const uint32_t n = KeptSteps(d, 2 * d);
    const bool endsWithThree = IsOneOf(g_model.modelCode, {80, 81});
    if (lines > count + n) {
        SetPhase(0, {a}, d, 0);
        // Two channels alternate, so 2D slot steps give each of them D.
        SetPhase(1, {g.twoChannels[0], g.twoChannels[1]}, 2 * d, 0);
        if (endsWithThree) {
            // On models 80 and 81 all three channels keep taking turns until the last one has its
            // lines, so the leading ones receive more than the scan needs. No finishing phases
            // follow.
            SetPhase(2, {g.threeChannels[0], g.threeChannels[1], g.threeChannels[2]}, 0, c);
        } else {
            SetPhase(2, {g.threeChannels[0], g.threeChannels[1], g.threeChannels[2]}, 0, a);
            SetPhase(3, {g.finish[0], g.finish[1]}, 0, b);
            SetPhase(4, {c}, 0, c);
        }
    } else if (lines > count) {
        SetPhase(0, {a}, d, 0);
        SetPhase(1, {g.twoChannels[0], g.twoChannels[1]}, 0, a);
        SetPhase(2, {g.finish[0], g.finish[1]}, 0, b);
        SetPhase(3, {c}, 0, c);
    } else {
        SetPhase(0, {a}, 0, a);
        SetPhase(1, {b}, 0, b);
        SetPhase(2, {c}, 0, c);
    }
    if (IsOneOf(g_model.modelCode, {80, 81})) {
        SetExtraLines(d == 16 ? 24 : d == 8 ? 8 : 4);
        // Only the largest offset of these models, used above 300, has filler at the start of the
        // stream.
        g_re.startSkip = d == 16;
    }
    return true;
}

void ResetCounters()
{
    g_re.phaseIndex = 0;
    g_re.steps = 0;
    g_re.outputLines = 0;
    g_re.colourLinesTaken = 0;
    for (int k = 1; k <= 3; ++k) {
        g_re.patternPosition[k] = 0;
        g_re.rings[k].writeIndex = g_re.rings[k].readIndex = g_re.rings[k].received = 0;
    }
}

// The order matters: BuildPhaseTable counts steps in the pattern, so that must be built first, and
// it sets startSkip only for models 80 and 81, so the flag is cleared beforehand. The initialised
// flag is set last, so after a failure the next call starts over.
int InitialiseReassembly(const StageContext* c)
{
    const uint32_t y = static_cast<uint32_t>(c->deviceYResolution);
    const uint32_t lineBytes = g_scanSizes.inputBytesPerLine;
    g_re.startSkip = false;
    if (!BuildLinePattern(y) || !AllocColourRings(lineBytes / 3) || !AllocRawBuffer(lineBytes))
        return UD_NO_MEMORY;
    ResetCounters();
    if (!BuildPhaseTable(y, g_scanSizes.inputLines)) {
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    g_re.initialised = true;
    return UD_OK;
}

// Colour lines 8..71 of the stream hold filler on scanners that start with
// the skip flag.
bool DiscardedColourLine(uint32_t number)
{
    if (number >= 8 && number <= 23)
        return number % 2 == 1;
    if (number >= 24 && number <= 71)
        return number % 3 == 2;
    return false;
}

int RefillRaw(StageContext* c)
{
    uint32_t got = 0;
    int result = SN_QuickRead(c->handle, g_re.raw.data, g_re.rawSize, &got);
    if (result != UD_OK)
        return result;
    const uint32_t colourLineBytes = g_scanSizes.inputBytesPerLine / 3;
    // A short read is accepted as long as it holds at least one colour line.
    if (got < colourLineBytes) {
        // The scanner ran out of lines before the phases were done.
        g_error.errorCode = kErrorLineAccounting;
        return UD_REFUSED;
    }
    g_re.offset = 0;
    g_re.filled = got;
    g_re.refill = false;
    return UD_OK;
}

int TakeColourLine(StageContext* c, uint8_t* line, uint32_t colourLineBytes)
{
    for (;;) {
        if (g_re.refill) {
            int result = RefillRaw(c);
            if (result != UD_OK)
                return result;
        }
        // Filler is passed over without a copy, but it still advances the offset and the count,
        // because DiscardedColourLine goes by the position in the stream.
        const bool discard = g_re.startSkip && DiscardedColourLine(g_re.colourLinesTaken);
        if (!discard)
            std::memcpy(line, g_re.raw.data + g_re.offset, colourLineBytes);
        g_re.offset += colourLineBytes;
        ++g_re.colourLinesTaken;
        // Looks ahead for the next take. Bytes at the end that do not make a full colour line are
        // dropped.
        if (g_re.offset + colourLineBytes > g_re.filled)
            g_re.refill = true;
        if (!discard)
            return UD_OK;
    }
}

int StoreColourLine(StageContext* c, uint8_t k)
{
    ColourRing& ring = g_re.rings[k];
    int result = TakeColourLine(c, ring.lines[ring.writeIndex].data, g_scanSizes.inputBytesPerLine / 3);
    if (result != UD_OK)
        return result;
    // Moved only after a successful take, so a failed read leaves no half-filled line counted as
    // present.
    ring.writeIndex = (ring.writeIndex + 1) % kRingSize;
    ++ring.received;
    return UD_OK;
}

bool RingsReady()
{
    for (int k = 1; k <= 3; ++k) {
        if (g_re.rings[k].writeIndex == g_re.rings[k].readIndex)
            return false;
    }
    return true;
}

#if defined(__i386__) || defined(__x86_64__)
// Byte positions of one channel's samples in the three 16-byte blocks of
// their interleaved RGB output, for sixteen 8-bit or eight 16-bit pixels;
// 0x80 leaves a zero.
struct ShuffleMasks {
    // In the 8-bit table, output byte 16 is block 1, byte 0: 16 % 3 = 1 selects green and 16 / 3 =
    // 5 its sample 5. In the 16-bit table the same byte is the first byte of blue sample 2, at
    // offset 4. The alignment is needed for the aligned loads in InterleaveSsse3.
    alignas(16) uint8_t m[2][3][3][16];   // [wide][block][channel][byte]
    ShuffleMasks()
    {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 16; ++i) {
                    const int j = 16 * k + i;
                    m[0][k][c][i] = static_cast<uint8_t>(j % 3 == c ? j / 3 : 0x80);
                    m[1][k][c][i] = static_cast<uint8_t>((j / 2) % 3 == c ? 2 * (j / 6) + j % 2 : 0x80);
                }
    }
};

const ShuffleMasks g_shuffle;

bool HasSsse3()
{
    // The processor is asked once; later calls reuse the stored answer.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// Sixteen bytes of each channel at a time (sixteen 8-bit or eight 16-bit
// pixels); answers the pixels done.
__attribute__((target("ssse3"))) uint32_t InterleaveSsse3(uint8_t* out, const uint8_t* red, const uint8_t* green,
                                                          const uint8_t* blue, uint32_t pixels, bool wide)
{
    const __m128i* m = reinterpret_cast<const __m128i*>(g_shuffle.m[wide ? 1 : 0]);
    const uint32_t step = wide ? 8 : 16;
    uint32_t x = 0;
    // Stops before a load could run past the channel lines: 100 8-bit pixels take six rounds, and
    // the last 4 are left to the caller.
    for (uint32_t at = 0; x + step <= pixels; x += step, at += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + at));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + at));
        for (int k = 0; k < 3; ++k) {
            // Each output byte is filled from exactly one channel and is zero in the other two
            // shuffles, so OR joins them without loss.
            const __m128i block = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m + 3 * k)), _mm_shuffle_epi8(g, _mm_load_si128(m + 3 * k + 1))),
                _mm_shuffle_epi8(b, _mm_load_si128(m + 3 * k + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * at + 16 * k), block);
        }
    }
    return x;
}
#endif

// All three rings must hold a line, which RingsReady checks beforehand. The read indices move
// together, which keeps the three colours of a line matched.
void InterleaveColourLine(uint8_t* out, uint32_t pixels, bool wide)
{
    InterleaveRgb(out, g_re.rings[1].lines[g_re.rings[1].readIndex].data,
                  g_re.rings[2].lines[g_re.rings[2].readIndex].data, g_re.rings[3].lines[g_re.rings[3].readIndex].data,
                  pixels, wide);
    for (int k = 1; k <= 3; ++k)
        g_re.rings[k].readIndex = (g_re.rings[k].readIndex + 1) % kRingSize;
}

// One slot of the current phase; then the slot state and the phase move on.
int StepPhase(StageContext* c, uint32_t lines)
{
    ColourPhase& phase = g_re.phases[g_re.phaseIndex];
    const uint8_t k = phase.slots[phase.slotState - 1];
    // Short scans and models 80 and 81 leave empty entries at the end of the table. Stepping over
    // them brings phaseIndex to kPhaseCount, which ends the caller's loop.
    if (k == 0) {
        // A phase without slots is never reached by the tables; skip it.
        ++g_re.phaseIndex;
        g_re.steps = 0;
        return UD_OK;
    }
    const uint32_t position = g_re.patternPosition[k];
    g_re.patternPosition[k] = (position + 1) % g_re.lineBase;
    // A 0 in the pattern means the stream has no line for this step: nothing is read, but the step
    // still counts towards the phase's limit.
    if (g_re.pattern.data[position]) {
        int result = StoreColourLine(c, k);
        if (result != UD_OK)
            return result;
    }
    // Moves to the next used slot and wraps to the first, so a phase with one slot stays on it.
    if (phase.slotState == 1)
        phase.slotState = phase.slots[1] ? 2 : 1;
    else if (phase.slotState == 2)
        phase.slotState = phase.slots[2] ? 3 : 1;
    else
        phase.slotState = 1;
    ++g_re.steps;
    // Tested after every slot, so a phase can end in the middle of a round. This test counts
    // stored lines, while stepLimit counts steps.
    const bool complete = phase.endCondition != 0 && g_re.rings[phase.endCondition].received >= lines;
    if (complete || (phase.stepLimit != 0 && g_re.steps >= phase.stepLimit)) {
        ++g_re.phaseIndex;
        g_re.steps = 0;
    }
    return UD_OK;
}

void ResetForNextScan()
{
    ResetCounters();
    g_re.initialised = false;
}

} // namespace

bool ReassemblesColourLines()
{
    return g_deviceParameters.composition == 6 && UseOmaMode();
}

// Fills the buffer with as many whole RGB lines as fit and can be called again until the scan is
// complete. A size below one line gives UD_OK with no bytes. After an error, got still reports the
// lines finished before it.
int ReassembleColourLines(StageContext* c, uint8_t* buffer, uint32_t size, uint32_t* got)
{
    *got = 0;
    if (!g_re.initialised) {
        int result = InitialiseReassembly(c);
        if (result != UD_OK)
            return result;
    }
    const uint32_t lineBytes = g_scanSizes.inputBytesPerLine;
    const uint32_t lines = g_scanSizes.inputLines;
    const bool wide = g_deviceParameters.bitsPerSample > 8;
    const uint32_t pixels = lineBytes / 3 / (wide ? 2 : 1);
    uint32_t wanted = lineBytes ? size / lineBytes : 0;
    uint32_t made = 0;
    while (wanted > 0 && g_re.phaseIndex < kPhaseCount) {
        int result = StepPhase(c, lines);
        if (result != UD_OK) {
            *got = made * lineBytes;
            return result;
        }
        // A step adds at most one colour line, so at most one RGB line can become ready and a
        // single test is enough.
        if (RingsReady()) {
            InterleaveColourLine(buffer + uint64_t(made) * lineBytes, pixels, wide);
            ++made;
            ++g_re.outputLines;
            --wanted;
        }
    }
    *got = made * lineBytes;
    // Clearing the state here makes the next call set up a new scan.
    if (g_re.outputLines >= lines)
        ResetForNextScan();
    return UD_OK;
}

void InterleaveRgb(uint8_t* out, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t pixels,
                   bool wide)
{
    uint32_t x = 0;
#if defined(__i386__) || defined(__x86_64__)
    if (StageSimd() && HasSsse3()) {
        x = InterleaveSsse3(out, red, green, blue, pixels, wide);
        // Only the output pointer moves on; the loops below index the channels by x and so
        // continue at the first pixel not yet done.
        out += (wide ? 6 : 3) * x;
    }
#endif
    if (wide) {
        for (; x < pixels; ++x) {
            std::memcpy(out, red + 2 * x, 2);
            std::memcpy(out + 2, green + 2 * x, 2);
            std::memcpy(out + 4, blue + 2 * x, 2);
            out += 6;
        }
        return;
    }
    // Four pixels at a time as three little-endian words.
    for (; x + 4 <= pixels; x += 4) {
        uint32_t r, g, b;
        std::memcpy(&r, red + x, 4);
        std::memcpy(&g, green + x, 4);
        std::memcpy(&b, blue + x, 4);
        // In memory order the words are r0 g0 b0 r1, then g1 b1 r2 g2, then b2 r3 g3 b3.
        const uint32_t words[3] = {
            (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (r & 0xFF00) << 16,
            (g & 0xFF00) >> 8 | (b & 0xFF00) | (r & 0xFF0000) | (g & 0xFF0000) << 8,
            (b & 0xFF0000) >> 16 | (r & 0xFF000000) >> 16 | (g & 0xFF000000) >> 8 | (b & 0xFF000000),
        };
        std::memcpy(out, words, 12);
        out += 12;
    }
    for (; x < pixels; ++x) {
        out[0] = red[x];
        out[1] = green[x];
        out[2] = blue[x];
        out += 3;
    }
}

// Also clears the initialised flag, so the next reassembly allocates again, and sets refill, so no
// offset into the freed raw buffer is used.
void FreeColourLineBuffers()
{
    FreeDataBuffer(&g_re.raw);
    FreeDataBuffer(&g_re.pattern);
    for (ColourRing& ring : g_re.rings) {
        for (DataBuffer& line : ring.lines)
            FreeDataBuffer(&line);
    }
    ResetForNextScan();
    g_re.refill = true;
    g_re.rawSize = g_re.offset = g_re.filled = 0;
}

void ResetColourLineBlock()
{
    // Unread bytes are given up and the next take reads a new block; rings, phases and counters
    // keep their state.
    g_re.refill = true;
}
