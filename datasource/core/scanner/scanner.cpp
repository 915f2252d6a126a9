/*
 * Drives a scanner through a local driver module or a network client, from opening and locking to
 * reading image lines and ending the scan. State is file-wide rather than per object, so all
 * UScanner instances act on the same connection and records, and the last one destroyed shuts
 * everything down. Opening runs driver open, lock, readiness poll and capability read; that last
 * answer fills the records from which model id, areas, resolutions and defaults are derived, so
 * they mean little before it. A scan then runs SetScanParameters, StartScan, repeated ReadData and
 * EndScan, with command results kept in connection.status.
 */
#include "scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driverbinding.h"
#include "local.h"
#include "models.h"
#include "msgbox.h"
#include "nocase.h"
#include "scannerclock.h"
#include "support/support.h"

namespace {

// The one connection shared by all UScanner instances. Static storage zeroes it, so the program
// starts closed, unlocked and not ready.
struct ScannerConnection {
    int32_t handle;
    bool opened;
    bool locked;
    bool network;
    bool ready;
    bool connected;
    // Written by the lock command in CompleteOpen and handed back to the driver by the unlock
    // command in Close.
    uint32_t lockAnswer;
    int32_t status;
    bool batchScan;
    // FinalClose sends a parking EndScan only for a batch scan that still has this false.
    bool parked;
    int32_t bytesPerLine;
    int32_t lines;
    // Counts down in ReadData by whole lines delivered; caps the size of the next read.
    int32_t linesLeft;
    // False for raw-file scans, which skip the readiness polls before the start, read and end
    // commands.
    bool waitBeforeCommands;
    int32_t lensOffset;
    // Progress of each lens towards a new offset: SetScanParameters turns 0 into 1, StartScan
    // turns 1 into 2, and UpdateLensOffset acts once both lenses stand at 2.
    int32_t highLensState;
    int32_t lowLensState;
    char deviceName[MAX_PATH];
    // Once set, Open goes by name rather than by port, even if the name is empty.
    bool deviceNameChosen;
    int32_t instanceCount;
};

// The request and answer records exchanged with the driver. Some of them hold pointers to their
// neighbours here, so a copy of this struct would still point into the original.
struct DriverRecords {
    UdCapabilityRequest capability;
    UdDeviceIdentity identity;
    UdDeviceAbilities abilities;
    UdSourceAreas sourceAreas;
    UdFixedInfo fixedInfo;
    UdDriverInfo driverInfo;
    UdImageSizeRequest imageSize;
    UdParameterRequest parameters;
    UdScanParameters scan;
    UdScanOptions options;
    SourceFileRecord sourceFile;
    UdErrorRecord error;
    bool wired;
};

ScannerConnection connection;
DriverRecords records;

// The model is asked for many times per open, each time of the same product;
// the answer for the last product asked is kept.
struct KnownModel {
    std::string product;
    int id = 0;
    // Tells an unasked cache from one that holds the empty product: both have an empty text, and
    // without this flag an empty product would get id 0 unasked.
    bool known = false;
};
KnownModel lastModel;

// Fills in each record's size and links the capability and parameter requests to their parts. The
// links are set only here, so code that clears a record through one of the accessors must restore
// its size and pointers.
void WireRecords()
{
    DriverRecords& r = records;
    r.capability.size = sizeof(UdCapabilityRequest);
    r.capability.identity = &r.identity;
    r.capability.abilities = &r.abilities;
    r.capability.sourceAreas = &r.sourceAreas;
    r.capability.fixedInfo = &r.fixedInfo;
    r.capability.driverInfo = &r.driverInfo;
    r.identity.size = sizeof(UdDeviceIdentity);
    r.identity.selector = 0;
    r.abilities.size = sizeof(UdDeviceAbilities);
    r.sourceAreas.size = sizeof(UdSourceAreas);
    r.fixedInfo.size = sizeof(UdFixedInfo);
    r.driverInfo.size = sizeof(UdDriverInfo);
    r.imageSize.size = sizeof(UdImageSizeRequest);
    r.parameters.size = sizeof(UdParameterRequest);
    r.parameters.parameters = &r.scan;
    r.parameters.options = &r.options;
    r.scan.size = sizeof(UdScanParameters);
    r.options.size = sizeof(UdScanOptions);
    r.sourceFile.size = sizeof(SourceFileRecord);
    r.error.size = sizeof(UdErrorRecord);
    r.wired = true;
}

// A zero-terminated text of a fixed field, which may lack its zero.
std::string FieldText(const char* field, size_t size)
{
    // strnlen stops at the field's end, so a text that fills the whole field is taken in full
    // without reading past it.
    return std::string(field, strnlen(field, size));
}

// Values longer than 255 characters are cut to fit the buffer; a missing key or file yields the
// fallback.
std::string ReadDriverIni(const char* section, const char* key, const char* fallback,
                          const std::string& path)
{
    char text[256] = {};
    GetPrivateProfileStringA(section, key, fallback, text, sizeof text, path.c_str());
    return text;
}

RECT AreaRect(const UdArea& area)
{
    // Right and bottom are left plus width and top plus height, so they lie one past the last
    // unit, as usual for a RECT.
    return {area.x, area.y, LONG(area.x) + area.width, LONG(area.y) + area.height};
}

// The firmware text up to one digit after its last '.', when that '.' is not
// the first character and at least two characters follow it.
std::string ShortFirmwareText(std::string text)
{
    size_t dot = text.rfind('.');
    // "1.234" has its dot at 1 and three characters after it, so erasing from 3 leaves "1.2".
    // "1.2" and ".25" stay as they are.
    if (dot != std::string::npos && dot != 0 && text.size() - dot - 1 >= 2)
        text.erase(dot + 2);
    return text;
}

// 14, 12 or 10 bits by the first of their flags set, else 8.
int DeepestOf(uint8_t flags, uint8_t flag14, uint8_t flag12, uint8_t flag10)
{
    if (flags & flag14)
        return 14;
    if (flags & flag12)
        return 12;
    if (flags & flag10)
        return 10;
    return 8;
}

// Tries the open back to back until it succeeds or 2000 ms have passed.
template <class OpenStep>
int RetryOpen(OpenStep open)
{
    // The elapsed time is an unsigned difference, so it stays right when the tick count wraps. At
    // least one attempt is made, and an attempt begun just before the limit may end after it.
    ScannerClock& clock = GetScannerClock();
    DWORD start = clock.TickCount();
    int status;
    do {
        status = open();
    } while (status != 0 && clock.TickCount() - start < 2000);
    return status;
}

}  // namespace

