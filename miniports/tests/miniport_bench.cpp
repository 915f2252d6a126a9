// Block transfers through the miniport images on the port stand-in: 64 KB
// image READs of a cached A4 600-dpi colour scan (the simulated scanner's
// pattern) as SRBs, on the newer ISA card with 16- and 8-bit host buffer
// reads, on the older card and on the PCI card with 32-bit reads; 64 KB
// block writes to a disk on the PCI card. References, timed in the same run:
// the newer ISA card moving the same bytes by programmed input (READs below
// the block threshold), and the PCI card's byte output to a scanner.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "miniport_rig.h"
#include "scsiport_test_setup.h"
#include "sim/disk_target.h"
#include "sim/pattern_target.h"
#include "sim/simulated_scanner.h"

VESK_SCSIPORT_TEST_PROGRAM();

namespace {

using namespace miniport_test;

constexpr uint8_t kTarget = 4;
constexpr uint32_t kA4Width = 4960, kA4Height = 7016;   // 600 dpi
constexpr uint32_t kRead = 64 * 1024;
constexpr uint32_t kProgrammedRead = 255;
constexpr uint64_t kProgrammedBytes = 4 * 1024 * 1024;
constexpr int kRuns = 3;

std::vector<uint8_t> CachedScan()
{
    std::vector<uint8_t> image(size_t(kA4Width) * kA4Height * 3);
    uint8_t* p = image.data();
    for (uint32_t y = 0; y < kA4Height; ++y)
        for (uint32_t x = 0; x < kA4Width; ++x)
            for (unsigned c = 0; c < 3; ++c)
                *p++ = uint8_t(sim::PatternSample(x, y, c, 8));
    return image;
}

struct Figure {
    double megabytesPerSecond = 0;
    bool ok = true;
};

// One timed pass over `bytes` in requests of at most `chunk` bytes: READs
// into a buffer checked against the image, or writes straight from it.
template <typename MakeRequest>
bool TimedPass(PortRig& rig, const std::vector<uint8_t>& image, uint64_t bytes, uint32_t chunk, bool reads,
               MakeRequest make, Figure& best)
{
    std::vector<uint8_t> buffer(chunk);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < bytes;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(chunk, bytes - done));
        const uint8_t* at = image.data() + done % image.size();
        Request r = make(n);
        r.srb.DataBuffer = reads ? buffer.data() : const_cast<uint8_t*>(at);
        r.srb.DataTransferLength = n;
        if (rig.Execute(r) != SRB_STATUS_SUCCESS || r.srb.DataTransferLength != n)
            return false;
        if (reads && std::memcmp(buffer.data(), at, n) != 0)
            return false;
        done += n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best.megabytesPerSecond = std::max(best.megabytesPerSecond, double(bytes) / seconds / 1e6);
    if (!rig.Violations().empty())
        best.ok = false;
    return true;
}

// An ISA card: best of kRuns passes over `bytes` in READs of `chunk`.
Figure Measure(const ImageKind& kind, bool eightBit, const std::vector<uint8_t>& image, uint64_t bytes, uint32_t chunk)
{
    Figure best;
    for (int run = 0; run < kRuns; ++run) {
        Rig rig(kind);
        sim::PatternTarget target;
        target.SetReadSource(image.data(), image.size());
        if (!rig.Bind())
            return {0, false};
        rig.bus.Attach(kTarget, &target);
        rig.Card().knobs.corrupt16BitReads = eightBit;
        if (!rig.Start())
            return {0, false};
        // The width check settles on 8 bits after corrupted 16-bit reads.
        Request inquiry = InquiryRequest(kTarget, 512);
        rig.Execute(inquiry);
        target.RewindReads();
        if (!TimedPass(rig, image, bytes, chunk, true, [](uint32_t n) { return ReadRequest(kTarget, n, 0); }, best))
            return {0, false};
    }
    return best;
}

enum class PciWork { Read, BlockWrite, ByteWrite };

