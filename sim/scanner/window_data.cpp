/*
 * Builds the byte blocks for two scanner commands: a window parameter list, made of an 8-byte
 * header and one descriptor per window, and a ten-byte CDB that carries its transfer length in
 * three bytes, high byte first.
 */
#include "sim/window_data.h"

#include <algorithm>
#include <cstring>

#include "be_bytes.h"

namespace sim {

std::vector<uint8_t> SetWindowData(const WindowRequest& w, uint32_t descriptorLength, int count)
{
    std::vector<uint8_t> data(8 + size_t(descriptorLength) * count, 0);
    writeBe16(&data[6], uint16_t(descriptorLength * count));
    for (int i = 0; i < count; ++i) {
        // Built with at least 76 bytes so that the fixed offsets, up to 75, stay in range; the
        // copy at the end takes just descriptorLength bytes.
        std::vector<uint8_t> d(std::max<size_t>(descriptorLength, 76), 0);
        // Three windows are numbered 1 to 3; another count gives 0.
        d[0] = count == 3 ? uint8_t(i + 1) : 0;
        writeBe16(&d[2], w.xResolution);
        writeBe16(&d[4], w.yResolution);
        writeBe32(&d[6], w.left);
        writeBe32(&d[10], w.top);
        writeBe32(&d[14], w.width);
        writeBe32(&d[18], w.length);
        d[23] = w.threshold;
        d[25] = w.composition;
        d[26] = w.bitsPerPixel;
        const bool bilevel = w.composition == 0 || w.composition == 1;
        d[29] = uint8_t(0x03 | (w.reverse.value_or(bilevel) ? 0x80 : 0));
        d[41] = w.colourFilter;
        d[42] = w.highlight[size_t(i)];
        d[43] = w.shadow[size_t(i)];
        d[59] = w.gammaCode;
        d[57] = w.lineSequential ? 0x20 : 0;
        writeBe32(&d[68], w.pixelsPerLine);
        writeBe32(&d[72], w.lines);
        std::memcpy(&data[8 + size_t(i) * descriptorLength], d.data(), descriptorLength);
    }
    return data;
}

std::vector<uint8_t> Cdb10(uint8_t opcode, uint8_t byte2, uint32_t length)
{
    return {opcode, 0, byte2, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0};
}

}  // namespace sim