UScanner::UScanner()
{
    // The records are file-wide, so only the first instance wires them; later ones find the flag
    // set.
    if (!records.wired)
        WireRecords();
    ++connection.instanceCount;
}

UScanner::~UScanner()
{
    // Other instances may still be using the shared connection, so only the last one to go closes
    // it.
    if (--connection.instanceCount == 0)
        FinalClose();
}

// The order matters: reading the lens offset and parking the carriage both need driver commands,
// which Close makes impossible, and in network mode the close itself goes through the network
// client, so disconnecting comes last.
void UScanner::FinalClose()
{
    if (connection.ready && GetModelId() == kModelLensOffset) {
        UpdateLensOffset();
        // Only an offset that is plausible and differs from the neutral one is stored; otherwise
        // the earlier stored value stays.
        if (IsLensOffsetInRange(connection.lensOffset) && connection.lensOffset != kNeutralLensOffset)
            SaveLensOffset();
    }
    if (connection.ready && connection.batchScan && !connection.parked)
        EndScan(true, false);
    Close();
    DisconnectNetwork();
}

// Spins on the clock without sleeping, so it keeps a processor busy for the whole time; meant for
// short waits such as the 200 ms in Close.
void UScanner::WaitTicks(DWORD ms)
{
    ScannerClock& clock = GetScannerClock();
    DWORD start = clock.TickCount();
    while (clock.TickCount() - start < ms) {
    }
}

// --- Configuration and binding -------------------------------------------------------

void UScanner::SetNetworkMode(bool network) { connection.network = network; }
bool UScanner::IsNetworkMode() const { return connection.network; }

bool UScanner::IsDriverLoaded()
{
    return connection.network ? IsNetClientLoaded() : IsDriverModuleLoaded();
}

bool UScanner::CheckDriverLoaded()
{
    if (IsDriverLoaded())
        return true;
    ShowErrorStr(kTextMsgUdNotFound, GetDriverLibraryPath().c_str());
    return false;
}

std::string UScanner::GetDriverLibraryPath() const
{
    return connection.network ? GetNetClientFile() : GetDriverLibraryFile();
}

std::string UScanner::GetDriverIniPath() const { return WindowsDir() + kDriverIniName; }

// The tests are ordered: a parallel or USB peripheral wins on any system, then Windows 98 SE and
// the NT 5 class give still image whatever the card, and only on the remaining systems does the
// card's name count.
int UScanner::InterfaceTypeFor(const char* peripheralType, const char* interfaceType, int osClass)
{
    if (EqualNoCase(peripheralType, "VESKEPP"))
        return kInterfaceParallel;
    if (EqualNoCase(peripheralType, "USB"))
        return kInterfaceUsb;
    if (osClass == kOsWin98SE || osClass == kOsNt5)
        return kInterfaceStillImage;
    if (EqualNoCase(interfaceType, "KRV-ZR25"))
        return kInterfaceOlderCard;
    if (EqualNoCase(interfaceType, "KRV-ZR27"))
        return kInterfaceNewerCard;
    return kInterfaceOtherScsi;
}

int UScanner::ReadInterfaceType() const
{
    std::string ini = GetDriverIniPath();
    std::string peripheral =
        ReadDriverIni(kIniSectionDrivers, kIniKeyPeripheralType, kDefaultPeripheralType, ini);
    std::string card = ReadDriverIni(kIniSectionScsi, kIniKeyInterfaceType, kDefaultInterfaceType, ini);
    return InterfaceTypeFor(peripheral.c_str(), card.c_str(), GetOsClass());
}

