// Stand-in kit: rotates an image about its centre (nearest pixel) into a
// buffer large enough for the turned image, and corrects brightness by a
// setting named in the kit's settings folder ("zeduve.ini", section
// "Settings": key = setting name, value = offset added to every sample),
// then by the caller's tone tables; with the gray flag, 3-byte pixels come
// back as packed gray, (30 R + 59 G + 11 B) / 100.
// With the environment variable ZEDUVE_LOG set, every command is appended to
// that file as one line, for the tests.
#include "zeduve.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace zeduve;

namespace {

constexpr uint32_t kContextCookie = 0x5A454456;
constexpr char kSettingsFile[] = "\\zeduve.ini";
constexpr char kSettingsSection[] = "Settings";
constexpr int kNoSetting = -32768;

struct KitState {
    bool open = false;
    std::string messageFile;
    std::string settingsFolder;
};

KitState& State()
{
    static KitState state;
    return state;
}

void Log(const std::string& line)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("ZEDUVE_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Cosine and sine of the angle, exact at quarter turns. Callers scale
// angles through single-precision thousandths, so 180 arrives as
// 180.0000153: near-quarter turns are snapped.
void TurnFactors(float degrees, double& c, double& s)
{
    double rad = degrees * 3.14159265358979323846 / 180.0;
    c = std::cos(rad);
    s = std::sin(rad);
    if (std::fabs(c) < 1e-5)
        c = 0;
    if (std::fabs(s) < 1e-5)
        s = 0;
    if (c == 0 || s == 0) {
        c = c > 0.5 ? 1 : c < -0.5 ? -1 : 0;
        s = s > 0.5 ? 1 : s < -0.5 ? -1 : 0;
    }
}

void TurnedSize(const KitImage& in, float degrees, uint32_t& width, uint32_t& height)
{
    double c, s;
    TurnFactors(degrees, c, s);
    double w = in.pixelsPerLine, h = in.lines;
    width = static_cast<uint32_t>(std::ceil(w * std::fabs(c) + h * std::fabs(s) - 1e-6));
    height = static_cast<uint32_t>(std::ceil(w * std::fabs(s) + h * std::fabs(c) - 1e-6));
}

bool FitsBuffer(const KitImage& image)
{
    uint64_t need = uint64_t(image.pixelsPerLine) * image.lines * image.bytesPerPixel;
    return image.pixels && image.bytesPerPixel != 0 && need <= image.byteCount;
}

int Open(KitCommandBlock& block)
{
    auto* params = static_cast<IpmKitOpenParams*>(block.params);
    if (!params || !params->messageFile || !params->settingsFolder)
        return kKitBadCommand;
    KitState& state = State();
    state.open = true;
    state.messageFile = params->messageFile;
    state.settingsFolder = params->settingsFolder;
    block.context = kContextCookie;
    Log("open " + state.messageFile + "|" + state.settingsFolder);
    return kKitOk;
}

int OutputSize(KitCommandBlock& block)
{
    auto* params = static_cast<KitSizeParams*>(block.params);
    if (!params || !block.source || !block.destination)
        return kKitBadCommand;
    KitImage& out = *block.destination;
    TurnedSize(*block.source, params->angle, out.pixelsPerLine, out.lines);
    out.bytesPerPixel = out.bytesPerPixel2 = block.source->bytesPerPixel;
    uint64_t size = uint64_t(out.pixelsPerLine) * out.lines * out.bytesPerPixel;
    params->bufferSize = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    Log("size " + std::to_string(out.pixelsPerLine) + "x" + std::to_string(out.lines));
    return kKitOk;
}

int Rotate(KitCommandBlock& block)
{
    auto* params = static_cast<KitRotateParams*>(block.params);
    if (!params || !block.source || !block.destination)
        return kKitBadCommand;
    const KitImage& in = *block.source;
    KitImage& out = *block.destination;
    if (!FitsBuffer(in) || !FitsBuffer(out) || in.bytesPerPixel != out.bytesPerPixel)
        return kKitBadImage;
    Log("rotate " + std::to_string(params->angle));

    double c, s;
    TurnFactors(params->angle, c, s);
    const uint32_t bpp = in.bytesPerPixel;
    const double inCx = in.pixelsPerLine / 2.0, inCy = in.lines / 2.0;
    const double outCx = out.pixelsPerLine / 2.0, outCy = out.lines / 2.0;
    for (uint32_t y = 0; y < out.lines; ++y) {
        for (uint32_t x = 0; x < out.pixelsPerLine; ++x) {
            // Back from the turned image into the source; y grows downward,
            // so an anticlockwise turn on screen is this sign pattern.
            double dx = x + 0.5 - outCx, dy = y + 0.5 - outCy;
            double sx = std::floor(dx * c - dy * s + inCx);
            double sy = std::floor(dx * s + dy * c + inCy);
            if (sx < 0 || sy < 0 || sx >= in.pixelsPerLine || sy >= in.lines)
                continue;
            const uint8_t* from =
                in.pixels + (uint64_t(sy) * in.pixelsPerLine + uint64_t(sx)) * bpp;
            uint8_t* to = out.pixels + (uint64_t(y) * out.pixelsPerLine + x) * bpp;
            std::copy(from, from + bpp, to);
        }
    }
    return kKitOk;
}

// The correction's tone tables, one per sample of a pixel (or one for all).
void ApplyToneRecord(const KitToneRecord* record, const KitImage& in, KitImage& out)
{
    if (!record || (record->channelCount != 1 && record->channelCount != 3))
        return;
    const uint32_t bpp = in.bytesPerPixel;
    const uint64_t samples = uint64_t(in.pixelsPerLine) * in.lines * bpp;
    for (uint64_t i = 0; i < samples; ++i) {
        const uint32_t table = record->channelCount == 3 && bpp == 3 ? uint32_t(i % 3) : 0;
        out.pixels[i] = record->tables[table][out.pixels[i]];
    }
}

int Correct(KitCommandBlock& block)
{
    auto* params = static_cast<KitCorrectParams*>(block.params);
    if (!params || !params->settingName || !block.source || !block.destination)
        return kKitBadCommand;
    std::string name(params->settingName, strnlen(params->settingName, 48));
    name.erase(name.find_last_not_of(' ') + 1);
    Log("correct " + name);

    const KitImage& in = *block.source;
    KitImage& out = *block.destination;
    if (!FitsBuffer(in) || !out.pixels || out.byteCount < in.byteCount)
        return kKitBadImage;
    std::string file = State().settingsFolder + kSettingsFile;
    int offset = GetPrivateProfileIntA(kSettingsSection, name.c_str(), kNoSetting, file.c_str());
    if (offset == kNoSetting)
        return kKitUnknownSetting;
    for (uint32_t i = 0; i < in.byteCount; ++i)
        out.pixels[i] = static_cast<uint8_t>(std::clamp(in.pixels[i] + offset, 0, 255));
    ApplyToneRecord(reinterpret_cast<const KitToneRecord*>(uintptr_t(params->toneTables)), in, out);
    // The gray flag on 3-byte pixels: packed gray, a third of the bytes.
    if (params->flag && in.bytesPerPixel == 3) {
        const uint64_t pixels = uint64_t(in.pixelsPerLine) * in.lines;
        for (uint64_t p = 0; p < pixels; ++p) {
            const uint8_t* rgb = out.pixels + 3 * p;
            out.pixels[p] = static_cast<uint8_t>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
        }
    }
    return kKitOk;
}

}  // namespace

extern "C" int __stdcall ENTRYPOINT(KitCommandBlock* block)
{
    if (!block)
        return kKitBadCommand;
    KitState& state = State();
    if (block->command == kKitOpen)
        return Open(*block);
    if (block->command == kKitClose) {
        Log("close");
        state.open = false;
        return kKitOk;
    }
    if (block->command == kKitPassOn) {
        Log("pass");
        return kKitOk;
    }
    if (!state.open)
        return kKitNotOpen;
    if (block->context != kContextCookie)
        return kKitBadContext;
    switch (block->command) {
    case kKitOutputSize:
        return OutputSize(*block);
    case kKitRotate:
        return Rotate(*block);
    case kKitCorrect:
        return Correct(*block);
    default:
        return kKitBadCommand;
    }
}
