/*
 * Plays the application side of TWAIN: it loads the source manager at run time, opens one source
 * through it and sends requests to both through the manager's entry point. OpenManager has to
 * succeed first, because the other calls go through the entry pointer it fetches. A scan then runs
 * from OpenSource through capabilities and Enable to Pump, which feeds window messages to the
 * source and collects its notifications; a transfer and EndTransfer follow, then Disable and the
 * closes. The source's identity, filled in on opening, routes the later calls, and the open flags
 * decide what closing still has to do.
 */
#include "twain_host.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kManagerFile[] = "TWAIN32.DLL";
constexpr char kWindowClass[] = "VeskTwainHost";

// Size of one packed item in a capability container. Types not listed, strings among them, give 0,
// and ReadItem then copies nothing and returns 0.
size_t ItemSize(TW_UINT16 type)
{
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    default:
        return 0;
    }
}

TW_UINT32 ReadItem(const TW_UINT8* p, TW_UINT16 type)
{
    // Narrow items land in the low bytes with the rest zero, without sign extension: an INT16 of
    // -1 reads as 0x0000FFFF.
    TW_UINT32 value = 0;
    std::memcpy(&value, p, ItemSize(type));
    return value;
}

HWND CreateHostWindow()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    // The result is not checked: for a second host in the process the class already exists, and
    // creating the window still works. The window is not shown; it serves as a parent and a
    // message target.
    RegisterClassA(&wc);
    return CreateWindowA(kWindowClass, "TWAIN host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

} // namespace

double Fix32ToDouble(TW_FIX32 value)
{
    // The fraction is added for negative numbers too: -1.5 is Whole -2 with Frac 32768.
    return value.Whole + value.Frac / 65536.0;
}

TW_FIX32 DoubleToFix32(double value)
{
    // Adding half a unit away from zero before the cast truncates rounds to the nearest 1/65536.
    // For -1.5 this gives -98304, which splits into Whole -2 and Frac 32768. The value must fit a
    // signed 16-bit whole part.
    auto bits = static_cast<TW_INT32>(value * 65536.0 + (value < 0 ? -0.5 : 0.5));
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(bits >> 16);
    fix.Frac = static_cast<TW_UINT16>(bits & 0xffff);
    return fix;
}

// Copies the struct's memory, so Whole sits in the low 16 bits: 1.5 is 0x80000001, not 0x00018000.
// Such bits must not be compared or calculated with as numbers.
TW_FIX32 Fix32FromBits(TW_UINT32 bits)
{
    TW_FIX32 fix;
    std::memcpy(&fix, &bits, sizeof fix);
    return fix;
}

TW_UINT32 Fix32Bits(TW_FIX32 value)
{
    TW_UINT32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Rows are packed to whole bytes without the four-byte padding of a DIB: 10 pixels take 2 bytes at
// 1 bit and 30 bytes at 24 bits.
TW_UINT32 BytesPerLine(const TW_IMAGEINFO& info)
{
    if (info.BitsPerPixel == 1)
        return (info.ImageWidth + 7) / 8;
    return static_cast<TW_UINT32>(info.ImageWidth) * ((info.BitsPerPixel + 7) / 8);
}

TwainHost::TwainHost()
{
    identity_.Version.MajorNum = 1;
    identity_.Version.Language = TWLG_USA;
    identity_.Version.Country = TWCY_USA;
    std::strcpy(identity_.Version.Info, "1.0");
    identity_.ProtocolMajor = 1;
    identity_.ProtocolMinor = 9;
    identity_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity_.Manufacturer, "Vesk Test");
    std::strcpy(identity_.ProductFamily, "Test");
    std::strcpy(identity_.ProductName, "Test Host");
}

// Closing needs both the window and the entry point, so the window is destroyed and the library
// unloaded afterwards.
TwainHost::~TwainHost()
{
    CloseManager();
    if (window_)
        DestroyWindow(window_);
    if (manager_)
        FreeLibrary(manager_);
}

