// The scanner class driver as a kernel driver of the prefix: the device
// \Device\KEMRANT (\DosDevices\KEMRANT) whose three control codes run the
// class driver stand-in (KEMRANT.DLL). The execute record's pointers point
// into the caller's process: its buffers are copied from and back to it.
// Built freestanding: no run-time start-up, no static constructors.
#include <ntddk.h>

#include "kemrant_device.h"

extern "C" {
__declspec(dllimport) HANDLE __stdcall OpenProcess(ULONG access, int inherit, ULONG processId);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) int __stdcall ReadProcessMemory(HANDLE process, const void* address, void* buffer, SIZE_T size,
                                                      SIZE_T* done);
__declspec(dllimport) int __stdcall WriteProcessMemory(HANDLE process, void* address, const void* buffer,
                                                       SIZE_T size, SIZE_T* done);
struct KemrantMemoryRegion {   // MEMORY_BASIC_INFORMATION
    void* base;
    void* allocationBase;
    ULONG allocationProtect;
    SIZE_T size;
    ULONG state;
    ULONG protect;
    ULONG type;
};
__declspec(dllimport) SIZE_T __stdcall VirtualQueryEx(HANDLE process, const void* address,
                                                      KemrantMemoryRegion* region, SIZE_T size);

__declspec(dllimport) intptr_t __stdcall KemrantOpen();
__declspec(dllimport) int __stdcall KemrantClose(intptr_t device);
__declspec(dllimport) int __stdcall KemrantControl(intptr_t device, uint32_t code, void* input, uint32_t inputSize,
                                                   void* output, uint32_t outputSize);
}

