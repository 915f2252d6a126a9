// The transport layer: six operations that carry the command layer's SCSI
// requests to the scanner over the transport the peripheral type chooses.
// Every operation answers a transport status.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

enum TransportStatus : int {
    kTransportOk = 0,
    kTransportModuleReadFailed = 1,
    kTransportCheckCondition = 2,
    kTransportModuleFailed = 4,
    kTransportNoModule = 5,
    kTransportBusy = 8,
    kTransportAspiUnusable = 242,
    kTransportNoBuffer = 243,
    kTransportNoDevice = 244,
    kTransportNotReady = 245,
    kTransportFailed = 246,
    kTransportOpenFailed = 247,
    kTransportCloseFailed = 248,
};

constexpr uint32_t kSenseLength = 36;

// One SCSI command; at most one of the two data pointers is set.
struct ScsiRequest {
    uint32_t deviceIndex;
    uint32_t cdbLength;
    uint32_t dataOutLength;
    uint32_t dataInLength;
    uint32_t senseLength;
    const uint8_t* cdb;
    const uint8_t* dataOut;
    uint8_t* dataIn;
    uint8_t* sense;
};
static_assert(sizeof(ScsiRequest) == 36);

// A READ of image (type 0) or shading (type 0x80) data in whole lines.
struct ScsiReadRequest {
    uint32_t deviceIndex;
    uint32_t dataType;
    uint32_t bytesWanted;
    uint32_t bytesPerLine;
    uint32_t senseLength;
    uint32_t bytesRead;
    uint8_t* destination;
    uint8_t* sense;
};
static_assert(sizeof(ScsiReadRequest) == 32);

// Transport name (20 bytes at +0) and description (32 bytes at +20).
constexpr uint32_t kTransportInfoSize = 52;

int TransportOpen(int32_t* handle, uint32_t port);
int TransportClose(int32_t handle);
int TransportInfo(int32_t handle, char* buffer);
int TransportListDevices(int32_t handle, UdLinkedDeviceList* list);
int TransportExecute(int32_t handle, ScsiRequest* request);
int TransportRead(int32_t handle, ScsiReadRequest* request);

// True when the scanner sits on the maker's large-transfer adapter (ZR27).
bool TransportLargeTransfer();

// Re-arms the one-time display of the first read's time ([Scan]
// ShowReadDataTime) for the next scan.
void ArmReadTimeDisplay();

// Lamp of a parallel-port or USB scanner module: set links a module first
// when none is linked and answers 1 when one is, 0 otherwise; get answers the
// module's lamp state, or 0.
int ModuleSetLampStatus(uint32_t state);
uint32_t ModuleGetLampStatus();

// Still Image connection by internal device name (UD_OpenEx) and the list of
// Still Image scanners (UD_Enum); 1 on success, 0 otherwise.
int StiOpenByName(UdLinkedDeviceList* list, const char* name);
int StiEnumDevices(UdDeviceList* list);
