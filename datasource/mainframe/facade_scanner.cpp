// The main frame's and the TWAIN layer's view of the scanner facade. Every
// instance wraps a facade user of its own; all of them share the process's
// one scanner connection.
#include "facade_scanner.h"

#include "scanner_choice_dialogs.h"

#include "scanner/scanner.h"

namespace {

// Serves the main frame and the TWAIN layer with one object that implements both of their scanner
// interfaces over a single facade user. Most calls pass straight through; the rest translate a
// device list, test an ability bit or check a scan area. The main frame owns the object through
// the pointer from MakeFacadeScanner, and the TWAIN layer's view is obtained from it with
// ForTwain. Settings made through one interface therefore act on the same facade user that the
// other one queries.
class FacadeScanner : public UMainScanner, public UDsScanner {
public:
    // --- Main frame
    void SetNetworkMode(bool network) override { facade.SetNetworkMode(network); }
    bool IsDriverLoaded() override { return facade.IsDriverLoaded(); }
    std::string GetDriverLibraryPath() override { return facade.GetDriverLibraryPath(); }
    bool ConnectNetwork(const char* productName) override { return facade.ConnectNetwork(productName) != 0; }
    bool Open() override { return facade.Open(); }
    void Close() override { facade.Close(); }
    bool IsOpened() override { return facade.IsOpened(); }
    bool IsStiInterface() override { return facade.IsStiInterface(); }
    // Converts the facade's device list into description and name pairs, in list order. The vector
    // is emptied first, so a reused one does not keep old devices after a failure. False covers
    // both a failed enumeration and a successful one that found nothing.
    bool EnumerateDevices(std::vector<ScannerDevice>& devices) override
    {
        UdDeviceList list{};
        // The structure is zeroed and stamped with its own size before the facade receives it.
        list.size = sizeof list;
        devices.clear();
        if (!facade.EnumerateDevices(&list))
            return false;
        // The count and the texts come from the selection dialog's own helpers, so the list is
        // read here in the same way as there.
        const int count = UDlgSelectScanner::DeviceCount(list);
        for (int i = 0; i < count; ++i)
            devices.push_back({UDlgSelectScanner::DeviceDescription(list, i), UDlgSelectScanner::DeviceName(list, i)});
        return !devices.empty();
    }
    void SetDeviceName(const char* name) override { facade.SetDeviceName(name); }
    bool WaitReady(int source, int retries, bool retryWhileBusy) override
    {
        return facade.WaitReady(source, retries, retryWhileBusy);
    }
    TRect GetScanAreaIn1200(int source, bool alternativeLens) override
    {
        return facade.GetScanAreaIn1200(source, alternativeLens);
    }
    int GetModelId() override { return facade.GetModelId(); }
    int GetMaxResolution(bool alternativeLens) override { return facade.GetMaxResolution(alternativeLens); }
    std::string GetDisplayName() override { return facade.GetDisplayName(); }
    std::string GetVendorText() override { return facade.GetVendorText(); }
    std::string GetProductText() override { return facade.GetProductName(); }
    std::string GetFirmwareText() override { return facade.GetFirmwareText(); }
    std::string GetDriverVersionText() override { return facade.GetDriverVersionText(); }
    std::string GetTransportText() override { return facade.GetTransportNameText(); }
    bool IsOnePassColor() override { return facade.IsOnePassColor(); }
    bool UpdateLensOffset() override { return facade.UpdateLensOffset(); }
    bool HasLampDensityControl() override { return facade.HasLampDensityControl(); }
    // The same facade query as IsAdfInstalled in the TWAIN part, so both layers get the same
    // answer about the feeder.
    bool HasDocumentFeeder() override { return facade.IsAdfInstalled(); }
    bool HasAlternativeLens() override { return facade.HasAlternativeLens(); }
    int GetOpticalResolutionX(bool alternativeLens) override
    {
        return facade.GetOpticalResolutionX(alternativeLens);
    }
    int GetOpticalResolutionY(bool alternativeLens) override
    {
        return facade.GetOpticalResolutionY(alternativeLens);
    }
    bool HasFocusControl() override { return facade.HasFocusControl(); }
    bool SupportsNegativeFilmHolder() override { return facade.SupportsNegativeFilmHolder(); }
    bool SupportsStripHolder() override { return facade.SupportsStripHolder(); }
    bool UsesFilmHolder() override { return facade.UsesFilmHolder(); }
    bool IsTransparencyUnitInstalled() override { return facade.IsTransparencyUnitInstalled(); }
    bool HandlesDeviceChange() override { return facade.HandlesDeviceChange(); }
    bool GetDeviceIdText(std::string& text) override { return facade.GetDeviceIdText(text); }
    bool SupportsMoreBits() override { return facade.SupportsMoreBits(); }
    void GetDefaultLevels(int source, int& highlight, int& shadow, int& gamma100) override
    {
        facade.GetDefaultLevels(source, highlight, shadow, gamma100);
    }
    int GetDefaultLineartBrightness() override { return facade.GetDefaultLineartBrightness(); }
    int GetToneCurveValue(int level, int channel) override { return facade.GetToneCurveValue(level, channel); }
    float GetDefaultGamma(int source) override { return facade.GetDefaultGamma(source); }
    // Returns this same object under its other interface. Nothing is created and no ownership
    // passes, so the pointer is valid only while the UMainScanner lives.
    UDsScanner* ForTwain() override { return this; }

    // --- TWAIN layer
    unsigned long GetMaxReadBlock() override { return facade.GetMaxReadBlock(); }
    int GetMaxBitDepth() override { return facade.GetMaxBitDepth(); }
    bool IsAdfInstalled() override { return facade.IsAdfInstalled(); }
    bool IsAdfReady() override { return facade.IsAdfReady(); }
    bool WaitTransparencyReady() override { return facade.WaitTransparencyReady(); }
    // Tests bit 0 of the accessory value and ignores the others: 0x03 gives true, 0x02 gives
    // false. IsTransparencyUnitInstalled does not use this test but asks the facade directly.
    bool HasTransparencyUnit() override { return (facade.Abilities().accessory & 0x01) != 0; }
    // This overload and the next fix the lens argument to false, so the TWAIN layer gets the
    // resolution without the alternative lens. The main frame's overloads let the caller choose.
    int GetOpticalResolutionX() override { return facade.GetOpticalResolutionX(false); }
    int GetOpticalResolutionY() override { return facade.GetOpticalResolutionY(false); }
    bool GetScanArea(RECT& area) override
    {
        // Asks for the flatbed without the alternative lens. The area is written even when the
        // result is false, so callers must go by the return value.
        area = facade.GetScanArea(kSourceFlatbed, false);
        // Both sides must be positive: a rectangle of all zeros fails, and so does one with a
        // width but no height.
        return area.right > area.left && area.bottom > area.top;
    }
    int GetBaseResolution() override { return facade.GetBaseResolution(); }

private:
    // The one facade user behind both interfaces; it is destroyed with this object.
    UScanner facade;
};

} // namespace

std::unique_ptr<UMainScanner> MakeFacadeScanner()
{
    return std::make_unique<FacadeScanner>();
}
