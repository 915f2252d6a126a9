// The engine's scanner calls answered by KEMRA32.DLL over the ASPI stand-in
// with one simulated scanner attached, for the tests and the benchmark that
// run the engine against the real driver library.
#pragma once

#include "engine/engine_services.h"

#include "aspi32.h"
#include "sim/simulated_scanner.h"

#include <memory>
#include <string>

class DriverScanner : public UEngineScanner {
public:
    // Attaches a scanner of the product to the stand-in, loads and opens the
    // driver library and installs itself; Ok() tells whether all of it worked.
    explicit DriverScanner(const char* product = "Nuvra 5800S");
    ~DriverScanner() override;
    DriverScanner(const DriverScanner&) = delete;
    DriverScanner& operator=(const DriverScanner&) = delete;

    bool Ok() const { return opened; }
    sim::SimulatedScanner& Device() { return *device; }
    const UdErrorRecord& LastError() const { return error; }
    // Seconds spent inside UD_Read since the last reset.
    double readSeconds = 0;

    bool GetImageSize(UdImageSizeRequest* request, int32_t& bytesPerLine, int32_t& lines) override;
    bool SetScanParameters(UdParameterRequest* request) override;
    bool StartScan() override;
    bool IsBusy() override { return false; }
    bool ReadData(void* buffer, uint32_t& count) override;
    bool EndScan(bool park, bool wait) override;
    int GetReadyTimeout() override { return 60; }
    uint32_t GetMaxReadBlock() override { return 2097152; }
    int GetBaseResolution() override { return 1200; }
    int GetMaxBitDepth() override { return 8; }
    int GetCaptureBitDepth() override { return 8; }
    bool SupportsMoreBits() override { return false; }
    bool HasLampDensityControl() override { return false; }
    bool SupportsBatchFrames() override { return false; }
    bool UsesBatchFrames() override { return false; }
    bool UsesFilmHolder() override { return false; }
    bool HasFocusControl() override { return false; }
    double GetFirmwareVersion() override { return 1.2; }
    int GetModelId() override { return 30; }
    int GetOpticalResolutionX(bool) override { return 600; }
    int GetOpticalResolutionY(bool) override { return 600; }
    int GetFloorResolution() override { return 300; }
    RECT GetScanAreaIn1200(int, bool) override { return RECT{0, 0, 10200, 14040}; }
    void GetFilmPresets(int h[3], int s[3], int g[3], int, bool) override
    {
        for (int i = 0; i < 3; ++i) {
            h[i] = 255;
            s[i] = 0;
            g[i] = 100;
        }
    }
    UdImageSizeRequest& ImageSizeRequest() override { return sizeRequest; }
    UdParameterRequest& ParameterRequest() override { return parameters; }
    UdScanParameters& ScanParameters() override { return scan; }
    UdScanOptions& ScanOptions() override { return options; }
    SourceFileRecord& SourceFile() override { return sourceFile; }

private:
    int Command(uint32_t code, void* in, void* out);

    std::string ini;
    std::unique_ptr<sim::SimulatedScanner> device;
    HMODULE aspi = nullptr;
    HMODULE driver = nullptr;
    AspiSimDetachAllFn detachAll = nullptr;
    UdCommandFn command = nullptr;
    UdReadFn read = nullptr;
    UdCloseFn close = nullptr;
    int32_t handle = 0;
    bool opened = false;
    UdErrorRecord error{};
    UdImageSizeRequest sizeRequest{};
    UdParameterRequest parameters{};
    UdScanParameters scan{};
    UdScanOptions options{};
    SourceFileRecord sourceFile{};
};
