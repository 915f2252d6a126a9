// The Still Image rig, open to the Still Image tests for their own device
// lists and call log.
#pragma once

#include <sti_test_setup.h>

#include "transport_fixture.h"

constexpr DWORD kStiScanner = StiDeviceTypeScanner << 16;
constexpr DWORD kStiCamera = StiDeviceTypeDigitalCamera << 16;
constexpr wchar_t kStiScannerName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
constexpr wchar_t kStiScannerDescription[] = L"VESK Nuvra 5800S";

class StiRig : public TransportRig {
public:
    ~StiRig() override;
    const char* PeripheralType() const override { return "VESKSCSI"; }
    bool Ready() override;
    void Attach(sim::SimulatedScanner* scanner) override;
    void DetachAll() override;
    std::vector<StiSimLogEntry> Log() const;

    StiSimAttachFn attach = nullptr;
    StiSimDetachAllFn detachAll = nullptr;
    StiSimSetCallResultFn setCallResult = nullptr;
    StiSimReadLogFn readLog = nullptr;
    StiSimLiveObjectsFn liveObjects = nullptr;

private:
    HMODULE library_ = nullptr;
};
