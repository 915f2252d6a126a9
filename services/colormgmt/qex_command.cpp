// QEX_Command: sessions, profile lists, transforms and their application over
// the ICC colour engine. One process-wide state; one caller thread at a time.
#include "qexsp_32.h"

#include "engine.h"
#include "profile_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qex {
namespace {

constexpr char kLibraryVersion[] = "V3.10";
constexpr uint32_t kSigEngine = 0x4B434D53;   // 'KCMS'
constexpr uint32_t kSigScanner = 0x73636E72;  // 'scnr'
constexpr uint32_t kSigMonitor = 0x6D6E7472;  // 'mntr'
constexpr uint32_t kSigPrinter = 0x70727472;  // 'prtr'
constexpr uint32_t kSigSpace = 0x73706163;    // 'spac'
constexpr uint32_t kTagManufacturer = 0x646D6E64;  // 'dmnd'
constexpr uint32_t kTagModel = 0x646D6464;         // 'dmdd'
constexpr uint32_t kTagSetting = 0x4B303037;       // 'K007'
constexpr uint32_t kTagDescription = 0x64657363;   // 'desc'
constexpr uint32_t kTagK018 = 0x4B303138;          // 'K018'
constexpr uint32_t kTagK021 = 0x4B303231;          // 'K021'

enum LibraryState { StateClosed = 0, StateOpen = 1, StateTransform = 2 };

constexpr int kListCount = 4;  // lists 0, 1, 2 and 4 in slots 0..3

struct ProfileList {
    HGLOBAL block = nullptr;
    uint16_t count = 0;
};

struct SessionState {
    SpHandle engineSession = 0;
    bool started = false;
    LibraryState state = StateClosed;
    uint32_t sessionNumber = 0;
    bool sessionKept = false;
    ProfileList lists[kListCount];
    SpHandle transform = 0;
};

SessionState g;

int ListSlot(uint16_t list)
{
    switch (list) {
    case ListScanner: return 0;
    case ListMonitor: return 1;
    case ListPrinter: return 2;
    case ListColourSpace: return 3;
    default: return -1;
    }
}

// Profile handle `index` of a list; the caller has checked the index.
SpHandle ProfileAt(int slot, uint16_t index)
{
    auto* handles = static_cast<SpHandle*>(GlobalLock(g.lists[slot].block));
    SpHandle h = handles ? handles[index] : 0;
    GlobalUnlock(g.lists[slot].block);
    return h;
}

void ReleaseList(const Engine& e, ProfileList& list)
{
    if (list.block) {
        if (auto* handles = static_cast<SpHandle*>(GlobalLock(list.block))) {
            for (uint16_t i = 0; i < list.count; ++i)
                e.profileClose(handles[i]);
            GlobalUnlock(list.block);
        }
        GlobalFree(list.block);
    }
    list = ProfileList{};
}

void ReleaseAll(const Engine& e)
{
    for (ProfileList& list : g.lists)
        ReleaseList(e, list);
    if (g.transform)
        e.transformFree(g.transform);
    g.transform = 0;
}

// Reads a record's leading u16 size; false when the record is missing.
bool RecordSize(const void* record, uint16_t& size)
{
    if (!record)
        return false;
    std::memcpy(&size, record, sizeof size);
    return true;
}

uint32_t SizeWarning(uint16_t size, size_t expected) { return size != expected ? uint32_t(WarnSizeDiffers) : 0; }

uint32_t ShortRecord(uint16_t size, size_t expected)
{
    return ErrorResult(ErrBadKind) | SizeWarning(size, expected);
}

// --- command 1 -----------------------------------------------------------

uint32_t SearchList(const Engine& e, const SpSearchLocation& location, int slot, uint32_t classSig, uint32_t capacity)
{
    ProfileList& list = g.lists[slot];
    ReleaseList(e, list);
    list.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(4) * capacity);
    if (!list.block)
        return ErrorResult(ErrNoMemory);
    SpCriterion criteria[2] = {};
    SpSearchCriteria header{};
    if (classSig == kSigPrinter) {
        criteria[0].selector = SP_SELECT_CLASS;
        criteria[0].signature = classSig;
        header = {1, criteria};
    } else {
        criteria[0].selector = SP_SELECT_CMM;
        criteria[0].signature = kSigEngine;
        criteria[1].selector = SP_SELECT_CLASS;
        criteria[1].signature = classSig;
        header = {2, criteria};
    }
    auto* handles = static_cast<SpHandle*>(GlobalLock(list.block));
    if (!handles)
        return ErrorResult(ErrNoMemory);
    uint32_t found = 0;
    SpStatus s = e.profileSearch(g.engineSession, &location, &header, handles, capacity, &found);
    GlobalUnlock(list.block);
    if (s != SP_OK)
        return ErrorResult(ErrEngine);
    list.count = static_cast<uint16_t>(std::min<uint32_t>(found, capacity));
    return 0;
}

