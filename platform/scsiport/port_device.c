// The port's device on the miniport's driver object. The kernel's services
// are bound at run time: the stand-in is also loaded by test programs, where
// the kernel is not.
#include <ddk/ntddk.h>

#include "port_device.h"

// Gives a driver object one named device and passes its control requests to a callback kept in
// file-level state. PortDeviceCreate looks up the kernel's routines first, then tries numbered
// names until both device and link can be made, and only then fills in the driver's dispatch
// table. From there a control request goes through Control to the callback and ends in Finish,
// which completes it. Unload removes the link and the device before it calls the unload callback.
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);

static __typeof__(IoCreateDevice)* ioCreateDevice;
static __typeof__(IoCreateSymbolicLink)* ioCreateSymbolicLink;
static __typeof__(IoDeleteDevice)* ioDeleteDevice;
static __typeof__(IoDeleteSymbolicLink)* ioDeleteSymbolicLink;
static __typeof__(IofCompleteRequest)* iofCompleteRequest;
static PortDeviceControlFn portControl;
static PortDeviceUnloadFn portUnload;
static PDEVICE_OBJECT portDevice;
// Static because Unload needs the link's name long after the create returned; linkName points into
// this text.
static WCHAR linkText[32];
static UNICODE_STRING linkName;

static void* Kernel(void)
{
    return GetModuleHandleA("ntoskrnl.exe");
}

int PortDeviceHosted(void)
{
    return Kernel() != 0;
}

// Succeeds only when all five routines are found, so the later calls through these pointers need
// no null checks.
static int BindKernel(void)
{
    void* kernel = Kernel();
    if (!kernel)
        return 0;
    ioCreateDevice = (__typeof__(ioCreateDevice))GetProcAddress(kernel, "IoCreateDevice");
    ioCreateSymbolicLink = (__typeof__(ioCreateSymbolicLink))GetProcAddress(kernel, "IoCreateSymbolicLink");
    ioDeleteDevice = (__typeof__(ioDeleteDevice))GetProcAddress(kernel, "IoDeleteDevice");
    ioDeleteSymbolicLink = (__typeof__(ioDeleteSymbolicLink))GetProcAddress(kernel, "IoDeleteSymbolicLink");
    iofCompleteRequest = (__typeof__(iofCompleteRequest))GetProcAddress(kernel, "IofCompleteRequest");
    return ioCreateDevice && ioCreateSymbolicLink && ioDeleteDevice && ioDeleteSymbolicLink && iofCompleteRequest;
}

static NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    iofCompleteRequest(irp, IO_NO_INCREMENT);
    // The status comes from the parameter, since the request must not be touched once it is
    // completed.
    return status;
}

static NTSTATUS NTAPI OpenOrClose(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return Finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI Control(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Only the buffered method puts input and output in one system buffer, which is what the
    // callback takes.
    if (METHOD_FROM_CTL_CODE(code) != METHOD_BUFFERED)
        return Finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    unsigned long returned = 0;
    const NTSTATUS status = portControl(code, irp->AssociatedIrp.SystemBuffer,
                                       stack->Parameters.DeviceIoControl.InputBufferLength,
                                       stack->Parameters.DeviceIoControl.OutputBufferLength, &returned);
    // Information is the number of bytes copied back to the caller, so a failed request reports
    // none.
    return Finish(irp, status, NT_SUCCESS(status) ? returned : 0);
}

static void NTAPI Unload(PDRIVER_OBJECT driver)
{
    (void)driver;
    ioDeleteSymbolicLink(&linkName);
    ioDeleteDevice(portDevice);
    // Clearing this lets a later PortDeviceCreate succeed; it refuses while a device is set.
    portDevice = 0;
    portUnload();
}

// Only one digit is written, so number must be 0 to 9. With 2 and ":", \DosDevices\Scsi becomes
// \DosDevices\Scsi2:, 18 characters, so Length is 36 bytes and MaximumLength, with the terminator,
// 38.
static void Name(WCHAR* text, const WCHAR* stem, int number, const WCHAR* tail, UNICODE_STRING* name)
{
    int n = 0;
    while (stem[n]) {
        text[n] = stem[n];
        ++n;
    }
    text[n++] = (WCHAR)(L'0' + number);
    for (int i = 0; tail[i]; ++i)
        text[n++] = tail[i];
    text[n] = 0;
    name->Buffer = text;
    name->Length = (USHORT)(n * sizeof(WCHAR));
    name->MaximumLength = (USHORT)((n + 1) * sizeof(WCHAR));
}

int PortDeviceCreate(void* driverObject, PortDeviceControlFn control, PortDeviceUnloadFn unload)
{
    PDRIVER_OBJECT driver = (PDRIVER_OBJECT)driverObject;
    if (!driver || !control || !unload || portDevice || !BindKernel())
        return -1;
    portControl = control;
    portUnload = unload;
    for (int number = 0; number < 10; ++number) {
        WCHAR deviceText[32];
        UNICODE_STRING deviceName;
        Name(deviceText, L"\\Device\\ScsiPort", number, L"", &deviceName);
        Name(linkText, L"\\DosDevices\\Scsi", number, L":", &linkName);
        PDEVICE_OBJECT device = 0;
        if (!NT_SUCCESS(ioCreateDevice(driver, 0, &deviceName, FILE_DEVICE_CONTROLLER, 0, FALSE, &device)))
            continue;
        if (!NT_SUCCESS(ioCreateSymbolicLink(&linkName, &deviceName))) {
            // The link's name is taken: the device is given back before the next number is tried.
            ioDeleteDevice(device);
            continue;
        }
        driver->MajorFunction[IRP_MJ_CREATE] = OpenOrClose;
        driver->MajorFunction[IRP_MJ_CLOSE] = OpenOrClose;
        driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
        driver->DriverUnload = Unload;
        portDevice = device;
        return number;
    }
    return -1;
}