std::vector<uint16_t> UScanner::GetPortAddressList() const
{
    // The candidates depend on the configured card. The older card's list includes 0x300, which is
    // the 768 that ReadPortAddress falls back to; other interfaces have just 0.
    switch (ReadInterfaceType()) {
    case kInterfaceOlderCard:
        return {8, 0x280, 0x290, 0x300, 0x310, 0x330, 0x340, 0x348, 0x350};
    case kInterfaceNewerCard:
        return {9, 0, 0x220, 0x240, 0x280, 0x2A0, 0x2C0, 0x300, 0x320, 0x340};
    default:
        return {0};
    }
}

uint16_t UScanner::ReadPortAddress() const
{
    // The fallback applies when the driver's ini has no port entry. The result is cut to 16 bits,
    // the width DriverOpen takes.
    int fallback = ReadInterfaceType() == kInterfaceOlderCard ? 768 : 0;
    return uint16_t(GetPrivateProfileIntA(kIniSectionScsi, kIniKeyPortAddress, fallback,
                                          GetDriverIniPath().c_str()));
}

void UScanner::SetVxdAllocateMemory(bool on)
{
    WritePrivateProfileStringA(kIniSectionScsi, kIniKeyVxdAllocateMemory, on ? "1" : "0",
                               GetDriverIniPath().c_str());
}

void UScanner::SetDeviceName(const char* name)
{
    // lstrcpynA always ends the text with a zero and cuts names longer than MAX_PATH - 1
    // characters.
    lstrcpynA(connection.deviceName, name ? name : "", sizeof connection.deviceName);
    connection.deviceNameChosen = true;
}

bool UScanner::IsDeviceNameChosen() const
{
    return connection.deviceNameChosen;
}

bool UScanner::IsStiInterface() const
{
    // InterfaceTypeFor also answers still image for Windows 98 SE, hence the extra test; what
    // remains is a local driver on the NT 5 class. Opening by name and enumerating both depend on
    // this.
    return ReadInterfaceType() == kInterfaceStillImage && !connection.network &&
           GetOsClass() != kOsWin98SE;
}

// --- Open and close --------------------------------------------------------------------

bool UScanner::Open()
{
    if (connection.deviceNameChosen)
        return OpenByName(connection.deviceName);
    return OpenByPort(ReadPortAddress());
}

// Closes the current session first, since the new open overwrites the shared handle. If the open
// succeeds but a later step in CompleteOpen fails, the connection stays partly open until the next
// Close.
bool UScanner::OpenByPort(uint16_t port)
{
    Close();
    connection.status = RetryOpen([this, port] { return DriverOpen(port); });
    return connection.status == 0 && CompleteOpen();
}

bool UScanner::OpenByName(const char* name)
{
    // Refused before Close, so a call on the wrong interface leaves an existing session and the
    // last status alone.
    if (!IsStiInterface())
        return false;
    Close();
    connection.status = RetryOpen([this, name] { return DriverOpenEx(name); });
    return connection.status == 0 && CompleteOpen();
}

// Lock, wait for the scanner, read its capabilities. Whatever step was
// reached stays set, so that the next Close undoes it.
bool UScanner::CompleteOpen()
{
    // Must come before the first command, because DriverCommand refuses with 1 while this is
    // false.
    connection.opened = true;
    // Without a time-out the driver reports a lock held by another process at once.
    connection.status = DriverCommand(UC_LOCK_DRIVER, nullptr, &connection.lockAnswer);
    if (connection.status != 0)
        return false;
    connection.locked = true;

    // Polls up to four times, about a second apart, and repeats after any error, not just busy or
    // warming up.
    if (!WaitReady(kSourceFlatbed, 3, false))
        return false;
    connection.status = DriverCommand(UC_GET_CAPABILITY, nullptr, &records.capability);
    if (connection.status != 0)
        return false;
    // The product text has only just arrived with the capability answer, so the model cannot be
    // tested sooner. The offset is the one SaveLensOffset stored, or 0 when there is none.
    if (GetModelId() == kModelLensOffset)
        connection.lensOffset = GetProfileIntA(kWinIniSectionVesk, kWinIniKeyLensOffset, 0);
    connection.ready = true;
    return true;
}

bool UScanner::EnumerateDevices(UdDeviceList* list)
{
    if (!IsStiInterface())
        return false;
    // Ends any open session before asking for the list, so the caller has to open again
    // afterwards.
    Close();
    return DriverEnum(list) == 0 && list->count >= 1;
}

