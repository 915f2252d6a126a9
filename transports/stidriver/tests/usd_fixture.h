// Fixture of the driver's own tests: ScannerUsd objects made through the
// test build's factory and initialised with a device control answering the
// port the class driver stand-in knows, with a simulated scanner there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scsiscan_standin.h"
#include "sim/simulated_scanner.h"
#include "veskusd_test_setup.h"

// The service's device control as far as the driver uses it.
class FakeDeviceControl final : public IStiDeviceControl {
public:
    explicit FakeDeviceControl(const wchar_t* port, HRESULT answer = S_OK) : port_(port), answer_(answer) {}
    HRESULT __stdcall QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        // Even IUnknown is refused, so code under test can reach this object only through the
        // pointer it was handed.
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return ULONG(++references); }
    // Nothing is deleted at zero: the object is a member of the fixture, and the count only lets a
    // test compare references taken and given back.
    ULONG __stdcall Release() override { return ULONG(--references); }
    HRESULT __stdcall Initialize(DWORD, DWORD, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT __stdcall RawReadData(void*, DWORD*, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawWriteData(void*, DWORD, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawReadCommand(void*, DWORD*, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawWriteCommand(void*, DWORD, OVERLAPPED*) override { return E_NOTIMPL; }
    HRESULT __stdcall RawDeviceControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT __stdcall GetLastError(DWORD*) override { return E_NOTIMPL; }
    HRESULT __stdcall GetMyDevicePortName(LPWSTR name, DWORD length) override
    {
        // A failing answer is returned as it is and leaves the caller's buffer untouched.
        if (FAILED(answer_))
            return answer_;
        // The length counts characters with the terminator, so a longer name is cut: length 8
        // passes on 7 characters and a null.
        lstrcpynW(name, port_, int(length));
        return S_OK;
    }
    HRESULT __stdcall GetMyDeviceHandle(HANDLE*) override { return E_NOTIMPL; }
    HRESULT __stdcall GetMyDeviceOpenMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT __stdcall WriteToErrorLog(DWORD, LPCWSTR, HRESULT) override { return S_OK; }

    LONG references = 1;

private:
    // Only the pointer is kept, so the string must outlive this object.
    const wchar_t* port_;
    HRESULT answer_;
};

// A scanner whose window descriptor is the diagnostic's 49 bytes.
inline sim::SimScannerConfig DiagnosticScannerConfig()
{
    sim::SimScannerConfig config = sim::SimScannerConfig::ForProduct("Nuvra 5800S");
    config.SetDescriptorLength(49);
    return config;
}

// Makes one IStiUSD object through a module's exports (null on failure).
inline IStiUSD* CreateUsd(DllGetClassObjectFn getClassObject)
{
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(kClsidScannerUsd, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IStiUSD* usd = nullptr;
    // The result is not examined because a failed creation leaves usd null, which is what the
    // caller tests. On success the caller owns the one reference.
    factory->CreateInstance(nullptr, kIidStiUsd, reinterpret_cast<void**>(&usd));
    factory->Release();
    return usd;
}

class UsdFixture : public ::testing::Test {
protected:
    UsdFixture() : scanner_(DiagnosticScannerConfig()), control_(veskusd_test::kPort) {}

    void SetUp() override
    {
        ASSERT_TRUE(build_.Ready());
        build_.reset();
        driver_ = build_.classDriver();
        // The port is attached before Initialize, so the name that control_ answers already has a
        // scanner behind it.
        build_.attach(veskusd_test::kPortAnsi, &scanner_);
        usd_ = CreateUsd(build_.getClassObject);
        ASSERT_NE(usd_, nullptr);
        ASSERT_EQ(usd_->Initialize(&control_, STI_VERSION_REAL, nullptr), S_OK);
    }

    void TearDown() override
    {
        // A failed assertion in SetUp still leads here, possibly before the object was made.
        if (usd_ != nullptr)
            usd_->Release();
        build_.reset();
    }

    // One command through Escape; answers the record's status.
    uint32_t Escape(std::vector<uint8_t> cdb, uint8_t* data = nullptr, uint32_t length = 0,
                    StiEscapeRecord* out = nullptr)
    {
        // The record borrows the caller's data and this call's own copy of the command. In a copy
        // handed out through out, the cdb pointer is no longer valid after the return.
        StiEscapeRecord record = {};
        record.cdb = cdb.data();
        record.cdbLength = uint32_t(cdb.size());
        record.data = data;
        record.dataLength = length;
        DWORD actual = 0;
        // No output buffer is passed: the status is read back from the record itself.
        EXPECT_EQ(usd_->Escape(kStiEscapeFunction, &record, sizeof record, nullptr, 0, &actual), S_OK);
        if (out != nullptr)
            *out = record;
        return record.status;
    }

    // Declared first and so destroyed last, after the scanner and the control.
    veskusd_test::TestBuild build_;
    scsiscan::ClassDriver* driver_ = nullptr;
    sim::SimulatedScanner scanner_;
    FakeDeviceControl control_;
    IStiUSD* usd_ = nullptr;
};
