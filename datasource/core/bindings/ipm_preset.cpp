/*
 * Builds a preset file name from model, scan mode and light path, reads that big-endian file into
 * a job, and separately starts the outside program's installer from a CD. LoadFactoryPreset takes
 * the model from the current scan facts; ReadFactoryPresetFile then holds the file in memory and
 * walks it front to back: fixed header, variable-length curves, fixed tail. Each part is checked
 * against the file size before its bytes are used, and the tail can be located only after the
 * curves have been stepped over.
 */
#include "ipm_preset.h"

#include "image/file_handle.h"
#include "ipm.h"
#include "ipm_paths.h"
#include "ipm_record.h"
#include "local.h"
#include "msgbox.h"
#include "support/support.h"
#include "tone/curve.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kPresetExtension[] = ".DAT";
constexpr char kInstallerFile[] = "SETUP_M.EXE";

constexpr int kVersionLongHeader = 3;
constexpr uint32_t kLongHeader = 128;
constexpr uint32_t kShortHeader = 124;
constexpr uint32_t kLongTail = 75;
constexpr uint32_t kShortTail = 72;
constexpr int kMaxCurves = 4;
constexpr int kMaxCurvePoints = 25;
// Presets are a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxPresetBytes = 1u << 20;

// Byte offsets from the start of the file, the same in both forms. The last one, 64, lies inside
// even the 124-byte header, so the header length check covers them.
enum PresetOffset : uint32_t {
    kOffBrightness = 28,
    kOffAutoAdjust = 30,
    kOffHighlight = 34,  // red, green, blue, master
    kOffShadow = 42,
    kOffGamma = 50,
    kOffImageInvert = 64,
};
// The count is the last 16-bit value of its header (126 + 2 = 128, 122 + 2 = 124), so the curves
// follow it directly.
constexpr uint32_t kOffCurveCountLong = 126;
constexpr uint32_t kOffCurveCountShort = 122;

// Offsets from the end of the curves, not from the start of the file. The furthest value, blue
// shadow at 34 + 4, fits in the shorter 72-byte tail.
enum TailOffset : uint32_t {
    kTailMasterOutHighlight = 24,
    kTailMasterOutShadow = 26,
    kTailOutHighlight = 28,  // red, green, blue
    kTailOutShadow = 34,
};

// High byte first and signed: FF CE gives -50, which brightness needs. There is no bounds check;
// the caller must know that at + 1 is inside the file.
int16_t readBe16(const std::vector<uint8_t>& bytes, uint32_t at)
{
    return int16_t(bytes[at] << 8 | bytes[at + 1]);
}

// Both halves are made unsigned before they are joined; a low half of 8000 hex or more would
// otherwise sign-extend and overwrite the high half with ones.
int32_t readBe32(const std::vector<uint8_t>& bytes, uint32_t at)
{
    return int32_t(uint32_t(uint16_t(readBe16(bytes, at))) << 16 | uint16_t(readBe16(bytes, at + 2)));
}

// The code begins the preset's file name, so it must match the files on disk. The variant matters
// for model 9 alone, and unlisted ids such as 4 or 35 share JW80.
const char* ModelCode(int modelId, bool sVariant)
{
    switch (modelId) {
    // The four oldest models: the digits of their product texts.
    case 0: return "260";
    case 1: return "970";
    case 2: return "5820";
    case 3: return "5800";
    case 5: return "S2";
    case 6: return "WT2";
    case 8: return "S9";
    case 9: return sVariant ? "S58S" : "S58";
    case 10: return "N2P";
    case 11: return "N2S";
    case 12: return "N25U";
    case 13: return "N25P";
    case 14: return "N25S";
    case 15: return "N58S";
    case 16: return "N88S";
    case 17: return "N88P";
    case 18: return "N87S";
    case 19: return "N87A";
    case 20: return "N37";
    case 22: return "JWII";
    case 23: return "JW3";
    case 25: return "JW6K";
    case 26: return "J58U";
    case 27: return "JW55";
    case 28: return "JW58";
    case 29: return "JW50";
    case 31: return "QVL";
    case 32: return "QVL2";
    case 33: return "Q2SE";
    case 34: return "JW85";
    default: return "JW80";
    }
}

const char* ColourClass(int scanMode)
{
    switch (scanMode) {
    case 1241:
    case 1242:
    case 1254:
    case 1255:
        return "_C";
    case 1243:
    case 1256:
        return "_G";
    default:
        return "_L";
    }
}

