// The NT kernel device transport: requests as NtDeviceRequest records.
#include <windows.h>

#include <cstring>

#include "../device/device_model.h"
#include "nt_device_io.h"
#include "transport_internal.h"

namespace {

constexpr uint32_t kNtChunk = 64 * 1024;

constexpr uint32_t kSrbSuccess = 0x01;
constexpr uint32_t kSrbBusy = 0x04;
constexpr uint32_t kSrbNoDevice = 0x08;
constexpr uint32_t kSrbSelectionTimeout = 0x0A;
constexpr uint32_t kSrbDataOverrun = 0x12;

} // namespace

// Transport status of a completed NtDeviceRequest.
int NtRequestStatus(uint32_t srbStatus, uint32_t scsiStatus)
{
    // The SCSI status goes first: CHECK CONDITION (2) and BUSY (8) decide the answer whatever
    // srbStatus holds.
    if (scsiStatus == 2)
        return kTransportCheckCondition;
    if (scsiStatus == 8)
        return kTransportBusy;
    // The two top bits are flags beside the status code; without the mask 0x84 would miss kSrbBusy
    // (0x04) and end as failed.
    switch (srbStatus & 0x3F) {
    case kSrbSuccess:
    case kSrbDataOverrun:
        return kTransportOk;
    case kSrbSelectionTimeout:
        return kTransportNotReady;
    case kSrbNoDevice:
        return kTransportNoDevice;
    case kSrbBusy:
        return kTransportBusy;
    default:
        // Aborted, invalid or failed requests must not read as done.
        return kTransportFailed;
    }
}

int NtOpen(int32_t* handle)
{
    intptr_t device = g_ntDeviceIo.open();
    if (!device)
        return kTransportOpenFailed;
    *handle = static_cast<int32_t>(device);
    // The 44-byte record size asserted in the header holds only with 4-byte pointers, so the
    // device value fits the 32-bit handle.
    return kTransportOk;
}

int NtClose(int32_t handle)
{
    return g_ntDeviceIo.close(handle) ? kTransportOk : kTransportCloseFailed;
}

int NtListDevices(int32_t handle, UdLinkedDeviceList* list)
{
    return g_ntDeviceIo.control(handle, kNtControlListDevices, list, sizeof *list, list, sizeof *list)
               ? kTransportOk
               : kTransportNoDevice;
}

int NtExecute(int32_t handle, const ScsiRequest* request)
{
    // Zeroed so that statuses the device leaves unwritten cannot read as success: srbStatus 0
    // falls to the default case, kTransportFailed.
    NtDeviceRequest nt = {};
    nt.deviceIndex = request->deviceIndex;
    nt.cdbLength = request->cdbLength;
    nt.dataOutLength = request->dataOutLength;
    nt.dataInLength = request->dataInLength;
    nt.senseLength = request->senseLength;
    nt.cdb = request->cdb;
    nt.dataOut = request->dataOut;
    nt.dataIn = request->dataIn;
    nt.sense = request->sense;
    if (!g_ntDeviceIo.control(handle, kNtControlExecute, &nt, sizeof nt, &nt, sizeof nt))
        return kTransportNoDevice;
    return NtRequestStatus(nt.srbStatus, nt.scsiStatus);
}

int NtRead(int32_t handle, ScsiReadRequest* request)
{
    uint32_t deviceMaximum = 0;
    if (!g_ntDeviceIo.control(handle, kNtControlMaxTransfer, nullptr, 0, &deviceMaximum, sizeof deviceMaximum))
        return kTransportNoDevice;
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, kNtChunk, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!block)
        return kTransportNoBuffer;
    // The transfer block is pinned in memory for the whole read; when that fails it must still be
    // released here, as the cleanup below is not reached.
    if (!VirtualLock(block, kNtChunk)) {
        VirtualFree(block, 0, MEM_RELEASE);
        return kTransportNoBuffer;
    }
    const uint32_t chunk = ReadChunkSize(kNtChunk, request->bytesPerLine, InputBytesPerLine());
    int status = kTransportOk;
    // Reads chunk by chunk and stops at the first failure. With a chunk of 65536, 150000 bytes
    // take reads of 65536, 65536 and 18928.
    for (uint32_t done = 0; done < request->bytesWanted && status == kTransportOk;) {
        uint32_t length = request->bytesWanted - done;
        if (length > chunk)
            length = chunk;
        uint8_t cdb[10];
        BuildReadCdb(cdb, request->dataType, length);
        // Sense goes straight to the caller's buffer, so after a failure it belongs to the chunk
        // that failed.
        ScsiRequest read = {request->deviceIndex, sizeof cdb, 0, length, request->senseLength, cdb,
                            nullptr,              block,      request->sense};
        status = NtExecute(handle, &read);
        if (status == kTransportOk)
            std::memcpy(request->destination + done, block, length);
        done += length;
    }
    VirtualUnlock(block, kNtChunk);
    VirtualFree(block, 0, MEM_RELEASE);
    // Set only when every chunk arrived. After a failure bytesRead keeps its old value, though
    // earlier chunks may already be in the destination.
    if (status == kTransportOk)
        request->bytesRead = request->bytesWanted;
    return status;
}
