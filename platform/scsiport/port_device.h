// The port's device in a kernel host (a miniport loaded by the system for
// its service): the glue that makes it, kept apart from the user-mode
// headers the rest of the stand-in is built with.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs one control request on the request's buffer (input and output share
// it); answers an NTSTATUS and the bytes to give back.
typedef long (*PortDeviceControlFn)(unsigned long code, void* buffer, unsigned long inputLength,
                                    unsigned long outputLength, unsigned long* returned);

// The process hosts kernel drivers (the system's kernel is loaded in it).
int PortDeviceHosted(void);

// The port forgets its adapter when its driver is stopped.
typedef void (*PortDeviceUnloadFn)(void);

// Makes \Device\ScsiPort<n> and \DosDevices\Scsi<n>: on the miniport's
// driver object, for the first n from 0 whose names are free; its opens,
// closes and control requests go to `control`, the driver's unload removes
// the device and calls `unload`. Answers n, or -1. One device per process.
int PortDeviceCreate(void* driverObject, PortDeviceControlFn control, PortDeviceUnloadFn unload);

#ifdef __cplusplus
}
#endif
