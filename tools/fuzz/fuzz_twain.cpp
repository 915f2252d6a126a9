// TWAIN triplets with random records in random states through the entry of
// velora32.ds, opened by a host over the source manager stand-in, down to
// the simulated scanner behind the ASPI stand-in. An input is a list of
// triplets; between inputs the host ends its transfers and disables the
// source, which stays open for a few hundred inputs (for each reproducer it
// is opened afresh).
#include "fuzz.h"

#include <windows.h>

#include <sim/simulated_scanner.h>

#include "box_closer.h"
#include "scan_rig.h"
#include "twain_host.h"
#include "wine_test_setup.h"
#include "windows_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

using fuzz::Bytes;

constexpr char kVeloraName[] = "VeloraScan32 V4.71";
// Every load of the source loads libraries built with a static runtime,
// which keep thread local storage slots: it is reopened only now and then.
constexpr uint32_t kInputsPerOpen = 128;
// Keeps free-choice buffer lengths below 4194304 bytes.
constexpr uint32_t kMaxMemoryBuffer = 4u << 20;
constexpr uint32_t kMaxContainer = 4096;

// An input picks an entry by a byte modulo the table's size, so adding or moving entries changes
// what stored inputs mean. With 28 entries, 30 picks number 2, ICAP_PIXELTYPE.
const TW_UINT16 kCaps[] = {CAP_XFERCOUNT,     ICAP_XFERMECH,    ICAP_PIXELTYPE,    ICAP_BITDEPTH,
                           ICAP_XRESOLUTION,  ICAP_YRESOLUTION, ICAP_XSCALING,     ICAP_YSCALING,
                           ICAP_BRIGHTNESS,   ICAP_CONTRAST,    ICAP_THRESHOLD,    ICAP_ROTATION,
                           ICAP_PIXELFLAVOR,  ICAP_LIGHTPATH,   ICAP_LIGHTSOURCE,  ICAP_FILTER,
                           ICAP_GAMMA,        ICAP_UNITS,       ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,
                           CAP_SUPPORTEDCAPS, CAP_INDICATORS,   CAP_UICONTROLLABLE, CAP_FEEDERENABLED,
                           ICAP_HIGHLIGHT,    ICAP_SHADOW,      ICAP_XNATIVERESOLUTION, ICAP_COMPRESSION};
// Capability picks with a fixed modulo of 6, which has to follow the number of entries here.
const TW_UINT16 kCapMessages[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET, 0x0008};
// Container picks with a fixed modulo of 10, and Seeds names some places by number; both depend on
// this order and count.
const TW_UINT16 kItemTypes[] = {TWTY_INT8,  TWTY_INT16, TWTY_INT32, TWTY_UINT8, TWTY_UINT16,
                                TWTY_UINT32, TWTY_BOOL, TWTY_FIX32, TWTY_FRAME, TWTY_STR32};
// The last entry, 0, is none of the four container kinds above, so the source also meets a type it
// does not know. The modulo of 5 in Capability has to match.
const TW_UINT16 kContainers[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_RANGE, TWON_ARRAY, 0};

// The first byte of each triplet modulo kOps gives its kind: with 14 kinds, 22 is 8,
// kNativeTransfer. New kinds go before kOps, and even then stored inputs can change their meaning,
// because the modulo grows.
enum Op : uint8_t {
    kCapability,
    kEnable,
    kDisable,
    kPending,
    kImageInfo,
    kLayout,
    kSetupMemory,
    kMemoryTransfer,
    kNativeTransfer,
    kFileTransfer,
    kStatus,
    kPalette,
    kRandomTriplet,
    kPump,
    kOps
};

std::unique_ptr<ScanRig> g_rig;
std::unique_ptr<sim::SimulatedScanner> g_scanner;
std::unique_ptr<TwainHost> g_host;
std::unique_ptr<BoxCloser> g_boxes;
std::unique_ptr<SavedFile> g_driver, g_writer, g_local, g_settings;
std::string g_transferFile;

// The triplets of an input go through here, so the heap is checked after each one and damage is
// found at the call that did it, not at some later one.
TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    const TW_UINT16 rc = g_host->Call(dg, dat, msg, data);
    fuzz::CheckHeap("DS_Entry");
    return rc;
}

