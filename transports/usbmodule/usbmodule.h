// Internal face of the USB scanner module: its process-wide state, the
// bridge and its handshakes, the phases, the log and the dumps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "bridge_io.h"

// Message captions and settings, as the module shows and reads them.
constexpr char kCaptionModule[] = "VEsk Nuvra 8800 (USB)";
constexpr char kCaptionLink[] = "8800SU";

struct ModuleState {
    bool linked = false;
    bool reading = false;
    uint8_t lastStatus = 0;
    bool lastRequestOk = false;
    bool debug = false;
    bool logging = false;
    std::string logFile, imageDumpFile, shadingDumpFile;   // empty: not openable
    uint32_t waitReset = 20000, waitIdle = 20000, waitUsbEnable = 25000, waitStatus = 1000;
    uint32_t maxTransfer = 0xFFC0;
    bool windows95 = false;
    bridge_io::Handle device = bridge_io::kNoHandle, pipeIn = bridge_io::kNoHandle, pipeOut = bridge_io::kNoHandle;
    bool open = false;
    // The deadline of the running phase: Windows 95 pipe waits end there.
    uint32_t phaseStart = 0, phaseWindow = 0;
    // Shading geometry and the short-gamma flag (INQUIRY, REQUEST SENSE).
    uint32_t shadingLineLength = 0;
    uint16_t shadingLines = 0;
    uint8_t shadingKind = 0;
    bool shortGamma = false;
};

extern ModuleState g_usb;
extern HINSTANCE g_instance;

// ---- settings (ppdrv.ini [SCAN_PP]) -------------------------------------
std::string WindowsFolderFile(const char* name);
int ReadSetting(const char* key, int fallback);
void WriteSetting(const char* key, const char* value);
bool HasSetting(const char* key);
void ReadLinkSettings();

// ---- message boxes and the wait cursor ----------------------------------
void ShowBox(const char* text, const char* caption);            // debug messages on
void ShowBoxNoOwner(const char* text, const char* caption);     // debug messages on
void ShowFileError(const char* text, const std::string& path);  // always

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// ---- the bridge ----------------------------------------------------------
constexpr uint8_t kIndexData = 0, kIndexStatus = 1, kIndexControl = 2, kIndexMode = 5;
constexpr uint8_t kLineUsbEnable = 0x20, kLineFault = 0x08;
constexpr uint8_t kControlRequest = 0x0C, kControlRest = 0x04;
constexpr uint8_t kModeNormal = 0x02, kModeBulk = 0x16;

bool OpenBridgeDevice();
void CloseBridgeDevice();
uint8_t BridgeIoControl(uint32_t code, uint16_t word0, uint16_t word1, uint8_t output[8] = nullptr);
uint8_t ReadBridgeRegister(uint8_t index);
void WriteBridgeRegister(uint8_t index, uint8_t value);
bool QueryDeviceStatus();
bool InitBridge();
bool CheckIdentity();
int ResetFirmware();

// The handshake primitives: 1 done, 0 failed, negative a wait that timed
// out while the bridge answered (worth another try).
int CommandOut(const uint8_t* cdb, uint32_t length);
int StatusIn(uint8_t* status, uint32_t length);

enum class Direction { In, Out };
bool BulkTransfer(Direction direction, uint32_t length, uint8_t* buffer);

// ---- phases --------------------------------------------------------------
bool SendCommandPhase(const uint8_t* cdb, uint32_t length);
bool SendDataPhase(const uint8_t* data, uint32_t length);
bool ReceiveStatusPhase(uint8_t* status, uint32_t length);
bool ReceiveDataPhase(uint8_t* data, uint32_t length);
bool ReceiveImagePhase(uint8_t* data, uint32_t length);
void AppendHexLog(const char* text, const uint8_t* bytes, uint32_t count);
void AppendLog(const char* text);

// ---- dumps ---------------------------------------------------------------
void DumpRaw(const std::string& path, const uint8_t* data, uint32_t length);
void DumpShadingBitmap(const uint8_t* data, uint32_t length);

// ---- the command emulation ------------------------------------------------
WORD RunCommand(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t dataLength);
bool PowerSaving(const uint8_t* cdb, uint32_t cdbLength);
