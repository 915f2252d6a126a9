// A simulated SCSI flatbed/film scanner for the tests.
//
// It answers the commands the driver library sends (TEST UNIT READY, REQUEST
// SENSE, INQUIRY standard and pages 0xC0/0xD0, RESERVE/RELEASE UNIT, SCAN,
// SET WINDOW, READ image/shading, SEND gamma/shading, OBJECT POSITION,
// WRITE BUFFER) and keeps a log of every CDB it received. Everything a test
// varies lives in SimScannerConfig; the device state a test checks afterwards
// (window, gamma tables, shading line, firmware, GUID, reservation, parks) is
// readable through accessors. Safe to call from several threads.
//
// Byte orders on the wire: every multi-byte SCSI field is big-endian, and so
// are two-byte gamma entries; two-byte image samples are little-endian, and so
// are two-byte shading samples.
//
// Image pattern. A READ of image data returns lines of the window set by the
// last SET WINDOW, scanned at its resolution. Pixel (x, y) of the image, with
//   X = x + floor(left * xres / 1200),  Y = y + floor(top * yres / 1200)
// (the window origin counted in pixels of the scan), has per channel c
//   v(X, Y, c) = X + 2*Y + 85*c
// where c is 0, 1, 2 for red, green, blue (colour: three samples per pixel in
// that order) and, for a single-channel scan, the channel its colour filter
// (window byte 41: 0x80 red, 0x40 green, 0x20 blue) selects, or 3 for plain
// gray. The raw sample is
//   v mod 2^bits                    for 2..8 bits (one byte per sample),
//   (v * 259) mod 2^bits            for 9..16 bits, sent as two bytes, low first,
// (PatternSample() is that formula), taken through the tone steps below; line
// art and halftone (1 bit) pack a bit per pixel, the first in bit 7.
// A SCAN restarts the image at its first line; the SCAN that follows a
// shading SEND skips the warm-up.
//
// Glass picture. With config.glass.picture set, the scanner sees that
// picture instead of the pattern, through the flatbed and the transparency
// unit alike: its top-left pixel lies at (glass.left, glass.top) in 1/1200
// inch from the bed's corner, its pixels are 1/glass.dpi inch wide and high,
// and the glass is white (255) around it. Scan pixel (X, Y) as above covers
// picture columns [a, b) with
//   a = floor((X * dpi * 1200 - left * dpi * xres) / (xres * 1200)),
//   b = the same for X + 1, raised to a + 1 when not above a
// (rows likewise). Its 8-bit value is the rounded mean (sum + n/2) / n of
// those n picture values: an area average when reducing, and when enlarging
// the picture pixel under the scan pixel's top-left corner. A picture value
// of channel c is its red, green or blue; gray (no colour filter) is
// (38 * red + 76 * green + 14 * blue) / 128, taken per picture pixel before
// averaging. The raw sample is that value v for 8 bits, v >> (8 - bits)
// below, (v * 257) >> (16 - bits) above 8 bits (sent as two bytes, low
// first), taken through the tone steps below.
//
// Tone. What the driver sent shapes every sample, in this order: the raw
// sample (the pattern or the glass value above) is taken at the input depth
// of the channel's gamma table, or at the window's depth without one; the
// window's highlight H and shadow S of that channel (bytes 42-43 of its
// descriptor; colour: of the red, green, blue descriptors) spread [S, H] over
// the whole range as the data source's levels do, trunc(2^d (v - S) / (H - S)),
// 0 at or below S and the top at or above H, with H and S shifted up to the
// depth d (H = 255 meaning the top); pairs of 255/0, or with S not below H,
// change nothing, and a device that leaves highlight and shadow to the driver
// (INQUIRY byte 97 bit 4) ignores them. A gamma code g in byte 59 (1-15)
// then gives trunc(top x (v / top)^(1000 / G)) with G the lowest gamma of
// its range (1030, 1080, 1120, 1170, 1220, 1280, 1330, 1390, 1460, 1520,
// 1600, 1680, 1760, 1850; 2000 for 15). The gamma table then maps v to its
// entry, which is brought from the table's output depth to the window's
// (shifted down, or v x top' / top rounded when the window has more bits).
// The table of a channel is the last one sent for its colour (one SEND of
// three: red, green, blue; a single table: the colour of head byte 0 bits
// 2-3), else the last one for every channel (colour bits 0); RESERVE UNIT
// drops them all. A multi-level scan with the reverse-image bit (byte 29
// bit 7) set delivers top - v. Line art and halftone set a bit where the
// 8-bit value reaches the threshold (byte 23; 0 means 128) when the
// reverse-image bit is set, as the driver sends it, and where it stays below
// the threshold when it is clear.
//
// Line geometry: pixels per line and lines come from descriptor bytes 68-75
// when the window descriptor is at least 76 bytes long (and they are not 0);
// otherwise the device counts its own steps: a window of W base units at r dpi
// gives (W / 1200) * r + kept(E, r, (W mod 1200) * E / 1200) pixels, E being
// the base optical resolution (or the optical maximum when r exceeds it) and
// kept(E, r, n) the positions 1..n that survive dropping positions
// floor(E*k / (E - r)), k = 1.., of a run of E steps. Bytes per line: pixels
// / 8 for 1 bit; otherwise pixels x channels, x 2 above 8 bits.
//
// Refusals (check condition, sense key 5, ASC): unknown opcode (0x20); an
// INQUIRY page other than 0xC0, or 0xD0 while INQUIRY byte 54 bit 1 is clear
// (0x24); SCAN without a window or READ before SCAN (0x2C); SET WINDOW, SEND
// or WRITE BUFFER data of the wrong length (0x1A) or with bad fields (0x26),
// among them a descriptor length other than the INQUIRY's and windows above
// 2^20 pixels or lines. A READ past the end delivers the rest and answers
// check condition with EOM and ILI (sense byte 2 = 0x60) and the missing byte
// count in bytes 3-6. The sense of a check condition stays for one REQUEST
// SENSE; any other command clears it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus_pacer.h"
#include "sim/scsi_target.h"