// The PCI card: READs of the scan, WRITE(10)s to a disk, or SENDs to a scanner (byte output).
Figure MeasurePci(PciWork work, const std::vector<uint8_t>& image, uint64_t bytes)
{
    Figure best;
    for (int run = 0; run < kRuns; ++run) {
        PciRig rig;
        sim::PatternTarget scanner;
        scanner.SetReadSource(image.data(), image.size());
        sim::DiskTarget disk("VESKDISK", "Bench disk", "1.0");
        if (!rig.Bind())
            return {0, false};
        rig.bus.Attach(kTarget, &scanner);
        sim::TargetKnobs diskKnobs;
        diskKnobs.dataLength = &sim::DiskTarget::DataLength;
        rig.bus.Attach(0, &disk, diskKnobs);
        if (!rig.Start())
            return {0, false};
        scanner.RewindReads();
        auto make = [work](uint32_t n) {
            if (work == PciWork::Read)
                return ReadRequest(kTarget, n, 0);
            if (work == PciWork::BlockWrite)
                return Request(0, {0x2A, 0, 0, 0, 0, 0, 0, uint8_t(n / 512 >> 8), uint8_t(n / 512), 0}, 0,
                               SRB_FLAGS_DATA_OUT);
            return Request(kTarget, {0x2A, 0, 0, 0, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0}, 0,
                           SRB_FLAGS_DATA_OUT);
        };
        if (!TimedPass(rig, image, bytes, kRead, work == PciWork::Read, make, best))
            return {0, false};
    }
    return best;
}

void Report(const char* name, const Figure& f, const Figure& reference)
{
    std::printf("  %-44s %8.1f MB/s  %6.1fx programmed input%s\n", name, f.megabytesPerSecond,
                f.megabytesPerSecond / reference.megabytesPerSecond, f.ok ? "" : "  (FAILED)");
}

}  // namespace

int main()
{
    const std::vector<uint8_t> image = CachedScan();
    const uint64_t whole = image.size();
    std::printf("miniport block bench: A4 600-dpi colour, %llu bytes in 64 KB READs (best of %d)\n",
                static_cast<unsigned long long>(whole), kRuns);
    const Figure programmed = Measure(kZr27Nt, false, image, kProgrammedBytes, kProgrammedRead);
    const Figure newer16 = Measure(kZr27Nt, false, image, whole, kRead);
    const Figure newer8 = Measure(kZr27Nt, true, image, whole, kRead);
    const Figure older = Measure(kZr25Nt, false, image, whole, kRead);
    const Figure pciRead = MeasurePci(PciWork::Read, image, whole);
    const Figure pciWrite = MeasurePci(PciWork::BlockWrite, image, whole - whole % kRead);   // whole disk blocks
    const Figure pciBytes = MeasurePci(PciWork::ByteWrite, image, kProgrammedBytes);
    std::printf("  %-44s %8.1f MB/s  (reference)%s\n", "VESKZR27.SYS programmed input, 255-byte READs",
                programmed.megabytesPerSecond, programmed.ok ? "" : "  (FAILED)");
    Report("VESKZR27.SYS 16-bit block reads", newer16, programmed);
    Report("VESKZR27.SYS 8-bit block reads", newer8, programmed);
    Report("VESKMINI.SYS block reads (8-bit)", older, programmed);
    const bool goals = newer16.megabytesPerSecond >= 200 &&
                       newer16.megabytesPerSecond >= 20 * programmed.megabytesPerSecond;
    std::printf("  goals (16-bit >= 200 MB/s and >= 20x programmed input): %s\n", goals ? "met" : "NOT met");
    std::printf("  %-44s %8.1f MB/s  (reference)%s\n", "dtc328x.SYS byte output to a scanner",
                pciBytes.megabytesPerSecond, pciBytes.ok ? "" : "  (FAILED)");
    Report("dtc328x.SYS 32-bit block reads", pciRead, programmed);
    std::printf("  %-44s %8.1f MB/s  %6.1fx its byte output%s\n", "dtc328x.SYS 64 KB block writes to a disk",
                pciWrite.megabytesPerSecond, pciWrite.megabytesPerSecond / pciBytes.megabytesPerSecond,
                pciWrite.ok ? "" : "  (FAILED)");
    std::printf("  %-44s %8.2fx the newer ISA card's 16-bit reads\n", "dtc328x.SYS block reads",
                pciRead.megabytesPerSecond / newer16.megabytesPerSecond);
    const bool pciGoals =
        pciRead.megabytesPerSecond >= 200 && pciRead.megabytesPerSecond >= newer16.megabytesPerSecond;
    std::printf("  goals (PCI reads >= 200 MB/s and >= the ISA card's 16-bit reads): %s\n",
                pciGoals ? "met" : "NOT met");
    return programmed.ok && newer16.ok && newer8.ok && older.ok && pciRead.ok && pciWrite.ok && pciBytes.ok ? 0 : 1;
}