uint32_t Open(void* record)
{
    if (!record)
        return ErrorResult(ErrBadKind);
    if (g.state != StateClosed)
        return ErrorResult(ErrSessionOpen);
    const Engine* e = BindEngine();
    if (!e)
        return ErrorResult(ErrEngine);
    if (!g.started) {
        char errorText[256] = "";
        if (e->sessionStart(&g.engineSession, errorText) != SP_OK)
            return ErrorResult(ErrEngine);
        g.started = true;
    }
    SpSearchLocation location{};
    if (e->searchLocationFill(SP_LOCATION_FOLDER, sizeof location, &location) != SP_OK)
        return ErrorResult(ErrEngine);

    uint32_t files = CountProfileFiles(ProfileFolder());
    if (files == 0)
        return ErrorResult(ErrNoProfiles);
    // Every list can hold all profiles; the counts stay 16-bit.
    uint32_t capacity = std::min<uint32_t>(files, 0xFFFF);

    for (ProfileList& list : g.lists)
        list.count = 0;
    const uint32_t classes[kListCount] = {kSigScanner, kSigMonitor, kSigPrinter, kSigSpace};
    for (int slot = 0; slot < kListCount; ++slot) {
        uint32_t result = SearchList(*e, location, slot, classes[slot], capacity);
        if (ResultClass(result) == ErrNoMemory)
            for (ProfileList& list : g.lists)
                ReleaseList(*e, list);
        if (result)
            return result;
    }
    g.state = StateOpen;
    g.sessionNumber = g.engineSession;
    g.sessionKept = true;
    std::memcpy(record, &g.sessionNumber, sizeof g.sessionNumber);
    return 0;
}

// --- command 2 -----------------------------------------------------------

uint32_t Counts(void* record)
{
    uint16_t size;
    if (!RecordSize(record, size))
        return ErrorResult(ErrBadKind);
    if (g.state == StateClosed)
        return ErrorResult(ErrNoSession);
    ColorEngineCounts reply{};
    reply.size = sizeof reply;
    reply.scanner = g.lists[0].count;
    reply.monitor = g.lists[1].count;
    reply.printer = g.lists[2].count;
    reply.colourSpace = g.lists[3].count;
    std::memcpy(record, &reply, std::min<size_t>(size, sizeof reply));
    uint32_t result = SizeWarning(size, sizeof reply);
    if (!reply.scanner && !reply.monitor && !reply.printer && reply.colourSpace)
        result |= WarnOnlyColourSpaces;
    return result;
}

// --- command 3 -----------------------------------------------------------

uint16_t SpaceCode(uint32_t sig)
{
    switch (sig) {
    case 0x52474220: return 2;   // 'RGB '
    case 0x59436272: return 3;   // 'YCbr'
    case 0x434D5920: return 5;   // 'CMY '
    case 0x434D594B: return 6;   // 'CMYK'
    case 0x58595A20: return 8;   // 'XYZ '
    case 0x4C616220: return 9;   // 'Lab '
    case 0x4C757620: return 10;  // 'Luv '
    case 0x4D434835: return 11;  // 'MCH5'
    case 0x4D434836: return 12;  // 'MCH6'
    case 0x4D434837: return 13;  // 'MCH7'
    case 0x4D434838: return 14;  // 'MCH8'
    case 0x59787920: return 20;  // 'Yxy '
    case 0x47524159: return 21;  // 'GRAY'
    case 0x48535620: return 22;  // 'HSV '
    case 0x484C5320: return 23;  // 'HLS '
    default: return 999;
    }
}