namespace sim {

// SCSI opcodes the simulator knows.
enum ScsiOpcode : uint8_t {
    kOpTestUnitReady = 0x00,
    kOpRequestSense = 0x03,
    kOpInquiry = 0x12,
    kOpReserveUnit = 0x16,
    kOpReleaseUnit = 0x17,
    kOpScan = 0x1B,
    kOpSetWindow = 0x24,
    kOpRead = 0x28,
    kOpSend = 0x2A,
    kOpObjectPosition = 0x31,
    kOpWriteBuffer = 0x3B,
    kOpLamp = 0x5F,   // 5F 00 00 SS ...: lamp on when SS bit 7 is set
};

using SenseData = std::array<uint8_t, kSenseLength>;

// Fixed-format sense data (response code 0x70) with the given key, ASC, ASCQ
// and additional length (byte 7).
SenseData FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t additionalLength = 28);

// The image formula above: one sample of pixel (X, Y) in channel c (0 red,
// 1 green, 2 blue, 3 gray) at the given bits per sample (8 for line art).
uint16_t PatternSample(uint32_t x, uint32_t y, unsigned channel, unsigned bits);

// Shading data: byte (B = 1) or little-endian 16-bit value (B = 2) of sample
// i of shading line n is 200 + (7*i + 3*n) mod 21 - 10 (190..210), times 256
// plus (i mod 256) for B = 2.
uint16_t ShadingSample(uint32_t sample, uint32_t line, unsigned bytesPerSample);

struct ResolutionEntry {
    uint16_t dpi = 0;    // sent as dpi / 100 and dpi mod 100
    bool flag = false;   // bit 7 of the second byte
};

enum class WarmUpAnswer : uint8_t {
    Busy,            // SCSI status 8
    NotReadySense,   // check condition, sense key 9, ASC 0x80, ASCQ 1
};

// A scanner that leaves shading to the driver: after SCAN (and its warm-up)
// TEST UNIT READY answers check condition 9/0x80/2 with this description in
// the sense data, READ data type 0x80 returns N lines of L bytes, SEND data
// type 0x80 takes the resulting line and the next SCAN runs normally.
struct CalibrationRequest {
    bool enabled = false;
    uint32_t lineLength = 0;        // L, sense bytes 24-27
    uint16_t lines = 0;             // N, sense bytes 28-29
    uint8_t bytesPerSample = 1;     // B, sense byte 30
    uint8_t rangeByte = 0;          // sense byte 31
    uint8_t additionalLength = 28;  // sense byte 7 (26: one scale factor, 28: three)
    std::array<uint8_t, 3> scale{}; // sense bytes 33-35
};

