/*
 * Simulates a disk that answers INQUIRY, READ CAPACITY, READ(10) and WRITE(10) from memory.
 * Execute picks the branch by the command's first byte; writes fill a map of blocks by number, and
 * reads take them back through Stored, which makes up a pattern for absent blocks. DataLength
 * gives the transfer size from the CDB. Other commands get a default reply.
 */
#include "sim/disk_target.h"

#include <algorithm>
#include <cstring>

#include "sim/scsi_bus.h"

namespace sim {

namespace {

std::string Padded(std::string text, size_t size)
{
    // Cuts as well as pads, so the three identity texts make exactly 28 bytes whatever their
    // lengths.
    text.resize(size, ' ');
    return text;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

constexpr uint32_t kCapacityBlocks = 0x10000;

}  // namespace

DiskTarget::DiskTarget(std::string vendor, std::string product, std::string revision, uint8_t peripheralType)
    : type_(peripheralType), inquiry_(36, 0)
{
    inquiry_[0] = peripheralType;
    inquiry_[1] = peripheralType == 5 ? 0x80 : 0;   // CD-ROMs are removable
    inquiry_[2] = 2;
    // The number of bytes after the first five: 36 - 5 = 31.
    inquiry_[4] = 31;
    const std::string id = Padded(vendor, 8) + Padded(product, 16) + Padded(revision, 4);
    std::memcpy(inquiry_.data() + 8, id.data(), 28);
}

uint32_t DiskTarget::DataLength(const uint8_t* cdb)
{
    switch (cdb[0]) {
    case 0x28:   // READ(10)
    case 0x2A:   // WRITE(10)
        // Bytes 7 and 8 hold the block count: 3 blocks give 1536 bytes.
        return Be16(cdb + 7) * kBlockSize;
    case 0x25:   // READ CAPACITY
        return 8;
    default:
        return DataLengthFromCdb(cdb);
    }
}

std::vector<uint8_t> DiskTarget::Stored(uint32_t first, uint32_t count) const
{
    std::vector<uint8_t> out;
    for (uint32_t b = first; b < first + count; ++b) {
        auto it = blocks_.find(b);
        if (it != blocks_.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            continue;
        }
        for (uint32_t i = 0; i < kBlockSize; ++i)
            out.push_back(UnwrittenByte(uint64_t(b) * kBlockSize + i));
    }
    return out;
}

ScsiReply DiskTarget::Execute(const ScsiCommand& command) noexcept
{
    ScsiReply reply;
    const uint8_t* cdb = command.cdb;
    switch (cdb[0]) {
    case 0x12: {
        const uint32_t n = std::min<uint32_t>(command.dataLength, uint32_t(inquiry_.size()));
        std::memcpy(command.data, inquiry_.data(), n);
        reply.dataInCount = n;
        return reply;
    }
    case 0x25: {
        // Reports the last block's address, 0xFFFF, not the count of 0x10000, then the block size:
        // 512 is 0x0200, hence the zero last byte.
        const uint8_t capacity[8] = {0, 0, uint8_t((kCapacityBlocks - 1) >> 8), uint8_t(kCapacityBlocks - 1),
                                     0, 0, uint8_t(kBlockSize >> 8), 0};
        const uint32_t n = std::min<uint32_t>(command.dataLength, 8);
        std::memcpy(command.data, capacity, n);
        reply.dataInCount = n;
        return reply;
    }
    case 0x28: {
        const std::vector<uint8_t> data = Stored(Be32(cdb + 2), Be16(cdb + 7));
        const uint32_t n = std::min<uint32_t>(command.dataLength, uint32_t(data.size()));
        std::memcpy(command.data, data.data(), n);
        reply.dataInCount = n;
        return reply;
    }
    case 0x2A: {
        ++writes_;
        lastWriteBytes_ = command.dataLength;
        // With 1300 bytes, two blocks are stored at first and first + 1 and the remaining 276
        // bytes are dropped, though lastWriteBytes_ still says 1300.
        const uint32_t first = Be32(cdb + 2);
        // Only whole blocks that arrived are stored.
        for (uint32_t b = 0; (b + 1) * kBlockSize <= command.dataLength; ++b)
            blocks_[first + b].assign(command.data + b * kBlockSize, command.data + (b + 1) * kBlockSize);
        return reply;
    }
    default:
        return reply;
    }
}

}  // namespace sim
