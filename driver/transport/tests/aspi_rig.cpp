// ASPI for the transport tests: the stand-in in the system folder, the
// scanner at one target, the program running as Windows 95 (Wine's "win98"
// is Second Edition, where Still Image is taken instead).
#include "transport_fixture.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

class AspiRig : public TransportRig {
public:
    ~AspiRig() override
    {
        if (library_)
            FreeLibrary(library_);
    }
    const char* PeripheralType() const override { return "VESKSCSI"; }
    bool Ready() override
    {
        if (!aspi_test::RunsAs("win95"))
            return false;
        library_ = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
        if (!library_)
            return false;
        attach_ = reinterpret_cast<AspiSimAttachFn>(GetProcAddress(library_, "AspiSimAttach"));
        detachAll_ = reinterpret_cast<AspiSimDetachAllFn>(GetProcAddress(library_, "AspiSimDetachAll"));
        return attach_ && detachAll_;
    }
    void Attach(sim::SimulatedScanner* scanner) override { attach_(0, kScannerTarget, scanner); }
    void DetachAll() override
    {
        if (detachAll_)
            detachAll_();
    }

private:
    HMODULE library_ = nullptr;
    AspiSimAttachFn attach_ = nullptr;
    AspiSimDetachAllFn detachAll_ = nullptr;
};

}  // namespace

std::unique_ptr<TransportRig> MakeTransportRig()
{
    return std::make_unique<AspiRig>();
}