bool ReadText(const Engine& e, SpHandle profile, uint32_t tag, char (&field)[256])
{
    std::memset(field, 0, sizeof field);
    if (e.profileTextGet(profile, tag, field, sizeof field) == SP_OK)
        return true;
    std::memset(field, 0, sizeof field);
    return false;
}

// The engine's private flags: 1 when the tag's value is 1, 2 for any other.
bool ReadFlag(const Engine& e, SpHandle profile, uint32_t tag, uint16_t& flag)
{
    char text[32] = "";
    flag = 0;
    if (e.profileTextGet(profile, tag, text, sizeof text) != SP_OK)
        return false;
    flag = std::strtol(text, nullptr, 10) == 1 ? 1 : 2;
    return true;
}

uint32_t DescribeProfile(const Engine& e, SpHandle profile, ColorProfileInfo& info)
{
    uint32_t missing = 0;
    if (!ReadText(e, profile, kTagManufacturer, info.manufacturer))
        missing |= NoManufacturer;
    if (!ReadText(e, profile, kTagModel, info.model))
        missing |= NoModel;
    if (!ReadText(e, profile, kTagSetting, info.setting))
        missing |= NoSetting;
    if (!ReadText(e, profile, kTagDescription, info.description))
        missing |= NoDescription;
    SpProfileHeader header{};
    if (e.profileHeaderGet(profile, &header) == SP_OK) {
        std::memcpy(info.dateTime, header.dateTime, sizeof info.dateTime);
        info.dataSpace = SpaceCode(header.dataSpace);
        info.connectionSpace = SpaceCode(header.connectionSpace);
    } else {
        missing |= NoHeader;
    }
    if (!ReadFlag(e, profile, kTagK018, info.flagK018))
        missing |= NoK018;
    if (!ReadFlag(e, profile, kTagK021, info.flagK021))
        missing |= NoK021;
    info.missing |= missing;
    return missing ? uint32_t(WarnItemMissing) : 0;
}

uint32_t ProfileInfo(void* record)
{
    uint16_t size;
    if (!RecordSize(record, size))
        return ErrorResult(ErrBadKind);
    if (size < offsetof(ColorProfileInfo, manufacturer))
        return ShortRecord(size, sizeof(ColorProfileInfo));
    if (g.state == StateClosed)
        return ErrorResult(ErrNoSession);
    ColorProfileInfo info{};
    std::memcpy(&info, record, offsetof(ColorProfileInfo, manufacturer));
    info.size = sizeof info;
    info.missing = MissingAlwaysSet;
    uint32_t result = 0;
    int slot = ListSlot(info.list);
    if (slot < 0)
        result = ErrorResult(ErrBadKind);
    else if (info.index >= g.lists[slot].count)
        result = ErrorResult(ErrBadIndex);
    else
        result = DescribeProfile(*BindEngine(), ProfileAt(slot, info.index), info);
    std::memcpy(record, &info, std::min<size_t>(size, sizeof info));
    return result | SizeWarning(size, sizeof info);
}

// --- command 4 -----------------------------------------------------------

struct Chain {
    int length = 0;
    int slot[3];
    uint16_t index[3];
};