// Undoes just the steps that were reached, so it can be called at any time and more than once. The
// unlock comes before opened is cleared because DriverCommand works only while it is set.
int UScanner::Close()
{
    if (connection.locked) {
        uint32_t answer = connection.lockAnswer;
        DriverCommand(UC_UNLOCK_DRIVER, &answer, nullptr);
        connection.locked = false;
    }
    if (connection.opened) {
        // The scanner needs a moment after the unlock before the transport goes.
        WaitTicks(200);
        DriverClose();
        connection.opened = false;
    }
    connection.ready = false;
    return 1;
}

// Returns 1 at once when already connected, without looking at the key; DisconnectNetwork must
// come first to connect with another key.
int UScanner::ConnectNetwork(const char* key)
{
    if (connection.connected)
        return 1;
    connection.connected = CallVeskNetCommand(0, key) != 0;
    return connection.connected;
}

int UScanner::DisconnectNetwork()
{
    if (connection.connected) {
        CallVeskNetCommand(1, nullptr);
        connection.connected = false;
    }
    return 1;
}

// --- Driver calls ------------------------------------------------------------------------

int UScanner::DriverOpen(uint16_t port)
{
    // Each driver call picks its route by the mode at that moment. The handle belongs to the route
    // that opened it, so the mode must not change between open and close.
    if (connection.network)
        return NetUdOpen(&connection.handle, port, &records.error);
    return CallUdOpen(&connection.handle, port, &records.error);
}

int UScanner::DriverOpenEx(const char* name)
{
    if (connection.network)
        return 1;
    return CallUdOpenEx(name, &records.error);
}

int UScanner::DriverClose()
{
    if (connection.network)
        return NetUdClose(connection.handle, &records.error);
    return CallUdClose(connection.handle, &records.error);
}

int UScanner::DriverCommand(uint16_t code, void* in, void* out)
{
    // Gives 1, an ordinary failure to callers, without calling the driver; records.error then
    // still holds what an earlier call left there.
    if (!connection.opened)
        return 1;
    if (connection.network)
        return NetUdCommand(connection.handle, code, in, out, &records.error);
    return CallUdCommand(connection.handle, code, in, out, &records.error);
}

int UScanner::DriverRead(void* buffer, uint32_t size, uint32_t* delivered)
{
    if (!connection.opened)
        return 1;
    if (connection.network)
        return NetUdRead(connection.handle, buffer, size, delivered, &records.error);
    return CallUdRead(connection.handle, buffer, size, delivered, &records.error);
}

int UScanner::DriverEnum(UdDeviceList* list)
{
    if (connection.network)
        return 1;
    return CallUdEnum(list);
}

// --- Readiness ------------------------------------------------------------------------------

bool UScanner::WaitReady(int source, int retries, bool retryOnBusy)
{
    ScannerClock& clock = GetScannerClock();
    for (int tries = 1;; ++tries) {
        uint32_t value = uint32_t(source);
        connection.status = DriverCommand(UC_CHECK_DEVICE_STATUS, &value, nullptr);
        if (connection.status == 0)
            break;
        if (retryOnBusy && records.error.errorCode != kUdErrorBusy &&
            records.error.errorCode != kUdErrorWarmingUp)
            break;
        clock.Sleep(1000);
        if (tries >= retries + 1)
            break;
    }
    return connection.status == 0;
}

bool UScanner::WaitTransparencyReady() { return WaitReady(kSourceTransparency, 60, true); }

// The feeder must first report ready; the accessory bit is then read from a fresh capability
// answer.
bool UScanner::IsAdfReady() { return WaitReady(kSourceFeeder, 60, true) && IsAdfInstalled(); }

bool UScanner::IsAdfInstalled()
{
    // Asks the driver anew rather than trusting the answer from Open, which also refreshes the
    // identity, abilities and areas that other methods read.
    connection.status = DriverCommand(UC_GET_CAPABILITY, nullptr, &records.capability);
    return connection.status == 0 && (records.abilities.accessory & 0x02);
}

bool UScanner::IsTransparencyUnitInstalled()
{
    // The wait's result is ignored on purpose of the flow: the accessory bit alone decides, and
    // the wait merely gives the unit up to about a minute to come up.
    WaitReady(kSourceTransparency, 60, true);
    connection.status = DriverCommand(UC_GET_CAPABILITY, nullptr, &records.capability);
    return connection.status == 0 && (records.abilities.accessory & 0x01);
}

bool UScanner::IsBusy()
{
    // A single poll in which any failure counts as busy, a closed connection included. The sleep
    // makes each call last about 100 ms, which paces a caller that loops on it.
    uint32_t source = records.scan.source;
    connection.status = DriverCommand(UC_CHECK_DEVICE_STATUS, &source, nullptr);
    GetScannerClock().Sleep(100);
    return connection.status != 0;
}

// --- Scan ---------------------------------------------------------------------------------------

bool UScanner::GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines)
{
    // The answer goes to a local record, so the caller's two outputs keep their values when the
    // command fails.
    UdImageSize size{};
    connection.status = DriverCommand(UC_GET_IMAGE_SIZE, request, &size);
    if (connection.status != 0)
        return false;
    bytesPerLine = int32_t(size.values[kOutputBytesPerLine]);
    lines = int32_t(size.values[kOutputLines]);
    return true;
}

