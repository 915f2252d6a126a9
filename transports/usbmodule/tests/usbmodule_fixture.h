// The module's test build loaded from the program folder, over the
// simulated bridge with a target the test shapes; ppdrv.ini [SCAN_PP] is
// cleared before and after each test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scanner_module.h"
#include "sim/usb_bridge.h"
#include "usbmodule_sim.h"
#include "windows_files.h"

using Bytes = std::vector<uint8_t>;

// A target that answers what the test puts in and keeps what it is sent.
class FakeTarget final : public sim::ScsiTarget {
public:
    uint8_t PeripheralDeviceType() const noexcept override { return 6; }
    // Every command is recorded first, so tests also see those answered with an error. The status
    // is settled next, and it decides whether any data goes back.
    sim::ScsiReply Execute(const sim::ScsiCommand& command) noexcept override
    {
        commands.emplace_back(command.cdb, command.cdb + command.cdbLength);
        sim::ScsiReply reply;
        reply.status = status;
        // The countdown overrides status and counts every command, REQUEST SENSE included. With
        // checkCount 1, one command is refused and a REQUEST SENSE right after it already gets the
        // sense bytes.
        if (checkCount > 0) {
            --checkCount;
            reply.status = sim::kStatusCheckCondition;
        }
        // Data sent to the target is kept even when the reply is CHECK CONDITION; each such
        // command replaces the previous bytes.
        if (command.direction == sim::DataDirection::Out)
            dataOut.assign(command.data, command.data + command.dataLength);
        if (command.direction == sim::DataDirection::In && reply.status == sim::kStatusGood) {
            const Bytes& answer = command.cdb[0] == 0x03 ? sense : dataIn;
            // The shorter side wins: a 160-byte answer to a 40-byte read gives 40 bytes, and a
            // 40-byte answer to a 160-byte read also gives 40, leaving the rest of the buffer
            // untouched.
            reply.dataInCount = uint32_t(std::min<size_t>(answer.size(), command.dataLength));
            std::memcpy(command.data, answer.data(), reply.dataInCount);
        }
        return reply;
    }

    uint8_t status = sim::kStatusGood;
    uint32_t checkCount = 0;   // the next commands answer CHECK CONDITION
    Bytes dataIn;    // INQUIRY, READ
    Bytes sense;     // REQUEST SENSE
    Bytes dataOut;
    std::vector<Bytes> commands;
};

// One control request as the bridge logged it.
struct Request {
    uint8_t function;
    uint16_t word0, word1;
    bool operator==(const Request&) const = default;
};

// GoogleTest uses this to print a Request when a comparison fails. The cast to int keeps the
// function code from printing as a character; word1 is hexadecimal too, though without a prefix.
inline std::ostream& operator<<(std::ostream& os, const Request& r)
{
    return os << std::hex << "{0x" << int(r.function) << ", 0x" << r.word0 << ", " << r.word1 << "}" << std::dec;
}

constexpr uint8_t kFnRead = 0x5A, kFnWrite = 0x5B, kFnInLength = 0x5C, kFnOutLength = 0x5D, kFnSetup = 0x5E,
                  kFnStatus = 0x65, kFnCount = 0x66, kFnIds = 0x67, kFnMax = 0x78;