bool ChainOfKind(const ColorTransformRequest& r, Chain& c)
{
    auto add = [&c](int slot, uint16_t index) {
        c.slot[c.length] = slot;
        c.index[c.length++] = index;
    };
    switch (r.kind) {
    case 0: add(0, r.scanner), add(1, r.monitor); return true;
    case 1: add(0, r.scanner), add(2, r.printer); return true;
    case 2: add(0, r.scanner), add(2, r.printer), add(1, r.monitor); return true;
    case 3: add(0, r.scanner), add(3, r.colourSpace); return true;
    case 4: add(0, r.scanner); return true;
    case 5: add(1, r.monitor), add(2, r.printer); return true;
    case 6: add(1, r.monitor), add(3, r.colourSpace); return true;
    case 7: add(1, r.monitor); return true;
    default: return false;
    }
}

void FreeCurrentTransform(const Engine& e)
{
    if (g.transform)
        e.transformFree(g.transform);
    g.transform = 0;
    // Without a transform the state can no longer be "transform built".
    if (g.state == StateTransform)
        g.state = StateOpen;
}

uint32_t CombineChain(const Engine& e, const Chain& c, uint32_t intent)
{
    HGLOBAL scratch = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SpHandle) * c.length);
    if (!scratch)
        return ErrorResult(ErrNoMemory);
    auto* parts = static_cast<SpHandle*>(GlobalLock(scratch));
    uint32_t result = parts ? 0 : ErrorResult(ErrNoMemory);
    for (int i = 0; i < c.length && !result; ++i) {
        uint32_t role = i == 0 ? SP_ROLE_FIRST : i + 1 == c.length ? SP_ROLE_LAST : SP_ROLE_MIDDLE;
        if (e.transformPartMake(ProfileAt(c.slot[i], c.index[i]), intent, role, &parts[i]) != SP_OK)
            result = ErrorResult(ErrEngine);
    }
    if (!result) {
        FreeCurrentTransform(e);
        SpHandle combined = 0;
        if (e.transformCombine(parts, c.length, &combined) == SP_OK)
            g.transform = combined;
        else
            result = ErrorResult(ErrEngine);
    }
    for (int i = 0; parts && i < c.length; ++i)
        if (parts[i])
            e.transformFree(parts[i]);
    if (parts)
        GlobalUnlock(scratch);
    GlobalFree(scratch);
    return result;
}

uint32_t MakeSingle(const Engine& e, const Chain& c, uint32_t intent)
{
    FreeCurrentTransform(e);
    SpHandle t = 0;
    if (e.transformPartMake(ProfileAt(c.slot[0], c.index[0]), intent, SP_ROLE_FIRST, &t) != SP_OK) {
        if (t)
            e.transformFree(t);
        return ErrorResult(ErrEngine);
    }
    g.transform = t;
    return 0;
}

uint32_t Transform(void* record)
{
    uint16_t size;
    if (!RecordSize(record, size))
        return ErrorResult(ErrBadKind);
    if (size < offsetof(ColorTransformRequest, reserved))
        return ShortRecord(size, sizeof(ColorTransformRequest));
    if (g.state == StateClosed)
        return ErrorResult(ErrNoSession);
    ColorTransformRequest r{};
    std::memcpy(&r, record, offsetof(ColorTransformRequest, reserved));
    uint32_t warning = SizeWarning(size, sizeof r);
    Chain chain;
    if (!ChainOfKind(r, chain))
        return ErrorResult(ErrBadKind) | warning;
    for (int i = 0; i < chain.length; ++i)
        if (chain.index[i] >= g.lists[chain.slot[i]].count)
            return ErrorResult(ErrBadIndex) | warning;
    uint32_t intent = r.intent >= 1 && r.intent <= 4 ? r.intent : 0;
    const Engine& e = *BindEngine();
    uint32_t result = chain.length == 1 ? MakeSingle(e, chain, intent) : CombineChain(e, chain, intent);
    if (!result)
        g.state = StateTransform;
    return result | warning;
}

// --- command 5 -----------------------------------------------------------

uint32_t SampleBytes(const ColorPixelLayout& l) { return l.format == Format16 ? 2 : 1; }

uint32_t ChannelsOf(uint16_t kind) { return kind == PixelCmyk ? 4 : kind == PixelRgbPlanar ? 1 : 3; }

