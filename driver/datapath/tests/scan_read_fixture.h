// Whole scans through the exports against the simulated scanner: set the
// parameters, start, read until the image is complete, end.
#pragma once

#include <functional>

#include "../../device/tests/sim_scan_fixture.h"

using Bytes = std::vector<uint8_t>;

inline constexpr unsigned kGrayChannel = 3;

// What a scan delivered.
struct Image {
    UdImageSize size = {};
    Bytes bytes;
};

class ScanRead : public SimScanFixture {
protected:
    // Scans with reads of `linesPerRead` output lines (plus a few spare
    // bytes, which no read fills).
    Image Scan(ScanRecords& records, uint32_t linesPerRead = 7)
    {
        Image image;
        UdImageSizeRequest request = SizeRequestOf(records.parameters);
        EXPECT_EQ(Command(UC_GET_IMAGE_SIZE, &request, &image.size), UD_OK);
        EXPECT_EQ(SetParameter(records), UD_OK) << "error " << error_.errorCode;
        EXPECT_EQ(Command(UC_START_SCAN), UD_OK) << "error " << error_.errorCode;
        const uint32_t lineBytes = image.size.values[2];
        image.bytes.resize(uint64_t(lineBytes) * image.size.values[3]);
        Bytes buffer(lineBytes * linesPerRead + 5, 0xEE);
        uint32_t lines = 0;
        while (lines < image.size.values[3]) {
            uint32_t want = std::min(linesPerRead, image.size.values[3] - lines);
            uint32_t got = 0;
            int result = Read(buffer.data(), want * lineBytes + (want == linesPerRead ? 5 : 0), &got);
            EXPECT_EQ(result, UD_OK) << "error " << error_.errorCode << " at line " << lines;
            EXPECT_EQ(got, want * lineBytes) << "at line " << lines;
            if (result != UD_OK || got != want * lineBytes)
                break;
            std::memcpy(image.bytes.data() + uint64_t(lines) * lineBytes, buffer.data(), got);
            lines += want;
        }
        EXPECT_EQ(Command(UC_END_SCAN), UD_OK) << "error " << error_.errorCode;
        return image;
    }

    // Sets the parameters and starts the scan; the test reads on its own.
    void StartScan(ScanRecords& records)
    {
        ASSERT_EQ(SetParameter(records), UD_OK) << "error " << error_.errorCode;
        ASSERT_EQ(Command(UC_START_SCAN), UD_OK) << "error " << error_.errorCode;
    }
};

// The pattern's origin of a window edge at a resolution, in pixels.
inline uint32_t Origin(uint16_t edge, uint16_t dpi)
{
    return uint32_t(edge) * dpi / 1200;
}

inline void Window(ScanRecords& r, uint16_t left, uint16_t top, uint16_t width, uint16_t height)
{
    r.parameters.left = left;
    r.parameters.top = top;
    r.parameters.right = uint16_t(left + width - 1);
    r.parameters.bottom = uint16_t(top + height - 1);
}

// Every heap of the process passes its own check.
inline bool HeapsIntact()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr))
            return false;
    }
    return true;
}

// Compares an image with a sample function, reporting the first difference.
inline void ExpectImage(const Image& image, uint32_t samplesPerLine, uint32_t bytesPerSample,
                 const std::function<uint32_t(uint32_t x, uint32_t y)>& expected)
{
    ASSERT_EQ(image.size.values[2], samplesPerLine * bytesPerSample);
    for (uint32_t y = 0; y < image.size.values[3]; ++y) {
        const uint8_t* line = image.bytes.data() + uint64_t(y) * image.size.values[2];
        for (uint32_t x = 0; x < samplesPerLine; ++x) {
            uint32_t v = line[x * bytesPerSample];
            if (bytesPerSample == 2)
                v |= uint32_t(line[x * 2 + 1]) << 8;
            ASSERT_EQ(v, expected(x, y)) << "sample " << x << " of line " << y;
        }
    }
}