// GoogleTest builds a new fixture object for each test, so the target starts with good status and
// no recorded commands. SetUp stops short of linking, which lets a test change the bridge's knobs
// or the settings before it calls Link or Linked.
class UsbModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        module_ = LoadLibraryA("JW5SIM.DLL");
        ASSERT_NE(module_, nullptr);
        link_ = Bind<IsScannerLinkedFn>(kIsScannerLinked);
        simulate_ = Bind<SimulateSCSICommandFn>(kSimulateSCSICommand);
        setLamp_ = Bind<SetLampStatusFn>(kSetLampStatus);
        getLamp_ = Bind<GetLampStatusFn>(kGetLampStatus);
        button_ = Bind<IsButtonPressedFn>(kIsButtonPressed);
        reset_ = Bind<UsbSimResetFn>(kUsbSimReset);
        auto bridgeFn = Bind<UsbSimBridgeFn>(kUsbSimBridge);
        ASSERT_TRUE(link_ && simulate_ && setLamp_ && getLamp_ && button_ && reset_ && bridgeFn);
        reset_();
        bridge_ = bridgeFn();
        bridge_->Attach(&target_);
    }

    void TearDown() override
    {
        // TearDown runs even when an assertion ended SetUp early, hence the null checks. The reset
        // has to come before FreeLibrary because its code lives in the DLL.
        if (reset_)
            reset_();
        if (module_)
            FreeLibrary(module_);
        ClearSettings();
    }

    // A missing export yields null, which the combined assertion in SetUp catches before any
    // pointer is called.
    template <typename Fn>
    Fn Bind(const char* name)
    {
        return reinterpret_cast<Fn>(GetProcAddress(module_, name));
    }

    // A null key makes Windows delete the whole section, not just one entry.
    static void ClearSettings() { WritePrivateProfileStringA("SCAN_PP", nullptr, nullptr, SettingsPath().c_str()); }
    static std::string SettingsPath() { return WindowsFile("ppdrv.ini"); }
    void Set(const char* key, const std::string& value)
    {
        WritePrivateProfileStringA("SCAN_PP", key, value.c_str(), SettingsPath().c_str());
    }
    std::string Get(const char* key)
    {
        // A missing key and an empty value both come back as an empty string; values are cut at
        // 299 characters.
        char text[300] = {};
        GetPrivateProfileStringA("SCAN_PP", key, "", text, sizeof text, SettingsPath().c_str());
        return text;
    }

    bool Link() { return link_(0, 0, 0, 1) != 0; }

    // A link with the log cleared afterwards.
    void Linked()
    {
        ASSERT_TRUE(Link());
        bridge_->ClearLog();
    }

    // The block is taken by value, so changes the module makes to it don't reach the caller.
    // lastCdb_ keeps the bytes as they were before the call.
    WORD Run(Bytes cdb, uint8_t* data = nullptr, uint32_t length = 0)
    {
        lastCdb_ = cdb;
        return simulate_(cdb.data(), DWORD(cdb.size()), data, length);
    }

    // SEND writes its new transfer length into the caller's block.
    WORD RunInPlace(Bytes& cdb, uint8_t* data, uint32_t length)
    {
        return simulate_(cdb.data(), DWORD(cdb.size()), data, length);
    }

    // Inquiry data with the short-gamma flag in byte 130.
    void SetShortGamma()
    {
        // This goes through a real INQUIRY, so it adds to the target's commands and leaves these
        // 160 bytes in dataIn; a test that needs another answer sets it afterwards.
        Bytes inquiry(160, 0);
        inquiry[130] = 0x40;
        target_.dataIn = inquiry;
        Bytes data(160);
        ASSERT_EQ(Run({0x12, 0, 0, 0, 160, 0}, data.data(), 160), 0);
    }

    // The bridge log as text, for failure messages.
    std::string Describe() const
    {
        std::string text;
        char line[96];
        for (const sim::BridgeLogEntry& e : bridge_->Log()) {
            std::snprintf(line, sizeof line, "\n%5u ev%d fn%02x %x %x st%x v%x len%u", e.time, int(e.event),
                          e.function, e.word0, e.word1, e.status, e.value, e.length);
            text += line;
        }
        return text;
    }

    std::vector<Request> Requests() const
    {
        std::vector<Request> out;
        for (const sim::BridgeLogEntry& e : bridge_->Log()) {
            if (e.event == sim::BridgeEvent::Control)
                out.push_back({e.function, e.word0, e.word1});
        }
        return out;
    }

    std::vector<sim::BridgeLogEntry> Events(sim::BridgeEvent event) const
    {
        std::vector<sim::BridgeLogEntry> out;
        for (const sim::BridgeLogEntry& e : bridge_->Log()) {
            if (e.event == event)
                out.push_back(e);
        }
        return out;
    }

    HMODULE module_ = nullptr;
    IsScannerLinkedFn link_ = nullptr;
    SimulateSCSICommandFn simulate_ = nullptr;
    SetLampStatusFn setLamp_ = nullptr;
    GetLampStatusFn getLamp_ = nullptr;
    IsButtonPressedFn button_ = nullptr;
    UsbSimResetFn reset_ = nullptr;
    sim::UsbBridge* bridge_ = nullptr;
    // The bridge is given this member's address, and the member outlives the reset in TearDown.
    FakeTarget target_;
    Bytes lastCdb_;
};

// Requests of the handshakes, as the Part lays them out.
inline Request Control(uint8_t value) { return {kFnWrite, value, 2}; }
inline Request Mode(uint8_t value) { return {kFnWrite, value, 3}; }
// A read carries no value, so word0 is 0 and only word1 selects what is read.
inline Request Poll() { return {kFnRead, 0, 4}; }

// A buffer whose last byte is followed by a page the process cannot touch.
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint32_t size) : size_(size)
    {
        // Rounds the size up to whole pages and adds one for the guard: 40 bytes take 2 pages,
        // 4097 take 3.
        const uint32_t pages = (size + 4095) / 4096 + 1;
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + (pages - 1) * 4096, 4096, PAGE_NOACCESS, &old);
        // Placing the data against the guard page makes an overrun of even one byte fault at once.
        // For 40 bytes it starts at offset 4056, so accesses just before the start are not caught.
        data_ = base_ + (pages - 1) * 4096 - size;
    }
    // MEM_RELEASE needs the address VirtualAlloc returned and a size of 0, which is why base_ is
    // kept beside data_.
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() { return data_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t size_;
};