// A scanner whose three sensor rows lie D steps apart and which sends a
// colour scan line-sequentially (one line of one channel at a time) when the
// window asks for it: colour composition with descriptor byte 57 bit 5 set.
// The stream follows the phases the driver reassembles, in colour codes
// 1-3 (red, green, blue): with `count` and `n` the lines the pattern keeps
// among steps 0..D-1 and D..2D-1 and L the lines of the window,
//   L > count + n:  (A) for D steps, the two-channel order for 2D steps, the
//                   three-channel order until A has L lines, the finishing
//                   order until B has, then (C) until C has (or, with
//                   endsWithThreeChannels, the three-channel order until C has);
//   L > count:      (A) for D steps, the two-channel order until A has L, the
//                   finishing order until B has, (C) until C has;
//   otherwise:      (A), (B), (C), each until it has L lines.
// A step visits one slot of the phase's order; the visited channel advances
// its position in the line pattern (B = lineBase entries, lineBase - y of
// them dropped at floor(i * B / (B - y)) - 1) and sends its next line only
// where the pattern keeps the step. With startSkip the stream carries filler
// lines (every byte 0xA5) at colour-line positions 9, 11, ..., 23 and
// 26, 29, ..., 71, which the driver discards. The image has extraLines
// device lines beyond the window's lines; the stream is cut or padded with
// filler lines to that size.
struct LineSequentialColour {
    bool enabled = false;
    uint32_t lineBase = 0;                  // B; 0: the window's y resolution (nothing dropped)
    uint32_t offset = 0;                    // D
    std::array<uint8_t, 3> start{1, 2, 3};  // A, B, C
    std::vector<uint8_t> twoChannelOrder;   // P1
    std::vector<uint8_t> threeChannelOrder; // P2
    std::vector<uint8_t> finishOrder;       // P3
    bool endsWithThreeChannels = false;
    uint32_t extraLines = 0;
    bool startSkip = false;
};

constexpr uint8_t kFillerByte = 0xA5;

// A picture decoded to 8-bit RGB, rows top first.
struct GlassPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3
};

// Bounds of a picture file the simulator takes.
constexpr uint64_t kMaxGlassFileBytes = 64ull << 20;
constexpr uint64_t kMaxGlassPixels = 16ull << 20;

// Decodes an uncompressed 24-bit or 8-bit (palette) BMP, or a binary PPM
// (P6) or PGM (P5) with a maximum value up to 255. Header sizes are checked
// in 64 bits against the data; files over kMaxGlassFileBytes and pictures
// over kMaxGlassPixels are refused. On failure `error` says why.
bool DecodeGlassPicture(const uint8_t* bytes, size_t size, GlassPicture& picture, std::string& error);
bool LoadGlassPicture(const std::string& path, GlassPicture& picture, std::string& error);

struct Glass {
    std::shared_ptr<const GlassPicture> picture;   // null: the pattern
    uint32_t left = 0, top = 0;                     // 1/1200 inch from the bed's corner
    uint32_t dpi = 300;
};

struct SimScannerConfig {
    // The standard INQUIRY data as the device answers it (5 to 256 bytes);
    // byte 4 always holds size - 5. Defaults (ForProduct): peripheral type 6,
    // SCSI-2, vendor "VESK", revision "V1.2", 164 bytes, one-pass colour
    // (byte 96 bit 1), base optical and optical x/y resolution 600 dpi,
    // flatbed 850 x 1170 hundredths of an inch, window descriptor length 82
    // (bytes 146-147); every other capability byte 0.
    std::vector<uint8_t> inquiry;

    // Page 0xD0 resolution lists 1-4 (offered by setting INQUIRY byte 54
    // bit 1; SetResolutionLists does both). Counts above 15 are sent as they
    // are, as far as the 512-byte page holds them.
    std::array<std::vector<ResolutionEntry>, 4> resolutionLists;

    // The IEEE 1394 unique identifier of page 0xC0 (bytes 16-23); WRITE
    // BUFFER mode 1 at offset 12 replaces it.
    std::array<uint8_t, 8> guid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

    // Warm-up: after each SCAN this many TEST UNIT READY commands answer the
    // warm-up answer before the scanner is ready (a count, not a time: the
    // driver polls once a second).
    uint32_t warmUpPolls = 0;
    WarmUpAnswer warmUpAnswer = WarmUpAnswer::Busy;

    // Unit attention 6/0x29/0 for the first command after power-on other than
    // INQUIRY and REQUEST SENSE.
    bool unitAttentionAtPowerOn = false;

