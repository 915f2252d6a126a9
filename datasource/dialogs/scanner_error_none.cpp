#include "dlgscannererror.h"

// Until the scanner facade is part of the data source no driver call has
// failed: error code 0, no interface, nothing to write.
namespace {

class NoScannerErrorSource : public UScannerErrorSource {
public:
    int32_t GetErrorCode() override { return 0; }
    int ReadInterfaceType() override { return -1; }
    void SetVxdAllocateMemory(bool) override {}
    bool IsCardDiagnosticsAvailable() override { return false; }
    void RunCardDiagnostics() override {}
};

} // namespace

UScannerErrorSource& FacadeScannerErrorSource()
{
    static NoScannerErrorSource source;
    return source;
}
