/* The class driver's work behind the kernel glue, in plain C types: the
   glue (kernel headers, C) and this side (Windows headers) cannot share a
   unit. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ScsiScanRun { kScsiScanDone, kScsiScanNoPort, kScsiScanBadRecord, kScsiScanBadCaller };

/* Makes a simulated scanner for each Still Image driver scanner of the
   prefix and attaches it to port 0, 1, ...; answers how many. */
uint32_t ScsiScanOpenPorts(void);
void ScsiScanClosePorts(void);

/* One IOCTL_SCSISCAN_CMD: the request record as the caller sent it, the
   transfer buffer mapped for the driver, the caller's process (the record
   points at its own status byte and sense bytes). count: bytes moved. */
enum ScsiScanRun ScsiScanRunCommand(uint32_t port, uint32_t callerProcess, const void* record,
                                    uint32_t recordLength, void* buffer, uint32_t bufferLength, uint32_t* count);

#ifdef __cplusplus
}
#endif