void FreeHandle(TW_HANDLE handle)
{
    if (handle)
        GlobalFree(static_cast<HGLOBAL>(handle));
}

// A container of the given kind with its header and items from the input;
// its block may be shorter than its count says.
TW_HANDLE Container(fuzz::Reader& in, TW_UINT16 kind)
{
    // Gives 4 to 4095 bytes: 0 to 3 become 4, 512 stays. Four bytes are enough for the item type
    // and two more, so size - 2 below cannot wrap.
    const uint32_t size = std::max<uint32_t>(in.U16() % kMaxContainer, 4);
    // GHND gives zeroed, movable memory: what the input does not fill is zero, and the block must
    // be locked before it is written.
    HGLOBAL block = GlobalAlloc(GHND, size);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    const TW_UINT16 itemType = kItemTypes[in.U8() % 10];
    std::memcpy(bytes, &itemType, 2);
    // Cut to the room behind the item type, so the copy stays in the block: for size 4 at most 2
    // bytes are taken.
    const Bytes rest = in.Take(std::min<size_t>(in.U8(), size - 2));
    std::memcpy(bytes + 2, rest.data(), rest.size());
    if (kind == TWON_ENUMERATION || kind == TWON_ARRAY) {
        // Both kinds keep their item count right behind the item type, so this replaces the first
        // bytes copied above. A byte with its top bit set brings in a full 32-bit count; otherwise
        // the next byte gives 0 to 15. In a block of 4 bytes just the lower half of the count
        // fits.
        const TW_UINT32 count = in.U8() & 0x80 ? in.U32() : in.U8() % 16;
        std::memcpy(bytes + 2, &count, std::min<uint32_t>(4, size - 2));
    }
    GlobalUnlock(block);
    return block;
}

void Capability(fuzz::Reader& in)
{
    TW_CAPABILITY request{};
    // A first byte of 0xFF leads to a free 16-bit capability number; with another value, the byte
    // after it picks from kCaps.
    request.Cap = in.U8() == 0xFF ? in.U16() : kCaps[in.U8() % (sizeof kCaps / sizeof kCaps[0])];
    const TW_UINT16 msg = kCapMessages[in.U8() % 6];
    request.ConType = kContainers[in.U8() % 5];
    const bool set = msg == MSG_SET;
    // For MSG_SET the host brings the container. For the other messages the handle starts as null,
    // and the source allocates one if it has something to return.
    request.hContainer = set ? Container(in, request.ConType) : nullptr;
    // Remembered because the source can write another handle into the request during the call.
    const TW_HANDLE given = request.hContainer;
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &request);
    FreeHandle(given);
    // Under the TWAIN rules a container that the source returns belongs to the host, which must
    // free it; otherwise each successful query would leave a block behind.
    if (!set && rc == TWRC_SUCCESS && request.hContainer != given)
        FreeHandle(request.hContainer);
}

void MemoryTransfer(fuzz::Reader& in)
{
    // Either a free length from 0 to 4194303, or a power of two from 1 << 8 = 256 to 1 << 21 =
    // 2097152.
    const uint32_t length = in.U8() & 0x80 ? in.U32() % kMaxMemoryBuffer : 1u << (8 + in.U8() % 14);
    const bool handle = in.U8() & 1;
    // At least one byte is allocated, since a movable block of size 0 has no memory behind it. The
    // record still states a length of 0.
    HGLOBAL block = handle ? GlobalAlloc(GHND, length ? length : 1) : nullptr;
    Bytes buffer(handle ? 0 : length);
    // Asks for one to four strips into the same memory. It stops at the first answer other than
    // TWRC_SUCCESS, which includes TWRC_XFERDONE, the code for the last strip.
    for (int strips = 1 + in.U8() % 4; strips > 0; --strips) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Flags = TWMF_APPOWNS | (handle ? TWMF_HANDLE : TWMF_POINTER);
        xfer.Memory.Length = length;
        xfer.Memory.TheMem = handle ? static_cast<TW_MEMREF>(block) : buffer.data();
        if (Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer) != TWRC_SUCCESS)
            break;
    }
    if (block)
        GlobalFree(block);
}

