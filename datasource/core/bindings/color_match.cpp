/*
 * Drives a colour-management DLL through its one exported command function, from opening a session
 * and listing profiles to building a transform and converting pixels. CallQexCommand() is the
 * single gate to it and reports a missing library as one more failing result code. Session,
 * profile counts and progress sit in the shared ColorMatchState, so what one UColorMatch opens or
 * builds holds for the others too. The working order is Open(), CreateTransform(),
 * ApplyTransform(); the destructor of the last living object closes the session, while the module
 * stays until ReleaseColorMatchLibrary().
 */
#include "color_match.h"

#include "msgbox.h"
#include "support/support.h"

#include <owl/module.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char kLibraryFile[] = "QEXSP_32.DLL";
constexpr char kCommandExport[] = "QEX_Command";
constexpr char kMakerTag[] = "VESK";
// Lies above kFailure when compared unsigned, so callers catch a missing library with the same
// check as an error from the library.
constexpr uint32_t kNoLibrary = 0xFFFF0000;
constexpr uint32_t kFailure = 0x10000;
// Open reports a missing profile for error classes with any of these bits.
constexpr uint32_t kProfileClassBits = 0x000E0000;

struct VersionRow {
    const char* file;
    const char* minimum;
};
// Oldest accepted version of each file. One row that falls short, or a file without version text,
// clears engineVersionsOk, which bars 16-bit samples in ApplyTransform().
const VersionRow kVersionTable[] = {
    {"qexsp_32.dll", "3.10"},
    {"kpcp32.dll", "3.43"},
    {"kpsys32.dll", "3.2.2"},
    {"sprof32.dll", "1.8.1"},
};
const char* const kEngineFiles[] = {"sprof32.dll", "kpcp32.dll", "kpsys32.dll"};

// Indexed directly by the profile's dataSpace code, so order matters: entry 2 is RGB and entry 6
// is CMYK, as IsRgb() and IsCmyk() test.
const char* const kColorSpaceNames[] = {
    "", "", "RGB", "Photo CD Ycc", "UVL Star", "CMY", "CMYK", "RCS", "CIE XYZ", "CIE Lab", "CIE LUV",
    "Hi-Fi 5 Colors", "Hi-Fi 6 Colors", "Hi-Fi 7 Colors", "Hi-Fi 8 Colors",
};

// The library's module and its one bound export, built on first demand and
// destroyed at unload.
struct Library {
    TModule module{(WindowsDir() + kLibraryFile).c_str(), true};
    // Must stay declared after module, which it is built from: members are constructed in this
    // order and destroyed in reverse.
    TModuleProcOf<QexCommandFn> command{module, kCommandExport};
};
std::unique_ptr<Library> g_library;

Library& GetLibrary()
{
    // A module that failed to load is kept as well, so no new attempt is made until
    // ReleaseColorMatchLibrary() has run.
    if (!g_library)
        g_library = std::make_unique<Library>();
    return *g_library;
}

void CopyText(char (&field)[256], const char* text)
{
    // Clearing the whole field first guarantees a terminator after at most 255 copied characters.
    // A null text empties the field. The text must not point into the field itself, which is wiped
    // before the copy.
    std::memset(field, 0, sizeof field);
    if (text)
        std::strncpy(field, text, sizeof field - 1);
}

// Next numeric field of a version text; false when the text is used up.
bool EngineVersionsOk()
{
    for (const VersionRow& row : kVersionTable) {
        std::string path = WindowsDir() + row.file;
        char text[32] = "";
        if (!ReadFileVersionText(path.c_str(), text, sizeof text))
            return false;
        if (!VersionTextAtLeast(text, row.minimum))
            return false;
    }
    return true;
}

// Maps a list code to its place in profileCounts. Open() fills that array in the same order, so
// the two must change together.
int CountSlot(int list)
{
    switch (list) {
    case qex::ListScanner: return 0;
    case qex::ListMonitor: return 1;
    case qex::ListPrinter: return 2;
    case qex::ListColourSpace: return 3;
    default: return -1;
    }
}

