// The scanner class driver stand-in: lists the scanners the port driver's
// bus scan found, runs each request as an SRB through the port driver and
// fetches sense itself after a CHECK CONDITION the port left without it.
#include "kemrant.h"

#include <cstring>
#include <vector>

#include "scsiport_ddk.h"
#include "scsiport_sim.h"

namespace {

constexpr ULONG kRequestTimeOutSeconds = 10;
constexpr UCHAR kScannerType = 6;

struct ClassDriver {
    ScsiPortSim port;
    bool bound = false;
    bool open = false;
    std::vector<UCHAR> targets;   // device index -> target id
};

ClassDriver& Driver()
{
    static ClassDriver driver;
    return driver;
}

bool Adapter(ScsiPortSimAdapter* adapter)
{
    ClassDriver& d = Driver();
    if (!d.bound)
        d.bound = d.port.Bind();
    return d.bound && d.port.getAdapter(adapter);
}

BOOL ListDevices(uint8_t* record, uint32_t size)
{
    ScsiPortSimAdapter adapter{};
    if (!record || size < kKemrantListSize || !Adapter(&adapter))
        return FALSE;
    ClassDriver& d = Driver();
    d.targets.clear();
    std::memset(record + 8, 0, kKemrantListSize - 8);
    for (UCHAR t = 0; t < 8 && d.targets.size() < kKemrantListSlots; ++t) {
        if (!adapter.present[t] || (adapter.inquiry[t][0] & 0x1F) != kScannerType)
            continue;
        // Vendor and product, 24 characters.
        std::memcpy(record + 8 + d.targets.size() * kKemrantNameSize, adapter.inquiry[t] + 8, 24);
        d.targets.push_back(t);
    }
    const uint32_t count = uint32_t(d.targets.size());
    std::memcpy(record + 4, &count, sizeof count);
    return TRUE;
}

void InitRequest(SCSI_REQUEST_BLOCK& srb, UCHAR target)
{
    srb = {};
    srb.Length = sizeof srb;
    srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
    srb.TargetId = target;
    srb.TimeOutValue = kRequestTimeOutSeconds;
}

void FetchSense(UCHAR target, uint8_t* sense, uint32_t length)
{
    SCSI_REQUEST_BLOCK srb;
    InitRequest(srb, target);
    srb.CdbLength = 6;
    srb.Cdb[0] = SCSIOP_REQUEST_SENSE;
    srb.Cdb[4] = UCHAR(length);
    srb.SrbFlags = SRB_FLAGS_DATA_IN | SRB_FLAGS_DISABLE_AUTOSENSE;
    srb.DataBuffer = sense;
    srb.DataTransferLength = length;
    Driver().port.execute(&srb);
}

BOOL Execute(KemrantRequest* request, uint32_t size)
{
    ClassDriver& d = Driver();
    if (!request || size < sizeof *request || !d.bound)
        return FALSE;
    if (d.targets.empty()) {
        uint8_t list[kKemrantListSize];
        ListDevices(list, sizeof list);
    }
    if (request->deviceIndex >= d.targets.size() || request->cdbLength == 0 ||
        request->cdbLength > MAXIMUM_CDB_SIZE || !request->cdb)
        return FALSE;
    if ((request->dataOutLength && !request->dataOut) || (request->dataInLength && !request->dataIn))
        return FALSE;
    const UCHAR target = d.targets[request->deviceIndex];
    SCSI_REQUEST_BLOCK srb;
    InitRequest(srb, target);
    srb.CdbLength = UCHAR(request->cdbLength);
    std::memcpy(srb.Cdb, request->cdb, request->cdbLength);
    std::vector<uint8_t> out;
    if (request->dataOutLength) {
        out.assign(request->dataOut, request->dataOut + request->dataOutLength);
        srb.SrbFlags = SRB_FLAGS_DATA_OUT;
        srb.DataBuffer = out.data();
        srb.DataTransferLength = request->dataOutLength;
    } else if (request->dataInLength) {
        srb.SrbFlags = SRB_FLAGS_DATA_IN;
        srb.DataBuffer = request->dataIn;
        srb.DataTransferLength = request->dataInLength;
    }
    const uint32_t senseLength = request->sense ? (request->senseLength > 255 ? 255 : request->senseLength) : 0;
    if (senseLength) {
        srb.SenseInfoBuffer = request->sense;
        srb.SenseInfoBufferLength = UCHAR(senseLength);
    } else {
        srb.SrbFlags |= SRB_FLAGS_DISABLE_AUTOSENSE;
    }
    d.port.execute(&srb);
    if (srb.ScsiStatus == SCSISTAT_CHECK_CONDITION && senseLength && !(srb.SrbStatus & SRB_STATUS_AUTOSENSE_VALID))
        FetchSense(target, request->sense, senseLength);
    request->srbStatus = srb.SrbStatus;
    request->scsiStatus = srb.ScsiStatus;
    return TRUE;
}

}  // namespace

extern "C" {

intptr_t WINAPI KemrantOpen()
{
    ClassDriver& d = Driver();
    ScsiPortSimAdapter adapter{};
    // One opener at a time, as the device is opened without sharing.
    if (d.open || !Adapter(&adapter))
        return 0;
    d.open = true;
    d.targets.clear();
    return 1;
}

BOOL WINAPI KemrantClose(intptr_t device)
{
    ClassDriver& d = Driver();
    if (device != 1 || !d.open)
        return FALSE;
    d.open = false;
    return TRUE;
}

BOOL WINAPI KemrantControl(intptr_t device, uint32_t code, void* input, uint32_t inputSize, void* output,
                           uint32_t outputSize)
{
    ClassDriver& d = Driver();
    if (device != 1 || !d.open)
        return FALSE;
    switch (code) {
    case kKemrantListDevices:
        return ListDevices(static_cast<uint8_t*>(output), outputSize);
    case kKemrantExecute:
        return Execute(static_cast<KemrantRequest*>(input), inputSize);
    case kKemrantMaxTransfer: {
        ScsiPortSimAdapter adapter{};
        if (!output || outputSize < sizeof(uint32_t) || !Adapter(&adapter))
            return FALSE;
        std::memcpy(output, &adapter.maximumTransferLength, sizeof(uint32_t));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // extern "C"
