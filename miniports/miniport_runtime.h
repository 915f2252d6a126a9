// What every miniport image starts from: the DDK headers, its entry point
// and the two run-time routines the compiler may call for block copies and
// clears (the images link no run-time library).
#pragma once

#include <ntdef.h>
#include <ddk/miniport.h>
#include <ddk/srb.h>
#include <ddk/scsi.h>

extern "C" ULONG NTAPI DriverEntry(PVOID DriverObject, PVOID Argument2);

extern "C" void* memset(void* to, int value, unsigned int size);
extern "C" void* memcpy(void* to, const void* from, unsigned int size);

// The port driver's initialisation record with what both cards declare:
// mapped buffers, no SRB extension, tagged queuing, several requests per
// unit or event reception. The card adds its routines and flags.
inline void StartInitializationData(HW_INITIALIZATION_DATA& hw, INTERFACE_TYPE bus, ULONG deviceExtensionSize,
                                    ULONG unitExtensionSize, ULONG accessRanges)
{
    memset(&hw, 0, sizeof hw);
    hw.HwInitializationDataSize = sizeof hw;
    hw.AdapterInterfaceType = bus;
    hw.DeviceExtensionSize = deviceExtensionSize;
    hw.SpecificLuExtensionSize = unitExtensionSize;
    hw.NumberOfAccessRanges = accessRanges;
    hw.MapBuffers = TRUE;
}