bool TwainHost::OpenManager()
{
    // The library and the window are kept after CloseManager and reused when the manager is opened
    // again.
    if (!manager_)
        manager_ = LoadLibraryA(kManagerFile);
    if (!manager_)
        return false;
    entry_ = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(manager_, "DSM_Entry"));
    if (!entry_)
        return false;
    if (!window_)
        window_ = CreateHostWindow();
    managerOpen_ = entry_(&identity_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_) == TWRC_SUCCESS;
    return managerOpen_;
}

void TwainHost::CloseManager()
{
    // The source goes first, because the manager refuses to close while a source of this host is
    // open.
    if (sourceOpen_)
        CloseSource();
    if (managerOpen_)
        entry_(&identity_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_);
    managerOpen_ = false;
}

TW_UINT16 TwainHost::OpenSource(const char* productName)
{
    source_ = TW_IDENTITY{};
    notifications_.clear();
    // The identity was just zeroed and the last byte is left out of the copy, so a long name is
    // cut but still terminated. An empty name lets the manager pick its first source.
    std::strncpy(source_.ProductName, productName, sizeof source_.ProductName - 1);
    TW_UINT16 rc = entry_(&identity_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_);
    sourceOpen_ = rc == TWRC_SUCCESS;
    return rc;
}

TW_UINT16 TwainHost::CloseSource()
{
    TW_UINT16 rc = entry_(&identity_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    // After a refusal the source still counts as open, so Pump keeps feeding it and closing can be
    // tried again.
    if (rc == TWRC_SUCCESS)
        sourceOpen_ = false;
    return rc;
}

TW_UINT16 TwainHost::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    return entry_(&identity_, &source_, dg, dat, msg, data);
}

// Sends to the open source under another identity than the host's own, for example one whose id
// the manager does not know.
TW_UINT16 TwainHost::CallAs(TW_IDENTITY& origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    return entry_(&origin, &source_, dg, dat, msg, data);
}

TW_UINT16 TwainHost::ConditionCode()
{
    TW_STATUS status{};
    // This asks the source, not the manager, so the reason for a failed OpenSource is not found
    // here.
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 TwainHost::GetCapability(TW_UINT16 cap, TW_UINT16 msg, CapValue& value)
{
    TW_CAPABILITY request{cap, TWON_DONTCARE16, nullptr};
    TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &request);
    value = CapValue{};
    // Whether there is a container decides, not the return code, so values that come with a code
    // other than success are read as well.
    if (!request.hContainer)
        return rc;
    value.conType = request.ConType;
    auto* block = static_cast<TW_UINT8*>(GlobalLock(request.hContainer));
    if (block) {
        switch (request.ConType) {
        case TWON_ONEVALUE: {
            auto* one = reinterpret_cast<TW_ONEVALUE*>(block);
            value.itemType = one->ItemType;
            // Reads just the bytes the type uses, ignoring whatever the source left in the rest of
            // the 32-bit field.
            value.items.push_back(ReadItem(block + offsetof(TW_ONEVALUE, Item), one->ItemType));
            break;
        }
        case TWON_ENUMERATION: {
            auto* e = reinterpret_cast<TW_ENUMERATION*>(block);
            value.itemType = e->ItemType;
            value.currentIndex = e->CurrentIndex;
            value.defaultIndex = e->DefaultIndex;
            // Items are packed at their own size: for UINT16, item 3 starts 6 bytes into the list.
            for (TW_UINT32 i = 0; i < e->NumItems; ++i)
                value.items.push_back(ReadItem(block + offsetof(TW_ENUMERATION, ItemList) + i * ItemSize(e->ItemType),
                                               e->ItemType));
            break;
        }
        case TWON_ARRAY: {
            auto* a = reinterpret_cast<TW_ARRAY*>(block);
            value.itemType = a->ItemType;
            for (TW_UINT32 i = 0; i < a->NumItems; ++i)
                value.items.push_back(
                    ReadItem(block + offsetof(TW_ARRAY, ItemList) + i * ItemSize(a->ItemType), a->ItemType));
            break;
        }
        case TWON_RANGE: {
            auto* r = reinterpret_cast<TW_RANGE*>(block);
            value.itemType = r->ItemType;
            // Range fields are 32 bits wide whatever the item type, so they are copied as they
            // are.
            value.minValue = r->MinValue;
            value.maxValue = r->MaxValue;
            value.stepSize = r->StepSize;
            value.defaultValue = r->DefaultValue;
            value.currentValue = r->CurrentValue;
            break;
        }
        }
        GlobalUnlock(request.hContainer);
    }
    // The source allocated the container; the application that receives it has to free it.
    GlobalFree(request.hContainer);
    return rc;
}

