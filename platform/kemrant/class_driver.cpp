// The scanner class driver stand-in: lists the scanners the port driver's
// bus scan found, runs each request as an SRB through the port driver and
// fetches sense itself after a CHECK CONDITION the port left without it.
// In a test program the port is the SCSIPORT.SYS stand-in of the same
// process; in a kernel host (KEMRANT.SYS) it is the first port device
// "\\.\Scsi<n>:" whose adapter was found, in the miniports' process.
#include "kemrant.h"

#include <cstring>
#include <vector>

#include "scsiport_ddk.h"
#include "scsiport_sim.h"

namespace {

constexpr ULONG kRequestTimeOutSeconds = 10;
// The SCSI peripheral device type for scanners, compared with the low five bits of inquiry byte 0.
constexpr UCHAR kScannerType = 6;

// A port device of another process: the request block and its buffers go
// over as one record with the data after it.
class DevicePort {
public:
    ~DevicePort() { Close(); }

    // The loop condition tests the handle opened by the pass before, so the search stops with the
    // first port that reports an adapter still open. A handle that already works is kept, and the
    // final Found covers the last port tried.
    bool Bind()
    {
        for (int n = 0; n < kMaxPorts && !Found(); ++n) {
            char name[16];
            wsprintfA(name, "\\\\.\\Scsi%d:", n);
            Close();
            handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        }
        return Found();
    }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        // Resetting the handle makes a second Close harmless and lets getAdapter answer false
        // until the next Bind.
        handle_ = INVALID_HANDLE_VALUE;
    }
    bool getAdapter(ScsiPortSimAdapter* adapter) const
    {
        DWORD returned = 0;
        return handle_ != INVALID_HANDLE_VALUE &&
               DeviceIoControl(handle_, kScsiPortDeviceAdapter, nullptr, 0, adapter, sizeof *adapter, &returned,
                               nullptr) &&
               returned == sizeof *adapter && adapter->found;
    }
    // Sends one record that serves as input and output: the fixed header, then the data area. For
    // a 512-byte transfer in either direction the record is the header size plus 512, and data
    // coming in returns in the same place that data going out would occupy.
    void execute(SCSI_REQUEST_BLOCK* srb) const
    {
        const bool in = srb->SrbFlags & SRB_FLAGS_DATA_IN, out = srb->SrbFlags & SRB_FLAGS_DATA_OUT;
        // Without a buffer or a direction flag no data travels, whatever DataTransferLength says.
        const uint32_t length = srb->DataBuffer && (in || out) ? srb->DataTransferLength : 0;
        std::vector<uint8_t> record(sizeof(ScsiPortDeviceRequest) + size_t(length));
        ScsiPortDeviceRequest r{};
        r.targetId = srb->TargetId;
        r.lun = srb->Lun;
        r.cdbLength = srb->CdbLength;
        std::memcpy(r.cdb, srb->Cdb, sizeof r.cdb);
        r.srbFlags = srb->SrbFlags;
        r.dataLength = length;
        r.timeOutValue = srb->TimeOutValue;
        r.senseLength = srb->SenseInfoBuffer ? srb->SenseInfoBufferLength : 0;
        std::memcpy(record.data(), &r, sizeof r);
        if (out && length)
            std::memcpy(record.data() + sizeof r, srb->DataBuffer, length);
        DWORD returned = 0;
        if (!DeviceIoControl(handle_, kScsiPortDeviceExecute, record.data(), DWORD(record.size()), record.data(),
                             DWORD(record.size()), &returned, nullptr) ||
            returned < sizeof r) {
            // Only SrbStatus is set here. ScsiStatus stays at the zero InitRequest gave it, so
            // Execute does not take the failure for a CHECK CONDITION and ask for sense.
            srb->SrbStatus = SRB_STATUS_NO_HBA;
            return;
        }
        std::memcpy(&r, record.data(), sizeof r);
        srb->SrbStatus = r.srbStatus;
        srb->ScsiStatus = r.scsiStatus;
        // The answered length is capped at the requested one, so the copy stays inside the
        // caller's buffer: 4096 asked and 1000 answered copies 1000, and DataTransferLength then
        // reports 1000.
        const uint32_t moved = r.dataLength < length ? r.dataLength : length;
        if (in && moved)
            std::memcpy(srb->DataBuffer, record.data() + sizeof r, moved);
        srb->DataTransferLength = moved;
        if (r.senseLength && srb->SenseInfoBuffer) {
            // Cut to the room the caller gave; the length field is then rewritten to the bytes
            // really copied.
            const UCHAR n = r.senseLength < srb->SenseInfoBufferLength ? r.senseLength : srb->SenseInfoBufferLength;
            std::memcpy(srb->SenseInfoBuffer, r.sense, n);
            srb->SenseInfoBufferLength = n;
        }
    }

private:
    static constexpr int kMaxPorts = 10;