// Prepares a scan: waits for the source, asks the driver how large the image will be, then sends
// the parameters. Batch and lens states change only after the driver has accepted them. StartScan,
// ReadData and EndScan later take source and lens from records.scan, not from this request.
bool UScanner::SetScanParameters(UdParameterRequest* request)
{
    const UdScanParameters& p = *request->parameters;
    connection.waitBeforeCommands = p.sourceMode != kUdSourceRawFile;
    if (connection.waitBeforeCommands && !WaitReady(p.source, 60, true))
        return false;

    // The size request repeats the geometry and format of the scan itself, so that the line length
    // and count that ReadData relies on match what will be delivered.
    UdImageSizeRequest& size = records.imageSize;
    size.selector = p.selector;
    size.composition = p.composition;
    size.bitsPerSample = p.bitsPerSample;
    size.alignment = p.lineAlignment;
    size.xResolution = p.xResolution;
    size.yResolution = p.yResolution;
    size.left = p.left;
    size.top = p.top;
    size.right = p.right;
    size.bottom = p.bottom;
    size.lens = p.lens;
    if (!GetImageSize(&size, connection.bytesPerLine, connection.lines))
        return false;
    connection.linesLeft = connection.lines;

    connection.status = DriverCommand(UC_SET_PARAMETER, request, nullptr);
    if (connection.status != 0)
        return false;

    if (GetModelId() == kModelLensOffset && p.sourceMode != kUdSourceRawFile) {
        int32_t& state = p.lens == 2 ? connection.highLensState : connection.lowLensState;
        // A lens already at 2 or 3 is left alone, so a second scan with the same lens does not
        // undo progress towards UpdateLensOffset.
        if (state == 0 || state == 1)
            state = 1;
    }
    connection.batchScan = false;
    if (p.sourceMode == kUdSourceMultiFrame) {
        connection.batchScan = true;
        // A next frame top of 0 counts as already parked, so FinalClose sends no parking command
        // for it.
        connection.parked = p.nextFrameTop == 0;
    }
    return true;
}

bool UScanner::StartScan()
{
    const UdScanParameters& p = records.scan;
    if (connection.waitBeforeCommands && !WaitReady(p.source, 60, true))
        return false;
    connection.status = DriverCommand(UC_START_SCAN, nullptr, nullptr);
    if (connection.status != 0)
        return false;
    if (GetModelId() == kModelLensOffset && p.sourceMode != kUdSourceRawFile) {
        int32_t& state = p.lens == 2 ? connection.highLensState : connection.lowLensState;
        // Only a lens armed by SetScanParameters moves on; 2 means a scan with it was really
        // started.
        if (state == 1)
            state = 2;
    }
    return true;
}

// On entry count is the buffer's size in bytes, on return the bytes delivered, which may be set
// even if the read failed. Only whole lines are requested.
bool UScanner::ReadData(void* buffer, uint32_t& count)
{
    // Guards the divisions below. EndScan zeroes the line length, so reading fails until
    // SetScanParameters succeeds again; count is left unchanged here.
    if (connection.bytesPerLine <= 0)
        return false;
    uint32_t bytesPerLine = uint32_t(connection.bytesPerLine);
    // Whole lines, never more than one read can carry.
    uint32_t lines = std::min({count / bytesPerLine, uint32_t(std::max(connection.linesLeft, 0)),
                               GetMaxReadBlock() / bytesPerLine});
    count = 0;
    if (connection.waitBeforeCommands && !WaitReady(records.scan.source, 60, true))
        return false;
    uint32_t delivered = 0;
    connection.status = DriverRead(buffer, lines * bytesPerLine, &delivered);
    count = delivered;
    if (connection.status != 0)
        return false;
    // Counts what was delivered, not what was requested, so a short read leaves the missing lines
    // outstanding. A partial line at the end is not counted.
    connection.linesLeft -= int32_t(count / bytesPerLine);
    return true;
}

// Ends the scan, polling for readiness before and after the command only if wait is set. If the
// first poll fails, the end command is not sent.
bool UScanner::EndScan(bool park, bool wait)
{
    // An ordinary scan counts as parked after any end; a batch scan only when parking was asked
    // for. This is set before the command and stays set if it fails.
    if (!connection.batchScan || park)
        connection.parked = true;
    int timeout = wait ? GetReadyTimeout() : 0;
    bool ok = true;
    if (connection.waitBeforeCommands && wait)
        ok = WaitReady(records.scan.source, timeout, false);
    if (ok) {
        // After a multi-frame scan the driver parks the carriage only for 255.
        uint8_t parkByte = park ? 255 : 0;
        connection.status = DriverCommand(UC_END_SCAN, &parkByte, nullptr);
        ok = connection.status == 0;
    }
    if (ok && wait)
        ok = WaitReady(records.scan.source, timeout, false);
    // Cleared even on failure, so no further ReadData can follow an ended scan.
    connection.linesLeft = 0;
    connection.bytesPerLine = 0;
    connection.lines = 0;
    return ok;
}

