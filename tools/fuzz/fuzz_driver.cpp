// Records and reads through UD_Command and UD_Read of KEMRA32.DLL, over the
// ASPI stand-in, against a simulated scanner that answers with hostile
// INQUIRY data, sense data and short reads. Each input loads the library
// afresh: a product, INQUIRY patches, a plan of bad answers, then calls.
#include "fuzz.h"

#include <windows.h>

#include <aspi32.h>
#include <aspi_test_setup.h>
#include <kemra32.h>
#include <sim/simulated_scanner.h>

#include "tests/scan_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

VESK_ASPI_TEST_PROGRAM();

namespace {

using fuzz::Bytes;

const char* const kProducts[] = {"Nuvra 5800S", "Nuvra 2700",   "XC5820",      "Nuvra 8000U", "JarvoWend F7",
                                 "KZ-900",      "Dorvan D-52",  "TORVEN5",     "Nuvra 8700S", "Welko-S2",
                                 "Nuvra 8500SU", "Mystery 9000"};
constexpr uint32_t kProductCount = sizeof kProducts / sizeof kProducts[0];
constexpr uint32_t kMaxRead = 1u << 20;
constexpr int kMaxReadsPerScan = 400;
constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGuardBytes = 64;

enum Op : uint8_t {
    kGetCapability,
    kGetImageSize,
    kSetParameter,
    kStartScan,
    kRead,
    kEndScan,
    kWholeScan,
    kOtherCommand,
    kOps
};

// Bad answers, by the number of the command they replace.
struct BadAnswer {
    uint32_t command;
    uint8_t kind;    // 0 check condition with the sense bytes, 1 short data
    uint8_t value;
    sim::SenseData sense;
};

class HostileScanner final : public sim::ScsiTarget {
public:
    HostileScanner(const sim::SimScannerConfig& config, std::vector<BadAnswer> plan)
        : inner_(config), plan_(std::move(plan))
    {
    }
    uint8_t PeripheralDeviceType() const noexcept override { return inner_.PeripheralDeviceType(); }
    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        try {
            return Answer(command);
        } catch (const std::exception& e) {
            // A simulator fault, not the library's: the run ends as a crash.
            std::printf("simulator threw: %s\n", e.what());
            std::terminate();
        }
    }

private:
    sim::ScsiReply Answer(const sim::ScsiCommand& command)
    {
        const uint32_t number = count_++;
        for (const BadAnswer& bad : plan_) {
            if (bad.command != number)
                continue;
            if (bad.kind == 0) {
                sim::ScsiReply reply;
                reply.status = sim::kStatusCheckCondition;
                std::memcpy(reply.sense, bad.sense.data(), sizeof reply.sense);
                return reply;
            }
            sim::ScsiReply reply = inner_.Execute(command);
            reply.dataInCount = std::min<uint32_t>(reply.dataInCount, bad.value);
            return reply;
        }
        return inner_.Execute(command);
    }

    sim::SimulatedScanner inner_;
    std::vector<BadAnswer> plan_;
    uint32_t count_ = 0;
};

// FUZZ_TRACE=1 shows every call and its answer.
const bool g_trace = std::getenv("FUZZ_TRACE") != nullptr;
AspiSimAttachFn g_attach = nullptr;
AspiSimDetachAllFn g_detachAll = nullptr;

struct Library {
    HMODULE module = LoadLibraryA("KEMRA32.DLL");
    UdOpenFn open = Bind<UdOpenFn>("UD_Open");
    UdCloseFn close = Bind<UdCloseFn>("UD_Close");
    UdCommandFn command = Bind<UdCommandFn>("UD_Command");
    UdReadFn read = Bind<UdReadFn>("UD_Read");
    ~Library()
    {
        if (module)
            FreeLibrary(module);
    }
    template <typename Fn>
    Fn Bind(const char* name)
    {
        return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
    }
};

const uint16_t kResolutions[] = {75, 100, 150, 200, 300, 400, 600, 1200, 2400, 50};
const uint8_t kCompositions[][2] = {{0, 1}, {1, 1}, {2, 8}, {6, 8}, {2, 12}, {6, 16}, {5, 8}, {2, 1}};

