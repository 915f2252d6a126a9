// The driver configuration "veskdrv.ini" and the debug ini "UDDEBUG.INI",
// both in the Windows folder.
#pragma once

#include <cstdint>
#include <string>

#include "kemra32.h"

// Full path of a file in the Windows folder.
std::string WindowsFile(const char* name);

// Peripheral type from the "PeripheralType" and "DefaultType" texts (any
// case); fills the try order used when both SCSI and USB are configured.
uint32_t PeripheralTypeFromText(const char* peripheralType, const char* defaultType, uint32_t tryOrder[2]);

// Reads the peripheral type and try order at load.
void ReadPeripheralConfig();

// Records the transport an open had to choose as "DefaultType".
void WriteDefaultType(uint32_t peripheralType);

// The scanner module a parallel-port or USB open linked last ("FirmwareModule";
// "UNKNOWN" when absent), and its write-back.
std::string ReadFirmwareModule();
void WriteFirmwareModule(const char* name);

// GET_VESKDRV_INFO: "DriverType" and "InterfaceType", "UNKNOWN" when absent.
void ReadDriverInfo(UdDriverInfoReply* reply);

// An integer key of the debug ini, read at the moment of use.
int DebugIniInt(const char* section, const char* key, int defaultValue);
bool DebugSwitchOn(const char* section, const char* key);

// One exported call looks at the debug ini once: while a scope is open on a
// thread, that thread's first lookup checks whether the file changed and its
// later lookups go by that check. Scopes nest; the outermost one counts.
class DebugIniScope {
public:
    DebugIniScope();
    ~DebugIniScope();
    DebugIniScope(const DebugIniScope&) = delete;
    DebugIniScope& operator=(const DebugIniScope&) = delete;
};

// Debug ini sections.
inline constexpr char kDebugScan[] = "Scan";
inline constexpr char kDebugWindowSection[] = "DebugWindow";
inline constexpr char kDebugConfig[] = "DebugConfig";
inline constexpr char kDebugLogFileSection[] = "DebugLogFile";