// The seconds serve directly as WaitReady's retry count, since each failed poll there sleeps one
// second.
int UScanner::GetReadyTimeout() { return ModelReadyTimeout(GetModelId()); }

uint32_t UScanner::GetMaxReadBlock() const
{
    // A network reply carries at most the client's payload limit.
    return connection.network ? kNetMaxPayload : 2097152;
}

// --- Capability answers ----------------------------------------------------------------------

int UScanner::GetBaseResolution() { return records.abilities.areaUnit; }
bool UScanner::HasAlternativeLens() const { return records.abilities.lensCount >= 2; }

int UScanner::GetMaxBitDepth() const
{
    // The high byte of the depth flags: bit d-9 for d bits.
    return DeepestOf(uint8_t(records.abilities.depthFlags >> 8), 0x20, 0x08, 0x02);
}

int UScanner::GetCaptureBitDepth() const
{
    // These flags are laid out differently from those in GetMaxBitDepth: 14, 12 and 10 bits are
    // neighbouring bits here.
    return DeepestOf(records.abilities.gammaInputDepths, 0x08, 0x04, 0x02);
}

bool UScanner::IsOnePassColor() const { return records.abilities.compositionFlags & 0x08; }
bool UScanner::HasLampDensityControl() const { return records.abilities.featureFlags & 0x04; }
bool UScanner::SupportsBatchFrames() const { return records.abilities.featureFlags & 0x08; }
bool UScanner::IsSVariant() const { return records.abilities.variant == 1; }
bool UScanner::UsesFilmHolder() const { return records.abilities.holderFlags & 0x01; }
bool UScanner::HasFocusControl() const
{
    // The focus bit counts only together with the film holder bit.
    return UsesFilmHolder() && (records.abilities.holderFlags & 0x10);
}

int UScanner::GetOpticalResolutionX(bool alt) const
{
    // Without a second lens the main lens's value is returned even when alt is asked for.
    return alt && HasAlternativeLens() ? records.abilities.altOpticalX : records.abilities.opticalX;
}

int UScanner::GetOpticalResolutionY(bool alt) const
{
    return alt && HasAlternativeLens() ? records.abilities.altOpticalY : records.abilities.opticalY;
}

std::string UScanner::GetVendorText() const
{
    return FieldText(records.identity.vendor, sizeof records.identity.vendor);
}

std::string UScanner::GetFirmwareText() const
{
    std::string text = FieldText(records.identity.revision, sizeof records.identity.revision);
    // A nonzero profile entry shows the firmware text in full. GetFirmwareVersion builds on this
    // text, so the entry can change its number too.
    if (GetProfileIntA(kWinIniSectionVesk, kWinIniKeyFullFwVersion, 0) != 0)
        return text;
    return ShortFirmwareText(text);
}

double UScanner::GetFirmwareVersion() const
{
    // Takes the first run of digits and dots, and strtod stops at a second dot: "V1.2.3" gives the
    // run "1.2.3" and the value 1.2. A text without digits or dots gives 1.0.
    std::string text = GetFirmwareText();
    size_t start = text.find_first_of("0123456789.");
    if (start == std::string::npos)
        return 1.0;
    size_t end = text.find_first_not_of("0123456789.", start);
    std::string run = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return std::strtod(run.c_str(), nullptr);
}

std::string UScanner::GetDriverVersionText() const
{
    return FieldText(records.driverInfo.version, sizeof records.driverInfo.version);
}

std::string UScanner::GetTransportNameText() const
{
    return FieldText(records.driverInfo.transportName, sizeof records.driverInfo.transportName);
}

// The area in the driver's own units; a source other than the three starts from an empty
// rectangle. For the lens offset model, an alternative area still at the neutral edge is moved to
// the known offset.
RECT UScanner::GetScanArea(int source, bool alt)
{
    bool useAlt = alt && HasAlternativeLens();
    RECT area{};
    switch (source) {
    case kSourceFlatbed:
        area = AreaRect(useAlt ? records.abilities.altFlatbed : records.abilities.flatbed);
        break;
    case kSourceFeeder:
        area = AreaRect(useAlt ? records.sourceAreas.altFeeder : records.sourceAreas.feeder);
        break;
    case kSourceTransparency:
        area = AreaRect(useAlt ? records.sourceAreas.altTransparency
                               : records.sourceAreas.transparency);
        break;
    default: break;
    }
    if (GetModelId() == kModelLensOffset && alt && area.left == kNeutralLensOffset &&
        IsLensOffsetInRange(connection.lensOffset)) {
        // Both edges move by the same amount, so the width is kept. An area whose left edge is not
        // neutral is taken as the driver reports it.
        LONG shift = connection.lensOffset - area.left;
        area.left += shift;
        area.right += shift;
    }
    return area;
}

