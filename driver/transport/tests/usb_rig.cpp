// The USB scanner module's test build installed in the Windows folder as
// JW5000FU.DLL, configured as setup configures a USB scanner: both
// transports, USB first, the module named. The simulated bridge carries the
// commands to the scanner.
#include "scanmodule_test_setup.h"
#include "sim/usb_bridge.h"
#include "transport_fixture.h"
#include "usbmodule_sim.h"

namespace {

constexpr char kModuleName[] = "JW5000FU.DLL";
constexpr char kTestBuild[] = "JW5SIM.DLL";

class UsbModuleRig : public TransportRig {
public:
    UsbModuleRig() : module_(kModuleName, kTestBuild)
    {
        if (module_.Handle() == nullptr)
            return;
        reset_ = module_.Bind<UsbSimResetFn>(kUsbSimReset);
        if (auto bridge = module_.Bind<UsbSimBridgeFn>(kUsbSimBridge))
            bridge_ = bridge();
    }
    const char* PeripheralType() const override { return "VESK_SCSI_USB"; }
    bool ThroughModule() const override { return true; }
    // The module always reports the lamp on; the lamp command reaches the scanner.
    bool LampReportedAlwaysOn() const override { return true; }
    bool Ready() override { return reset_ != nullptr && bridge_ != nullptr; }
    void Attach(sim::SimulatedScanner* scanner) override
    {
        WritePrivateProfileStringA("VESK_Drivers", "FirmwareModule", kModuleName,
                                   scanmodule_test::WindowsFolderPath("veskdrv.ini").c_str());
        bridge_->Attach(scanner);
    }
    void DetachAll() override { reset_(); }

private:
    scanmodule_test::InstalledModule module_;
    UsbSimResetFn reset_ = nullptr;
    sim::UsbBridge* bridge_ = nullptr;
};

}  // namespace

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<UsbModuleRig>();
}