    CalibrationRequest calibration;
    LineSequentialColour lineSequential;
    Glass glass;

    // Bus pacing in real time, for benchmarks only (0: unlimited, the
    // default): each command takes the latency plus its data at the rate.
    double busBytesPerSecond = 0;
    uint32_t commandLatencyMicroseconds = 0;

    static SimScannerConfig ForProduct(std::string_view product);

    void SetVendor(std::string_view text);     // bytes 8-15, blank padded
    void SetProduct(std::string_view text);    // bytes 16-31, blank padded
    void SetRevision(std::string_view text);   // bytes 32-35, blank padded
    void SetLength(size_t size);               // resizes and fixes byte 4
    void SetByte(size_t offset, uint8_t value);  // grows the data when needed
    void SetBit(size_t offset, unsigned bit, bool on);
    void SetBe16(size_t offset, uint16_t value);
    // A resolution as hundreds in byte `hundreds` and units in byte `units`.
    void SetHundreds(size_t hundreds, size_t units, uint16_t dpi);
    void SetBaseOpticalResolution(uint16_t dpi);             // bytes 115, 148
    void SetOpticalResolution(uint16_t x, uint16_t y);       // 116/149, 117/150
    void SetFlatbedArea(uint16_t width, uint16_t height);    // BE16 118, 120 (1/100 inch)
    void SetDescriptorLength(uint16_t length);               // BE16 146
    void SetResolutionLists(std::array<std::vector<ResolutionEntry>, 4> lists);
};

// One command as the simulator received it.
struct CdbLogEntry {
    std::vector<uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    uint32_t dataLength = 0;
    uint8_t status = kStatusGood;   // what the simulator answered
};

// One window descriptor of the last SET WINDOW.
struct SimWindow {
    std::vector<uint8_t> descriptor;   // the bytes as received
    uint8_t id = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint32_t left = 0, top = 0, width = 0, length = 0;   // base units (1/1200 inch)
    uint8_t composition = 0;           // 0 line art, 1 halftone, 2 gray, 5 colour
    uint8_t bitsPerPixel = 0;
    uint8_t colourFilter = 0;          // byte 41
    uint32_t pixelsPerLine = 0;        // bytes 68-71, 0 when not sent
    uint32_t lines = 0;                // bytes 72-75, 0 when not sent
};

// One gamma table of a SEND data type 3, entries decoded (big-endian pairs
// for output depths above 8 bits).
struct SimGammaTable {
    uint8_t headByte0 = 0;     // count | 0x20 | colour bits as sent
    uint8_t colour = 0;        // what it serves: 0 every channel, 1 red, 2 green, 3 blue
    uint8_t inputCode = 0;     // head byte 2
    uint8_t outputCode = 0;    // head byte 4
    std::vector<uint16_t> entries;
};

class SimulatedScanner final : public ScsiTarget {
public:
    explicit SimulatedScanner(SimScannerConfig config);

    uint8_t PeripheralDeviceType() const noexcept override;
    ScsiReply Execute(const ScsiCommand& command) noexcept override;

    // The next `count` commands with this opcode (-1: any opcode) answer
    // `status` with `sense`, without acting, ahead of everything else.
    void InjectAnswer(int opcode, uint8_t status, const SenseData& sense, uint32_t count = 1);
    void InjectBusy(int opcode, uint32_t count = 1);
    void InjectCheckCondition(int opcode, const SenseData& sense, uint32_t count = 1);

    // The next TEST UNIT READY asks for calibration (config.calibration) even
    // when no SCAN is running, as a scanner does at a status check.
    void RequestCalibration();

    // Changes the configuration between commands (e.g. warm-up of the next SCAN).
    void Reconfigure(const SimScannerConfig& config);

    std::vector<CdbLogEntry> Log() const;
    std::vector<uint8_t> Opcodes() const;   // first CDB byte of each log entry
    void ClearLog();