// Reads one byte for the kind and then as many bytes as that kind wants. There are no separators,
// so a changed byte can shift the meaning of all that follows. No state is checked first: calls
// out of order are part of the test.
void RunTriplet(fuzz::Reader& in)
{
    switch (in.U8() % kOps) {
    case kCapability:
        Capability(in);
        break;
    case kEnable: {
        TW_USERINTERFACE ui{0, 0, g_host->window()};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        // A source announces a ready image through the host's message loop, so messages are pumped
        // before the next triplet.
        g_host->Pump(30, true);
        break;
    }
    case kDisable: {
        TW_USERINTERFACE ui{0, 0, g_host->window()};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        break;
    }
    case kPending: {
        TW_PENDINGXFERS pending{};
        // MSG_ENDXFER finishes one image, MSG_RESET drops all that are pending, and MSG_GET just
        // asks for the count.
        const TW_UINT16 messages[] = {MSG_GET, MSG_ENDXFER, MSG_RESET};
        Call(DG_CONTROL, DAT_PENDINGXFERS, messages[in.U8() % 3], &pending);
        break;
    }
    case kImageInfo: {
        TW_IMAGEINFO info{};
        Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        break;
    }
    case kLayout: {
        TW_IMAGELAYOUT layout{};
        const TW_UINT16 messages[] = {MSG_GET, MSG_GETDEFAULT, MSG_SET, MSG_RESET};
        const TW_UINT16 msg = messages[in.U8() % 4];
        // MSG_SET is the one message here that sends a frame; for the others the record goes in as
        // zeros.
        if (msg == MSG_SET) {
            const Bytes frame = in.Take(sizeof layout.Frame);
            std::memcpy(&layout.Frame, frame.data(), frame.size());
        }
        Call(DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout);
        break;
    }
    case kSetupMemory: {
        TW_SETUPMEMXFER setup{};
        Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
        break;
    }
    case kMemoryTransfer:
        MemoryTransfer(in);
        break;
    case kNativeTransfer: {
        TW_UINT32 handle = 0;
        // After TWRC_XFERDONE the picture belongs to the host and must be freed here. The handle
        // travels as 32 bits and is widened for the cast.
        if (Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle) == TWRC_XFERDONE)
            GlobalFree(reinterpret_cast<HGLOBAL>(uintptr_t(handle)));
        break;
    }
    case kFileTransfer: {
        // Only this program's own file name: the host chooses where files go.
        TW_SETUPFILEXFER setup{};
        // The record starts as zeros and its last byte is left alone, so the name stays terminated
        // even when it is cut.
        std::strncpy(setup.FileName, g_transferFile.c_str(), sizeof setup.FileName - 1);
        setup.Format = in.U16();
        Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        // Asked for even if the setup was refused, so a transfer after a bad format is tried as
        // well. The file is deleted in either case.
        Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        DeleteFileA(g_transferFile.c_str());
        break;
    }
    case kStatus: {
        TW_STATUS status{};
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        break;
    }
    case kPalette: {
        TW_PALETTE8 palette{};
        Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette);
        break;
    }
    case kRandomTriplet: {
        // A record of zeros and input bytes for any triplet but the ones that
        // carry pointers the host owns.
        const TW_UINT32 dg = in.U8() & 1 ? DG_IMAGE : DG_CONTROL;
        // The data type runs from 0 to 0x11F, which takes in control types and image types such as
        // DAT_IMAGEINFO, 0x0101. Group and type are drawn separately, so they need not belong
        // together.
        const TW_UINT16 dat = in.U16() % 0x120, msg = in.U16() % 0x600;
        if (dat == DAT_IMAGEMEMXFER || dat == DAT_CAPABILITY || dat == DAT_EVENT || dat == DAT_IDENTITY ||
            dat == DAT_IMAGENATIVEXFER || dat == DAT_SETUPFILEXFER || dat == DAT_IMAGEFILEXFER || dat == DAT_PARENT ||
            dat == DAT_USERINTERFACE || dat == 0x000c)
            break;
        Bytes record(1024);
        // One byte gives the length, so at most 255 bytes are copied and the rest of the record
        // stays zero.
        const Bytes given = in.Take(in.U8());
        std::memcpy(record.data(), given.data(), given.size());
        Call(dg, dat, msg, record.data());
        break;
    }
    default:
        // Only kPump gets here, as each other kind has a case of its own.
        g_host->Pump(in.U8() % 50, false);
        break;
    }
}

