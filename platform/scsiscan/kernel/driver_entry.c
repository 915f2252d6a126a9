/* Kernel side of the SCSI scanner class driver stand-in: one port device
   per configured scanner ("\\.\Scanner0", ...), IOCTL_SCSISCAN_CMD with the
   record in the system buffer and the transfer buffer in the request's MDL.
   The image is a DLL of the static run-time libraries with this entry
   instead of the library's: DriverEntry starts the run-time itself. */
/* The kernel headers of the toolchain need a newer target than the suite's. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#include <ntddk.h>

#include "port_requests.h"

/* Presents each simulated scanner as a kernel device with a symbolic link and passes its control
   requests to the port code. DriverEntry starts the run-time, fills the dispatch table, opens the
   ports and creates the devices; OnUnload undoes this and also cleans up after a failed start.
   OnControl finds the port number in the device extension and completes every request before
   returning, so no IRP is left pending. */
int __stdcall DllMainCRTStartup(void* instance, unsigned long reason, void* reserved);
extern char __ImageBase;

#define IOCTL_SCSISCAN_CMD 0x190012
/* Port names have one digit: scanners beyond the tenth get none. */
#define MAX_PORTS 10
/* The longest name, "\DosDevices\Scanner9", takes 20 characters plus the terminator. PortName does
   no bounds check, so a longer folder needs this raised. */
#define NAME_CHARS 40
#define PROCESS_ATTACH 1

typedef struct {
    uint32_t port;
} PortExtension;

/* The status is returned from the parameter because the IRP may already be freed once
   IoCompleteRequest has been called. */
static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS NTAPI OnOpenClose(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI OnControl(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_SCSISCAN_CMD)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    void* buffer = NULL;
    /* The output length describes the transfer buffer whichever way the data moves. With a length
       of zero the buffer stays NULL and the command runs without data. */
    const ULONG bufferLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (bufferLength != 0) {
        /* Mapping can fail when system resources are short, which gives NULL and ends the request
           before any command runs. */
        buffer = irp->MdlAddress != NULL ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority) : NULL;
        if (buffer == NULL)
            return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    const PortExtension* extension = device->DeviceExtension;
    uint32_t count = 0;
    /* The record holds pointers into the calling process, so its id goes along. This works because
       the dispatch routine runs in the caller's thread; from a worker thread the current process
       would be a different one. */
    switch (ScsiScanRunCommand(extension->port, (uint32_t)(ULONG_PTR)PsGetCurrentProcessId(),
                               irp->AssociatedIrp.SystemBuffer, stack->Parameters.DeviceIoControl.InputBufferLength,
                               buffer, bufferLength, &count)) {
    case kScsiScanDone: return Complete(irp, STATUS_SUCCESS, count);
    case kScsiScanNoPort: return Complete(irp, STATUS_NO_SUCH_DEVICE, 0);
    case kScsiScanBadCaller: return Complete(irp, STATUS_INVALID_USER_BUFFER, 0);
    /* Covers kScsiScanBadRecord, the record that was too short or malformed. */
    default: return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    }
}

/* folder + "Scanner<n>" */
static void PortName(WCHAR name[NAME_CHARS], const WCHAR* folder, uint32_t port)
{
    size_t at = 0;
    for (const WCHAR* c = folder; *c != 0; ++c)
        name[at++] = *c;
    for (const WCHAR* c = L"Scanner"; *c != 0; ++c)
        name[at++] = *c;
    name[at++] = (WCHAR)(L'0' + port);
    name[at] = 0;
}

static void NTAPI OnUnload(PDRIVER_OBJECT driver)
{
    PDEVICE_OBJECT device = driver->DeviceObject;
    while (device != NULL) {
        /* Read before the device is deleted, since the device object and its extension are gone
           afterwards. The link name is rebuilt from the extension for the same reason. */
        PDEVICE_OBJECT next = device->NextDevice;
        WCHAR link[NAME_CHARS];
        UNICODE_STRING linkName;
        PortName(link, L"\\DosDevices\\", ((PortExtension*)device->DeviceExtension)->port);
        RtlInitUnicodeString(&linkName, link);
        IoDeleteSymbolicLink(&linkName);
        IoDeleteDevice(device);
        device = next;
    }
    /* Comes after the devices are gone, so no device is left that refers to a closed port. */
    ScsiScanClosePorts();
}

static NTSTATUS CreatePort(PDRIVER_OBJECT driver, uint32_t port)
{
    WCHAR device[NAME_CHARS];
    WCHAR link[NAME_CHARS];
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    PDEVICE_OBJECT created = NULL;
    PortName(device, L"\\Device\\", port);
    PortName(link, L"\\DosDevices\\", port);
    RtlInitUnicodeString(&deviceName, device);
    RtlInitUnicodeString(&linkName, link);
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(PortExtension), &deviceName, FILE_DEVICE_SCANNER, 0, FALSE, &created);
    if (!NT_SUCCESS(status))
        return status;
    ((PortExtension*)created->DeviceExtension)->port = port;
    created->Flags |= DO_DIRECT_IO;
    /* If this fails the device already exists and remains in the driver's list, where OnUnload
       finds and deletes it. */
    return IoCreateSymbolicLink(&linkName, &deviceName);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    (void)registryPath;
    /* Must come first: the C++ port code called below depends on an initialised run-time. */
    if (!DllMainCRTStartup(&__ImageBase, PROCESS_ATTACH, NULL))
        return STATUS_DLL_INIT_FAILED;
    driver->MajorFunction[IRP_MJ_CREATE] = OnOpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OnOpenClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = OnControl;
    driver->DriverUnload = OnUnload;
    const uint32_t ports = ScsiScanOpenPorts();
    for (uint32_t port = 0; port < ports && port < MAX_PORTS; ++port) {
        const NTSTATUS status = CreatePort(driver, port);
        if (!NT_SUCCESS(status)) {
            /* The system does not call DriverUnload when DriverEntry fails, so devices made so far
               and the open ports are released here. */
            OnUnload(driver);
            return status;
        }
    }
    return STATUS_SUCCESS;
}