uint32_t CheckFormat(const ColorPixelLayout& l)
{
    if ((l.format != Format8 && l.format != Format16) || (l.bits != 8 && l.bits != 16))
        return ErrorResult(ErrBadFormat);
    if ((l.format == Format8) != (l.bits == 8))
        return ErrorResult(ErrBadKind);
    return 0;
}

// Lines must hold their pixels and planes must split evenly, or the engine
// would read or write past the buffer.
bool LayoutFits(const ColorPixelLayout& l)
{
    if (l.kind == PixelRgbPlanar && l.lines % 3 != 0)
        return false;
    return uint64_t(l.pixelsPerLine) * ChannelsOf(l.kind) * SampleBytes(l) <= l.bytesPerLine;
}

bool SpaceAccepted(uint32_t sig)
{
    switch (SpaceCode(sig)) {
    case 2: case 3: case 5: case 6: case 8: case 9: case 10: case 20: case 22: case 23:
        return true;
    default:
        return false;
    }
}

bool InputKindFits(uint32_t space, uint16_t kind)
{
    switch (SpaceCode(space)) {
    case 6: return kind == PixelCmyk;
    case 2: return kind >= PixelRgb && kind <= PixelRgbPlanar;
    default: return kind == PixelOther3;
    }
}

bool OutputKindFits(uint32_t space, uint16_t kind)
{
    switch (SpaceCode(space)) {
    case 6: return kind == PixelCmyk;
    case 2: return kind >= PixelRgb && kind <= PixelRgbPlanar;
    case 9: return kind >= PixelRgb && kind <= PixelOther3;
    default: return kind == PixelOther3;
    }
}

SpPixelLayout Describe(const ColorPixelLayout& l)
{
    SpPixelLayout d{};
    uint32_t s = SampleBytes(l);
    auto* first = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(l.data));
    d.sampleType = s == 2 ? SP_SAMPLE_16 : SP_SAMPLE_8;
    d.pixels = l.pixelsPerLine;
    d.lines = l.kind == PixelRgbPlanar ? l.lines / 3 : l.lines;
    d.pixelStride = ChannelsOf(l.kind) * s;
    d.bytesPerLine = l.bytesPerLine;
    d.channels = l.kind == PixelCmyk ? 4 : 3;
    switch (l.kind) {
    case PixelBgr:  // blue stored first
        d.channel[0] = first + 2 * s, d.channel[1] = first + s, d.channel[2] = first;
        break;
    case PixelRgbPlanar:
        for (int c = 0; c < 3; ++c)
            d.channel[c] = first + size_t(c) * d.lines * l.bytesPerLine;
        break;
    default:
        for (uint32_t c = 0; c < d.channels; ++c)
            d.channel[c] = first + c * s;
        break;
    }
    return d;
}

uint32_t Apply(void* record)
{
    uint16_t size;
    if (!RecordSize(record, size))
        return ErrorResult(ErrBadKind);
    auto* bytes = static_cast<uint8_t*>(record);
    if (size >= offsetof(ColorApplyRequest, outputBytes) + 4)
        std::memset(bytes + offsetof(ColorApplyRequest, outputBytes), 0, 4);
    if (size < offsetof(ColorApplyRequest, reserved2))
        return ShortRecord(size, sizeof(ColorApplyRequest));
    if (g.state != StateTransform)
        return ErrorResult(ErrNoSession);
    ColorApplyRequest r{};
    std::memcpy(&r, record, std::min<size_t>(size, sizeof r));
    const ColorPixelLayout* sides[2] = {&r.input, &r.output};
    for (const ColorPixelLayout* l : sides)
        if (uint64_t(l->bytesPerLine) * l->lines > l->byteCount)
            return ErrorResult(ErrBufferTooSmall);
    for (const ColorPixelLayout* l : sides)
        if (uint32_t result = CheckFormat(*l))
            return result;

    const Engine& e = *BindEngine();
    uint32_t inSpace = 0, outSpace = 0;
    if (e.transformSpaces(g.transform, &inSpace, &outSpace) != SP_OK)
        return ErrorResult(ErrEngine);
    if (!SpaceAccepted(inSpace) || !SpaceAccepted(outSpace))
        return ErrorResult(ErrUnknownSpace);
    if (!InputKindFits(inSpace, r.input.kind) || !OutputKindFits(outSpace, r.output.kind))
        return ErrorResult(ErrBadKind);
    for (const ColorPixelLayout* l : sides)
        if (!LayoutFits(*l))
            return ErrorResult(ErrBufferTooSmall);

    SpPixelLayout in = Describe(r.input);
    SpPixelLayout out = Describe(r.output);
    if (e.transformApply(g.transform, &in, &out) != SP_OK)
        return ErrorResult(ErrEngine);
    if (r.output.kind == PixelCmyk) {
        // Callers expect 0 to mean full ink.
        auto* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(r.output.data));
        for (uint32_t i = 0; i < r.output.byteCount; ++i)
            p[i] = static_cast<uint8_t>(~p[i]);
    }
    r.size = sizeof r;
    r.outputBytes = r.output.bytesPerLine * r.output.lines;
    std::memcpy(record, &r, std::min<size_t>(size, sizeof r));
    return SizeWarning(size, sizeof r);
}