// Back to an open, disabled source with nothing pending.
void EndInput()
{
    // Undoes the states in TWAIN's order: end the transfers, drop what is still pending, then
    // disable. The reset matters after a large transfer count, where three ended images leave many
    // more. Results are not looked at, because a source with nothing pending may rightly refuse.
    TW_PENDINGXFERS pending{};
    for (int i = 0; i < 3; ++i)
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    g_host->Disable();
    fuzz::CheckHeap("MSG_DISABLEDS");
    // Lets messages that are still queued run now, so that they do not reach the next input.
    g_host->Pump(5, false);
}

// Closes what is open, source before manager, and starts again with a new host and known settings.
// On the first call there is no host to close.
void Reopen()
{
    if (g_host) {
        g_host->CloseSource();
        g_host->CloseManager();
        g_host.reset();
        fuzz::CheckHeap("MSG_CLOSEDS");
    }
    g_host = std::make_unique<TwainHost>();
    if (!g_host->OpenManager() || g_host->OpenSource(kVeloraName) != TWRC_SUCCESS) {
        std::printf("the source does not open\n");
        ExitProcess(2);
    }
    // A small frame keeps whole images quick.
    TW_IMAGELAYOUT layout{};
    // Left, top, right and bottom in inches, TWAIN's default unit: 1.0 wide and 0.7 high, which is
    // 100 by 70 pixels at the 100 dpi set below. An input may change this, and the change can last
    // into later inputs until the source is reopened.
    layout.Frame = {DoubleToFix32(0.5), DoubleToFix32(0.5), DoubleToFix32(1.5), DoubleToFix32(1.2)};
    g_host->Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    g_host->SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, Fix32Bits(DoubleToFix32(100)));
    g_host->SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, Fix32Bits(DoubleToFix32(100)));
}

bool Run(const Bytes& input, std::string& why)
{
    static uint32_t inputs = 0;
    // The first input opens the source without being counted, as the test stops at the missing
    // host. The counter then reaches 128 at input 129, which reopens it, and again at input 257.
    if (!g_host || fuzz::Replaying() || ++inputs % kInputsPerOpen == 0)
        Reopen();
    fuzz::Reader in(input);
    // Ends for any input, since RunTriplet takes at least one byte each time.
    while (!in.AtEnd())
        RunTriplet(in);
    EndInput();
    // There is no result to compare: a fault shows up in the heap checks, as a crash or through
    // the time limits.
    return true;
}

// Builds the bytes of a seed. Each method returns the same object, so calls can be chained; a seed
// must take w.bytes within the same expression, because the temporary ends with it.
struct Program {
    fuzz::Writer w;
    Program& Set(TW_UINT16 cap, TW_UINT16 container, TW_UINT16 itemIndex, std::initializer_list<uint32_t> items)
    {
        const uint8_t capIndex = uint8_t(std::find(std::begin(kCaps), std::end(kCaps), cap) - std::begin(kCaps));
        const uint8_t conIndex =
            uint8_t(std::find(std::begin(kContainers), std::end(kContainers), container) - std::begin(kContainers));
        // Container: size, item type, header bytes (the count's place included).
        fuzz::Writer body;
        // An enumeration has three 32-bit fields between its item type and its items: the count,
        // the current index and the default index. Two items thus make 12 + 8 = 20 bytes.
        if (container == TWON_ENUMERATION)
            body.U32(uint32_t(items.size())).U32(0).U32(0);
        for (uint32_t item : items)
            body.U32(item);
        w.U8(kCapability).U8(capIndex).U8(3).U8(conIndex).U16(512).U8(itemIndex).U8(uint32_t(body.bytes.size()));
        w.Put(body.bytes);
        if (container == TWON_ENUMERATION)
            w.U8(uint32_t(items.size()));
        return *this;
    }
    // Writes a plain byte, so it serves for arguments as well as for kinds.
    Program& Op(uint8_t op) { w.U8(op); return *this; }
    Program& Memory(uint8_t power, uint8_t strips)
    {
        w.U8(kMemoryTransfer).U8(power).U8(0).U8(strips - 1);
        return *this;
    }
};

