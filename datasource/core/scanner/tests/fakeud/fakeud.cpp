/*
 * Plays the part of a scanner driver in tests: each export first reports itself to an observer,
 * then answers from a script that FakeUdReset installs. State lives in file-level variables rather
 * than per handle, so calls share one scan. A scan moves from idle to parameters set to started;
 * UD_Read delivers bytes only in the last state. SET_PARAMETER fixes line length and line count,
 * which the reads then use up. Opening successfully or ending a scan returns to idle, so
 * parameters have to be set again before the next start.
 */
#include "fakeud.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

FakeUdScript script;
FakeUdParameters lastParameters;
FakeUdObserver observer;
int openCalls;
int statusCalls;
bool lockHeld;
int scanState;                // 0 idle, 1 parameters set, 2 started
// These three are set by SetParameter from the delivered image size and consumed by UD_Read.
uint32_t bytesPerLine;
uint32_t linesLeft;
// Position of the next byte in the whole image, so the bytes don't depend on how a scan is split
// into reads.
uint32_t imageOffset;

// Returns before formatting when no observer is set. An event text longer than 127 characters is
// cut, since vsnprintf keeps room for the terminator.
void Notify(const char* format, ...)
{
    if (!observer)
        return;
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    observer(text);
}

// Writes no more bytes than the caller's size field allows: a size of 8 receives the first 8 bytes
// of the record, and zero or a negative size receives none. A null record is accepted.
void SetError(UdErrorRecord* error, int32_t code, uint16_t step)
{
    if (!error)
        return;
    UdErrorRecord record{};
    record.size = sizeof(UdErrorRecord);
    record.errorCode = code;
    record.commandStep = step;
    std::memcpy(error, &record, std::min<size_t>(sizeof record, std::max(error->size, 0)));
}

// Edges are inclusive and 1200 units correspond to the full resolution value. Left 10 to right
// 1209 at 300 gives 1200 * 300 / 1200 = 300 pixels; at composition 3 and 8 bits that is 900 bytes
// a line. The product fits 32 bits even for a span of 65536 units at 65535, provided right and
// bottom are not below left and top.
UdImageSize ComputeImageSize(uint8_t composition, uint8_t bits, uint16_t resX, uint16_t resY,
                             uint16_t left, uint16_t top, uint16_t right, uint16_t bottom)
{
    uint32_t pixels = (uint32_t(right) - left + 1) * resX / 1200;
    uint32_t lines = (uint32_t(bottom) - top + 1) * resY / 1200;
    uint32_t sampleBytes = bits > 8 ? 2 : 1;
    // Compositions 0 and 1 pack eight pixels to a byte, rounded up, so 300 pixels take 38 bytes.
    uint32_t bytes = composition <= 1 ? (pixels + 7) / 8
                   : composition == 2 ? pixels * sampleBytes
                                      : pixels * 3 * sampleBytes;
    // The device sends a little more than is delivered (alignment, a spare line).
    return {bytes + 2, lines + 1, bytes, lines};
}

// Each block is optional: a null pointer in the request skips it.
int Capability(UdCapabilityRequest* request)
{
    if (!request)
        return 1;
    // Copying the scripted identity overwrites the selector, so the caller's value is kept aside
    // and put back.
    uint8_t selector = request->identity ? request->identity->selector : 0;
    request->size = sizeof(UdCapabilityRequest);
    if (request->identity) {
        *request->identity = script.identity;
        request->identity->selector = selector;
    }
    if (request->abilities)
        *request->abilities = script.abilities;
    if (request->sourceAreas)
        *request->sourceAreas = script.sourceAreas;
    if (request->fixedInfo) {
        UdFixedInfo fixed{sizeof(UdFixedInfo), 1, 1, 319, 7, 7, {}};
        *request->fixedInfo = fixed;
    }
    if (request->driverInfo)
        *request->driverInfo = script.driverInfo;
    return 0;
}