// The scan described by the input: composition, resolutions, window and a
// few raw patches of the records (never their pointers or source mode).
void ReadScan(fuzz::Reader& in, ScanRecords& r)
{
    UdScanParameters& p = r.parameters;
    const auto& c = kCompositions[in.U8() % 8];
    p.composition = c[0];
    p.bitsPerSample = c[1];
    p.xResolution = kResolutions[in.U8() % 10];
    p.yResolution = kResolutions[in.U8() % 10];
    const uint8_t window = in.U8();
    // A window of odd sizes at most resolutions, unless the input gives one.
    p.left = 120;
    p.top = 240;
    p.right = 120 + 1212;
    p.bottom = 240 + 610;
    if (window & 1) {
        p.left = in.U16() % 12000;
        p.top = in.U16() % 14000;
        p.right = uint16_t(p.left + 1 + in.U16() % 2400);
        p.bottom = uint16_t(p.top + 1 + in.U16() % 2400);
    }
    for (int patches = in.U8() % 4; patches > 0; --patches) {
        const uint8_t at = 4 + in.U8() % 76;
        const uint8_t value = in.U8();
        if (at != offsetof(UdScanParameters, sourceMode))
            reinterpret_cast<uint8_t*>(&p)[at] = value;
    }
    for (int patches = in.U8() % 3; patches > 0; --patches) {
        const uint8_t at = 4 + in.U8() % 16;   // up to the pointers
        reinterpret_cast<uint8_t*>(&r.options)[at] = in.U8();
    }
}

class Session {
public:
    Session(Library& dll, std::string& why) : dll_(dll), why_(why) {}

    int Command(uint32_t code, void* in = nullptr, void* out = nullptr)
    {
        UdErrorRecord err{sizeof err};
        const int result = dll_.command(handle, code, in, out, &err);
        if (g_trace)
            std::printf("UD_Command %u: %d, error %d\n", code, result, err.errorCode);
        fuzz::CheckHeap("UD_Command");
        return result;
    }

    // One read into a guarded buffer: the library never writes past the size
    // it was given.
    bool Read(uint32_t size, uint32_t& got)
    {
        size = std::min(size, kMaxRead);
        Bytes buffer(size_t(size) + kGuardBytes, kGuard);
        UdErrorRecord err{sizeof err};
        got = 0;
        const int result = dll_.read(handle, buffer.data(), size, &got, &err);
        if (g_trace)
            std::printf("UD_Read %u: %d, got %u, error %d\n", size, result, got, err.errorCode);
        fuzz::CheckHeap("UD_Read");
        if (!std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t v) { return v == kGuard; }) ||
            (result == UD_OK && got > size)) {
            why_ = "UD_Read wrote past the caller's buffer";
            return false;
        }
        return result == UD_OK;
    }

    bool WholeScan(ScanRecords& r)
    {
        UdImageSizeRequest request = SizeRequestOf(r.parameters);
        UdImageSize size{};
        if (Command(UC_GET_IMAGE_SIZE, &request, &size) != UD_OK)
            return true;
        if (g_trace) {
            const UdScanParameters& p = r.parameters;
            std::printf("scan: composition %u, bits %u, %u x %u dpi, window %u,%u-%u,%u, lens %u, alignment %u, "
                        "scan mode %u; image %u bytes x %u lines\n",
                        p.composition, p.bitsPerSample, p.xResolution, p.yResolution, p.left, p.top, p.right,
                        p.bottom, p.lens, p.lineAlignment, p.scanMode, size.values[2], size.values[3]);
        }
        if (Command(UC_SET_PARAMETER, &r.request) != UD_OK || Command(UC_START_SCAN) != UD_OK)
            return true;
        const uint32_t lineBytes = size.values[2];
        uint32_t lines = 0;
        for (int reads = 0; lineBytes && lines < size.values[3] && reads < kMaxReadsPerScan; ++reads) {
            const uint32_t want = std::min<uint32_t>(7, size.values[3] - lines);
            uint32_t got = 0;
            if (!Read(want * lineBytes, got)) {
                if (!why_.empty())
                    return false;
                break;
            }
            if (got == 0)
                break;
            lines += got / lineBytes;
        }
        uint8_t park = 0;
        Command(UC_END_SCAN, &park);
        return true;
    }

    int32_t handle = 0;

private:
    Library& dll_;
    std::string& why_;
};

