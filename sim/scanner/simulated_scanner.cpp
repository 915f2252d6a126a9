/*
 * Models a scanner on the SCSI bus in memory: a command block goes in, and status, sense data and
 * image bytes come out. Execute takes the lock, logs the command and lets Dispatch choose between
 * an injected answer, a pending unit attention and the handler for the opcode. SET WINDOW fixes
 * the geometry, SCAN resets the read positions and prepares the tone settings, and READ then
 * computes the requested bytes from their offset instead of storing an image. A failed check also
 * records its sense data for a later REQUEST SENSE. Tests steer the device through its
 * configuration and injected faults, and observe it through getters that take the same lock.
 */
#include "sim/simulated_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "be_bytes.h"

namespace sim {

namespace {

constexpr uint32_t kBaseUnit = 1200;       // window coordinates: 1/1200 inch
// At 256 bytes the length field in byte 4 is 251, so it still fits in one byte.
constexpr size_t kMaxInquiry = 256;
constexpr size_t kEvpdPageSize = 512;      // the driver's page buffer
constexpr size_t kGuidPageSize = 24;
constexpr uint8_t kPageGuid = 0xC0;
constexpr uint8_t kPageResolutions = 0xD0;
constexpr uint8_t kReadImage = 0x00;
constexpr uint8_t kReadShading = 0x80;
constexpr uint8_t kSendGamma = 0x03;
constexpr uint8_t kSendShading = 0x80;
constexpr uint8_t kWriteBufferVendor = 0x01;
constexpr uint8_t kWriteBufferMicrocode = 0x04;
constexpr uint32_t kGuidBufferOffset = 12;
// Larger windows than any scanner of the family takes are refused.
constexpr uint32_t kMaxPixels = 1u << 20;
constexpr uint32_t kMaxLines = 1u << 20;

// Sense keys and codes the device answers.
constexpr uint8_t kKeyNoSense = 0x0;
constexpr uint8_t kKeyIllegalRequest = 0x5;
constexpr uint8_t kKeyUnitAttention = 0x6;
constexpr uint8_t kKeyVendor = 0x9;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidCdbField = 0x24;
constexpr uint8_t kAscInvalidParameterField = 0x26;
constexpr uint8_t kAscParameterListLength = 0x1A;
constexpr uint8_t kAscSequenceError = 0x2C;
constexpr uint8_t kAscPowerOn = 0x29;
constexpr uint8_t kAscScannerState = 0x80;
constexpr uint8_t kAscqWarmingUp = 0x01;
constexpr uint8_t kAscqCalibrate = 0x02;

// Gamma head depth codes: 1 -> 8 bits, 4 -> 10, 8 -> 12, 0x10 -> 14.
unsigned DepthOfCode(uint8_t code)
{
    // Returns 0 for an unknown code. Send refuses a table with such a code, so the tables that
    // Sample uses have a real depth at both ends.
    switch (code) {
    case 0x01: return 8;
    case 0x04: return 10;
    case 0x08: return 12;
    case 0x10: return 14;
    default: return 0;
    }
}

// Positions 1..n of a run of E steps that survive the evenly spread drops
// which take a resolution of E down to r.
uint32_t KeptSteps(uint32_t e, uint32_t r, uint32_t n)
{
    // Example: e = 600 and r = 400 give 200 drops at 600 * k / 200, that is 3, 6, 9 and so on.
    // With n = 10 three of the ten positions fall out and 7 are kept. If r is not below e, nothing
    // is dropped.
    if (n == 0)
        return 0;
    // Steps are numbered from 1, so index 0 is unused and the last step, e, still has a slot.
    std::vector<uint8_t> pattern(size_t(e) + 2, 1);
    if (r < e) {
        for (uint32_t k = 1; k <= e - r; ++k) {
            uint64_t pos = uint64_t(e) * k / (e - r);
            if (pos < pattern.size())
                pattern[pos] = 0;
            // Drop positions grow with k, so those past n cannot change the count.
            if (pos >= n)
                break;
        }
    }
    uint32_t kept = 0;
    for (uint32_t i = 1; i <= n && i < pattern.size(); ++i)
        kept += pattern[i];
    return kept;
}

// Writes a fixed-width field: longer text is cut and shorter text is filled up with spaces.
// Growing the buffer here leaves the length in byte 4 stale, which is why the setters call
// SetLength afterwards.
void PutText(std::vector<uint8_t>& data, size_t offset, size_t width, std::string_view text)
{
    if (data.size() < offset + width)
        data.resize(offset + width, 0);
    for (size_t i = 0; i < width; ++i)
        data[offset + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}

}  // namespace

// Builds fixed-format sense data for a current error. Bytes not set here stay zero. Read and
// TestUnitReady then write their own fields into the result.
SenseData FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t additionalLength)
{
    SenseData sense{};
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = additionalLength;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// The value depends on the arguments alone, so a given position yields the same sample however the
// reads are split. Example: x = 10, y = 3, channel 1 gives v = 10 + 6 + 85 = 101. That is the
// 8-bit sample, while 16 bits give 101 * 259 = 26159.
uint16_t PatternSample(uint32_t x, uint32_t y, unsigned channel, unsigned bits)
{
    uint32_t v = x + 2 * y + 85 * channel;
    if (bits <= 8)
        return uint16_t(v & ((1u << bits) - 1));
    uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
    return uint16_t((v * 259u) & mask);
}

uint16_t ShadingSample(uint32_t sample, uint32_t line, unsigned bytesPerSample)
{
    uint32_t v = 200 + (7 * sample + 3 * line) % 21 - 10;
    if (bytesPerSample == 2)
        return uint16_t(v * 256 + sample % 256);
    return uint16_t(v);
}

// ---- configuration -------------------------------------------------------

SimScannerConfig SimScannerConfig::ForProduct(std::string_view product)
{
    SimScannerConfig c;
    // Sets the full length first, so the setters below write inside the buffer and leave the
    // length byte at 159.
    c.SetLength(164);
    c.inquiry[0] = 0x06;   // scanner
    c.inquiry[2] = 0x02;   // SCSI-2
    c.inquiry[3] = 0x02;
    c.SetVendor("VESK");
    c.SetProduct(product);
    c.SetRevision("V1.2");
    c.SetBit(96, 1, true);   // one-pass colour
    c.SetBaseOpticalResolution(600);
    c.SetOpticalResolution(600, 600);
    c.SetFlatbedArea(850, 1170);
    // SetWindow takes the descriptor length from this field. At 82 bytes a descriptor is long
    // enough to carry its own pixel and line counts in bytes 68 to 75.
    c.SetDescriptorLength(82);
    return c;
}

// PutText may have enlarged the buffer, so SetLength runs afterwards to bring byte 4 into line
// with the size. The same holds for the next two setters.
void SimScannerConfig::SetVendor(std::string_view text) { PutText(inquiry, 8, 8, text); SetLength(inquiry.size()); }
void SimScannerConfig::SetProduct(std::string_view text) { PutText(inquiry, 16, 16, text); SetLength(inquiry.size()); }
void SimScannerConfig::SetRevision(std::string_view text) { PutText(inquiry, 32, 4, text); SetLength(inquiry.size()); }

// Byte 4 counts the bytes that follow it, so 164 bytes give 159. The lower bound of 5 makes sure
// that byte 4 itself exists.
void SimScannerConfig::SetLength(size_t size)
{
    size = std::clamp<size_t>(size, 5, kMaxInquiry);
    inquiry.resize(size, 0);
    inquiry[4] = uint8_t(size - 5);
}

void SimScannerConfig::SetByte(size_t offset, uint8_t value)
{
    // Offsets beyond the largest inquiry size are ignored. Smaller ones that lie past the end grow
    // the data through SetLength, which fills the gap with zeros and updates byte 4.
    if (offset >= kMaxInquiry)
        return;
    if (inquiry.size() <= offset)
        SetLength(offset + 1);
    inquiry[offset] = value;
}

void SimScannerConfig::SetBit(size_t offset, unsigned bit, bool on)
{
    // A byte that does not exist yet counts as 0, and SetByte then creates it. The other bits of
    // an existing byte are kept.
    uint8_t value = offset < inquiry.size() ? inquiry[offset] : 0;
    value = on ? uint8_t(value | (1u << bit)) : uint8_t(value & ~(1u << bit));
    SetByte(offset, value);
}

void SimScannerConfig::SetBe16(size_t offset, uint16_t value)
{
    SetByte(offset, uint8_t(value >> 8));
    SetByte(offset + 1, uint8_t(value));
}

// Splits a resolution over two separate bytes, for example 2550 into 25 and 50. InquiryHundreds
// puts them together again. The hundreds must fit in one byte, so 25599 is the largest value that
// survives the round trip.
void SimScannerConfig::SetHundreds(size_t hundreds, size_t units, uint16_t dpi)
{
    SetByte(hundreds, uint8_t(dpi / 100));
    SetByte(units, uint8_t(dpi % 100));
}

void SimScannerConfig::SetBaseOpticalResolution(uint16_t dpi) { SetHundreds(115, 148, dpi); }

void SimScannerConfig::SetOpticalResolution(uint16_t x, uint16_t y)
{
    SetHundreds(116, 149, x);
    SetHundreds(117, 150, y);
}

void SimScannerConfig::SetFlatbedArea(uint16_t width, uint16_t height)
{
    SetBe16(118, width);
    SetBe16(120, height);
}

void SimScannerConfig::SetDescriptorLength(uint16_t length) { SetBe16(146, length); }

// Inquiry serves the resolution page only while bit 1 of byte 54 is set, so the lists and the bit
// have to change together.
void SimScannerConfig::SetResolutionLists(std::array<std::vector<ResolutionEntry>, 4> lists)
{
    resolutionLists = std::move(lists);
    SetBit(54, 1, true);
}

// ---- device --------------------------------------------------------------

SimulatedScanner::SimulatedScanner(SimScannerConfig config)
    : config_(std::move(config)), pacer_(config_.busBytesPerSecond, config_.commandLatencyMicroseconds)
{
    // Other code reads inquiry[0] without a size check, so the header of five bytes must exist
    // from the start.
    if (config_.inquiry.size() < 5)
        config_.SetLength(5);
    unitAttentionPending_ = config_.unitAttentionAtPowerOn;
    lastSense_ = FixedSense(kKeyNoSense, 0, 0, 10);
}

uint8_t SimulatedScanner::PeripheralDeviceType() const noexcept
{
    std::lock_guard lock(mutex_);
    // The low five bits of the first inquiry byte hold the device type. The upper three are the
    // qualifier and are masked off.
    return config_.inquiry[0] & 0x1F;
}

void SimulatedScanner::Reconfigure(const SimScannerConfig& config)
{
    // Replaces the configuration alone. Windows, tables and a running scan stay, and the geometry
    // already worked out keeps its values until the next SET WINDOW.
    std::lock_guard lock(mutex_);
    config_ = config;
    if (config_.inquiry.size() < 5)
        config_.SetLength(5);
}

ScsiReply SimulatedScanner::Execute(const ScsiCommand& command) noexcept
{
    // Taken before the lock, so the start time handed to the pacer includes any wait for another
    // command.
    const BusPacer::Clock::time_point began = BusPacer::Clock::now();
    ScsiReply reply;
    // A malformed command block is answered before the lock. It is not logged, not paced, and does
    // not alter the sense data kept for REQUEST SENSE.
    if (command.cdb == nullptr || command.cdbLength == 0 || command.cdbLength > 16) {
        reply.status = kStatusCheckCondition;
        SenseData s = FixedSense(kKeyIllegalRequest, kAscInvalidOpcode, 0);
        std::memcpy(reply.sense, s.data(), s.size());
        return reply;
    }
    std::lock_guard lock(mutex_);
    // The command is copied before Dispatch runs, so the log also shows commands that were refused
    // or answered by injection.
    CdbLogEntry entry;
    entry.cdb.assign(command.cdb, command.cdb + command.cdbLength);
    entry.direction = command.direction;
    entry.dataLength = command.dataLength;

    Answer answer;
    try {
        answer = Dispatch(command);
    } catch (...) {
        // Out of memory inside the device model: report a target failure.
        answer = Check(FixedSense(0x4, 0x44, 0));
    }
    entry.status = answer.status;
    log_.push_back(std::move(entry));

    reply.status = answer.status;
    // A count may accompany a check condition too: a short READ returns its bytes together with
    // the sense data. The cap keeps the count within the host's buffer.
    reply.dataInCount = std::min(answer.dataInCount, command.dataLength);
    if (answer.status == kStatusCheckCondition)
        std::memcpy(reply.sense, answer.sense.data(), kSenseLength);
    // The lock is still held here, so another thread's command is dispatched only after the pacer
    // returns. Outgoing commands are charged with their full length, even when they were refused.
    // Others are charged with the bytes delivered.
    pacer_.Transfer(command.direction == DataDirection::Out ? command.dataLength : reply.dataInCount, began);
    return reply;
}

// Puts the sense data in both places where the host may look: the answer itself and lastSense_,
// which REQUEST SENSE returns. Handlers that fail go through here to keep the two equal.
SimulatedScanner::Answer SimulatedScanner::Check(const SenseData& sense)
{
    Answer a;
    a.status = kStatusCheckCondition;
    a.sense = sense;
    lastSense_ = sense;
    return a;
}

SimulatedScanner::Answer SimulatedScanner::Dispatch(const ScsiCommand& command)
{
    const uint8_t opcode = command.cdb[0];

    // Injected answers come first, ahead of even a pending unit attention, which therefore stays
    // pending. The first entry that matches wins, and opcode -1 matches every command. The real
    // handler does not run, so the device state is left as it was.
    for (auto it = injected_.begin(); it != injected_.end(); ++it) {
        if (it->opcode != -1 && it->opcode != opcode)
            continue;
        Answer a;
        a.status = it->status;
        if (it->status == kStatusCheckCondition)
            a = Check(it->sense);
        // The erase invalidates the iterator, which is harmless only because the function returns
        // right after it.
        if (--it->count == 0)
            injected_.erase(it);
        return a;
    }

    // INQUIRY and REQUEST SENSE pass without using up the condition. Any other command receives it
    // once and is not carried out, so the host has to send it again.
    if (unitAttentionPending_ && opcode != kOpInquiry && opcode != kOpRequestSense) {
        unitAttentionPending_ = false;
        return Check(FixedSense(kKeyUnitAttention, kAscPowerOn, 0));
    }

    // Sense data lives until the next command that is not REQUEST SENSE.
    if (opcode != kOpRequestSense)
        lastSense_ = FixedSense(kKeyNoSense, 0, 0, 10);

    switch (opcode) {
    case kOpTestUnitReady:
        return TestUnitReady();
    case kOpRequestSense:
        return RequestSense(command);
    case kOpInquiry:
        return Inquiry(command);
    case kOpReserveUnit:
        reserved_ = true;
        // Send appends tables and never replaces them, so a reservation is the point where the
        // list starts afresh. RELEASE UNIT leaves the tables in place.
        gamma_.clear();
        return {};
    case kOpReleaseUnit:
        reserved_ = false;
        return {};
    case kOpScan:
        return Scan(command);
    case kOpSetWindow:
        return SetWindow(command);
    case kOpRead:
        return Read(command);
    case kOpSend:
        return Send(command);
    case kOpObjectPosition:
        // Every OBJECT POSITION counts as a park, whatever its parameters. Image READs are refused
        // from here until the next SCAN.
        ++parkCount_;
        scanning_ = false;
        return {};
    case kOpWriteBuffer:
        return WriteBuffer(command);
    case kOpLamp:
        lampOn_ = (command.cdb[3] & 0x80) != 0;
        return {};
    default:
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidOpcode, 0));
    }
}

