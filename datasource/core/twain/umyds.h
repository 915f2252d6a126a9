// This data source's answers to the data source operations, through the main
// frame, the current job, the scan engine and the scanner.
#pragma once

#include "cds.h"
#include "ds_services.h"

#include <cstdint>
#include <vector>

// Answers the operations CDS declares, with this source's own behaviour behind them. Value
// operations mostly come as Get and Set pairs, and a getter hands its value back through a
// reference so that the return is free for a bool. Control follows the TWAIN sequence: open,
// enable, describe the image, transfer strips, end the transfer, then disable and close. Work that
// spans several strip calls is held in the line buffer and its position, so an object carries
// state from one call to the next. The main frame, by contrast, is static and shared by the whole
// class.
class UMyDS : public CDS {
public:
    // The main frame the operations go through; none until one is installed.
    static void SetMainFrame(UDsMainFrame* mainFrame);
    // Callers must allow for null here, since an operation can be asked before SetMainFrame has
    // run.
    static UDsMainFrame* GetMainFrame();

    int AreIndicatorsShown() const;
    bool GetSourceName(std::string& text);
    bool IsNetworkMode();

    TW_UINT16 CustomDat(TW_UINT16 msg, TW_MEMREF data) override;
    bool ProcessEvent(MSG& message) override;
    bool GetProductName(std::string& text) override;
    bool OpenSource() override;
    bool EnableSource(TW_BOOL showUI, TW_HANDLE parent) override;
    bool DisableSource(TW_BOOL showUI) override;
    bool CloseSource() override;
    TW_UINT32 GetPreferredBufferSize() override;
    TW_UINT32 GetMinBufferSize() override;
    bool GetImageInfo(int& pixelType, int& bitsPerSample, int& width, int& height, int& xResolution,
                      int& yResolution, int& planar) override;
    // Returns a TWAIN return code instead of a bool, because a strip can end in more ways than
    // success or failure, such as the last strip of an image. The length, offsets, columns and
    // rows are references, so one call can describe the strip it delivered.
    TW_UINT16 TransferStrip(void* buffer, TW_UINT32& length, TW_UINT32& xOffset, TW_UINT32& yOffset,
                            TW_UINT32& columns, TW_UINT32& rows) override;
    // The pointer carries no entry count, so the caller must provide room for every entry written.
    bool FillPalette(RGBQUAD* palette) override;
    void EndTransfer() override;
    bool GetPendingCount(int& count) override;
    bool ResetTransfers(bool keepScan) override;
    bool IsTransparencyReady() override;
    bool IsAdfInstalled() override;
    bool HasPalette() override;
    bool HasCmyk() override;
    bool GetPixelType(int& type) override;
    bool SetPixelType(int type) override;
    bool GetMaxBitDepth(int& bits) override;
    bool GetBitDepth(int& bits) override;
    bool SetBitDepth(int bits) override;
    bool GetFeederEnabled(int& flag) override;
    bool SetFeederEnabled(int flag) override;
    bool GetFeederLoaded(int& flag) override;
    bool SetFeederLoaded(int flag) override;
    bool GetAutofeed(int& flag) override;
    bool SetAutofeed(int flag) override;
    bool GetBrightness(int& value) override;
    bool SetBrightness(int value) override;
    bool GetHighlight(int& value) override;
    bool SetHighlight(int value) override;
    bool GetShadow(int& value) override;
    bool SetShadow(int value) override;
    bool GetXResolution(int& dpi) override;
    bool SetXResolution(int dpi) override;
    bool GetYResolution(int& dpi) override;
    bool SetYResolution(int dpi) override;
    bool GetXNativeResolution(int& dpi) override;
    bool GetYNativeResolution(int& dpi) override;
    bool GetRotation(float& degrees) override;
    bool SetRotation(float degrees) override;
    bool GetFilter(int& filter) override;
    bool SetFilter(int filter, bool apply) override;
    bool GetLightSource(int& source) override;
    bool SetLightSource(int source, bool apply) override;
    bool GetLightPath(int& path) override;
    bool SetLightPath(int path) override;
    bool CanUseTransmissive() override;
    bool GetGamma(float& gamma) override;
    bool SetGamma(float gamma) override;
    bool GetPhysicalWidth(float& inches) override;
    bool GetPhysicalHeight(float& inches) override;
    bool GetFrame(float& left, float& top, float& right, float& bottom) override;
    bool SetFrame(float left, float top, float right, float bottom) override;
    bool GetPixelFlavorFlag(int& flag) override;
    bool SetPixelFlavorFlag(int flag) override;
    bool SetXScaling(float factor) override;
    bool GetXScaling(float& factor) override;
    bool SetYScaling(float factor) override;
    bool GetYScaling(float& factor) override;
    bool GetPalette8(RGBQUAD* palette) override;
    bool IsDeviceOnline() override;
    bool ShowTransferError(int kind) override;

private:
    // A const operation can still change the job through this pointer, as the constness covers
    // only this object.
    UDsJob* Job() const;
    UDsScanEngine* Engine() const;
    UDsScanner* Scanner() const;
    bool ToneEntry(UDsJob::Channel& channel) const;
    bool SetSingleChannelMode(int index, bool apply);
    // The flag picks the axis, so width and height can share one calculation.
    bool GetPhysical(bool width, float& inches);
    bool GetScaling(bool x, float& factor);
    bool SetScaling(bool x, float factor);
    // The vector releases its memory with the object anyway; this matters for dropping a held line
    // earlier.
    void FreeLineBuffer();

    // One image line for hosts whose buffers are narrower than a line.
    std::vector<uint8_t> lineBuffer_;
    // Starts at -1, which is no position within a line, so 0 stays free for the line's start.
    long linePosition_ = -1;
};
