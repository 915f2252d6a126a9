// Request records and pixel layouts for the tests of QEX_Command.
#pragma once

#include <qexsp_32.h>

#include <cstdint>
#include <vector>

namespace qextest {

inline qex::ColorTransformRequest MakeTransformRequest(uint16_t kind, uint16_t scanner, uint16_t monitor,
                                                       uint16_t printer, uint16_t space, uint8_t intent = 0,
                                                       uint16_t size = sizeof(qex::ColorTransformRequest))
{
    qex::ColorTransformRequest r{};
    r.size = size;
    r.kind = kind;
    r.scanner = scanner;
    r.monitor = monitor;
    r.printer = printer;
    r.colourSpace = space;
    r.intent = intent;
    return r;
}

// A layout over a buffer of bpl x lines bytes, filled with `fill`.
inline qex::ColorPixelLayout LayoutOver(uint16_t kind, int sampleBytes, uint32_t bpl, uint32_t pixels,
                                        uint32_t lines, std::vector<uint8_t>& buffer, uint8_t fill = 0)
{
    buffer.assign(size_t(bpl) * lines, fill);
    qex::ColorPixelLayout l{};
    l.kind = kind;
    l.format = sampleBytes == 2 ? qex::Format16 : qex::Format8;
    l.bits = static_cast<uint16_t>(8 * sampleBytes);
    l.bytesPerLine = bpl;
    l.pixelsPerLine = pixels;
    l.lines = lines;
    l.byteCount = static_cast<uint32_t>(buffer.size());
    l.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    return l;
}

// Byte offset of channel c (in red, green, blue or C, M, Y, K order) of
// pixel (x, y); a planar layout holds one plane of planeLines lines per
// channel.
inline size_t SampleOffset(uint16_t kind, uint32_t bpl, uint32_t planeLines, uint32_t x, uint32_t y, int c,
                           int sampleBytes)
{
    if (kind == qex::PixelRgbPlanar)
        return (size_t(c) * planeLines + y) * bpl + size_t(x) * sampleBytes;
    int channels = kind == qex::PixelCmyk ? 4 : 3;
    if (kind == qex::PixelBgr)
        c = 2 - c;
    return size_t(y) * bpl + (size_t(x) * channels + c) * sampleBytes;
}

}  // namespace qextest