SimulatedScanner::Answer SimulatedScanner::DataIn(const ScsiCommand& command, const uint8_t* bytes,
                                                  size_t size, size_t allocation)
{
    Answer a;
    // Without a buffer to write to, the command still ends without an error but with a byte count
    // of 0.
    if (command.direction != DataDirection::In || command.data == nullptr)
        return a;
    // The copy is limited by three lengths: what the device has, what the command block allows and
    // what the host's buffer holds.
    size_t n = std::min({size, allocation, size_t(command.dataLength)});
    std::memcpy(command.data, bytes, n);
    a.dataInCount = uint32_t(n);
    return a;
}

SimulatedScanner::Answer SimulatedScanner::TestUnitReady()
{
    // Warm-up is reported before calibration, and each poll uses up one count. With two polls
    // configured, the first two TEST UNIT READY commands are put off, and the third gets the
    // calibration request or a good status.
    if (scanning_ && warmUpLeft_ > 0) {
        --warmUpLeft_;
        if (config_.warmUpAnswer == WarmUpAnswer::Busy) {
            Answer a;
            a.status = kStatusBusy;
            return a;
        }
        return Check(FixedSense(kKeyVendor, kAscScannerState, kAscqWarmingUp));
    }
    // The request is repeated on every poll until shading data arrives through Send, which clears
    // the flag. Shading READs are accepted only while it is set.
    if (calibrationPending_) {
        // Each request describes shading lines scanned afresh.
        shadingRead_ = 0;
        const CalibrationRequest& c = config_.calibration;
        SenseData s = FixedSense(kKeyVendor, kAscScannerState, kAscqCalibrate, c.additionalLength);
        // The line length and line count given here also bound the shading READ, so a host that
        // follows this request reads exactly the data on offer.
        writeBe32(&s[24], c.lineLength);
        writeBe16(&s[28], c.lines);
        s[30] = c.bytesPerSample;
        s[31] = c.rangeByte;
        s[33] = c.scale[0];
        s[34] = c.scale[1];
        s[35] = c.scale[2];
        return Check(s);
    }
    return {};
}