qex::ColorPixelLayout PixelLayout(int kind, int sampleSize, uint32_t bytesPerLine, uint32_t pixels, int lines,
                                  void* data)
{
    qex::ColorPixelLayout l{};
    l.kind = static_cast<uint16_t>(kind);
    l.format = sampleSize == 2 ? qex::Format16 : qex::Format8;
    l.bits = static_cast<uint16_t>(8 * sampleSize);
    l.bytesPerLine = bytesPerLine;
    l.pixelsPerLine = pixels;
    l.lines = static_cast<uint32_t>(lines);
    l.byteCount = static_cast<uint32_t>(uint64_t(bytesPerLine) * l.lines);
    // The record carries addresses as 32-bit numbers, which presumes a 32-bit process.
    l.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    return l;
}

}  // namespace

// --- ColorProfileInfo --------------------------------------------------------

ColorProfileInfo::ColorProfileInfo() : reply_{}, listIndex_(-1)
{
    reply_.size = sizeof reply_;
    reply_.index = 0xFFFF;
}

void ColorProfileInfo::SetManufacturer(const char* text) { CopyText(reply_.manufacturer, text); }
void ColorProfileInfo::SetModel(const char* text) { CopyText(reply_.model, text); }
void ColorProfileInfo::SetSetting(const char* text) { CopyText(reply_.setting, text); }
void ColorProfileInfo::SetDescription(const char* text) { CopyText(reply_.description, text); }

void ColorProfileInfo::SetIndex(int32_t index)
{
    listIndex_ = index;
    // The record has only 16 bits for the index: -1 becomes 0xFFFF, the same pair of values the
    // constructor sets.
    reply_.index = static_cast<uint16_t>(index);
}

bool ColorProfileInfo::IsMakerProfile() const
{
    std::string text(reply_.manufacturer, strnlen(reply_.manufacturer, sizeof reply_.manufacturer));
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text.find(kMakerTag) != std::string::npos;
}

const char* ColorSpaceName(const ColorProfileInfo& info)
{
    uint16_t code = info.GetColorSpace();
    return code < std::size(kColorSpaceNames) ? kColorSpaceNames[code] : "";
}

// --- the library -------------------------------------------------------------

ColorMatchState& GetColorMatchState()
{
    static ColorMatchState state;
    return state;
}

// Leaves ColorMatchState untouched, so a Close() that still finds a live session afterwards loads
// the library again.
void ReleaseColorMatchLibrary() { g_library.reset(); }

uint32_t CallQexCommand(uint16_t command, void* record)
{
    Library& library = GetLibrary();
    QexCommandFn fn = library.module.IsLoaded() ? library.command.Get() : nullptr;
    return fn ? fn(command, record) : kNoLibrary;
}

// --- UColorMatch ----------------------------------------------------------------

UColorMatch::UColorMatch()
{
    ColorMatchState& s = GetColorMatchState();
    // Versions are read when the first object appears and then shared; they are read again only
    // after the count has dropped to zero.
    if (s.users == 0)
        s.engineVersionsOk = EngineVersionsOk();
    ++s.users;
}

UColorMatch::~UColorMatch()
{
    ColorMatchState& s = GetColorMatchState();
    if (--s.users == 0)
        Close();
}

bool UColorMatch::IsModuleLoaded() { return GetLibrary().module.IsLoaded(); }

bool UColorMatch::IsOpen() const
{
    int32_t state = GetColorMatchState().state;
    return state == 1 || state == 2;
}

bool UColorMatch::Open()
{
    ColorMatchState& s = GetColorMatchState();
    if (!IsModuleLoaded()) {
        ShowError(MsgMatchNotInitialize);
        return false;
    }
    if (IsOpen())
        return true;
    result_ = static_cast<int32_t>(CallQexCommand(qex::CmdOpen, &s.session));
    // The cast matters: 0xFFFF0000 is negative as int32_t and would pass a signed comparison. A
    // result of 0x00020005 has a profile class bit and reports a missing profile, while 0x00010005
    // has none and reports a failed initialisation.
    if (uint32_t(result_) >= kFailure) {
        ShowError(uint32_t(result_) & kProfileClassBits ? MsgProfileNotFound : MsgMatchNotInitialize);
        return false;
    }
    s.state = 1;
    qex::ColorEngineCounts counts{};
    counts.size = sizeof counts;
    result_ = static_cast<int32_t>(CallQexCommand(qex::CmdCounts, &counts));
    if (uint32_t(result_) >= kFailure) {
        ShowError(MsgMatchNotInitialize);
        return false;
    }
    s.profileCounts[0] = counts.scanner;
    s.profileCounts[1] = counts.monitor;
    s.profileCounts[2] = counts.printer;
    s.profileCounts[3] = counts.colourSpace;
    return true;
}