int SetParameter(const UdParameterRequest* request, UdErrorRecord* error)
{
    // An incomplete request is refused before anything changes, so the previous parameters and the
    // scan state survive it.
    if (!request || !request->parameters || !request->options) {
        SetError(error, 6, 6);
        return 1;
    }
    // Clearing first keeps a gamma table from an earlier call from showing up after a call without
    // one.
    std::memset(&lastParameters, 0, sizeof lastParameters);
    lastParameters.size = request->size;
    lastParameters.gamma = request->gamma;
    if (request->gammaTable) {
        // The length recorded is the full one derived from the table's head, while the copy stops
        // at the array's end, so gammaBytes can exceed what gammaTable holds.
        uint32_t bytes = GammaTableBytes(*request->gammaTable);
        lastParameters.gammaBytes = bytes;
        std::memcpy(lastParameters.gammaTable, request->gammaTable,
                    std::min<uint32_t>(bytes, sizeof lastParameters.gammaTable));
    }
    lastParameters.scan = *request->parameters;
    lastParameters.options = *request->options;
    const UdScanParameters& p = *request->parameters;
    UdImageSize size = ComputeImageSize(p.composition, p.bitsPerSample, p.xResolution, p.yResolution,
                                        p.left, p.top, p.right, p.bottom);
    bytesPerLine = size.values[kOutputBytesPerLine];
    linesLeft = size.values[kOutputLines];
    imageOffset = 0;
    // This also applies during a started scan: reads are then refused until the next start.
    scanState = 1;
    SetError(error, 0, 0);
    return 0;
}

// With the list 5, 7, 0 the first check reports 5, the second 7, and the third meets the 0 and
// falls back to statusForever. Entries behind the first 0 are not reached.
int CheckStatus(UdErrorRecord* error)
{
    // The scripted codes run up to the list's first 0; statusForever after that.
    int index = statusCalls++;
    int32_t code = script.statusForever;
    const int32_t* begin = script.statusErrors;
    const int32_t* end = begin + index + 1;
    if (index < 16 && std::find(begin, end, 0) == end)
        code = script.statusErrors[index];
    SetError(error, code, code ? 3 : 0);
    return code ? 3 : 0;
}

// Open counts as one try of the script's failures.
bool OpenTry(UdErrorRecord* error)
{
    // UD_Open and UD_OpenEx share this counter. With openFailures at 2, calls one and two fail
    // with error 49 and the third works.
    ++openCalls;
    if (script.openFailures < 0 || openCalls <= script.openFailures) {
        SetError(error, 49, 0);
        return false;
    }
    // Only a successful open drops a scan in progress.
    scanState = 0;
    return true;
}

}  // namespace