    std::vector<SimWindow> Windows() const;           // of the last SET WINDOW
    std::vector<SimGammaTable> GammaTables() const;   // of the gamma SENDs since RESERVE UNIT
    std::vector<uint8_t> ShadingLine() const;         // of the last SEND data type 0x80
    std::vector<uint8_t> Firmware() const;            // of the last WRITE BUFFER mode 4
    std::array<uint8_t, 8> Guid() const;
    bool IsReserved() const;
    bool LampOn() const;                              // as the last lamp command set it (on at start)
    uint8_t ScanModeByte() const;                     // CDB byte 5 of the last SCAN
    uint32_t ScanCount() const;
    uint32_t ParkCount() const;                       // OBJECT POSITION commands
    uint32_t ImageBytesPerLine() const;               // of the window set
    uint32_t ImageLines() const;                      // of the window, without extra lines
    uint64_t ImageBytesRead() const;                  // since the last SCAN

private:
    struct Injected {
        int opcode;
        uint8_t status;
        SenseData sense;
        uint32_t count;
    };
    struct Answer {
        uint8_t status = kStatusGood;
        uint32_t dataInCount = 0;
        SenseData sense{};
    };

    Answer Dispatch(const ScsiCommand& command);
    Answer TestUnitReady();
    Answer RequestSense(const ScsiCommand& command);
    Answer Inquiry(const ScsiCommand& command);
    Answer Scan(const ScsiCommand& command);
    Answer SetWindow(const ScsiCommand& command);
    Answer Read(const ScsiCommand& command);
    Answer Send(const ScsiCommand& command);
    Answer WriteBuffer(const ScsiCommand& command);
    Answer Check(const SenseData& sense);
    Answer DataIn(const ScsiCommand& command, const uint8_t* bytes, size_t size, size_t allocation);
    bool ComputeGeometry();
    void BuildColourStream();
    uint32_t CountSteps(uint32_t length, uint32_t dpi, bool horizontal) const;
    unsigned GrayChannel() const;
    void PrepareTone();
    uint32_t RawSample(uint32_t x, uint32_t y, unsigned channel, unsigned bits) const;
    uint16_t Sample(uint32_t x, uint32_t y, unsigned channel, unsigned bits) const;
    bool BilevelBit(uint32_t x, uint32_t y, unsigned channel) const;
    uint8_t GlassValue(uint32_t x, uint32_t y, unsigned channel) const;
    void BuildLine(uint32_t y, std::vector<uint8_t>& line) const;
    void BuildColourLine(uint32_t index, std::vector<uint8_t>& line) const;
    void FillImage(uint8_t* out, uint64_t offset, uint32_t size) const;
    void FillShading(uint8_t* out, uint64_t offset, uint32_t size) const;
    uint16_t InquiryHundreds(size_t hundreds, size_t units) const;

    mutable std::mutex mutex_;
    SimScannerConfig config_;
    BusPacer pacer_;
    std::vector<Injected> injected_;
    std::vector<CdbLogEntry> log_;
    SenseData lastSense_{};
    bool unitAttentionPending_ = false;

    std::vector<SimWindow> windows_;
    uint32_t bytesPerLine_ = 0;
    uint32_t lines_ = 0;
    uint32_t imageLines_ = 0;   // lines_ plus the extra lines of a colour stream
    uint32_t pixelsPerLine_ = 0;
    unsigned channels_ = 1;
    // Line-sequential colour: per colour line of the stream, colour code << 24
    // | line number, or kFillerLine.
    static constexpr uint32_t kFillerLine = UINT32_MAX;
    std::vector<uint32_t> colourStream_;

    std::vector<SimGammaTable> gamma_;
    // What the scan set up at SCAN does to each channel (0-2 red, green,
    // blue, 3 gray): its table (index into gamma_, -1 none) and the
    // window's highlight and shadow; and for the whole scan the gamma code,
    // the reverse-image bit and the line-art threshold.
    struct ChannelTone {
        int table = -1;
        uint8_t highlight = 255;
        uint8_t shadow = 0;
    };
    std::array<ChannelTone, 4> tone_{};
    uint8_t gammaCode_ = 0;
    bool invertLevels_ = false;   // reverse image on a multi-level scan
    bool whiteIsOne_ = true;      // reverse image on a bilevel scan
    uint8_t threshold_ = 128;
    std::vector<uint8_t> shadingLine_;
    std::vector<uint8_t> firmware_;
    bool reserved_ = false;
    bool lampOn_ = true;
    bool scanning_ = false;
    bool calibrationPending_ = false;
    bool shadingReceived_ = false;
    bool shadingJustSent_ = false;
    uint32_t warmUpLeft_ = 0;
    uint8_t scanModeByte_ = 0;
    uint32_t scanCount_ = 0;
    uint32_t parkCount_ = 0;
    uint64_t imageRead_ = 0;
    uint64_t shadingRead_ = 0;
};

}  // namespace sim