int UColorMatch::GetProfileCount(int list) const
{
    int slot = CountSlot(list);
    if (!IsOpen() || slot < 0)
        return -1;
    return GetColorMatchState().profileCounts[slot];
}

bool UColorMatch::GetProfileInfo(uint16_t list, int index, ColorProfileInfo* out)
{
    if (!IsOpen() || !out)
        return false;
    qex::ColorProfileInfo request{};
    request.size = sizeof request;
    request.list = list;
    request.index = static_cast<uint16_t>(index);
    result_ = static_cast<int32_t>(CallQexCommand(qex::CmdProfileInfo, &request));
    if (uint32_t(result_) >= kFailure)
        return false;
    out->Reply() = request;
    // Must follow the copy, which overwrites the record's index with whatever the library left
    // there. On failure the caller's object is unchanged.
    out->SetIndex(index);
    return true;
}

bool UColorMatch::CreateTransform(int kind, int input, int monitor, int printer, int colourSpace)
{
    if (!IsOpen())
        return false;
    qex::ColorTransformRequest r{};
    r.size = sizeof r;
    r.kind = static_cast<uint16_t>(kind);
    r.scanner = static_cast<uint16_t>(input);
    r.monitor = static_cast<uint16_t>(monitor);
    r.printer = static_cast<uint16_t>(printer);
    r.colourSpace = static_cast<uint16_t>(colourSpace);
    r.intent = 0;  // the library's default rendering intent
    result_ = static_cast<int32_t>(CallQexCommand(qex::CmdTransform, &r));
    if (uint32_t(result_) >= kFailure)
        return false;
    GetColorMatchState().state = 2;
    return true;
}

bool UColorMatch::ApplyTransform(uint32_t bytesPerLine, int lines, int inKind, int outKind, int sampleSize,
                                 void* input, void* output)
{
    if (sampleSize != 1 && sampleSize != 2)
        return false;
    if (sampleSize == 2 && !GetColorMatchState().engineVersionsOk)
        return false;
    if ((inKind != qex::PixelRgb && inKind != qex::PixelBgr) ||
        (outKind != qex::PixelRgb && outKind != qex::PixelBgr && outKind != qex::PixelCmyk))
        return false;
    uint32_t pixels = bytesPerLine / (3 * sampleSize);
    // Four output channels replace three. With 600 bytes per line, 8-bit input has 200 pixels and
    // 16-bit input 100, and both need 800 bytes per CMYK line. The caller's output buffer must
    // hold that times the number of lines.
    uint32_t outBytesPerLine = outKind == qex::PixelCmyk ? bytesPerLine / 3 * 4 : bytesPerLine;
    qex::ColorApplyRequest r{};
    r.size = sizeof r;
    r.input = PixelLayout(inKind, sampleSize, bytesPerLine, pixels, lines, input);
    r.output = PixelLayout(outKind, sampleSize, outBytesPerLine, pixels, lines, output);
    result_ = static_cast<int32_t>(CallQexCommand(qex::CmdApply, &r));
    return uint32_t(result_) < kFailure;
}

int UColorMatch::Close()
{
    ColorMatchState& s = GetColorMatchState();
    // Closes the session for every UColorMatch, not just this one. Without a live session the
    // library is not called and only the shared state is reset.
    if (IsOpen() && s.session != 0) {
        uint32_t session = static_cast<uint32_t>(s.session);
        result_ = static_cast<int32_t>(CallQexCommand(qex::CmdClose, &session));
        s.session = 0;
    }
    s.state = 0;
    for (int32_t& count : s.profileCounts)
        count = -1;
    return 1;
}

bool UColorMatch::EngineFilesPresent()
{
    // Checks presence only and does not load the library; versions are the constructor's concern.
    for (const char* file : kEngineFiles)
        if (GetFileAttributesA((WindowsDir() + file).c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
    return true;
}