extern "C" {

// A null script means an all-zero one: opens work and status checks report ready. The observer is
// left installed, so it needs setting only once.
void __stdcall FakeUdReset(const FakeUdScript* newScript)
{
    script = newScript ? *newScript : FakeUdScript{};
    std::memset(&lastParameters, 0, sizeof lastParameters);
    openCalls = 0;
    statusCalls = 0;
    lockHeld = false;
    scanState = 0;
    bytesPerLine = 0;
    linesLeft = 0;
    imageOffset = 0;
}

void __stdcall FakeUdSetObserver(FakeUdObserver newObserver) { observer = newObserver; }

void __stdcall FakeUdLastParameters(FakeUdParameters* parameters)
{
    if (parameters)
        *parameters = lastParameters;
}

// The handle is written only on success; a failing open leaves the caller's variable alone.
int __stdcall UD_Open(int32_t* handle, uint32_t port, UdErrorRecord* error)
{
    Notify("UD_Open %u", port);
    if (!OpenTry(error))
        return 3;
    *handle = kFakeUdHandle;
    return 0;
}

int __stdcall UD_OpenEx(const char* name, UdErrorRecord* error)
{
    Notify("UD_OpenEx %s", name ? name : "");
    return OpenTry(error) ? 0 : 3;
}

int __stdcall UD_Close(int32_t handle, UdErrorRecord* error)
{
    Notify("UD_Close %d", handle);
    return 0;
}

// The handle isn't checked. Events are sent before the command is carried out, so refused commands
// are reported as well.
int __stdcall UD_Command(int32_t handle, uint32_t code, void* in, void* out, UdErrorRecord* error)
{
    switch (code) {
    case UC_LOCK_DRIVER:
        Notify("UD_Command 1%s", in ? " timeout" : "");
        *static_cast<uint32_t*>(out) = script.lockAnswer;
        // The answer has already been stored by now, so a caller that is refused can still see
        // which answer it got.
        if (script.lockAnswer != kLockObtained) {
            SetError(error, 3, 1);
            return 1;
        }
        lockHeld = true;
        return 0;
    case UC_UNLOCK_DRIVER:
        Notify("UD_Command 65 %u", *static_cast<uint32_t*>(in));
        lockHeld = false;
        return 0;
    case UC_CHECK_DEVICE_STATUS:
        Notify("UD_Command 3 %u", *static_cast<uint32_t*>(in));
        return CheckStatus(error);
    case UC_GET_CAPABILITY:
        Notify("UD_Command 4");
        SetError(error, 0, 0);
        return Capability(static_cast<UdCapabilityRequest*>(out));
    case UC_GET_IMAGE_SIZE: {
        Notify("UD_Command 5");
        auto* r = static_cast<const UdImageSizeRequest*>(in);
        *static_cast<UdImageSize*>(out) = ComputeImageSize(r->composition, r->bitsPerSample, r->xResolution,
                                                           r->yResolution, r->left, r->top,
                                                           r->right, r->bottom);
        SetError(error, 0, 0);
        return 0;
    }
    case UC_SET_PARAMETER:
        Notify("UD_Command 33");
        return SetParameter(static_cast<const UdParameterRequest*>(in), error);
    case UC_START_SCAN:
        Notify("UD_Command 49");
        // A second start without new parameters is refused too, because the first one moved the
        // state on to 2.
        if (scanState != 1) {
            SetError(error, 4, 7);
            return 1;
        }
        scanState = 2;
        SetError(error, 0, 0);
        return 0;
    case UC_END_SCAN:
        Notify("UD_Command 50 %u", *static_cast<uint8_t*>(in));
        scanState = 0;
        SetError(error, 0, 0);
        return 0;
    case UC_GET_LINKED_DEVICE: {
        Notify("UD_Command 2");
        auto* list = static_cast<UdLinkedDeviceList*>(out);
        std::memset(list, 0, sizeof *list);
        list->size = sizeof *list;
        list->count = 1;
        std::memcpy(list->names[0], script.identity.vendor, 8);
        std::memcpy(list->names[0] + 8, script.identity.product, 16);
        SetError(error, 0, 0);
        return 0;
    }
    case UC_GET_VESKDRV_INFO: {
        Notify("UD_Command 84");
        auto* reply = static_cast<UdDriverInfoReply*>(out);
        std::memset(reply, 0, sizeof *reply);
        std::strcpy(reply->driverType, "FAKE");
        std::strcpy(reply->interfaceType, "KRV_ZR27");
        SetError(error, 0, 0);
        return 0;
    }
    case UC_UPLOAD_GUID: {
        Notify("UD_Command 113");
        auto* record = static_cast<UdDeviceIdRecord*>(out);
        // At most 8 bytes are copied, but the length is reported as scripted: a guidLength of 12
        // copies 8 and reports 12, and -1 copies nothing and reports -1.
        std::memcpy(record->data, script.guid, std::min(8, std::max(script.guidLength, 0)));
        record->length = script.guidLength;
        SetError(error, 0, 0);
        return 0;
    }
    default:
        Notify("UD_Command %u", code);
        SetError(error, 0, 10);
        return 1;
    }
}

// Delivers whole lines only. With 900 bytes a line and enough lines left, a request for 2000 bytes
// gets 1800. A request shorter than a line, or one after the last line, succeeds with 0 bytes
// delivered. The zero check guards the division when a line is empty.
int __stdcall UD_Read(int32_t handle, void* buffer, uint32_t size, uint32_t* delivered,
                      UdErrorRecord* error)
{
    Notify("UD_Read %u", size);
    if (scanState != 2) {
        SetError(error, 4, 9);
        return 1;
    }
    uint32_t lines = bytesPerLine ? std::min(size / bytesPerLine, linesLeft) : 0;
    uint32_t bytes = lines * bytesPerLine;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < bytes; ++i)
        out[i] = FakeUdImageByte(imageOffset + i);
    imageOffset += bytes;
    linesLeft -= lines;
    *delivered = bytes;
    return 0;
}

int __stdcall UD_Enum(UdDeviceList* list)
{
    Notify("UD_Enum");
    std::memset(list, 0, sizeof *list);
    list->size = sizeof *list;
    list->count = 1;
    std::strcpy(list->descriptions[0], "Fake scanner");
    std::strcpy(list->names[0], "FAKE0000");
    return 0;
}

}  // extern "C"