TW_UINT16 TwainHost::SetCapability(TW_UINT16 cap, TW_UINT16 msg, const CapValue& value)
{
    size_t itemSize = ItemSize(value.itemType);
    size_t count = value.items.size();
    // One size serves each container type: the two headers added together exceed what a single one
    // needs, and the items come on top, 6 bytes for three UINT16 values.
    size_t size = sizeof(TW_RANGE) + sizeof(TW_ENUMERATION) + count * itemSize;
    HGLOBAL container = GlobalAlloc(GHND, size);
    auto* block = static_cast<TW_UINT8*>(GlobalLock(container));
    switch (value.conType) {
    case TWON_ONEVALUE: {
        auto* one = reinterpret_cast<TW_ONEVALUE*>(block);
        one->ItemType = value.itemType;
        // An empty item list sends 0. The block starts zeroed, so the bytes beyond a narrow item
        // are 0 too.
        TW_UINT32 item = count ? value.items[0] : 0;
        std::memcpy(block + offsetof(TW_ONEVALUE, Item), &item, itemSize);
        break;
    }
    case TWON_ENUMERATION: {
        auto* e = reinterpret_cast<TW_ENUMERATION*>(block);
        e->ItemType = value.itemType;
        e->NumItems = static_cast<TW_UINT32>(count);
        e->CurrentIndex = value.currentIndex;
        e->DefaultIndex = value.defaultIndex;
        for (size_t i = 0; i < count; ++i)
            std::memcpy(block + offsetof(TW_ENUMERATION, ItemList) + i * itemSize, &value.items[i], itemSize);
        break;
    }
    case TWON_ARRAY: {
        auto* a = reinterpret_cast<TW_ARRAY*>(block);
        a->ItemType = value.itemType;
        a->NumItems = static_cast<TW_UINT32>(count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(block + offsetof(TW_ARRAY, ItemList) + i * itemSize, &value.items[i], itemSize);
        break;
    }
    case TWON_RANGE: {
        auto* r = reinterpret_cast<TW_RANGE*>(block);
        r->ItemType = value.itemType;
        r->MinValue = value.minValue;
        r->MaxValue = value.maxValue;
        r->StepSize = value.stepSize;
        r->DefaultValue = value.defaultValue;
        r->CurrentValue = value.currentValue;
        break;
    }
    }
    GlobalUnlock(container);
    TW_CAPABILITY request{cap, value.conType, container};
    TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &request);
    // The container stays the host's in a set call and is freed whatever the source answered.
    GlobalFree(container);
    return rc;
}

// The item is the raw 32-bit pattern; a FIX32 value has to go through Fix32Bits first.
TW_UINT16 TwainHost::SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item)
{
    CapValue value;
    value.conType = TWON_ONEVALUE;
    value.itemType = itemType;
    value.items = {item};
    return SetCapability(cap, MSG_SET, value);
}

TW_UINT16 TwainHost::Enable(bool showUI)
{
    TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUI), 0, window_};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