SimulatedScanner::Answer SimulatedScanner::RequestSense(const ScsiCommand& command)
{
    // Reading the sense data clears it, so a second REQUEST SENSE in a row reports no sense.
    // Dispatch leaves lastSense_ alone for this opcode, otherwise there would be nothing to
    // return.
    SenseData sense = lastSense_;
    lastSense_ = FixedSense(kKeyNoSense, 0, 0, 10);
    return DataIn(command, sense.data(), sense.size(), command.cdb[4]);
}

uint16_t SimulatedScanner::InquiryHundreds(size_t hundreds, size_t units) const
{
    const auto& q = config_.inquiry;
    // Returns 0 when the inquiry data is too short to hold both bytes. CountSteps takes 0 as an
    // unknown resolution.
    if (q.size() <= std::max(hundreds, units))
        return 0;
    return uint16_t(q[hundreds] * 100 + q[units]);
}

SimulatedScanner::Answer SimulatedScanner::Inquiry(const ScsiCommand& command)
{
    const uint8_t* cdb = command.cdb;
    const bool evpd = cdb[1] & 0x01;
    // Byte 2 is a page code only with EVPD set; the driver sends 0x02 there
    // with EVPD clear and expects the standard data.
    if (!evpd)
        return DataIn(command, config_.inquiry.data(), config_.inquiry.size(), cdb[4]);

    const uint8_t page = cdb[2];
    if (page == kPageGuid) {
        // The eight identifier bytes fill 16 to 23, exactly the end of the 24-byte page. Byte 3
        // holds the length after the 4-byte header, here 20.
        std::array<uint8_t, kGuidPageSize> data{};
        data[0] = config_.inquiry[0];
        data[1] = kPageGuid;
        data[3] = kGuidPageSize - 4;
        std::copy(config_.guid.begin(), config_.guid.end(), data.begin() + 16);
        return DataIn(command, data.data(), data.size(), cdb[4]);
    }
    const bool hasResolutionPage = config_.inquiry.size() > 54 && (config_.inquiry[54] & 0x02);
    if (page == kPageResolutions && hasResolutionPage) {
        // The header is 8 bytes long, with the entry counts of the four lists in bytes 4 to 7. The
        // entries follow as byte pairs, list after list, so a reader needs the counts to tell
        // where one list ends.
        std::vector<uint8_t> data(8, 0);
        data[0] = config_.inquiry[0];
        data[1] = kPageResolutions;
        for (size_t list = 0; list < 4; ++list) {
            const auto& entries = config_.resolutionLists[list];
            data[4 + list] = uint8_t(std::min<size_t>(entries.size(), 255));
            for (const ResolutionEntry& e : entries) {
                if (data.size() + 2 > kEvpdPageSize)
                    break;
                data.push_back(uint8_t(e.dpi / 100));
                // The remainder is at most 99, which leaves the top bit free for the flag.
                // Example: 1250 dpi with the flag set becomes 12 and 50 + 128 = 178.
                data.push_back(uint8_t(e.dpi % 100 | (e.flag ? 0x80 : 0)));
            }
        }
        data[3] = uint8_t(std::min<size_t>(data.size() - 4, 255));
        // The driver asks with allocation length 0 and a 512-byte transfer:
        // the page comes anyway, as far as the transfer holds it.
        size_t allocation = cdb[4] != 0 ? cdb[4] : data.size();
        return DataIn(command, data.data(), data.size(), allocation);
    }
    return Check(FixedSense(kKeyIllegalRequest, kAscInvalidCdbField, 0));
}

