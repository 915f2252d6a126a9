// SET WINDOW parameter data as an initiator sends it, for tests that drive
// the simulator (directly or through a host adapter stand-in) without the
// driver library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct WindowRequest {
    uint16_t xResolution = 150, yResolution = 150;
    uint32_t left = 0, top = 0, width = 1200, length = 1200;   // 1/1200 inch
    uint8_t composition = 2;    // 0 line art, 1 halftone, 2 gray, 5 colour
    uint8_t bitsPerPixel = 8;
    uint8_t colourFilter = 0;   // descriptor byte 41
    bool lineSequential = false; // descriptor byte 57 bit 5
    uint32_t pixelsPerLine = 0; // descriptor bytes 68-71
    uint32_t lines = 0;         // descriptor bytes 72-75
    // Byte 29 bit 7 (reverse image): empty sends it as the driver does, set
    // for line art and halftone only.
    std::optional<bool> reverse;
    uint8_t threshold = 0;      // byte 23; 0 asks for the device's own
    // Bytes 42-43 of descriptor i (colour: red, green, blue; one descriptor
    // takes the first pair).
    std::array<uint8_t, 3> highlight{255, 255, 255};
    std::array<uint8_t, 3> shadow{0, 0, 0};
    uint8_t gammaCode = 0;      // byte 59
};

// The 8-byte header and `count` descriptors (1, or 3 with ids 1-3 for
// colour) of `descriptorLength` bytes each; fields beyond the length are cut.
std::vector<uint8_t> SetWindowData(const WindowRequest& window, uint32_t descriptorLength, int count = 1);

// A 10-byte CDB: opcode, byte 2, and a 24-bit big-endian transfer length in
// bytes 6-8 (SET WINDOW, READ, SEND).
std::vector<uint8_t> Cdb10(uint8_t opcode, uint8_t byte2, uint32_t length);

}  // namespace sim