TW_UINT16 TwainHost::Disable()
{
    TW_USERINTERFACE ui{0, 0, window_};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

// Runs the message loop for up to ms milliseconds, or until a new notification arrives if asked
// to. Notifications already held at the start do not end the wait.
void TwainHost::Pump(DWORD ms, bool untilNotification)
{
    DWORD start = GetTickCount();
    size_t had = notifications_.size();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TW_EVENT event{&msg, MSG_NULL};
            // An open source sees each message before the window does, which is also how the
            // manager gets to hand over a queued notification.
            TW_UINT16 rc = sourceOpen_ ? Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) : TWRC_NOTDSEVENT;
            if (event.TWMessage != MSG_NULL)
                notifications_.push_back(event.TWMessage);
            // A message the source claimed must not be dispatched a second time.
            if (rc != TWRC_DSEVENT) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (untilNotification && notifications_.size() > had)
            return;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. The test follows the draining loop, so ms of 0 still empties the queue once.
        if (GetTickCount() - start >= ms)
            return;
        // Sleeps until input arrives, but for 10 ms at most so that the time limit is noticed on a
        // quiet queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TW_UINT16 TwainHost::GetImageInfo(TW_IMAGEINFO& info)
{
    info = TW_IMAGEINFO{};
    return Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
}

TW_UINT16 TwainHost::MemoryTransfer(TW_UINT32 bufferSize, bool useHandle, ReceivedImage& image)
{
    TW_UINT16 rc = GetImageInfo(image.info);
    if (rc != TWRC_SUCCESS)
        return rc;
    image.bytesPerLine = BytesPerLine(image.info);
    // Zero-filled at full size, so rows the source does not deliver stay 0.
    image.pixels.assign(static_cast<size_t>(image.bytesPerLine) * image.info.ImageLength, 0);
    image.strips.clear();
    HGLOBAL handle = GlobalAlloc(GHND, bufferSize);
    if (!handle)
        return TWRC_FAILURE;
    std::vector<TW_UINT8> pointerBuffer(useHandle ? 0 : bufferSize);
    do {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Flags = TWMF_APPOWNS | (useHandle ? TWMF_HANDLE : TWMF_POINTER);
        xfer.Memory.Length = bufferSize;
        // In handle mode the field carries the handle itself, which is locked here only after the
        // call has returned.
        xfer.Memory.TheMem = useHandle ? static_cast<TW_MEMREF>(handle) : pointerBuffer.data();
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        // TWRC_XFERDONE marks the last strip, which still carries data, so it is stored before the
        // loop ends.
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            break;
        // Keeps each strip's geometry for the caller. The memory pointer or handle inside is no
        // longer valid once this method returns.
        image.strips.push_back(xfer);
        auto* data = static_cast<const TW_UINT8*>(useHandle ? GlobalLock(handle) : pointerBuffer.data());
        // Turns the pixel offset into bytes: 16 pixels are 2 bytes at 1 bit and 48 at 24 bits.
        TW_UINT32 xByte = image.info.BitsPerPixel == 1 ? xfer.XOffset / 8
                                                       : xfer.XOffset * ((image.info.BitsPerPixel + 7) / 8);
        for (TW_UINT32 row = 0; row < xfer.Rows; ++row) {
            size_t y = xfer.YOffset + row;
            // Rows outside the image, or too wide for its line, are dropped instead of being
            // written past the pixel buffer.
            if (y >= static_cast<size_t>(image.info.ImageLength) || xByte + xfer.BytesPerRow > image.bytesPerLine)
                break;
            std::memcpy(&image.pixels[y * image.bytesPerLine + xByte], data + row * xfer.BytesPerRow,
                        xfer.BytesPerRow);
        }
        if (useHandle)
            GlobalUnlock(handle);
    } while (rc == TWRC_SUCCESS);
    GlobalFree(handle);
    return rc;
}

// On TWRC_XFERDONE the caller receives the DIB handle and has to free it; after other results it
// is null. The handle travels as a 32-bit value.
TW_UINT16 TwainHost::NativeTransfer(HGLOBAL& dib)
{
    dib = nullptr;
    TW_UINT32 handle = 0;
    TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (rc == TWRC_XFERDONE)
        dib = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
    return rc;
}

TW_UINT16 TwainHost::FileTransfer(const char* path)
{
    TW_SETUPFILEXFER setup{};
    std::strncpy(setup.FileName, path, sizeof setup.FileName - 1);
    setup.Format = TWFF_BMP;
    // The path and format are set first because the transfer call itself carries no data.
    TW_UINT16 rc = Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    if (rc != TWRC_SUCCESS)
        return rc;
    return Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
}

// Ends the current transfer and reports how many are still pending. The record starts zeroed, so
// count is 0 if the source did not fill it in.
TW_UINT16 TwainHost::EndTransfer(TW_UINT16& count)
{
    TW_PENDINGXFERS pending{};
    TW_UINT16 rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    count = pending.Count;
    return rc;
}