SimulatedScanner::Answer SimulatedScanner::Scan(const ScsiCommand& command)
{
    if (windows_.empty())
        return Check(FixedSense(kKeyIllegalRequest, kAscSequenceError, 0));
    // The flag holds for one SCAN only, so it is read and cleared before the warm-up count is
    // chosen.
    const bool afterShading = shadingJustSent_;
    shadingJustSent_ = false;
    scanModeByte_ = command.cdb[5];
    ++scanCount_;
    scanning_ = true;
    imageRead_ = 0;
    shadingRead_ = 0;
    // The SCAN that follows a shading SEND finds the lamp warm.
    warmUpLeft_ = afterShading ? 0 : config_.warmUpPolls;
    // Once shading data has been received, later scans no longer ask for it. RequestCalibration
    // can raise the request again.
    calibrationPending_ = config_.calibration.enabled && !shadingReceived_;
    // Done at SCAN because gamma tables may be sent after SET WINDOW. Tables that arrive later are
    // not considered until the next SCAN.
    PrepareTone();
    return {};
}

SimulatedScanner::Answer SimulatedScanner::SetWindow(const ScsiCommand& command)
{
    const uint32_t transfer = readBe24(&command.cdb[6]);
    if (command.direction != DataDirection::Out || command.data == nullptr)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));
    // The command block and the host's buffer may disagree on the length, so only the smaller of
    // the two is read.
    const uint32_t available = std::min(transfer, command.dataLength);
    const uint8_t* d = command.data;
    if (available < 8)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));
    // The data starts with an 8-byte header whose last two bytes give the total size of the
    // descriptors behind it.
    const uint32_t block = readBe16(&d[6]);
    if (uint64_t(8) + block > available)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));

    const auto& q = config_.inquiry;
    const uint32_t length = q.size() > 147 ? readBe16(&q[146]) : 68;
    // The descriptors must fill the block exactly, and there may be one to three of them. With a
    // length of 82, a block of 246 bytes holds three windows, while 200 is refused.
    if (length == 0 || block == 0 || block % length != 0 || block / length > 3)
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidParameterField, 0));

    std::vector<SimWindow> windows;
    for (uint32_t i = 0; i < block / length; ++i) {
        const uint8_t* p = d + 8 + size_t(i) * length;
        SimWindow w;
        w.descriptor.assign(p, p + length);
        // A padded copy lets the fixed offsets below be read even from a short descriptor, with
        // missing bytes as 0. The descriptor kept in the window retains its own length, which
        // later code uses to tell absent bytes from zeros.
        std::vector<uint8_t> full(w.descriptor);
        full.resize(std::max<size_t>(full.size(), 76), 0);
        w.id = full[0];
        w.xResolution = readBe16(&full[2]);
        w.yResolution = readBe16(&full[4]);
        w.left = readBe32(&full[6]);
        w.top = readBe32(&full[10]);
        w.width = readBe32(&full[14]);
        w.length = readBe32(&full[18]);
        w.composition = full[25];
        w.bitsPerPixel = full[26];
        w.colourFilter = full[41];
        if (length >= 76) {
            w.pixelsPerLine = readBe32(&full[68]);
            w.lines = readBe32(&full[72]);
        }
        // GlassSpan divides by the resolution and the sample code shifts by the bit depth, so
        // zeros and depths over 16 must not get past this point.
        if (w.xResolution == 0 || w.yResolution == 0 || w.bitsPerPixel == 0 || w.bitsPerPixel > 16)
            return Check(FixedSense(kKeyIllegalRequest, kAscInvalidParameterField, 0));
        windows.push_back(std::move(w));
    }
    // The new windows replace the old ones only after every descriptor was accepted, so a refusal
    // up to here leaves the earlier windows and scan untouched.
    windows_ = std::move(windows);
    scanning_ = false;
    if (!ComputeGeometry()) {
        // The old windows are gone by now, so the list is emptied. A SCAN is then refused with a
        // sequence error until a valid SET WINDOW arrives.
        windows_.clear();
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidParameterField, 0));
    }
    return {};
}

// Counts the pixels or lines the device makes of a length in window units. Whole inches give dpi
// each, and the rest is run in device steps, some of which are dropped. Example: 1220 units at 400
// dpi with a 600 dpi base are one inch and 10 steps, so 400 + 7 = 407, where plain proportion
// would give 406.
uint32_t SimulatedScanner::CountSteps(uint32_t length, uint32_t dpi, bool horizontal) const
{
    const uint32_t base = InquiryHundreds(115, 148);
    const uint32_t maximum = horizontal ? InquiryHundreds(116, 149) : InquiryHundreds(117, 150);
    // Resolutions up to the base are thinned out from the base, and higher ones from the maximum
    // of the axis in question. If that value is 0, the length is converted by plain proportion.
    const uint32_t cycle = dpi > base ? maximum : base;
    if (cycle == 0)
        return uint32_t(uint64_t(length) * dpi / kBaseUnit);
    const uint32_t inches = length / kBaseUnit;
    const uint32_t rest = uint32_t(uint64_t(length % kBaseUnit) * cycle / kBaseUnit);
    return inches * dpi + KeptSteps(cycle, dpi, rest);
}

bool SimulatedScanner::ComputeGeometry()
{
    // The first window sets the geometry for the whole scan. Further windows matter only to
    // PrepareTone, for their highlight and shadow.
    const SimWindow& w = windows_.front();
    const bool colour = w.composition == 5 || w.composition == 6;
    channels_ = colour ? 3 : 1;
    // Counts given in the descriptor take precedence, and 0 means that they are worked out from
    // the size and resolution.
    pixelsPerLine_ = w.pixelsPerLine != 0 ? w.pixelsPerLine : CountSteps(w.width, w.xResolution, true);
    lines_ = w.lines != 0 ? w.lines : CountSteps(w.length, w.yResolution, false);
    bytesPerLine_ = 0;
    colourStream_.clear();
    if (pixelsPerLine_ > kMaxPixels || lines_ > kMaxLines)
        return false;
    uint64_t bytes;
    // Only whole bytes of line art are sent: 1003 pixels make 125 bytes, and the last three pixels
    // are left out. Other depths use one byte per sample up to 8 bits and two above.
    if (w.bitsPerPixel == 1)
        bytes = pixelsPerLine_ / 8;
    else
        bytes = uint64_t(pixelsPerLine_) * channels_ * (w.bitsPerPixel > 8 ? 2 : 1);
    bytesPerLine_ = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));

    imageLines_ = lines_;
    // Line-sequential colour needs the configuration, a colour window and bit 5 of descriptor byte
    // 57 together. The limit on extra lines bounds the size of the list that BuildColourStream
    // creates.
    const bool sequentialMode = w.descriptor.size() > 57 && (w.descriptor[57] & 0x20);
    if (colour && config_.lineSequential.enabled && sequentialMode && config_.lineSequential.extraLines <= kMaxLines) {
        BuildColourStream();
        imageLines_ = lines_ + config_.lineSequential.extraLines;
    }
    return true;
}