namespace {

constexpr ULONG kProcessVmAccess = 0x0008 | 0x0010 | 0x0020 | 0x0400;   // operation, read, write, query
constexpr uint32_t kMaxCdb = 16;
constexpr uint32_t kMaxSense = 255;
constexpr uint64_t kMaxData = 16u << 20;   // far above any adapter's transfer
constexpr ULONG kPoolTag = 0x4E4D454B;

// The class driver's open device and the file it was opened with: one
// opener at a time. Wine hands out the handle of an open before the driver
// has answered it, so a refused opener still sends its requests and its
// close: they are told from the opener's by the file. In .data: Wine maps
// an image of small section alignment as its file, so every section must
// sit at its own file offset, which an uninitialised one does not.
__attribute__((section(".data"))) intptr_t g_device;
__attribute__((section(".data"))) PFILE_OBJECT g_opener;

bool FromOpener(PIRP irp)
{
    return g_device && IoGetCurrentIrpStackLocation(irp)->FileObject == g_opener;
}

NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The caller's process, for its buffers.
class Caller {
public:
    Caller() : process_(OpenProcess(kProcessVmAccess, FALSE, ULONG(ULONG_PTR(PsGetCurrentProcessId())))) {}
    ~Caller()
    {
        if (process_)
            CloseHandle(process_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Only memory the caller itself may read, or write: reading and writing
    // from outside would pass over a page's protection.
    bool Read(const void* from, void* to, uint32_t size) const
    {
        SIZE_T done = 0;
        return size == 0 || (process_ && Allows(from, size, kReadable) &&
                             ReadProcessMemory(process_, from, to, size, &done) && done == size);
    }
    bool Write(void* to, const void* from, uint32_t size) const
    {
        SIZE_T done = 0;
        return size == 0 || (process_ && Allows(to, size, kWritable) &&
                             WriteProcessMemory(process_, to, from, size, &done) && done == size);
    }

private:
    static constexpr ULONG kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    static constexpr ULONG kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;

    // Every page of the range committed with one of the protections.
    bool Allows(const void* address, uint32_t size, ULONG protections) const
    {
        const uint64_t end = uint64_t(ULONG_PTR(address)) + size;
        uint64_t at = ULONG_PTR(address);
        while (at < end) {
            KemrantMemoryRegion region;
            if (VirtualQueryEx(process_, reinterpret_cast<void*>(ULONG_PTR(at)), &region, sizeof region) !=
                    sizeof region ||
                region.state != MEM_COMMIT || !(region.protect & protections) || (region.protect & PAGE_GUARD) ||
                region.size == 0)
                return false;
            at = uint64_t(ULONG_PTR(region.base)) + region.size;
        }
        return true;
    }

    HANDLE process_;
};

class PoolBuffer {
public:
    explicit PoolBuffer(uint32_t size)
        : data_(size ? static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size, kPoolTag)) : nullptr)
    {
    }
    ~PoolBuffer()
    {
        if (data_)
            ExFreePoolWithTag(data_, kPoolTag);
    }
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_;
};

// The record in the request's buffer names the caller's cdb, data and sense;
// the class driver gets copies here, and the caller what it answered.
NTSTATUS Execute(void* buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* returned)
{
    KemrantRequest request;
    if (!buffer || inputLength < sizeof request || outputLength < sizeof request)
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(&request, buffer, sizeof request);
    const bool dataOut = request.dataOutLength != 0, dataIn = !dataOut && request.dataInLength != 0;
    if (request.cdbLength == 0 || request.cdbLength > kMaxCdb || !request.cdb ||
        (dataOut && (!request.dataOut || request.dataOutLength > kMaxData)) ||
        (dataIn && (!request.dataIn || request.dataInLength > kMaxData)))
        return STATUS_INVALID_PARAMETER;
    const uint32_t senseLength = request.sense ? (request.senseLength > kMaxSense ? kMaxSense : request.senseLength) : 0;

    const Caller caller;
    uint8_t cdb[kMaxCdb];
    uint8_t sense[kMaxSense];
    PoolBuffer data(dataOut ? request.dataOutLength : dataIn ? request.dataInLength : 0);
    const uint32_t dataLength = dataOut ? request.dataOutLength : dataIn ? request.dataInLength : 0;
    const void* callerData = dataOut ? static_cast<const void*>(request.dataOut) : request.dataIn;
    // Data in is read first too: what the device does not fill stays as it was.
    if ((dataLength && !data.data()) || !caller.Read(request.cdb, cdb, request.cdbLength) ||
        !caller.Read(callerData, data.data(), dataLength) || !caller.Read(request.sense, sense, senseLength))
        return STATUS_INVALID_USER_BUFFER;

    KemrantRequest copy = request;
    copy.cdb = cdb;
    copy.dataOut = dataOut ? data.data() : nullptr;
    copy.dataOutLength = dataOut ? request.dataOutLength : 0;
    copy.dataIn = dataIn ? data.data() : nullptr;
    copy.dataInLength = dataIn ? request.dataInLength : 0;
    copy.sense = senseLength ? sense : nullptr;
    copy.senseLength = senseLength;
    if (!KemrantControl(g_device, kKemrantExecute, &copy, sizeof copy, &copy, sizeof copy))
        return STATUS_INVALID_DEVICE_REQUEST;
    if ((dataIn && !caller.Write(request.dataIn, data.data(), dataLength)) ||
        !caller.Write(request.sense, sense, senseLength))
        return STATUS_INVALID_USER_BUFFER;
    request.srbStatus = copy.srbStatus;
    request.scsiStatus = copy.scsiStatus;
    RtlCopyMemory(buffer, &request, sizeof request);
    *returned = sizeof request;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI Open(PDEVICE_OBJECT, PIRP irp)
{
    if (g_device)
        return Finish(irp, STATUS_SHARING_VIOLATION, 0);
    g_device = KemrantOpen();
    g_opener = g_device ? IoGetCurrentIrpStackLocation(irp)->FileObject : nullptr;
    return Finish(irp, g_device ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE, 0);
}

NTSTATUS NTAPI Close(PDEVICE_OBJECT, PIRP irp)
{
    if (FromOpener(irp)) {
        KemrantClose(g_device);
        g_device = 0;
        g_opener = nullptr;
    }
    return Finish(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI Control(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    if (!FromOpener(irp))
        return Finish(irp, STATUS_INVALID_DEVICE_STATE, 0);
    ULONG_PTR returned = 0;
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    if (code == kKemrantExecute) {
        status = Execute(buffer, inputLength, outputLength, &returned);
    } else if (code == kKemrantListDevices || code == kKemrantMaxTransfer) {
        if (KemrantControl(g_device, code, nullptr, 0, buffer, outputLength)) {
            status = STATUS_SUCCESS;
            returned = code == kKemrantListDevices ? kKemrantListSize : sizeof(uint32_t);
        }
    }
    return Finish(irp, status, returned);
}

UNICODE_STRING LinkName()
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\DosDevices\\KEMRANT");
    return name;
}

void NTAPI Unload(PDRIVER_OBJECT driver)
{
    UNICODE_STRING link = LinkName();
    IoDeleteSymbolicLink(&link);
    if (driver->DeviceObject)
        IoDeleteDevice(driver->DeviceObject);
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    UNICODE_STRING deviceName, linkName = LinkName();
    RtlInitUnicodeString(&deviceName, L"\\Device\\KEMRANT");
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = Open;
    driver->MajorFunction[IRP_MJ_CLOSE] = Close;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