RECT UScanner::GetScanAreaIn1200(int source, bool alt)
{
    RECT area = GetScanArea(source, alt);
    int base = GetBaseResolution();
    // A base of 0, as before any capability answer, would divide by zero, so the area is then
    // returned unscaled.
    if (base != 1200 && base != 0) {
        // Multiplying first keeps precision: at 600 units per inch, 301 becomes 602, whereas 1200
        // / base first would lose the fraction for a base such as 800.
        area.left = area.left * 1200 / base;
        area.top = area.top * 1200 / base;
        area.right = area.right * 1200 / base;
        area.bottom = area.bottom * 1200 / base;
    }
    return area;
}

int UScanner::GetMaxResolution(bool alt) const
{
    int64_t resolution = records.abilities.maxResolution;
    // Scales the limit by the ratio of the two lenses; the test for 0 protects the division.
    if (alt && HasAlternativeLens() && records.abilities.opticalX != 0)
        resolution = resolution * records.abilities.altOpticalX / records.abilities.opticalX;
    if (resolution > 10000) {
        int d = GetOpticalResolutionX(alt);
        // Above 10000 the limit becomes a whole multiple of the optical resolution, at least
        // fourfold: 1600 gives 6 x 1600 = 9600, while 3200 fits only 3 times and so gives 4 x 3200
        // = 12800.
        if (d > 0)
            resolution = int64_t(d) * std::max(10000 / d, 4);
    }
    return int(resolution);
}

int UScanner::GetFloorResolution() const
{
    // The order of the tests decides for values that several divisors fit: 1200 gives 600, not
    // 800, and 2000 gives 800, not 500. Up to 400 the optical value itself is returned.
    int d = records.abilities.opticalX;
    if (d <= 400)
        return d;
    if (d % 300 == 0)
        return 600;
    if (d % 400 == 0)
        return 800;
    if (d % 500 == 0)
        return 500;
    if (d % 700 == 0)
        return 700;
    if (d % 1100 == 0)
        return 550;
    if (d % 1300 == 0)
        return 650;
    // Reached only when no earlier divisor fits: 1220 and 3048 go on to 762, while a value such as
    // 450 is halved to 225.
    if (d % 1220 != 0 && d % 3048 != 0)
        return d / 2;
    return 762;
}

