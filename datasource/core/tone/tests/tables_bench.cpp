// Three channel tables applied to a 24-bit band, in MB/s of band bytes.
#include "tone/lookup_table.h"

#include <windows.h>

#include <cstdio>
#include <vector>

int main()
{
    constexpr size_t kPixels = 8u << 20;  // 24 MB band
    constexpr int kRounds = 20;
    std::vector<uint8_t> band(kPixels * 3);
    // The shifted term changes the pattern every 512 bytes, so the band does not simply repeat
    // every 256 bytes.
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = uint8_t(i * 7 + (i >> 9));

    ULookupTable red(256), green(256), blue(256);
    red.SetGamma(1.8f);
    green.Invert();
    blue.SetLinear(16, 235);

    ApplyTablesToRgb(band.data(), kPixels, red, green, blue);  // warm the pages
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int round = 0; round < kRounds; ++round)
        ApplyTablesToRgb(band.data(), kPixels, red, green, blue);
    QueryPerformanceCounter(&stop);

    const double seconds = double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    // Megabytes are counted as 10^6 bytes: 25,165,824 band bytes times 20 rounds is about 503.3
    // MB.
    const double megabytes = double(band.size()) * kRounds / 1e6;
    unsigned checksum = 0;
    // Summing the output keeps the table work from being dropped as unused. The stride of 4099
    // leaves remainder 1 when divided by 3, so the samples take turns among the channels.
    for (size_t i = 0; i < band.size(); i += 4099)
        checksum += band[i];
    std::printf("apply three channel tables to a 24-bit band: %.0f MB/s (%.1f MB in %.3f s, check %u)\n",
                megabytes / seconds, megabytes, seconds, checksum);
    return 0;
}
