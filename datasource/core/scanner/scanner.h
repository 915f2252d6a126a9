// UScanner: the data source's only way to the scanner. It holds no state of
// its own; every instance works on the one connection of the process and the
// one set of driver records, so code makes a UScanner on the stack where it
// needs one. Calls go to the driver library, or in network mode through the
// network client. Single-threaded; waits block without pumping messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "udrecords.h"

inline constexpr const char kDriverIniName[] = "VESKDRV.INI";
inline constexpr const char kIniSectionDrivers[] = "VESK_DRIVERS";
inline constexpr const char kIniSectionScsi[] = "VESK_SCSI";
inline constexpr const char kIniKeyPeripheralType[] = "PeripheralType";
inline constexpr const char kIniKeyInterfaceType[] = "InterfaceType";
inline constexpr const char kIniKeyPortAddress[] = "PortAddress";
inline constexpr const char kIniKeyVxdAllocateMemory[] = "VXDALLOCATEMEMORY";
inline constexpr const char kDefaultPeripheralType[] = "VESKSCSI";
inline constexpr const char kDefaultInterfaceType[] = "KRV_ZR27";

// win.ini
inline constexpr const char kWinIniSectionVesk[] = "Vesk";
inline constexpr const char kWinIniKeyLensOffset[] = "JW6000HiLensOffset";
inline constexpr const char kWinIniKeyFullFwVersion[] = "FullFwVersion";

// The stored lens offset's neutral value: the alternative lens's own left edge.
inline constexpr int kNeutralLensOffset = 3060;

// The data source's own numbering of the scanner interface.
enum ScannerInterface : int {
    kInterfaceOlderCard = 0,
    kInterfaceNewerCard = 1,
    kInterfaceOtherScsi = 2,
    kInterfaceParallel = 3,
    kInterfaceUsb = 4,
    kInterfaceStillImage = 5,
};

// Document sources of the status check and the areas.
enum ScanSource : int { kSourceFlatbed = 0, kSourceFeeder = 1, kSourceTransparency = 2 };

class UScanner {
public:
    UScanner();
    virtual ~UScanner();
    UScanner(const UScanner&) = delete;
    UScanner& operator=(const UScanner&) = delete;

    // --- Configuration and binding
    void SetNetworkMode(bool network);
    bool IsNetworkMode() const;
    bool IsDriverLoaded();
    // IsDriverLoaded; when it is not, shows message 21089 with the library's path.
    bool CheckDriverLoaded();
    std::string GetDriverLibraryPath() const;
    std::string GetDriverIniPath() const;
    int ReadInterfaceType() const;
    // The interface from the configuration texts and the OS class.
    static int InterfaceTypeFor(const char* peripheralType, const char* interfaceType, int osClass);
    // A count followed by that many port addresses.
    std::vector<uint16_t> GetPortAddressList() const;
    uint16_t ReadPortAddress() const;
    void SetVxdAllocateMemory(bool on);
    bool NeedsInterfaceChoice() const { return false; }
    void SetDeviceName(const char* name);
    // Whether a device name was chosen in this process.
    bool IsDeviceNameChosen() const;
    bool IsStiInterface() const;

    // --- Open and close
    bool Open();
    bool OpenByPort(uint16_t port);
    bool OpenByName(const char* name);
    bool EnumerateDevices(UdDeviceList* list);
    int Close();
    int ConnectNetwork(const char* key);
    int DisconnectNetwork();

    // --- Driver calls
    int DriverOpen(uint16_t port);
    int DriverOpenEx(const char* name);
    int DriverClose();
    int DriverCommand(uint16_t code, void* in, void* out);
    int DriverRead(void* buffer, uint32_t size, uint32_t* delivered);
    int DriverEnum(UdDeviceList* list);

    // --- Readiness
    bool WaitReady(int source, int retries, bool retryOnBusy);
    bool WaitTransparencyReady();
    bool IsAdfReady();
    bool IsAdfInstalledNow() { return IsAdfReady(); }
    bool IsAdfInstalled();
    bool IsTransparencyUnitInstalled();
    bool IsBusy();

    // --- Scan
    bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines);
    bool SetScanParameters(UdParameterRequest* request);
    bool StartScan();
    bool ReadData(void* buffer, uint32_t& count);
    bool EndScan(bool park, bool wait);
    int GetReadyTimeout();
    uint32_t GetMaxReadBlock() const;

    // --- Capability answers
    virtual int GetBaseResolution();
    bool HasAlternativeLens() const;
    int GetMaxBitDepth() const;
    int GetCaptureBitDepth() const;
    bool SupportsMoreBits() const { return GetMaxBitDepth() > 8; }
    bool IsOnePassColor() const;
    bool HasLampDensityControl() const;
    bool SupportsBatchFrames() const;
    bool IsSVariant() const;
    bool UsesFilmHolder() const;
    bool HasFocusControl() const;
    int GetOpticalResolutionX(bool alt) const;
    int GetOpticalResolutionY(bool alt) const;
    std::string GetVendorText() const;
    std::string GetFirmwareText() const;
    double GetFirmwareVersion() const;
    std::string GetDriverVersionText() const;
    std::string GetTransportNameText() const;
    RECT GetScanArea(int source, bool alt);
    RECT GetScanAreaIn1200(int source, bool alt);
    int GetMaxResolution(bool alt) const;
    int GetFloorResolution() const;
    bool GetDeviceIdText(std::string& text);

    // --- Lens offset of the one model that needs it
    bool UpdateLensOffset();
    bool IsLensOffsetInRange(int value);
    void SaveLensOffset();
    int GetLensOffset() const;

    // --- Card diagnostics (never offered)
    bool IsCardDiagnosticsAvailable() const { return false; }
    std::string GetDiagnosticsProgram() const;
    UINT RunCardDiagnostics() const;

    // --- Models and per-model presets
    int GetModelId() const;
    std::string GetProductName() const;
    std::string GetDisplayName() const;
    bool HandlesDeviceChange() const;
    bool IsLensOffsetModel() const;
    bool HasAltSlideTray() const;
    bool SupportsNegativeFilmHolder() const;
    bool SupportsStripHolder() const;
    bool UsesBatchFrames() const;
    int GetDefaultLineartBrightness() const;
    void GetDefaultLevels(int source, int& highlight, int& shadow, int& gamma100) const;
    float GetDefaultGamma(int source) const;
    int GetToneCurveValue(int level, int channel) const;
    void GetFilmPresets(int highlight[3], int shadow[3], int gamma100[3], int maker,
                        bool onHolder) const;

    // --- The wired driver records, filled and read in place by other code
    UdErrorRecord& ErrorRecord();
    UdCapabilityRequest& CapabilityRequest();
    UdDeviceIdentity& DeviceIdentity();
    UdDeviceAbilities& Abilities();
    UdSourceAreas& SourceAreas();
    UdDriverInfo& DriverInfo();
    UdImageSizeRequest& ImageSizeRequest();
    UdParameterRequest& ParameterRequest();
    UdScanParameters& ScanParameters();
    UdScanOptions& ScanOptions();
    SourceFileRecord& SourceFile();

    // --- Connection state
    int32_t GetStatus() const;
    bool IsOpened() const;
    bool IsLocked() const;
    bool IsReady() const;
    bool IsConnected() const;
    int32_t GetLinesLeft() const;
    int32_t GetBytesPerLine() const;

private:
    bool CompleteOpen();
    void FinalClose();
    void WaitTicks(DWORD ms);
};
