// Localisation ids of the scan engine's messages and status texts.
#pragma once

enum EngineTextId : int {
    kTextErrorOpenFile = 21006,      // "MsgErrorOpenFile"
    kTextErrorWriteFile = 21007,     // "MsgErrorWriteFile"
    kTextErrorReadFile = 21008,      // "MsgErrorReadFile"
    kTextWidthOutOfRange = 21025,    // "MsgWidthOutOfRange"
    kTextScanAreaTooSmall = 21030,   // "MsgScanAreaTooSmall"
    kTextNoSpaceToSave = 21048,      // "MsgNoSpaceToSave"
    kTextErrorMatchCommand = 21052,  // "MsgErrorMatchCommand"
    kTextStatusProcessing = 21063,   // "MsgScanStatusProcessing"
    kTextStatusScanning = 21065,     // "MsgScanStatusScanning"
    kTextStatusParking = 21066,      // "MsgScanStatusParking"
    kTextFileNotFound = 21218,       // "MsgFileNotFound"
    kTextJobInfoRotate = 22119,      // "DlgJobInfoRotate"
    kTextCheckSpace = 24106,         // "DlgCheckSpace"
    kTextMemoryLow = 24511,          // "MemoryLow"
    kTextDiskLow = 24512,            // "DiskLow"
};
