// The generic TWAIN source: entry, state machine, capability and transfer
// handlers. Everything that depends on the scanner, the job or the windows is
// asked through the data source operations (virtual), which UMyDS answers.
#pragma once

#include "twain.h"

#include <optional>
#include <string>

// The numbers are written out, so reordering the lines does not change a kind's value. A new CDS
// starts as Other.
enum class HostKind : int {
    ImageEditor = 0,
    ProcessingKit = 1,
    OemLayout = 2,
    OcrLimited = 3,
    Other = 4,
};

class UDsCap;
struct BitmapGeometry;

// An abstract base: a derived class must answer the pure virtual operations before an object can
// exist, and may leave the others to the base. The capability handlers take operations as member
// pointers, and a call through such a pointer still reaches the derived class's override.
class CDS {
public:
    CDS();
    virtual ~CDS();
    CDS(const CDS&) = delete;
    CDS& operator=(const CDS&) = delete;

    // The dat code decides what structure the untyped data points to, so the two must match. An
    // exception may leave this method: DS_Entry catches it and answers TWRC_FAILURE, since none
    // may reach the host.
    TW_UINT16 Entry(TW_IDENTITY* origin, TW_UINT32 dataGroup, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    void XferReady();
    TW_UINT16 CloseDsRequest();
    HostKind GetHostKind() const { return hostKind_; }
    // The TWAIN state (3 closed .. 7 transferring).
    int GetState() const { return state_ + 3; }
    bool AreIndicatorsOn() const { return indicators_ != 0; }

    // Data source operations, in the order of their slots.
    virtual TW_UINT16 CustomDat(TW_UINT16 msg, TW_MEMREF data);
    virtual bool ProcessEvent(MSG& message) = 0;
    virtual bool GetProductName(std::string& text);
    virtual bool GetManufacturer(std::string& text);
    virtual bool OpenSource() = 0;
    virtual bool EnableSource(TW_BOOL showUI, TW_HANDLE parent) = 0;
    virtual bool DisableSource(TW_BOOL showUI) = 0;
    virtual bool CloseSource() = 0;
    virtual TW_UINT32 GetPreferredBufferSize();
    virtual TW_UINT32 GetMinBufferSize();
    virtual bool GetImageInfo(int& pixelType, int& bitsPerSample, int& width, int& height, int& xResolution,
                              int& yResolution, int& planar) = 0;
    // Answers a TWAIN return code and not a bool, because a strip has more outcomes than success
    // and failure: TWRC_XFERDONE marks the last strip of an image. The references let the
    // implementation report the bytes, position and size of what it delivered.
    virtual TW_UINT16 TransferStrip(void* buffer, TW_UINT32& length, TW_UINT32& xOffset, TW_UINT32& yOffset,
                                    TW_UINT32& columns, TW_UINT32& rows) = 0;
    // The pointer carries no entry count, so the caller must bring enough room. FillGrayQuads and
    // FillRgb332Quads write 256 entries, FillBlackWhiteQuads only 2.
    virtual bool FillPalette(RGBQUAD* palette);
    virtual void EndTransfer();
    virtual bool GetPendingCount(int& count) = 0;
    virtual bool ResetTransfers(bool keepScan) = 0;
    virtual void ReportError(int kind);
    virtual void WatchHost(bool on);
    virtual bool IsTransparencyReady();
    virtual bool IsAdfInstalled();
    virtual bool HasRgb();
    virtual bool HasPalette();
    virtual bool HasCmyk();
    virtual bool GetPixelType(int& type);
    virtual bool SetPixelType(int type);
    virtual bool GetMaxBitDepth(int& bits);
    virtual bool GetBitDepth(int& bits);
    virtual bool SetBitDepth(int bits);
    // The flag is an int and not a bool so that this getter and its setter fit the member pointer
    // types that CapBool takes. Changing a signature here breaks that match.
    virtual bool GetFeederEnabled(int& flag);
    virtual bool SetFeederEnabled(int flag);
    virtual bool GetFeederLoaded(int& flag);
    virtual bool SetFeederLoaded(int flag);
    virtual bool GetAutofeed(int& flag);
    virtual bool SetAutofeed(int flag);
    virtual bool GetBrightness(int& value);
    virtual bool SetBrightness(int value);
    virtual bool GetHighlight(int& value);
    virtual bool SetHighlight(int value);
    virtual bool GetShadow(int& value);
    virtual bool SetShadow(int value);
    virtual bool GetXResolution(int& dpi);
    virtual bool SetXResolution(int dpi);
    virtual bool GetYResolution(int& dpi);
    virtual bool SetYResolution(int dpi);
    virtual bool GetXNativeResolution(int& dpi);
    virtual bool GetYNativeResolution(int& dpi);
    virtual bool GetThreshold(int& value);
    virtual bool SetThreshold(int value);
    virtual bool GetRotation(float& degrees);
    virtual bool SetRotation(float degrees);
    virtual bool GetFilter(int& filter);
    virtual bool SetFilter(int filter, bool apply);
    virtual bool GetLightSource(int& source);
    virtual bool SetLightSource(int source, bool apply);
    virtual bool GetLightPath(int& path);
    // Without an apply argument this setter does not fit CapProbeList, unlike SetFilter and
    // SetLightSource.
    virtual bool SetLightPath(int path);
    // Whether a transmissive light path could be chosen, answered without
    // changing the job or waiting for the device.
    virtual bool CanUseTransmissive();
    virtual bool GetGamma(float& gamma);
    virtual bool SetGamma(float gamma);
    virtual bool GetPhysicalWidth(float& inches);
    virtual bool GetPhysicalHeight(float& inches);
    virtual bool GetFrame(float& left, float& top, float& right, float& bottom);
    virtual bool SetFrame(float left, float top, float right, float bottom);
    virtual bool GetPixelFlavorFlag(int& flag);
    virtual bool SetPixelFlavorFlag(int flag);
    virtual bool SetXScaling(float factor);
    virtual bool GetXScaling(float& factor);
    virtual bool SetYScaling(float factor);
    virtual bool GetYScaling(float& factor);
    virtual bool GetPalette8(RGBQUAD* palette);
    virtual bool IsDeviceOnline();
    virtual bool ShowTransferError(int kind);

protected:
    // The file that a file transfer writes.
    const std::string& TransferPath() const { return transferFile_; }
    void SetCondition(TW_UINT16 code) { condition_ = code; }
    // Lets a handler store the reason and leave in one statement. TWRC_FAILURE alone does not tell
    // the host why; under TWAIN it asks for the condition code afterwards with DAT_STATUS, so the
    // code has to be kept until then.
    TW_UINT16 Refuse(TW_UINT16 code)
    {
        condition_ = code;
        return TWRC_FAILURE;
    }
    // The current image's geometry as DAT_IMAGEINFO gave it.
    TW_UINT32 imageLines_ = 0;
    // ForgetImage does not clear the line count, this value or imageInfoCount_, so they can
    // outlast the image they describe.
    TW_UINT32 imageBytesPerLine_ = 0;
    int imageInfoCount_ = 0;

private:
    TW_UINT16 Identity(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* data);
    TW_UINT16 UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui);
    TW_UINT16 PendingXfers(TW_UINT16 msg, TW_PENDINGXFERS* pending);
    TW_UINT16 Status(TW_UINT16 msg, TW_STATUS* status);
    TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* request);
    TW_UINT16 ImageInfo(TW_UINT16 msg, TW_IMAGEINFO* info);
    TW_UINT16 ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout);
    TW_UINT16 Palette8(TW_UINT16 msg, TW_PALETTE8* palette);
    TW_UINT16 SetupMemXfer(TW_UINT16 msg, TW_SETUPMEMXFER* setup);
    TW_UINT16 SetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup);
    TW_UINT16 ImageMemXfer(TW_UINT16 msg, TW_IMAGEMEMXFER* xfer);
    TW_UINT16 BeginBitmapTransfer(TW_UINT16 msg, BitmapGeometry& geometry);
    // The block is handed to the host through this pointer; under TWAIN's native transfer the host
    // then owns it and frees it.
    TW_UINT16 ImageNativeXfer(TW_UINT16 msg, TW_UINT32* handle);
    // Takes no data pointer, because a TWAIN file transfer carries none: the file has to be known
    // beforehand, from SetupFileXfer or a default.
    TW_UINT16 ImageFileXfer(TW_UINT16 msg);
    // Needs the origin, unlike Image, because Identity takes it as an argument and none of the
    // image handlers do.
    TW_UINT16 Control(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Image(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    bool InTransfer(TW_UINT16 dat, TW_UINT16 msg) const;

    // Capability handlers (capabilities.cpp).
    TW_UINT16 CapabilityHandler(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapSupportedCaps(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapPixelType(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapFixedValue(UDsCap& cap, TW_UINT16 msg, TW_UINT16 value, bool allowReset, bool badValueCode);
    // The range is given in floats while get and set work in whole numbers, so a fraction sent by
    // the host, as in 100.5, cannot reach the setter.
    TW_UINT16 CapRangeFix32(UDsCap& cap, TW_UINT16 msg, float min, float max, float step, float def,
                            bool (CDS::*get)(int&), bool (CDS::*set)(int));
    TW_UINT16 CapFloatRange(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(float&), bool (CDS::*set)(float));
    TW_UINT16 CapResolution(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&), bool (CDS::*set)(int));
    TW_UINT16 CapBool(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&), bool (CDS::*set)(int), bool withCurrent);
    // The setter type has a second, bool argument; among the operations above, SetFilter and
    // SetLightSource have that shape.
    TW_UINT16 CapProbeList(UDsCap& cap, TW_UINT16 msg, int first, int last, bool (CDS::*set)(int, bool),
                           bool (CDS::*get)(int&), int defaultValue, bool enumeration);
    TW_UINT16 CapLightPath(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapPixelFlavor(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapRotation(UDsCap& cap, TW_UINT16 msg);
    TW_UINT16 CapBitDepth(UDsCap& cap, TW_UINT16 msg);
    // Takes a getter only: the class has no operation that sets the physical size, and the same
    // holds for the native resolution in CapNative.
    TW_UINT16 CapPhysical(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(float&));
    TW_UINT16 CapNative(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&));

    std::string transferFile_;
    std::string defaultTransferFile_;
    // With the states named at GetState this runs from 0 to 4: 0 reads as state 3, 2 as state 5
    // and 4 as state 7.
    int state_ = 0; // TWAIN state minus 3
    TW_UINT16 condition_ = TWCC_SUCCESS;
    TW_IDENTITY identity_{};
    TW_IDENTITY host_{};
    HostKind hostKind_ = HostKind::Other;
    int indicators_ = 1;
    // SetTimer never answers 0 for a timer it made, so 0 can stand for no timer.
    UINT_PTR watchTimer_ = 0;
    // Set while a transfer pumps messages, so a nested triplet cannot re-enter the scan engine.
    bool transferring_ = false;
    // A memory transfer has delivered part of the current image: until the
    // image ends, no other mechanism may restart it, and its information
    // stands as first answered.
    bool memoryImageOpen_ = false;
    // Empty means that no answer is being held, which a zeroed structure could not tell apart from
    // a real one.
    std::optional<TW_IMAGEINFO> imageInfo_;
    // Both members describe the same image and must go together: information kept past its image
    // would be taken for that of the next one.
    void ForgetImage()
    {
        memoryImageOpen_ = false;
        imageInfo_.reset();
    }

};

// FIX32 conversions.
TW_FIX32 FloatToFix32(float x);
// A TW_FIX32 is a signed whole part plus an unsigned fraction in 1/65536. So 1.5 is 1 and 32768,
// and -0.5 is -1 and 32768.
float Fix32ToFloat(TW_FIX32 f);

// The one data source object of the process.
CDS& TheDataSource();