unsigned SimulatedScanner::GrayChannel() const
{
    // The result also serves as an index into tone_. Channel 3 stands for no single filter colour,
    // and GlassValue answers it with a weighted mix of all three.
    switch (windows_.front().colourFilter) {
    case 0x80: return 0;
    case 0x40: return 1;
    case 0x20: return 2;
    default: return 3;
    }
}

void SimulatedScanner::PrepareTone()
{
    const SimWindow& front = windows_.front();
    const auto byteOf = [](const SimWindow& w, size_t at, uint8_t absent) {
        return w.descriptor.size() > at ? w.descriptor[at] : absent;
    };
    // Colour takes the levels of each channel from its own window only if exactly three windows
    // were sent. In every other case the first window serves all channels.
    const bool colour = channels_ == 3 && windows_.size() == 3;
    // With this inquiry bit set, the highlight and shadow in the descriptors are not applied.
    const bool driverLevels = config_.inquiry.size() > 97 && (config_.inquiry[97] & 0x10);
    for (unsigned c = 0; c < tone_.size(); ++c) {
        ChannelTone& t = tone_[c];
        t = {};
        const SimWindow& w = colour && c < 3 ? windows_[c] : front;
        if (!driverLevels) {
            t.highlight = byteOf(w, 42, 255);
            t.shadow = byteOf(w, 43, 0);
        }
        // The last table of the channel's own colour, else the last for all.
        const uint8_t own = c < 3 ? uint8_t(c + 1) : 0;
        // Example: with tables for colours 0, 2 and 0 in this order, channel 1 uses the second
        // table, while channels 0 and 2 fall back on the third. Channel 3 looks for colour 0
        // directly and also gets the third.
        int any = -1;
        for (size_t i = 0; i < gamma_.size(); ++i) {
            if (gamma_[i].colour == own)
                t.table = int(i);
            if (gamma_[i].colour == 0)
                any = int(i);
        }
        if (t.table < 0)
            t.table = any;
    }
    gammaCode_ = byteOf(front, 59, 0) & 0x0F;
    const bool reverse = byteOf(front, 29, 0) & 0x80;
    whiteIsOne_ = reverse;
    // Line art is left out because BilevelBit takes its value from Sample and applies the reversal
    // itself through whiteIsOne_. Inverting in both places would cancel out.
    invertLevels_ = reverse && front.bitsPerPixel != 1;
    const uint8_t threshold = byteOf(front, 23, 0);
    // A threshold of 0 in the descriptor selects the middle of the 8-bit range.
    threshold_ = threshold != 0 ? threshold : 128;
}

namespace {

// Gamma of each device gamma code: the lowest of its range of hundredths,
// and 2.0 for 15 (1000 is 1.0).
constexpr std::array<uint32_t, 16> kGammaOfCode{1000, 1030, 1080, 1120, 1170, 1220, 1280, 1330,
                                                1390, 1460, 1520, 1600, 1680, 1760, 1850, 2000};

// Going down drops the low bits. Going up scales with rounding, so that the top value maps to the
// top value: from 8 to 10 bits, 255 becomes 1023 and 128 becomes 514.
uint32_t Rescale(uint32_t v, unsigned from, unsigned to)
{
    if (from == to)
        return v;
    if (to < from)
        return v >> (from - to);
    const uint64_t fromTop = (1ull << from) - 1, toTop = (1ull << to) - 1;
    return uint32_t((v * toTop + fromTop / 2) / fromTop);
}

uint32_t ApplyLevels(uint32_t v, unsigned depth, uint8_t highlight, uint8_t shadow)
{
    // Levels that are reversed, equal or at their full range leave the sample as it is.
    if (shadow >= highlight || (highlight == 255 && shadow == 0))
        return v;
    const uint32_t top = (1u << depth) - 1;
    // The 8-bit levels are brought to the depth of the sample. Highlight 255 is mapped to the top
    // value explicitly, since shifting it to 10 bits would give 1020 and clip the samples above.
    const uint32_t h = highlight == 255 ? top : depth >= 8 ? uint32_t(highlight) << (depth - 8) : highlight >> (8 - depth);
    const uint32_t s = depth >= 8 ? uint32_t(shadow) << (depth - 8) : shadow >> (8 - depth);
    // These two returns leave only values strictly between s and h, so the division below cannot
    // meet a zero. Example at 8 bits with shadow 50 and highlight 200: 125 becomes 75 * 256 / 150
    // = 128.
    if (v <= s)
        return 0;
    if (v >= h)
        return top;
    return std::min<uint32_t>(top, uint32_t(uint64_t(v - s) * (top + 1) / (h - s)));
}

uint32_t ApplyGammaCode(uint32_t v, unsigned depth, uint8_t code)
{
    if (code == 0 || code >= kGammaOfCode.size())
        return v;
    const double top = double((1u << depth) - 1);
    // Zero and the top value stay where they are, and the tones between are raised. Example: code
    // 15 has the exponent 0.5, so 64 at 8 bits becomes 255 * sqrt(64 / 255), cut to 127.
    return uint32_t(top * std::pow(v / top, 1000.0 / kGammaOfCode[code]));
}

}  // namespace

uint32_t SimulatedScanner::RawSample(uint32_t x, uint32_t y, unsigned channel, unsigned bits) const
{
    if (!config_.glass.picture)
        return PatternSample(x, y, channel, bits);
    const uint32_t v = GlassValue(x, y, channel);
    if (bits == 8)
        return uint16_t(v);
    if (bits < 8)
        return uint16_t(v >> (8 - bits));
    // Multiplying by 257 repeats the byte in both halves of 16 bits, so 255 becomes 65535 before
    // the surplus bits are dropped. At 10 bits 128 gives 514.
    return uint16_t((v * 257) >> (16 - std::min(bits, 16u)));
}

// The raw sample at the depth of the channel's table (or of the window),
// through the window's highlight and shadow, the gamma code and the table,
// at the window's depth.
uint16_t SimulatedScanner::Sample(uint32_t x, uint32_t y, unsigned channel, unsigned bits) const
{
    const ChannelTone& t = tone_[channel];
    // RESERVE UNIT can empty the table list after PrepareTone stored an index, so the index is
    // checked again before use.
    const SimGammaTable* table = t.table >= 0 && size_t(t.table) < gamma_.size() ? &gamma_[size_t(t.table)] : nullptr;
    // With a table, the sample is taken at the table's input depth, because it becomes the index
    // into the entries. Levels and gamma keep it within that depth, and the lookup relies on this.
    const unsigned depth = table ? DepthOfCode(table->inputCode) : bits;
    uint32_t v = RawSample(x, y, channel, depth);
    v = ApplyLevels(v, depth, t.highlight, t.shadow);
    v = ApplyGammaCode(v, depth, gammaCode_);
    if (table) {
        const unsigned outBits = DepthOfCode(table->outputCode);
        // Entries are limited to the declared output depth before scaling, otherwise a large entry
        // would exceed the range of the window's depth.
        v = Rescale(std::min<uint32_t>(table->entries[v], (1u << outBits) - 1), outBits, bits);
    }
    if (invertLevels_)
        v = ((1u << bits) - 1) - v;
    return uint16_t(v);
}

