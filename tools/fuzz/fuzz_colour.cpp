// ICC profiles and records through QEX_Command of QEXSP_32.DLL. An input is
// a profile (put into the engine's profile folder beside one valid monitor
// profile, in the list its first byte picks) and a list of commands with
// their records. Record buffers are as long as their size fields say, and
// pixel buffers as long as their byte counts say: what the library reads
// and writes beyond that is its own doing.
#include "fuzz.h"

#include <windows.h>

#include <qexsp_32.h>

#include "test_profiles.h"

#include <algorithm>
#include <cstring>

namespace {

using fuzz::Bytes;

constexpr uint32_t kRecordBytes = 2048;
constexpr uint32_t kMaxPixelBytes = 1u << 20;
constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGuardBytes = 64;

const char* const kProfileNames[] = {"scn_fuzz.icm", "mon_fuzz.icm", "prt_fuzz.icm", "spc_fuzz.icm"};
const char* const kSeedProfiles[] = {"sRGB.icc", "ghostscript\\sgray.icc", "colord\\AdobeRGB1998.icc",
                                     "ghostscript\\default_cmyk.icc", "ghostscript\\lab.icc"};

QexCommandFn g_qex = nullptr;
std::string g_folder;
std::string g_profile;

// A record of the input's bytes whose size field is kept within the buffer.
Bytes Record(fuzz::Reader& in, uint16_t ownSize)
{
    Bytes record(kRecordBytes);
    const Bytes given = in.Take(in.U8());
    std::memcpy(record.data(), given.data(), given.size());
    uint16_t size = in.U8() & 1 ? uint16_t(in.U16() % kRecordBytes) : ownSize;
    std::memcpy(record.data(), &size, 2);
    return record;
}

// A pixel layout over a buffer of exactly its byte count, with guard bytes.
void Layout(fuzz::Reader& in, qex::ColorPixelLayout& l, Bytes& buffer)
{
    l.kind = in.U8() % 7;
    l.format = in.U8() & 1 ? qex::Format16 : qex::Format8;
    l.bits = in.U8() & 1 ? 16 : 8;
    l.pixelsPerLine = in.U16() % 512;
    l.lines = in.U8();
    l.bytesPerLine = in.U8() & 1 ? in.U16() : l.pixelsPerLine * 4 * (l.bits / 8);
    const uint32_t bytes = std::min<uint32_t>(in.U8() & 1 ? in.U32() : l.bytesPerLine * l.lines, kMaxPixelBytes);
    buffer.assign(size_t(bytes) + kGuardBytes, kGuard);
    for (uint32_t i = 0; i < bytes; ++i)
        buffer[i] = uint8_t(i * 11);
    l.byteCount = bytes;
    l.data = uint32_t(reinterpret_cast<uintptr_t>(buffer.data()));
}

bool GuardsIntact(const Bytes& buffer)
{
    return std::all_of(buffer.end() - kGuardBytes, buffer.end(), [](uint8_t v) { return v == kGuard; });
}

uint32_t Command(uint32_t command, void* record)
{
    const uint32_t result = g_qex(command, record);
    fuzz::CheckHeap("QEX_Command");
    return result;
}

bool Run(const Bytes& input, std::string& why)
{
    fuzz::Reader in(input);
    const uint8_t list = in.U8() % 4;
    const Bytes profile = in.Take(in.U16());
    g_profile = g_folder + "\\" + kProfileNames[list];
    if (!fuzz::WriteFileBytes(g_profile, profile)) {
        why = "cannot write the profile";
        return false;
    }
    uint32_t session = 0;
    bool ok = true;
    while (ok && !in.AtEnd()) {
        switch (in.U8() % 8) {
        case qex::CmdOpen:
            Command(qex::CmdOpen, &session);
            break;
        case qex::CmdCounts: {
            Bytes r = Record(in, sizeof(qex::ColorEngineCounts));
            Command(qex::CmdCounts, r.data());
            break;
        }
        case qex::CmdProfileInfo: {
            Bytes r = Record(in, sizeof(qex::ColorProfileInfo));
            Command(qex::CmdProfileInfo, r.data());
            break;
        }
        case qex::CmdTransform: {
            Bytes r = Record(in, sizeof(qex::ColorTransformRequest));
            Command(qex::CmdTransform, r.data());
            break;
        }
        case qex::CmdApply: {
            qex::ColorApplyRequest r{};
            r.size = in.U8() & 1 ? in.U16() % sizeof r : sizeof r;
            Bytes input8, output8;
            Layout(in, r.input, input8);
            Layout(in, r.output, output8);
            Command(qex::CmdApply, &r);
            if (!GuardsIntact(input8) || !GuardsIntact(output8)) {
                why = "the transform wrote past a pixel buffer";
                ok = false;
            }
            break;
        }
        case qex::CmdClose:
            Command(qex::CmdClose, &session);
            break;
        case qex::CmdVersion: {
            Bytes r = Record(in, sizeof(qex::ColorVersionReply));
            Command(qex::CmdVersion, r.data());
            break;
        }
        default: {
            uint8_t present = 0;
            Command(qex::CmdPresent, &present);
            break;
        }
        }
    }
    Command(qex::CmdClose, &session);
    if (ok && fuzz::ReadFileBytes(g_profile) != profile) {
        why = "the profile was changed";
        ok = false;
    }
    DeleteFileA(g_profile.c_str());
    return ok;
}

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    uint8_t list = 0;
    for (const char* name : kSeedProfiles) {
        const Bytes profile = qextest::ReadFileBytes(std::string(qextest::kDebianProfiles) + name);
        fuzz::Writer w;
        w.U8(list++ % 4).U16(uint32_t(profile.size())).Put(profile);
        // Open, counts, every profile's information, a transform, an apply.
        w.U8(qex::CmdOpen).U8(qex::CmdCounts).U8(0).U8(0);
        for (uint16_t l = 0; l < 5; ++l)
            w.U8(qex::CmdProfileInfo).U8(4).U16(sizeof(qex::ColorProfileInfo)).U16(l).U8(0);
        w.U8(qex::CmdTransform).U8(12).U16(sizeof(qex::ColorTransformRequest)).U16(1).U16(0).U16(0).U16(0).U16(0).U8(0);
        w.U8(qex::CmdApply).U8(0);
        for (int side = 0; side < 2; ++side)
            w.U8(qex::PixelRgb).U8(0).U8(0).U16(16).U8(4).U8(0).U8(0);
        w.U8(qex::CmdVersion).U8(0).U8(0).U8(qex::CmdClose);
        seeds.push_back(w.bytes);
    }
    return seeds;
}

void SetUp()
{
    HMODULE module = LoadLibraryA("QEXSP_32.DLL");
    g_qex = module ? reinterpret_cast<QexCommandFn>(GetProcAddress(module, "QEX_Command")) : nullptr;
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    g_folder = std::string(folder) + "fuzzicc" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(g_folder.c_str(), nullptr);
    const Bytes monitor = qextest::ReadFileBytes(std::string(qextest::kDebianProfiles) + "sRGB.icc");
    if (!g_qex || monitor.empty() || !fuzz::WriteFileBytes(g_folder + "\\mon_valid.icm", monitor) ||
        !qextest::TestProfileFolder::MapFolder(g_folder)) {
        std::printf("QEXSP_32.DLL or the profiles are missing\n");
        ExitProcess(2);
    }
}

void TearDown()
{
    qextest::TestProfileFolder::UnmapFolder();
    DeleteFileA((g_folder + "\\mon_valid.icm").c_str());
    DeleteFileA(g_profile.c_str());
    RemoveDirectoryA(g_folder.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"colour", Seeds, Run, SetUp, TearDown};
    target.maxInput = 1 << 17;
    return fuzz::Main(target, argc, argv);
}
