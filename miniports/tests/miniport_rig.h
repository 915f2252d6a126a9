// A miniport image on the SCSIPORT.SYS stand-in with a simulated card and
// bus: what the miniport tests and the block bench share.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scsiport_ddk.h"
#include "scsiport_sim.h"
#include "sim/isa_cards.h"
#include "sim/pci_card.h"
#include "sim/scsi_bus.h"

namespace miniport_test {

struct ImageKind {
    const char* file;
    bool older;    // the older card (jumpered, 8-bit host buffer)
    bool win9x;    // the Windows 9x image
};

inline constexpr ImageKind kZr27Nt{"VESKZR27.SYS", false, false};
inline constexpr ImageKind kZr27Win9x{"VESKZR27.MPD", false, true};
inline constexpr ImageKind kZr25Nt{"VESKMINI.SYS", true, false};
inline constexpr uint32_t kOlderCardBase = 0x290;

// The bytes of a request and the request block built around them.
struct Request {
    SCSI_REQUEST_BLOCK srb{};
    std::vector<uint8_t> data;
    uint8_t sense[32] = {};

    Request(uint8_t target, std::initializer_list<uint8_t> cdb, uint32_t length, uint32_t flags)
        : data(length, 0xCC)
    {
        srb.Length = sizeof srb;
        srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
        srb.TargetId = target;
        srb.CdbLength = uint8_t(cdb.size());
        std::copy(cdb.begin(), cdb.end(), srb.Cdb);
        srb.SrbFlags = flags;
        srb.DataBuffer = length ? data.data() : nullptr;
        srb.DataTransferLength = length;
        srb.SenseInfoBuffer = sense;
        srb.SenseInfoBufferLength = sizeof sense;
        srb.TimeOutValue = 10;
    }
};

inline std::initializer_list<uint8_t> NoCdb() { return {}; }

// READ(10) of a scanner: 24-bit length in bytes 6-8.
inline Request ReadRequest(uint8_t target, uint32_t length, uint32_t bufferLength)
{
    return Request(target,
                   {0x28, 0, 0, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0},
                   bufferLength, SRB_FLAGS_DATA_IN);
}

inline Request InquiryRequest(uint8_t target, uint16_t length, uint8_t lunBits = 0)
{
    return Request(target, {0x12, lunBits, 0, uint8_t(length >> 8), uint8_t(length), 0}, length, SRB_FLAGS_DATA_IN);
}

// A buffer whose last byte sits just before a page the process cannot touch.
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint32_t size)
    {
        pages_ = (size + 4095) / 4096 + 1;
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages_ * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + (pages_ - 1) * 4096, 4096, PAGE_NOACCESS, &old);
        data_ = base_ + (pages_ - 1) * 4096 - size;
    }
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    uint8_t* data() const { return data_; }

private:
    uint32_t pages_;
    uint8_t* base_;
    uint8_t* data_;
};

// The port stand-in bound by name, with readers of its log.
class PortRig {
public:
    ~PortRig()
    {
        if (bound_)
            port.reset();
    }
    // Binds the stand-in and clears it.
    bool BindPort()
    {
        bound_ = port.Bind();
        if (bound_)
            port.reset();
        return bound_;
    }
    uint8_t Execute(Request& r) { return port.execute(&r.srb); }

    std::vector<ScsiPortSimEvent> Log() const
    {
        std::vector<ScsiPortSimEvent> events(size_t(port.readLog(nullptr, 0)));
        port.readLog(events.data(), int(events.size()));
        return events;
    }
    std::vector<ScsiPortSimEvent> Events(uint32_t kind) const
    {
        std::vector<ScsiPortSimEvent> out;
        for (const auto& e : Log())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    std::string Violations() const
    {
        std::string text;
        for (const auto& e : Events(kSimEventViolation))
            text += std::string(e.text) + "\n";
        return text;
    }
    ScsiPortSimAdapter Adapter() const
    {
        ScsiPortSimAdapter a{};
        port.getAdapter(&a);
        return a;
    }

    ScsiPortSim port;
    sim::ScsiBus bus;

private:
    bool bound_ = false;
};

class Rig : public PortRig {
public:
    explicit Rig(const ImageKind& kind) : kind_(kind) {}

    bool Bind()
    {
        if (!BindPort())
            return false;
        if (kind_.older)
            card_ = std::make_unique<sim::Zr25Card>(bus, kOlderCardBase);
        else
            card_ = std::make_unique<sim::Zr27Card>(bus);
        return true;
    }
    // Attaches the card (and whatever else the test put on the I/O space first).
    void AttachCard() { port.attachIo(card_.get()); }
    LONG Load() { return port.load(kind_.file, kind_.win9x ? kSimLoadWindows9x : 0); }
    bool Start()
    {
        AttachCard();
        return Load() == 0;
    }

    sim::HostBufferCard& Card() { return *card_; }
    sim::Zr27Card& NewerCard() { return static_cast<sim::Zr27Card&>(*card_); }

private:
    ImageKind kind_;
    std::unique_ptr<sim::HostBufferCard> card_;
};

// The PCI card's driver with one card on a simulated PCI bus.
class PciRig : public PortRig {
public:
    static constexpr uint32_t kBase = 0xE800;
    static constexpr uint8_t kInterruptLine = 11;
    static constexpr const char* kImage = "dtc328x.SYS";

    explicit PciRig(uint8_t interruptLine = kInterruptLine) : card(bus, kBase, interruptLine) {}

    bool Bind() { return BindPort(); }
    // Puts the card on the PCI bus and the I/O space, then loads the image.
    bool Start()
    {
        const auto header = card.ConfigurationHeader();
        port.addPciFunction(0, 4, header.data(), 0x100);
        port.attachIo(&card);
        return port.load(kImage, 0) == 0;
    }

    sim::Dtc328xCard card;
};

}  // namespace miniport_test