    bool Found() const
    {
        ScsiPortSimAdapter adapter{};
        return getAdapter(&adapter);
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The port of this process, or that of the miniports' process in a kernel host.
class Port {
public:
    // The choice of port is made anew in each method from KernelHost, so only one of the two
    // members is put to use in a given kind of process.
    bool Bind() { return KernelHost() ? device_.Bind() : sim_.Bind(); }
    bool getAdapter(ScsiPortSimAdapter* adapter) const
    {
        return KernelHost() ? device_.getAdapter(adapter) : sim_.getAdapter(adapter);
    }
    // The port device is held while the class device is open only, so that
    // the miniport's service can be stopped in between; answers whether
    // the port is to be bound again.
    bool Release()
    {
        if (!KernelHost())
            return false;
        device_.Close();
        return true;
    }
    void execute(SCSI_REQUEST_BLOCK* srb) const
    {
        if (KernelHost())
            device_.execute(srb);
        else
            sim_.execute(srb);
    }

private:
    // A loaded ntoskrnl.exe module marks the process as a kernel host.
    static bool KernelHost() { return GetModuleHandleA("ntoskrnl.exe") != nullptr; }

    ScsiPortSim sim_;
    DevicePort device_;
};

struct ClassDriver {
    Port port;
    // Set by Adapter and cleared by KemrantClose when the port was given up, which makes the next
    // Adapter call bind again.
    bool bound = false;
    bool open = false;
    std::vector<UCHAR> targets;   // device index -> target id
};

// Built on first use, so no other static object's construction order matters.
ClassDriver& Driver()
{
    static ClassDriver driver;
    return driver;
}

// Binds on demand; a failed bind leaves the flag false, so the next call tries again.
bool Adapter(ScsiPortSimAdapter* adapter)
{
    ClassDriver& d = Driver();
    if (!d.bound)
        d.bound = d.port.Bind();
    return d.bound && d.port.getAdapter(adapter);
}

// Rebuilds the target list together with the record, so name slot n and device index n mean the
// same scanner. Scanners at targets 2 and 5 become indexes 0 and 1, the second name starting at 8
// + 36 = 44. The first four bytes of the record are left as the caller set them.
BOOL ListDevices(uint8_t* record, uint32_t size)
{
    ScsiPortSimAdapter adapter{};
    if (!record || size < kKemrantListSize || !Adapter(&adapter))
        return FALSE;
    ClassDriver& d = Driver();
    d.targets.clear();
    // Zeroing first leaves unused slots empty and ends each 24-character name with zeros inside
    // its 36 bytes.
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

// Clears the whole block first, so LUN, flags, buffers and statuses start at zero and callers set
// only what differs.
void InitRequest(SCSI_REQUEST_BLOCK& srb, UCHAR target)
{
    srb = {};
    srb.Length = sizeof srb;
    srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
    srb.TargetId = target;
    srb.TimeOutValue = kRequestTimeOutSeconds;
}

// Sends REQUEST SENSE, whose six-byte CDB carries the allocation length in byte 4; the length must
// therefore fit in a byte, which Execute ensures. Autosense is off so that the port does not
// answer this request with a sense fetch of its own. The outcome is not passed back.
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

// TRUE means the request was handed to the port, not that it succeeded: the caller must look at
// srbStatus and scsiStatus for that.
BOOL Execute(KemrantRequest* request, uint32_t size)
{
    ClassDriver& d = Driver();
    if (!request || size < sizeof *request || !d.bound)
        return FALSE;
    // KemrantOpen empties the list, so a caller that executes without listing first gets it filled
    // here. The record is scratch; only the targets are wanted.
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
    // One direction per request: when both lengths are set, data out wins and the data-in buffer
    // is left out.
    if (request->dataOutLength) {
        // The SRB's buffer pointer is not const, so the port works on a copy and the caller's data
        // stays untouched.
        out.assign(request->dataOut, request->dataOut + request->dataOutLength);
        srb.SrbFlags = SRB_FLAGS_DATA_OUT;
        srb.DataBuffer = out.data();
        srb.DataTransferLength = request->dataOutLength;
    } else if (request->dataInLength) {
        srb.SrbFlags = SRB_FLAGS_DATA_IN;
        srb.DataBuffer = request->dataIn;
        srb.DataTransferLength = request->dataInLength;
    }
    // The SRB keeps this length in one byte; without the cap a length of 300 would be cut to 44.
    const uint32_t senseLength = request->sense ? (request->senseLength > 255 ? 255 : request->senseLength) : 0;
    if (senseLength) {
        srb.SenseInfoBuffer = request->sense;
        srb.SenseInfoBufferLength = UCHAR(senseLength);
    } else {
        srb.SrbFlags |= SRB_FLAGS_DISABLE_AUTOSENSE;
    }
    d.port.execute(&srb);
    // Must follow at once, since a further command to the target would normally discard the
    // pending sense. The statuses stored below are still those of the original request, not of the
    // sense fetch.
    if (srb.ScsiStatus == SCSISTAT_CHECK_CONDITION && senseLength && !(srb.SrbStatus & SRB_STATUS_AUTOSENSE_VALID))
        FetchSense(target, request->sense, senseLength);
    request->srbStatus = srb.SrbStatus;
    request->scsiStatus = srb.ScsiStatus;
    return TRUE;
}

}  // namespace

extern "C" {

// Answers the constant 1 as the handle, which the other exports compare against. The target list
// is emptied so that indexes from an earlier opening are not reused.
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
    // Once the port is released the flag has to drop with it; otherwise Adapter would skip the
    // bind and query a closed handle.
    if (d.port.Release())
        d.bound = false;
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
        // Copied by bytes, so the output buffer needs no particular alignment.
        std::memcpy(output, &adapter.maximumTransferLength, sizeof(uint32_t));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // extern "C"