bool SimulatedScanner::BilevelBit(uint32_t x, uint32_t y, unsigned channel) const
{
    // The sample is judged at 8 bits, and at or above the threshold it counts as white. White
    // gives a 1 with the reverse bit set and a 0 without it. Example: threshold 128 and sample 50
    // give a 1 without the reverse bit.
    return (Sample(x, y, channel, 8) >= threshold_) == whiteIsOne_;
}

namespace {

// Integer division rounds toward zero, which would shift positions left of or above the picture by
// one pixel. This rounds down instead, so -1 / 2 gives -1.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Picture pixels [first, last) under scan pixel `at` of a scan at `res` dpi.
std::pair<int64_t, int64_t> GlassSpan(uint32_t at, uint32_t res, uint32_t origin, uint32_t dpi)
{
    // Both sides are multiplied out to stay in whole numbers. Example with origin 0: at 300 dpi
    // over a 600 dpi picture, pixel 5 covers [10, 12). One pixel's end is the next one's start, so
    // the spans leave no gaps.
    const int64_t denominator = int64_t(res) * kBaseUnit;
    const int64_t shift = int64_t(origin) * dpi * res;
    const int64_t first = FloorDiv(int64_t(at) * dpi * kBaseUnit - shift, denominator);
    const int64_t last = FloorDiv((int64_t(at) + 1) * dpi * kBaseUnit - shift, denominator);
    // When the scan is finer than the picture, a span can come out empty. It is widened to one
    // pixel, which repeats picture pixels and keeps the averaging in GlassValue from dividing by
    // zero.
    return {first, std::max(last, first + 1)};
}

}  // namespace

uint8_t SimulatedScanner::GlassValue(uint32_t x, uint32_t y, unsigned channel) const
{
    const Glass& glass = config_.glass;
    const GlassPicture& p = *glass.picture;
    const SimWindow& w = windows_.front();
    const uint32_t dpi = std::max<uint32_t>(glass.dpi, 1);
    const auto [x0, x1] = GlassSpan(x, w.xResolution, glass.left, dpi);
    const auto [y0, y1] = GlassSpan(y, w.yResolution, glass.top, dpi);
    uint64_t sum = 0;
    for (int64_t j = y0; j < y1; ++j) {
        for (int64_t i = x0; i < x1; ++i) {
            // Glass beyond the edges of the picture counts as white, and a span across an edge
            // mixes both.
            if (i < 0 || j < 0 || i >= int64_t(p.width) || j >= int64_t(p.height)) {
                sum += 255;
                continue;
            }
            const uint8_t* rgb = &p.rgb[(size_t(j) * p.width + size_t(i)) * 3];
            // The weights add up to 128, so equal red, green and blue give the same gray value.
            sum += channel < 3 ? rgb[channel] : (38u * rgb[0] + 76u * rgb[1] + 14u * rgb[2]) / 128;
        }
    }
    const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
    return uint8_t((sum + n / 2) / n);
}