// An empty file counts as read and is left for the caller to reject by length. A short read fails,
// so true means the vector holds the whole file.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen())
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || uint64_t(size.QuadPart) > kMaxPresetBytes)
        return false;
    bytes.assign(size_t(size.QuadPart), 0);
    DWORD got = 0;
    return bytes.empty() || (ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) &&
                             got == bytes.size());
}

// Master and gray take the same value.
template <class Setter>
void SetMasterAndGray(Setter set, int32_t value)
{
    set(value, kChannelMaster);
    set(value, kChannelGray);
}

// Needs the full header in memory. Channel numbers serve as indexes into the stored order, so red
// to master must stay 0 to 3.
void ApplyHeader(const std::vector<uint8_t>& bytes, IpmPresetJob& job)
{
    auto highlight = [&](int channel) { return std::clamp<int32_t>(readBe16(bytes, kOffHighlight + 2 * channel), 1, 255); };
    auto gamma = [&](int channel) { return std::clamp<int32_t>(readBe16(bytes, kOffGamma + 2 * channel), 1, 1000); };
    auto setHighlight = [&](int32_t v, int c) { job.SetHighlight(v, c); };
    auto setShadow = [&](int32_t v, int c) { job.SetShadow(v, c); };
    auto setGamma = [&](int32_t v, int c) { job.SetGamma(v, c); };

    job.SetBrightness(std::clamp<int32_t>(readBe16(bytes, kOffBrightness), -100, 100));
    job.SetAutoAdjust(readBe32(bytes, kOffAutoAdjust));

    int32_t highlights[4];  // red, green, blue, master
    for (int c = 0; c < 4; ++c)
        highlights[c] = highlight(c);
    SetMasterAndGray(setHighlight, highlights[kChannelMaster]);
    for (int c = kChannelRed; c <= kChannelBlue; ++c)
        job.SetHighlight(highlights[c], c);

    // Shadow is kept below its own channel's highlight: with highlight 200, a stored 230 becomes
    // 199. The highlights must be clamped first; being at least 1, they keep the upper bound from
    // falling below 0.
    auto shadow = [&](int c) { return std::clamp<int32_t>(readBe16(bytes, kOffShadow + 2 * c), 0, highlights[c] - 1); };
    SetMasterAndGray(setShadow, shadow(kChannelMaster));
    for (int c = kChannelRed; c <= kChannelBlue; ++c)
        job.SetShadow(shadow(c), c);

    SetMasterAndGray(setGamma, gamma(kChannelMaster));
    for (int c = kChannelRed; c <= kChannelBlue; ++c)
        job.SetGamma(gamma(c), c);

    job.SetImageInvert(readBe16(bytes, kOffImageInvert));
}

// Reads the curves from `at`; false when the file ends inside them or they
// are out of bounds. `at` ends after the curves.
bool ApplyCurves(const std::vector<uint8_t>& bytes, int count, uint32_t& at, IpmPresetJob& job)
{
    const uint64_t size = bytes.size();
    for (int i = 0; i < count; ++i) {
        if (uint64_t(at) + 2 > size)
            return false;
        const int points = readBe16(bytes, at);
        at += 2;
        // Each point takes two bytes, so the limit of 25 points is 50 bytes. A negative count is
        // refused before it is used as a size.
        if (points < 0 || points > kMaxCurvePoints || uint64_t(at) + 2u * uint64_t(points) > size)
            return false;
        // Colour: master, then red, green, blue. Otherwise every curve is the master.
        const int channel = job.IsColor() && i > 0 ? kChannelRed + (i - 1) : kChannelMaster;
        UCurve& curve = job.GetCurve(channel);
        curve.Reset();
        for (int p = 0; p < points; ++p, at += 2)
            curve.AddPoint(bytes[at + 1], bytes[at], true);  // stored as output, input
    }
    return true;
}

// The long form takes the full range 0 to 255 for master and gray instead of the tail's master
// pair; red, green and blue come from the tail in both forms.
void ApplyTail(const std::vector<uint8_t>& bytes, uint32_t tail, bool longForm, IpmPresetJob& job)
{
    auto outHighlight = [&](uint32_t off) { return std::clamp<int32_t>(readBe16(bytes, tail + off), 1, 255); };
    auto outShadow = [&](uint32_t off) { return std::clamp<int32_t>(readBe16(bytes, tail + off), 0, 254); };
    auto setHigh = [&](int32_t v, int c) { job.SetOutHighlight(v, c); };
    auto setLow = [&](int32_t v, int c) { job.SetOutShadow(v, c); };
    if (longForm) {
        SetMasterAndGray(setHigh, 255);
        SetMasterAndGray(setLow, 0);
    } else {
        SetMasterAndGray(setHigh, outHighlight(kTailMasterOutHighlight));
        SetMasterAndGray(setLow, outShadow(kTailMasterOutShadow));
    }
    for (int c = kChannelRed; c <= kChannelBlue; ++c) {
        job.SetOutHighlight(outHighlight(kTailOutHighlight + 2 * c), c);
        job.SetOutShadow(outShadow(kTailOutShadow + 2 * c), c);
    }
}

