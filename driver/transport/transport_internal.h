// The transports behind the dispatch.
#pragma once

#include "transport.h"

enum class Transport { StillImage, Module, Aspi, NtDevice };

// What the version query reports: platform id, major version, build number.
struct SystemVersion {
    uint32_t platform;
    uint32_t major;
    uint32_t build;
};

// Still Image serves SCSI and Still Image scanners on Windows 98 Second
// Edition, ME, 2000 and later.
bool UseStillImage(uint32_t peripheralType, const SystemVersion& system);
Transport ChooseTransport(uint32_t peripheralType, const SystemVersion& system, bool windows9x);

// Set at SET_PARAMETER: the next image read of [Scan] ShowReadDataTime=1
// reads and times the whole image.
extern bool g_readTimeArmed;

// ASPI for Win32 (Windows 9x).
int AspiOpen();
int AspiClose();
int AspiListDevices(UdLinkedDeviceList* list);
int AspiExecute(const ScsiRequest* request);
int AspiRead(ScsiReadRequest* request);

// The NT kernel device.
int NtOpen(int32_t* handle);
int NtClose(int32_t handle);
int NtListDevices(int32_t handle, UdLinkedDeviceList* list);
int NtExecute(int32_t handle, const ScsiRequest* request);
int NtRead(int32_t handle, ScsiReadRequest* request);
// Transport status of a completed device request: SCSI status first, then
// the low six bits of the SRB status.
int NtRequestStatus(uint32_t srbStatus, uint32_t scsiStatus);

// Still Image (sti_transport.cpp).
bool StiDeviceMatches(const char* description);
int StiOpenDevice(UdLinkedDeviceList* list);
void StiClose();
int StiExecute(const ScsiRequest* request);
int StiRead(ScsiReadRequest* request);

// Parallel-port and USB scanner modules (module_bridge.cpp).
int ModuleOpen();
int ModuleClose();
int ModuleExecute(const ScsiRequest* request);
int ModuleRead(ScsiReadRequest* request);

// Another transport took over from ASPI: no large transfers.
void ClearLargeTransfer();

// Whole lines of `bytesPerLine` per chunk: as many as fit `maximum`, or, for
// device lines of 45 bytes or less, as many as fit 500 device lines; 0
// becomes the maximum.
uint32_t ReadChunkSize(uint32_t maximum, uint32_t bytesPerLine, uint32_t inputBytesPerLine);

// The same with a transport's own narrow-image rule and fallback.
struct ReadChunking {
    uint32_t maximum;
    uint32_t narrowLineBytes;   // device lines this short or shorter...
    uint32_t narrowLines;       // ...go this many to a READ
    uint32_t fallback;          // the chunk when not even one line fits
};
uint32_t WholeLineChunk(const ReadChunking& chunking, uint32_t bytesPerLine, uint32_t inputBytesPerLine);

// READs `bytes` of the request in chunks into `destination` (null: read and
// drop), adding each chunk to `progress` when given.
using ChunkedRead = int (*)(const ScsiReadRequest& request, uint64_t bytes, uint8_t* destination,
                            uint32_t* progress);
// A transport read: plain, or with [Scan] ShowReadDataTime=1 the timed
// whole-image read and the filler.
int TimedOrPlainRead(ScsiReadRequest* request, ChunkedRead read);

// The READ command of one chunk.
void BuildReadCdb(uint8_t cdb[10], uint32_t dataType, uint32_t length);