// One device line: pixel-interleaved samples, or packed bits for line art.
void SimulatedScanner::BuildLine(uint32_t y, std::vector<uint8_t>& line) const
{
    const SimWindow& w = windows_.front();
    const unsigned bits = w.bitsPerPixel;
    // The origin of the window is converted from window units to scan pixels, for example 600
    // units at 300 dpi to 150. Samples are therefore addressed from the edge of the glass, and
    // overlapping windows of equal resolution see the same content.
    const uint32_t x0 = uint32_t(uint64_t(w.left) * w.xResolution / kBaseUnit);
    const uint32_t yy = uint32_t(uint64_t(w.top) * w.yResolution / kBaseUnit) + y;
    const unsigned gray = GrayChannel();
    line.assign(bytesPerLine_, 0);
    if (bits == 1) {
        // The loop follows the bytes and not the pixel count, since pixels that do not fill a byte
        // are not sent. The leftmost pixel goes into the top bit.
        for (uint32_t x = 0; x < bytesPerLine_ * 8u; ++x) {
            if (BilevelBit(x0 + x, yy, gray))
                line[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        return;
    }
    size_t p = 0;
    for (uint32_t x = 0; x < pixelsPerLine_; ++x) {
        for (unsigned c = 0; c < channels_; ++c) {
            uint16_t v = Sample(x0 + x, yy, channels_ == 3 ? c : gray, bits);
            line[p++] = uint8_t(v);
            if (bits > 8)
                line[p++] = uint8_t(v >> 8);   // little-endian samples
        }
    }
}

// One line of one channel of a line-sequential colour stream.
void SimulatedScanner::BuildColourLine(uint32_t index, std::vector<uint8_t>& line) const
{
    // Each line carries one colour and is therefore a third of a full colour line. Lines without
    // content, and those past the end of the list, keep the filler byte.
    line.assign(bytesPerLine_ / 3, kFillerByte);
    if (index >= colourStream_.size() || colourStream_[index] == kFillerLine)
        return;
    const SimWindow& w = windows_.front();
    const unsigned bits = w.bitsPerPixel;
    // A list entry holds the colour, 1 to 3, in its top byte and the line number of that colour in
    // the low 24 bits, as BuildColourStream packed them. The filler mark has to be ruled out
    // before unpacking.
    const unsigned channel = (colourStream_[index] >> 24) - 1;
    const uint32_t x0 = uint32_t(uint64_t(w.left) * w.xResolution / kBaseUnit);
    const uint32_t yy = uint32_t(uint64_t(w.top) * w.yResolution / kBaseUnit) + (colourStream_[index] & 0xFFFFFF);
    size_t p = 0;
    for (uint32_t x = 0; x < pixelsPerLine_ && p < line.size(); ++x) {
        uint16_t v = Sample(x0 + x, yy, channel, bits);
        line[p++] = uint8_t(v);
        if (bits > 8 && p < line.size())
            line[p++] = uint8_t(v >> 8);
    }
}

void SimulatedScanner::FillImage(uint8_t* out, uint64_t offset, uint32_t size) const
{
    const bool sequential = !colourStream_.empty();
    const uint32_t unit = sequential ? bytesPerLine_ / 3 : bytesPerLine_;
    if (unit == 0)
        return;
    std::vector<uint8_t> line;
    uint64_t built = UINT64_MAX;
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t at = offset + i;
        const uint64_t index = at / unit;
        if (index != built) {
            built = index;
            if (sequential)
                BuildColourLine(uint32_t(index), line);
            else
                BuildLine(uint32_t(index), line);
        }
        out[i] = line[at % unit];
    }
}

void SimulatedScanner::BuildColourStream()
{
    const LineSequentialColour& q = config_.lineSequential;
    const uint32_t lines = lines_;
    const uint32_t y = windows_.front().yResolution;
    // The number of steps after which the drop pattern repeats. It is the scan resolution if the
    // configuration names none, and at least 1 because it is used as a divisor.
    const uint32_t base = std::max<uint32_t>(q.lineBase != 0 ? q.lineBase : y, 1);
    std::vector<uint8_t> pattern(base, 1);
    if (base > y) {
        for (uint32_t i = 1; i <= base - y; ++i) {
            // The drops are spread as in KeptSteps, but stored from index 0. With base 600 and 400
            // lines per inch, steps 3, 6 and 9 are indices 2, 5 and 8.
            uint64_t at = uint64_t(i) * base / (base - y);
            if (at >= 1 && at <= base)
                pattern[at - 1] = 0;
        }
    }
    const uint32_t d = q.offset;
    auto keptIn = [&](uint32_t from, uint32_t to) {
        uint32_t kept = 0;
        for (uint32_t step = from; step < to; ++step)
            kept += pattern[step % base];
        return kept;
    };
    // Lines the first colour delivers before the second one starts, and then before the third.
    // Example: base 600, 300 lines per inch and an offset of 8 steps keep every other step, so
    // both counts are 4.
    const uint32_t count = keptIn(0, d);
    const uint32_t n = keptIn(d, 2 * d);

    // A phase goes round its slots, each naming a colour, until the step limit is reached or the
    // end colour has all its lines, whichever comes first.
    struct Phase {
        std::vector<uint8_t> slots;
        uint32_t stepLimit;   // 0: none
        uint8_t endColour;    // 0: none
    };
    const uint8_t a = q.start[0], b = q.start[1], c = q.start[2];
    std::vector<Phase> phases;
    // The length of the image decides how far the colours overlap. With counts of 4 and 4, more
    // than 8 lines bring all three colours together, 5 to 8 lines overlap two at a time, and up to
    // 4 lines the colours simply follow one another.
    if (lines > count + n) {
        // Steps are counted per slot, so 2 * d lets two alternating colours advance by d each.
        phases = {{{a}, d, 0}, {q.twoChannelOrder, 2 * d, 0}};
        if (q.endsWithThreeChannels) {
            phases.push_back({q.threeChannelOrder, 0, c});
        } else {
            phases.push_back({q.threeChannelOrder, 0, a});
            phases.push_back({q.finishOrder, 0, b});
            phases.push_back({{c}, 0, c});
        }
    } else if (lines > count) {
        phases = {{{a}, d, 0}, {q.twoChannelOrder, 0, a}, {q.finishOrder, 0, b}, {{c}, 0, c}};
    } else {
        phases = {{{a}, 0, a}, {{b}, 0, b}, {{c}, 0, c}};
    }

    const uint64_t wanted = 3 * (uint64_t(lines) + q.extraLines);
    // With startSkip on, certain places near the start of the stream carry no data: 9, 11 and so
    // on to 23, then 26, 29 and so on to 71. They are filled with the filler mark.
    auto skipped = [&](uint64_t at) {
        return q.startSkip && ((at >= 8 && at <= 23 && at % 2 == 1) || (at >= 24 && at <= 71 && at % 3 == 2));
    };
    std::array<uint32_t, 4> received{};
    std::array<uint32_t, 4> position{};
    colourStream_.clear();
    for (const Phase& phase : phases) {
        // Colours index the arrays below and must be 1 to 3. A phase without a step limit or an
        // end colour is passed over, as it would run until the whole stream was full.
        const bool usable = !phase.slots.empty() && (phase.stepLimit != 0 || phase.endColour != 0) &&
            std::all_of(phase.slots.begin(), phase.slots.end(), [](uint8_t k) { return k >= 1 && k <= 3; });
        if (!usable)
            continue;
        size_t slot = 0;
        for (uint64_t steps = 0; colourStream_.size() < wanted;) {
            const uint8_t k = phase.slots[slot];
            // Each colour keeps its own place in the drop pattern, so every colour loses the same
            // steps although they start at different times. A dropped step yields no line but
            // still counts toward the step limit.
            const uint32_t old = position[k];
            position[k] = (old + 1) % base;
            if (pattern[old]) {
                while (skipped(colourStream_.size()))
                    colourStream_.push_back(kFillerLine);
                // The stream has at most 3 * (2^20 + 2^20) entries, so a line number always fits
                // into the 24 bits below the colour.
                colourStream_.push_back(uint32_t(k) << 24 | received[k]++);
            }
            slot = (slot + 1) % phase.slots.size();
            ++steps;
            if (phase.endColour != 0 && received[phase.endColour] >= lines)
                break;
            if (phase.stepLimit != 0 && steps >= phase.stepLimit)
                break;
        }
    }
    // Cuts or fills the list to three entries per image line, which makes its size agree with the
    // byte total that Read derives from imageLines_.
    colourStream_.resize(wanted, kFillerLine);
}

void SimulatedScanner::FillShading(uint8_t* out, uint64_t offset, uint32_t size) const
{
    const CalibrationRequest& c = config_.calibration;
    const unsigned b = c.bytesPerSample == 2 ? 2 : 1;
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t at = offset + i;
        const uint32_t line = uint32_t(at / c.lineLength);
        const uint32_t within = uint32_t(at % c.lineLength);
        const uint16_t v = ShadingSample(within / b, line, b);
        out[i] = b == 2 && within % 2 == 1 ? uint8_t(v >> 8) : uint8_t(v);
    }
}

SimulatedScanner::Answer SimulatedScanner::Read(const ScsiCommand& command)
{
    const uint8_t type = command.cdb[2];
    const uint32_t wanted = readBe24(&command.cdb[6]);
    uint64_t total;
    uint64_t* done;
    if (type == kReadImage) {
        // An image can be read only between a SCAN and the next SET WINDOW or OBJECT POSITION. A
        // line of 0 bytes, as from line art under 8 pixels wide, is refused as well.
        if (!scanning_ || bytesPerLine_ == 0)
            return Check(FixedSense(kKeyIllegalRequest, kAscSequenceError, 0));
        total = uint64_t(bytesPerLine_) * imageLines_;
        // Successive READs continue where the last one stopped. Image and shading data have
        // separate positions, so reading one does not move the other.
        done = &imageRead_;
    } else if (type == kReadShading) {
        if (!calibrationPending_ || config_.calibration.lineLength == 0)
            return Check(FixedSense(kKeyIllegalRequest, kAscSequenceError, 0));
        total = uint64_t(config_.calibration.lineLength) * config_.calibration.lines;
        done = &shadingRead_;
    } else {
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidCdbField, 0));
    }
    if (command.direction != DataDirection::In || command.data == nullptr)
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidCdbField, 0));

    const uint32_t n = uint32_t(std::min<uint64_t>({wanted, command.dataLength, total - *done}));
    if (type == kReadImage)
        FillImage(command.data, *done, n);
    else
        FillShading(command.data, *done, n);
    *done += n;

    Answer a;
    a.dataInCount = n;
    if (n < wanted) {
        // Fewer bytes than asked: end of medium with the residue, as a scanner
        // reports reading past the image.
        SenseData s = FixedSense(kKeyNoSense, 0, 0, 10);
        s[0] = 0xF0;                  // information field valid
        s[2] = 0x60 | kKeyNoSense;    // EOM, ILI
        // The residue tells the host how much is missing: with 1000 bytes asked and 400 left, 400
        // are delivered and 600 is reported.
        writeBe32(&s[3], wanted - n);
        Answer c = Check(s);
        // Check returns a fresh answer with no byte count, so the count is set again. Without it
        // the host would take the bytes already copied for absent.
        c.dataInCount = n;
        return c;
    }
    return a;
}