bool RunInput(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct(kProducts[in.U8() % kProductCount]);
    for (int patches = in.U8() % 8; patches > 0; --patches) {
        const uint8_t at = in.U8();
        config.SetByte(at < 5 ? 5 : at, in.U8());
    }
    std::vector<BadAnswer> plan(in.U8() % 4);
    for (BadAnswer& bad : plan) {
        bad.command = in.U8();
        bad.kind = in.U8() % 2;
        bad.value = in.U8();
        bad.sense = sim::FixedSense(in.U8() & 0x0F, in.U8(), in.U8());
        for (int i = 0; i < 4; ++i)
            bad.sense[3 + i] = in.U8();   // information bytes: the residue of a short read
        // The rest of the sense data: a calibration request's description
        // lies in bytes 24 to 35.
        const Bytes rest = in.Take(in.U8() % 30);
        std::copy(rest.begin(), rest.end(), bad.sense.begin() + 7);
    }
    const bool attached = (in.U8() & 3) != 0;
    HostileScanner scanner(config, plan);
    g_detachAll();
    if (attached)
        g_attach(0, 4, &scanner);

    bool ok = true;
    {
        Library dll;
        if (!dll.command) {
            why = "KEMRA32.DLL not loaded";
            g_detachAll();
            return false;
        }
        Session s(dll, why);
        if (g_trace)
            std::printf("%s\n", config.inquiry.size() > 16 ? std::string(config.inquiry.begin() + 16, config.inquiry.begin() + 32).c_str() : "");
        UdErrorRecord err{sizeof err};
        dll.open(&s.handle, 0, &err);
        fuzz::CheckHeap("UD_Open");
        auto records = std::make_unique<ScanRecords>();
        while (ok && !in.AtEnd()) {
            switch (in.U8() % kOps) {
            case kGetCapability: {
                UdDeviceIdentity identity{sizeof identity};
                identity.selector = in.U8() % 3 == 0 ? in.U8() : 0;
                UdDeviceAbilities abilities{sizeof abilities};
                UdSourceAreas areas{sizeof areas};
                UdFixedInfo fixed{sizeof fixed};
                UdDriverInfo info{sizeof info};
                UdCapabilityRequest request{sizeof request, &identity, &abilities, &areas, &fixed, &info};
                s.Command(UC_GET_CAPABILITY, nullptr, &request);
                break;
            }
            case kGetImageSize: {
                ScanRecords r;
                ReadScan(in, r);
                UdImageSizeRequest request = SizeRequestOf(r.parameters);
                UdImageSize size{};
                s.Command(UC_GET_IMAGE_SIZE, &request, &size);
                break;
            }
            case kSetParameter:
                records = std::make_unique<ScanRecords>();
                ReadScan(in, *records);
                s.Command(UC_SET_PARAMETER, &records->request);
                break;
            case kStartScan:
                s.Command(UC_START_SCAN);
                break;
            case kRead: {
                uint32_t got = 0;
                s.Read(in.U16() * (1u + in.U8() % 16), got);
                ok = why.empty();
                break;
            }
            case kEndScan: {
                uint8_t park = in.U8();
                s.Command(UC_END_SCAN, &park);
                break;
            }
            case kWholeScan:
                records = std::make_unique<ScanRecords>();
                ReadScan(in, *records);
                ok = s.WholeScan(*records);
                break;
            default: {
                uint32_t value = in.U8();
                uint8_t byte = 0;
                UdLinkedDeviceList devices{sizeof devices};
                switch (in.U8() % 5) {
                case 0: s.Command(UC_CHECK_DEVICE_STATUS, &value); break;
                case 1: s.Command(UC_CHECK_BUTTON, nullptr, &byte); break;
                case 2: s.Command(UC_SET_LAMP_STATUS, &value); break;
                case 3: s.Command(UC_GET_LINKED_DEVICE, nullptr, &devices); break;
                default: s.Command(in.U8(), nullptr, nullptr); break;
                }
                break;
            }
            }
        }
        // A host ends its scan before it closes: unloading the library under
        // a running read-ahead thread terminates the thread wherever it is.
        uint8_t park = 0;
        s.Command(UC_END_SCAN, &park);
        dll.close(s.handle, &err);
        fuzz::CheckHeap("UD_Close");
    }
    g_detachAll();
    return ok;
}

bool Run(const Bytes& input, std::string& why)
{
    try {
        return RunInput(input, why);
    } catch (const std::exception& e) {
        why = std::string("harness threw: ") + e.what();
        return false;
    }
}

