#include "dlgscannererror.h"

#include "scanner.h"

// The facade's one shared state is reached through a UScanner made for each
// question: holding one here would keep the scanner connection open for as
// long as the library is loaded.
namespace {

class FacadeErrorSource : public UScannerErrorSource {
public:
    int32_t GetErrorCode() override { return UScanner().ErrorRecord().errorCode; }
    int ReadInterfaceType() override { return UScanner().ReadInterfaceType(); }
    void SetVxdAllocateMemory(bool on) override { UScanner().SetVxdAllocateMemory(on); }
    bool IsCardDiagnosticsAvailable() override { return UScanner().IsCardDiagnosticsAvailable(); }
    void RunCardDiagnostics() override { UScanner().RunCardDiagnostics(); }
};

} // namespace

UScannerErrorSource& FacadeScannerErrorSource()
{
    static FacadeErrorSource source;
    return source;
}
