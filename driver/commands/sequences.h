// The scanner command sequences: each driver command that talks to the
// scanner as a fixed series of SCSI commands. Results: 0 success, 1 refused,
// 2 out of memory, 3 device or transport failure.
#pragma once

#include <cstdint>

#include "../api/kemra32.h"

int SN_SetParameter(int32_t handle, const UdParameterRequest* request);
int SN_Start(int32_t handle);
int SN_Park(int32_t handle, const uint8_t* endScanByte);
int SN_CheckDeviceStatus(int32_t handle, const uint32_t* source);
int SN_QuickRead(int32_t handle, uint8_t* destination, uint32_t bytesWanted, uint32_t* bytesRead);
int SN_UploadGUID(int32_t handle, UdDeviceIdRecord* record);
int ListLinkedDevices(int32_t handle, UdLinkedDeviceList* list);
int DownloadGuid(int32_t handle, const UdDeviceIdRecord* record);
int DownloadFirmware(int32_t handle, const UdDeviceIdRecord* record);

// Sets the error code from a transport status (and, for a check condition,
// the sense data of the last request); for statuses other than 2 also the
// transport-status byte.
void MapScsiStatus(int transportStatus);

// The 36-byte sense buffer shared by every request of the command layer;
// MapScsiStatus reads it for a check condition.
uint8_t* SharedSenseBuffer();