int AskBox(int textId, int captionId, UINT buttons)
{
    MessageBeep(MB_OK);
    const ULocal local;
    return ShowMessageBox(nullptr, local.Text(textId).c_str(), local.Text(captionId).c_str(), buttons);
}

}  // namespace

// Negative is tested before transmissive, so it wins when both are set. Model 9 with the variant,
// mode 1243 and a negative gives "S58S_G_N.DAT".
std::string FactoryPresetFileName(const IpmPresetJob& job, int modelId, bool sVariant)
{
    std::string name = ModelCode(modelId, sVariant);
    name += ColourClass(job.GetScanMode());
    name += job.IsNegative() ? "_N" : job.IsTransmissive() ? "_T" : "_R";
    return name + kPresetExtension;
}

bool ReadFactoryPresetFile(const char* path, IpmPresetJob& job)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < 2)
        return false;
    const bool longForm = readBe16(bytes, 0) == kVersionLongHeader;
    const uint32_t header = longForm ? kLongHeader : kShortHeader;
    if (bytes.size() < header)
        return false;
    ApplyHeader(bytes, job);

    // With a count of zero or less the curve loop does not run, and the job keeps the curves it
    // had.
    const int count = readBe16(bytes, longForm ? kOffCurveCountLong : kOffCurveCountShort);
    if (count > kMaxCurves)
        return false;
    uint32_t at = header;
    if (!ApplyCurves(bytes, count, at, job))
        return false;
    // A short file with one curve of two points needs 124 + 2 + 4 + 72 = 202 bytes; extra bytes
    // after the tail are accepted.
    if (uint64_t(at) + (longForm ? kLongTail : kShortTail) > bytes.size())
        return false;
    ApplyTail(bytes, at, longForm, job);
    return true;
}

bool LoadFactoryPreset(IpmPresetJob& job, bool reportMissing)
{
    const IpmScanFacts facts = CurrentIpmScanFacts();
    const std::string path =
        UIpm().GetSettingsFolder() + FactoryPresetFileName(job, facts.modelId, facts.sVariant);
    if (!FileExists(path)) {
        if (reportMissing)
            ShowMessageById(kTextMsgBinuDataNotFound);
        job.SetDefaults(false);
        return false;
    }
    const int mode = job.GetScanMode();
    const bool ok = ReadFactoryPresetFile(path.c_str(), job);
    // Done after a failed read too, since by then part of the preset may already be in the job.
    job.SetScanMode(mode);
    return ok;
}

bool InstallIpmFromCd()
{
    if (AskBox(kTextPromptBinuInstall, kTextMsgWarning, MB_OKCANCEL) == IDCANCEL)
        return false;
    std::string root;
    // The first CD-ROM drive by letter is taken; a disc in a later one is not looked for.
    for (char drive = 'A'; drive <= 'Z' && root.empty(); ++drive) {
        const std::string candidate = std::string(1, drive) + ":\\";
        if (GetDriveTypeA(candidate.c_str()) == DRIVE_CDROM)
            root = candidate;
    }
    if (root.empty()) {
        ShowMessageById(kTextNoCdRom);
        return false;
    }
    const std::string installer = root + kInstallerFile;
    // The file is looked for before asking, so a disc already inserted brings up no box. The first
    // miss asks for the CD, later ones offer a retry.
    for (bool first = true;; first = false) {
        if (FileExists(installer))
            break;
        const int answer = first ? AskBox(kTextInsertBinuCd, kTextDlgVeloraScan, MB_OKCANCEL)
                                 : AskBox(kTextRetryBinuCd, kTextMsgError, MB_RETRYCANCEL);
        if (answer == IDCANCEL)
            return false;
    }
    const std::string command = "\"" + installer + "\"";
    // WinExec answers above 31 when the program started. True therefore means launched, not
    // finished.
    if (WinExec(command.c_str(), SW_SHOW) < 32) {
        ShowMessageById(kTextInstallBinuFail);
        return false;
    }
    return true;
}