// --- commands 6 and 7 ------------------------------------------------------

uint32_t Close(void* record)
{
    if (!g.started)
        return 0;
    if (!record)
        return ErrorResult(ErrBadKind);
    uint32_t number;
    std::memcpy(&number, record, sizeof number);
    if (g.sessionKept && number != g.sessionNumber)
        return ErrorResult(ErrWrongSession);
    const Engine& e = *BindEngine();
    ReleaseAll(e);
    SpStatus s = e.sessionEnd(g.engineSession);
    g.started = false;
    g.engineSession = 0;
    g.sessionKept = false;
    g.sessionNumber = 0;
    g.state = StateClosed;
    return s;
}

uint32_t Version(void* record)
{
    uint16_t size;
    if (!RecordSize(record, size))
        return ErrorResult(ErrBadKind);
    const Engine* e = BindEngine();
    if (!e)
        return ErrorResult(ErrEngine);
    SpHandle temporary = 0;
    if (!g.started) {
        char errorText[256] = "";
        if (e->sessionStart(&temporary, errorText) != SP_OK) {
            e->sessionEnd(temporary);
            if (e->sessionStart(&temporary, errorText) != SP_OK)
                return ErrorResult(ErrEngine);
        }
    }
    char info[24] = {};
    SpStatus s = e->versionGet(info);
    if (temporary)
        e->sessionEnd(temporary);
    if (s != SP_OK)
        return ErrorResult(ErrEngine);
    ColorVersionReply reply{};
    reply.size = sizeof reply;
    std::memcpy(reply.library, kLibraryVersion, sizeof kLibraryVersion);
    std::memcpy(reply.engineFirst, info, strnlen(info, sizeof reply.engineFirst - 1));
    std::memcpy(reply.engineSecond, info + 10, strnlen(info + 10, sizeof reply.engineSecond - 1));
    std::memcpy(record, &reply, std::min<size_t>(size, sizeof reply));
    return SizeWarning(size, sizeof reply);
}

uint32_t Present(void* record)
{
    if (!record)
        return ErrorResult(ErrBadKind);
    *static_cast<uint8_t*>(record) = 1;
    return 0;
}

}  // namespace
}  // namespace qex

extern "C" uint32_t __stdcall QEX_Command(uint32_t command, void* record)
{
    using namespace qex;
    switch (static_cast<uint16_t>(command)) {
    case CmdPresent: return Present(record);
    case CmdOpen: return Open(record);
    case CmdCounts: return Counts(record);
    case CmdProfileInfo: return ProfileInfo(record);
    case CmdTransform: return Transform(record);
    case CmdApply: return Apply(record);
    case CmdClose: return Close(record);
    case CmdVersion: return Version(record);
    default: return ErrorResult(ErrBadCommand);
    }
}