std::vector<Bytes> Seeds()
{
    // Places of these types in kItemTypes, not TWTY values; they must follow that table.
    enum : uint8_t { kUint16 = 4, kFix32 = 7, kInt16 = 1 };
    std::vector<Bytes> seeds;
    seeds.push_back(Program().Op(kEnable).Op(kImageInfo).Memory(14, 4).Op(kPending).Op(kDisable).w.bytes);
    seeds.push_back(Program().Set(ICAP_PIXELTYPE, TWON_ONEVALUE, kUint16, {TWPT_GRAY}).Op(kEnable).Op(kNativeTransfer).w.bytes);
    // The two zero bytes are the 16-bit Format that the file transfer reads; without them kStatus
    // would be taken as part of it.
    seeds.push_back(Program().Op(kEnable).Op(kFileTransfer).Op(0).Op(0).Op(kStatus).w.bytes);
    seeds.push_back(Program().Set(ICAP_XSCALING, TWON_RANGE, kFix32, {0x8000, 0x20000}).Op(kCapability).w.bytes);
    // Fixed fault: a large transfer count and a scaling enumeration, part of
    // the image by memory, then a native transfer.
    seeds.push_back(Program()
                        .Set(CAP_XFERCOUNT, TWON_ONEVALUE, kInt16, {0x7FFF})
                        .Set(ICAP_XSCALING, TWON_ENUMERATION, kFix32, {0x10000, 0x20000})
                        .Op(kEnable)
                        .Op(kImageInfo)
                        .Memory(10, 1)
                        .Op(kNativeTransfer)
                        .w.bytes);
    return seeds;
}

void SetUp()
{
    // Made before the libraries are installed over these two files below.
    g_driver = std::make_unique<SavedFile>("KEMRA32.DLL");
    g_writer = std::make_unique<SavedFile>("GRAVOUT.DLL");
    g_rig = MakeScanRig();
    if (!g_rig->Ready() || !wine_test::InstallFromProgramFolder("KEMRA32.DLL", WindowsFile("KEMRA32.DLL")) ||
        !wine_test::InstallFromProgramFolder("GRAVOUT.DLL", WindowsFile("GRAVOUT.DLL"))) {
        std::printf("the scan rig is not ready\n");
        ExitProcess(2);
    }
    g_local = std::make_unique<SavedFile>("velora40.loc");
    g_settings = std::make_unique<SavedFile>("velora32.ini");
    // The stream is a temporary and closes at the end of this statement, so the texts are complete
    // on disk before a source opens.
    std::ofstream(g_local->path, std::ios::binary | std::ios::trunc) << "DlgSearchScanner Searching\n";
    DeleteFileA(g_settings->path.c_str());
    // Empties the rig first, so that the simulated scanner is the one device attached through it.
    g_rig->DetachAll();
    g_scanner = std::make_unique<sim::SimulatedScanner>(sim::SimScannerConfig::ForProduct("Dorvan D-52"));
    g_rig->Attach(g_scanner.get());
    g_boxes = std::make_unique<BoxCloser>();
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns the folder with its backslash, so the name is simply appended.
    g_transferFile = std::string(folder) + "fuzztwain.bmp";
}

void TearDown()
{
    // The source is closed first, while the scanner, the box closer and the files it may use are
    // still there.
    if (g_host) {
        g_host->CloseSource();
        g_host->CloseManager();
        g_host.reset();
    }
    g_boxes.reset();
    // The rig was given a plain pointer to the scanner, which has to be taken back before the
    // scanner is destroyed.
    g_rig->DetachAll();
    g_settings.reset();
    g_local.reset();
    g_writer.reset();
    g_driver.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"twain", Seeds, Run, SetUp, TearDown};
    // The source waits up to a minute for a busy scanner, by design.
    target.slowMs = 70000;
    // Longer than two full waits of a minute, 120000 ms, so an input that meets the busy scanner
    // twice is not yet taken for a hang.
    target.hangMs = 150000;
    target.maxInput = 4096;
    // The source stays open between inputs, so what one does can depend on those before it.
    target.keepsState = true;
    return fuzz::Main(target, argc, argv);
}