// A program: product, INQUIRY patches, no bad answers, attached, then ops.
struct Program {
    fuzz::Writer w;
    Program(uint8_t product, std::vector<std::pair<uint8_t, uint8_t>> patches = {}, bool attached = true)
    {
        w.U8(product).U8(uint8_t(patches.size()));
        for (auto [at, value] : patches)
            w.U8(at).U8(value);
        w.U8(0).U8(attached ? 1 : 0);
    }
    // Composition index, resolution indexes, the default window, no patches.
    Program& Scan(Op op, uint8_t composition, uint8_t x, uint8_t y)
    {
        w.U8(op).U8(composition).U8(x).U8(y).U8(0).U8(0).U8(0);
        return *this;
    }
    Program& Plain(Op op)
    {
        w.U8(op).U8(0).U8(0);
        return *this;
    }
};

std::vector<Bytes> Seeds()
{
    enum : uint8_t { k5800S, k2700, kXC5820, k8000U, kF7, kKZ900 };
    enum : uint8_t { kLineArt, kHalftone, kGray, kColour, kGray12 };
    enum : uint8_t { r75, r100, r150, r200, r300, r400, r600, r1200 };
    std::vector<Bytes> seeds;
    seeds.push_back(Program(k5800S).Plain(kGetCapability).Scan(kWholeScan, kGray, r300, r300).w.bytes);
    seeds.push_back(Program(k8000U).Scan(kWholeScan, kColour, r150, r200).Scan(kWholeScan, kGray12, r600, r1200).w.bytes);
    seeds.push_back(Program(kF7).Scan(kSetParameter, kGray, r400, r400).Plain(kStartScan).Plain(kRead).Plain(kEndScan).w.bytes);
    seeds.push_back(Program(kKZ900).Scan(kWholeScan, kHalftone, r1200, r300).w.bytes);
    {
        // The first status check after the scan starts asks for calibration:
        // 2 lines of 1800 one-byte samples, three scale factors.
        Program p(k5800S);
        p.w.bytes[2] = 1;   // one bad answer follows the patches
        fuzz::Writer answer;
        answer.U8(9).U8(0).U8(0).U8(9).U8(0x80).U8(2).U32(0);
        fuzz::Writer tail;
        tail.U8(28);
        for (int i = 8; i < 24; ++i)
            tail.U8(0);
        tail.U8(0).U8(0).U8(0x07).U8(0x08).U8(0).U8(2).U8(1).U8(0).U8(28).U8(0x40).U8(0x40).U8(0x40);
        answer.U8(uint32_t(tail.bytes.size())).Put(tail.bytes);
        p.w.bytes.insert(p.w.bytes.begin() + 3, answer.bytes.begin(), answer.bytes.end());
        seeds.push_back(p.Scan(kWholeScan, kColour, r300, r300).w.bytes);
    }
    // Fixed faults: an optical x resolution of 0; a product without records;
    // no scanner open; line art at 150 x 100 dpi on the 1394 film model.
    seeds.push_back(Program(k5800S, {{116, 0}, {149, 0}}).Scan(kGetImageSize, kGray, r300, r300).w.bytes);
    seeds.push_back(Program(kXC5820).Scan(kGetImageSize, kGray, r300, r300).w.bytes);
    seeds.push_back(Program(k5800S, {}, false).Scan(kGetImageSize, kGray, r300, r300).w.bytes);
    seeds.push_back(Program(k2700).Scan(kWholeScan, kLineArt, r150, r100).w.bytes);
    return seeds;
}

std::string g_savedType;
char g_driverIni[MAX_PATH];

void SetUp()
{
    GetWindowsDirectoryA(g_driverIni, MAX_PATH);
    std::strcat(g_driverIni, "\\veskdrv.ini");
    char saved[64] = {};
    GetPrivateProfileStringA("VESK_Drivers", "PeripheralType", "", saved, sizeof saved, g_driverIni);
    g_savedType = saved;
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", "VESKSCSI", g_driverIni);
    static const aspi_test::StandInHooks aspi;
    g_attach = aspi.attach;
    g_detachAll = aspi.detachAll;
    if (!aspi_test::RunsAsWindows9x() || !aspi.Ready()) {
        std::printf("the ASPI stand-in is not in effect\n");
        ExitProcess(2);
    }
}

void TearDown()
{
    WritePrivateProfileStringA("VESK_Drivers", "PeripheralType", g_savedType.empty() ? nullptr : g_savedType.c_str(),
                               g_driverIni);
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"driver", Seeds, Run, SetUp, TearDown};
    target.slowMs = 20000;
    target.hangMs = 60000;
    // Each input loads the library afresh, and every load of a library built
    // with a static runtime keeps thread-local storage slots, of which a
    // process has about a thousand.
    target.inputsPerProcess = 800;
    return fuzz::Main(target, argc, argv);
}