bool UScanner::GetDeviceIdText(std::string& text)
{
    uint8_t bytes[8] = {};
    UdDeviceIdRecord record{sizeof(UdDeviceIdRecord), bytes, sizeof bytes};
    connection.status = DriverCommand(UC_UPLOAD_GUID, nullptr, &record);
    // The length comes back from the driver and bounds the loop over an 8-byte buffer, so anything
    // outside 0 to 8 is refused and the text left unchanged. Length 0 succeeds with an empty text.
    if (connection.status != 0 || record.length < 0 || record.length > 8)
        return false;
    text.clear();
    for (int i = 0; i < record.length; ++i) {
        char hex[3];
        // Two digits per byte with a leading zero, so bytes 0x0A and 0xFF give "0AFF"; the third
        // character holds the terminating zero.
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return true;
}

// --- Lens offset ------------------------------------------------------------------------------------

bool UScanner::UpdateLensOffset()
{
    // Does nothing until scans have been started with both lenses since the states were last
    // reset.
    if (GetModelId() != kModelLensOffset || connection.highLensState != 2 ||
        connection.lowLensState != 2)
        return false;
    WaitReady(kSourceFlatbed, 60, true);
    connection.status = DriverCommand(UC_GET_CAPABILITY, nullptr, &records.capability);
    // On success the state stays at 3, which SetScanParameters does not re-arm, so a new offset is
    // taken over at most once per program run. Otherwise both states return to 0 and the cycle can
    // begin again.
    connection.highLensState = 3;
    RECT area = GetScanArea(kSourceFlatbed, true);
    // GetScanArea may itself have moved a neutral edge to the current offset; the second
    // comparison keeps that from passing as a new value.
    if (area.left != kNeutralLensOffset && area.left != connection.lensOffset) {
        connection.lensOffset = area.left;
        return true;
    }
    connection.highLensState = 0;
    connection.lowLensState = 0;
    return false;
}

bool UScanner::IsLensOffsetInRange(int value)
{
    // Other models have no offset to limit, so any value passes.
    if (GetModelId() != kModelLensOffset)
        return true;
    // 3 mm either side of the lens's own edge.
    int halfRange = int(GetBaseResolution() * 3 / 25.4) + 1;
    return value >= kNeutralLensOffset - halfRange && value <= kNeutralLensOffset + halfRange;
}

void UScanner::SaveLensOffset()
{
    // Sixteen characters hold any 32-bit number with its sign and terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(connection.lensOffset));
    WriteProfileStringA(kWinIniSectionVesk, kWinIniKeyLensOffset, text);
}

int UScanner::GetLensOffset() const { return connection.lensOffset; }

// --- Card diagnostics ------------------------------------------------------------------------------

std::string UScanner::GetDiagnosticsProgram() const
{
    // No program is offered on NT 4, nor for interfaces other than the two cards; the empty text
    // tells RunCardDiagnostics to start nothing.
    if (GetOsClass() == kOsNt4)
        return "";
    switch (ReadInterfaceType()) {
    case kInterfaceOlderCard: return WindowsDir() + "ZR25DIAG.EXE";
    case kInterfaceNewerCard: return WindowsDir() + "ZR27DIAG.EXE";
    default: return "";
    }
}

UINT UScanner::RunCardDiagnostics() const
{
    std::string program = GetDiagnosticsProgram();
    if (program.empty())
        return 0;
    // WinExec reports success with a value above 31, so the 0 returned above for no program also
    // reads as not started.
    return WinExec(program.c_str(), SW_SHOW);
}

// --- Models -------------------------------------------------------------------------------------------

int UScanner::GetModelId() const
{
    std::string product = FieldText(records.identity.product, sizeof records.identity.product);
    // The cache is keyed by the product text, so a new capability answer from another scanner is
    // noticed without an explicit reset.
    if (!lastModel.known || lastModel.product != product) {
        lastModel.id = ModelIdFromProduct(product.c_str());
        lastModel.product = std::move(product);
        lastModel.known = true;
    }
    return lastModel.id;
}

std::string UScanner::GetProductName() const
{
    std::string product = FieldText(records.identity.product, sizeof records.identity.product);
    return ModelProductName(product.c_str());
}

std::string UScanner::GetDisplayName() const
{
    std::string product = FieldText(records.identity.product, sizeof records.identity.product);
    return ModelDisplayName(GetModelId(), product.c_str());
}

bool UScanner::HandlesDeviceChange() const { return ModelHandlesDeviceChange(GetModelId()); }
bool UScanner::IsLensOffsetModel() const { return ModelIsLensOffsetModel(GetModelId()); }
bool UScanner::HasAltSlideTray() const { return ModelHasAltSlideTray(GetModelId()); }
bool UScanner::SupportsNegativeFilmHolder() const { return ModelSupportsFilmHolders(GetModelId()); }
bool UScanner::SupportsStripHolder() const { return ModelSupportsFilmHolders(GetModelId()); }

bool UScanner::UsesBatchFrames() const
{
    // Both are required: the model must be on the batch list and the connected unit must report
    // the feature bit.
    return ModelIsBatchFrameModel(GetModelId()) && SupportsBatchFrames();
}

int UScanner::GetDefaultLineartBrightness() const
{
    return ModelDefaultLineartBrightness(GetModelId());
}

void UScanner::GetDefaultLevels(int source, int& highlight, int& shadow, int& gamma100) const
{
    ModelDefaultLevels(GetModelId(), source, highlight, shadow, gamma100);
}

float UScanner::GetDefaultGamma(int source) const
{
    int highlight = 0;
    int shadow = 0;
    int gamma100 = 0;
    GetDefaultLevels(source, highlight, shadow, gamma100);
    // The levels carry gamma times 100, so 180 becomes 1.8.
    return gamma100 * 0.01f;
}

int UScanner::GetToneCurveValue(int level, int channel) const
{
    return ModelToneCurveValue(GetModelId(), level, channel);
}

void UScanner::GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker,
                              bool onHolder) const
{
    ModelFilmPresets(GetModelId(), highlight, shadow, gamma100, maker, onHolder);
}

// --- Records and state ----------------------------------------------------------------------------

UdErrorRecord& UScanner::ErrorRecord() { return records.error; }
// These accessors hand out the shared records themselves, not copies: changes are seen by all
// instances, and a later driver command may overwrite what a caller is still reading.
UdCapabilityRequest& UScanner::CapabilityRequest() { return records.capability; }
UdDeviceIdentity& UScanner::DeviceIdentity() { return records.identity; }
UdDeviceAbilities& UScanner::Abilities() { return records.abilities; }
UdSourceAreas& UScanner::SourceAreas() { return records.sourceAreas; }
UdDriverInfo& UScanner::DriverInfo() { return records.driverInfo; }
UdImageSizeRequest& UScanner::ImageSizeRequest() { return records.imageSize; }
UdParameterRequest& UScanner::ParameterRequest() { return records.parameters; }
UdScanParameters& UScanner::ScanParameters() { return records.scan; }
UdScanOptions& UScanner::ScanOptions() { return records.options; }
SourceFileRecord& UScanner::SourceFile() { return records.sourceFile; }

// The result of the latest step that recorded one, 0 for success. Close and EnumerateDevices do
// not record theirs, so an earlier value can remain.
int32_t UScanner::GetStatus() const { return connection.status; }
bool UScanner::IsOpened() const { return connection.opened; }
bool UScanner::IsLocked() const { return connection.locked; }
bool UScanner::IsReady() const { return connection.ready; }
bool UScanner::IsConnected() const { return connection.connected; }
int32_t UScanner::GetLinesLeft() const { return connection.linesLeft; }
int32_t UScanner::GetBytesPerLine() const { return connection.bytesPerLine; }
