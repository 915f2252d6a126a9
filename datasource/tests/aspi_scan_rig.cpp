// The simulated scanner behind the ASPI stand-in, as Windows 95.
#include <aspi32.h>
#include <aspi_test_setup.h>

#include "scan_rig.h"

VESK_ASPI_TEST_PROGRAM();

namespace {

class AspiRig : public ScanRig {
public:
    ~AspiRig() override
    {
        if (library)
            FreeLibrary(library);
    }
    bool Ready() override
    {
        if (!aspi_test::RunsAsWindows9x())
            return false;
        library = LoadLibraryA(aspi_test::SystemFolderStandIn().c_str());
        attach = library ? reinterpret_cast<AspiSimAttachFn>(GetProcAddress(library, "AspiSimAttach")) : nullptr;
        detachAll = library ? reinterpret_cast<AspiSimDetachAllFn>(GetProcAddress(library, "AspiSimDetachAll")) : nullptr;
        return attach && detachAll;
    }
    void Attach(sim::SimulatedScanner* scanner) override { attach(0, 5, scanner); }
    void DetachAll() override
    {
        if (detachAll)
            detachAll();
    }

private:
    HMODULE library = nullptr;
    AspiSimAttachFn attach = nullptr;
    AspiSimDetachAllFn detachAll = nullptr;
};

} // namespace

std::unique_ptr<ScanRig> MakeScanRig()
{
    return std::make_unique<AspiRig>();
}
