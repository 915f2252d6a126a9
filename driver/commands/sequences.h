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
// The image read of the read-ahead thread: straight into one of its pages,
// with SN_QuickRead's bounds and counting. Answers the transport status and
// leaves the library's error record alone (the caller's thread owns it);
// ImageReadFailed fills the record from that status later.
int ReadImagePage(int32_t handle, uint8_t* page, uint32_t bytesWanted, uint32_t* bytesRead);
int ImageReadFailed(int transportStatus);
// Frees the temporary buffer SN_QuickRead keeps for the scan (END_SCAN).
void ReleaseQuickReadBuffer();

// Lines the scanner sends beyond the image (line-sequential colour on some
// models); the quick read bounds its reads by image plus extra lines.
void SetExtraLines(uint32_t lines);
int SN_UploadGUID(int32_t handle, UdDeviceIdRecord* record);
int ListLinkedDevices(int32_t handle, UdLinkedDeviceList* list);
int DownloadGuid(int32_t handle, const UdDeviceIdRecord* record);
int DownloadFirmware(int32_t handle, const UdDeviceIdRecord* record);

// CDB byte 5 of the scan's SCAN command.
uint8_t ScanCommandModeByte();
// Device lines read beyond the image's lines in this scan.
uint32_t ScanExtraLines();

// Sets the error code from a transport status (and, for a check condition,
// the sense data of the last request); for statuses other than 2 also the
// transport-status byte.
void MapScsiStatus(int transportStatus);

// One command through the shared request record and sense buffer, to the
// current device selector; answers the transport status.
int ExecuteScsi(int32_t handle, const uint8_t* cdb, uint32_t cdbLength, const uint8_t* dataOut, uint32_t outLength,
                uint8_t* dataIn, uint32_t inLength);
int ExecuteScsiTo(int32_t handle, uint8_t selector, const uint8_t* cdb, uint32_t cdbLength, const uint8_t* dataOut,
                  uint32_t outLength, uint8_t* dataIn, uint32_t inLength);

// Records a failing command in the error state (failed command number,
// transport status, mapped error code) and answers 3.
int CommandFailed(uint8_t failedCommand, int transportStatus);

// Failing command numbers.
enum FailedCommand : uint8_t {
    kFailedTestUnitReady = 1,
    kFailedInquiry = 2,
    kFailedSend = 3,
    kFailedSetWindow = 4,
    kFailedScan = 5,
    kFailedObjectPosition = 6,
    kFailedReadImage = 7,
    kFailedReadShading = 8,
    kFailedReserveUnit = 9,
    kFailedReleaseUnit = 10,
    kFailedDeviceList = 11,
    kFailedWriteBuffer = 12,
};

// How the sequences wait between status polls (Sleep; tests count instead).
using PollSleepFn = void(__stdcall*)(unsigned long milliseconds);
extern PollSleepFn g_pollSleep;

// The 512-byte data buffer shared by the sequences (INQUIRY, REQUEST SENSE,
// SET WINDOW data).
constexpr uint32_t kSharedDataSize = 512;
uint8_t* SharedDataBuffer();

// The 36-byte sense buffer shared by every request of the command layer;
// MapScsiStatus reads it for a check condition.
uint8_t* SharedSenseBuffer();