SimulatedScanner::Answer SimulatedScanner::Send(const ScsiCommand& command)
{
    const uint8_t type = command.cdb[2];
    const uint32_t transfer = readBe24(&command.cdb[6]);
    if (command.direction != DataDirection::Out || command.data == nullptr)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));
    const uint32_t available = std::min(transfer, command.dataLength);
    const uint8_t* d = command.data;

    // The data is kept as sent, whatever its length. It ends the calibration request and spares
    // the next SCAN its warm-up.
    if (type == kSendShading) {
        shadingLine_.assign(d, d + available);
        shadingReceived_ = true;
        shadingJustSent_ = true;
        calibrationPending_ = false;
        return {};
    }
    if (type != kSendGamma)
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidCdbField, 0));

    if (available < 6)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));
    const unsigned count = d[0] & 0x03;
    const unsigned inBits = DepthOfCode(d[2]);
    const unsigned outBits = DepthOfCode(d[4]);
    if (count == 0 || inBits == 0 || outBits == 0)
        return Check(FixedSense(kKeyIllegalRequest, kAscInvalidParameterField, 0));
    const unsigned width = outBits > 8 ? 2 : 1;
    // The exact size is required, so the copy loop below cannot run past the data. Example: three
    // tables from 10 to 8 bits need 6 + 3 * 1024 = 3078 bytes, and from 10 to 12 bits 6 + 3 * 2048
    // = 6150.
    const uint32_t entries = 1u << inBits;
    if (available != 6 + uint64_t(count) * entries * width)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));

    const uint8_t* p = d + 6;
    for (unsigned t = 0; t < count; ++t) {
        SimGammaTable table;
        table.headByte0 = d[0];
        // Three tables belong to the colours 1 to 3 in order. One or two tables take their colour
        // from bits 2 and 3 of the head, where 0 means that they serve any channel without its
        // own.
        table.colour = count == 3 ? uint8_t(t + 1) : uint8_t((d[0] >> 2) & 0x03);
        table.inputCode = d[2];
        table.outputCode = d[4];
        table.entries.resize(entries);
        for (uint32_t i = 0; i < entries; ++i, p += width)
            table.entries[i] = width == 2 ? readBe16(p) : *p;   // big-endian pairs
        // Tables add up over several SENDs, and PrepareTone lets the latest for a colour win.
        gamma_.push_back(std::move(table));
    }
    return {};
}

SimulatedScanner::Answer SimulatedScanner::WriteBuffer(const ScsiCommand& command)
{
    const uint8_t mode = command.cdb[1] & 0x1F;
    const uint32_t offset = readBe24(&command.cdb[3]);
    const uint32_t transfer = readBe24(&command.cdb[6]);
    if (command.direction != DataDirection::Out || command.data == nullptr)
        return Check(FixedSense(kKeyIllegalRequest, kAscParameterListLength, 0));
    const uint32_t available = std::min(transfer, command.dataLength);
    // The microcode is stored for Firmware() to return and does not change how the device behaves.
    if (mode == kWriteBufferMicrocode) {
        firmware_.assign(command.data, command.data + available);
        return {};
    }
    // Mode, offset and size must all match for the identifier to be written. It then appears in
    // the identifier page of INQUIRY and in Guid().
    if (mode == kWriteBufferVendor && offset == kGuidBufferOffset && available == config_.guid.size()) {
        std::copy(command.data, command.data + available, config_.guid.begin());
        return {};
    }
    return Check(FixedSense(kKeyIllegalRequest, kAscInvalidCdbField, 0));
}

// ---- faults and observation ----------------------------------------------

void SimulatedScanner::InjectAnswer(int opcode, uint8_t status, const SenseData& sense, uint32_t count)
{
    // An entry with count 0 would miss the zero test in Dispatch when first counted down, and
    // would go on answering commands.
    if (count == 0)
        return;
    std::lock_guard lock(mutex_);
    injected_.push_back({opcode, status, sense, count});
}

void SimulatedScanner::RequestCalibration()
{
    std::lock_guard lock(mutex_);
    // Takes effect even after shading data was received, and without a new SCAN: the next TEST
    // UNIT READY past the warm-up reports it. It does nothing if calibration is disabled.
    calibrationPending_ = config_.calibration.enabled;
}

void SimulatedScanner::InjectBusy(int opcode, uint32_t count)
{
    // Dispatch passes on sense data only with a check condition, so empty sense data is enough
    // here.
    InjectAnswer(opcode, kStatusBusy, SenseData{}, count);
}

void SimulatedScanner::InjectCheckCondition(int opcode, const SenseData& sense, uint32_t count)
{
    InjectAnswer(opcode, kStatusCheckCondition, sense, count);
}

std::vector<CdbLogEntry> SimulatedScanner::Log() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can go through it while other threads keep
    // sending commands.
    return log_;
}

std::vector<uint8_t> SimulatedScanner::Opcodes() const
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> opcodes;
    // Each entry has at least one byte, because Execute turns away an empty command block before
    // logging.
    for (const CdbLogEntry& e : log_)
        opcodes.push_back(e.cdb.front());
    return opcodes;
}

void SimulatedScanner::ClearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

// This and the getters below return copies taken under the lock. Two calls in a row may still see
// different states if a command runs in between.
std::vector<SimWindow> SimulatedScanner::Windows() const { std::lock_guard lock(mutex_); return windows_; }
std::vector<SimGammaTable> SimulatedScanner::GammaTables() const { std::lock_guard lock(mutex_); return gamma_; }
std::vector<uint8_t> SimulatedScanner::ShadingLine() const { std::lock_guard lock(mutex_); return shadingLine_; }
std::vector<uint8_t> SimulatedScanner::Firmware() const { std::lock_guard lock(mutex_); return firmware_; }
std::array<uint8_t, 8> SimulatedScanner::Guid() const { std::lock_guard lock(mutex_); return config_.guid; }
bool SimulatedScanner::IsReserved() const { std::lock_guard lock(mutex_); return reserved_; }
bool SimulatedScanner::LampOn() const { std::lock_guard lock(mutex_); return lampOn_; }
uint8_t SimulatedScanner::ScanModeByte() const { std::lock_guard lock(mutex_); return scanModeByte_; }
uint32_t SimulatedScanner::ScanCount() const { std::lock_guard lock(mutex_); return scanCount_; }
uint32_t SimulatedScanner::ParkCount() const { std::lock_guard lock(mutex_); return parkCount_; }
uint32_t SimulatedScanner::ImageBytesPerLine() const { std::lock_guard lock(mutex_); return bytesPerLine_; }
// Counts the lines of the window without the extra ones of a line-sequential stream, so the bytes
// that can be read may exceed this number times ImageBytesPerLine().
uint32_t SimulatedScanner::ImageLines() const { std::lock_guard lock(mutex_); return lines_; }
// Starts again from 0 with every SCAN.
uint64_t SimulatedScanner::ImageBytesRead() const { std::lock_guard lock(mutex_); return imageRead_; }

}  // namespace sim
