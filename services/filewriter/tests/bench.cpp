// Throughput of the file writer, in process through FileFormat: JPEG encode
// (megapixels per second) and TIFF/BMP writing (MB of image data per second).
// Also leaves the benchmark image as bench_rgb.ppm / bench_gray.pgm for the
// reference encoder runs that follow in `make bench`. TIFF and BMP come with
// a memcpy of the same blocks into a buffer of the block's size, timed
// alternately with the writer; TIFF and BMP alternate with each other too.
#include "writer_harness.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kWidth = 2592, kHeight = 1736;   // 4.5 megapixels
constexpr uint32_t kBlockLines = 64;
constexpr int kRuns = 5;

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Photo-like content: smooth shading, edges and fine texture.
Bytes BenchImage(uint32_t channels)
{
    Bytes img(size_t(kWidth) * kHeight * channels);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345;
                uint32_t v = (x * (c + 2) / 24 + y * (4 - c) / 16) % 256;
                if (((x / 97) ^ (y / 61)) & 1)
                    v = 255 - v;
                img[(size_t(y) * kWidth + x) * channels + c] = uint8_t(v / 2 + (noise >> 27) + 40);
            }
    return img;
}

void SavePnm(const char* path, const Bytes& img, bool colour)
{
    std::string header = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(kWidth) + " " +
                         std::to_string(kHeight) + "\n255\n";
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), img.begin(), img.end());
    WriteWholeFile(path, file);
}

// Copies the image block by block into one block-sized buffer.
double MemcpySeconds(const Bytes& img, uint32_t lineBytes)
{
    const size_t block = size_t(lineBytes) * kBlockLines;
    static Bytes target;
    target.resize(block);
    double start = Now();
    for (size_t at = 0; at < img.size(); at += block)
        memcpy(target.data(), img.data() + at, std::min(block, img.size() - at));
    volatile uint8_t sink = target[0];
    (void)sink;
    return Now() - start;
}

struct Timing {
    double best = 1e9;
    double reference = 1e9;   // memcpy of the same bytes, alternately
};

Timing BestSeconds(const WriterDll& ff, ImageFileDescriptor d, const Bytes& img, int runs = kRuns)
{
    Timing t;
    for (int run = 0; run < runs; ++run) {
        OutputFile out(FullPath("bench_out.img"));
        ImageFileDescriptor copy = d;
        double start = Now();
        int r = WriteImage(ff, out.Hfile(), copy, img, kBlockLines);
        double s = Now() - start;
        if (r != 0) {
            printf("write failed: %d\n", r);
            return {};
        }
        t.best = std::min(t.best, s);
        t.reference = std::min(t.reference, MemcpySeconds(img, uint32_t(img.size() / kHeight)));
    }
    DeleteFileA(FullPath("bench_out.img").c_str());
    return t;
}

} // namespace

// With an argument, only the cases whose name contains it run.
int main(int argc, char** argv)
{
    WriterDll ff("GRAVOUT.DLL");
    if (!ff.Ok()) {
        printf("GRAVOUT.DLL not loaded\n");
        return 1;
    }
    Bytes rgb = BenchImage(3), gray = BenchImage(1);
    SavePnm("bench_rgb.ppm", rgb, true);
    SavePnm("bench_gray.pgm", gray, false);
    const double megapixels = double(kWidth) * kHeight / 1e6;
    printf("GRAVOUT.DLL, %ux%u (%.1f MP), best of %d, blocks of %u lines\n", kWidth, kHeight, megapixels, kRuns,
           kBlockLines);

    struct JpegRun { const char* name; uint16_t type; uint16_t quality; };
    const JpegRun runs[] = {
        {"JPEG RGB quality 1 (2x2 luminance, 4:2:0)", kTypeRgb, 1},
        {"JPEG RGB quality 3 (1x1, 4:4:4)", kTypeRgb, 3},
        {"JPEG gray quality 3", kTypeGray, 3},
    };
    for (const JpegRun& r : runs) {
        if (argc >= 2 && !strstr(r.name, argv[1]))
            continue;
        ImageFileDescriptor d = MakeDescriptor({kFormatJpeg, r.type, 8, kWidth, kHeight, r.quality},
                                               FullPath("bench_out.img"));
        Timing t = BestSeconds(ff, d, r.type == kTypeRgb ? rgb : gray);
        printf("  %-44s %8.1f MP/s\n", r.name, megapixels / t.best);
    }
    // TIFF and BMP of the same image, timed alternately with each other and a memcpy.
    const bool tiffRuns = argc < 2 || strstr("TIFF RGB", argv[1]);
    const bool bmpRuns = argc < 2 || strstr("BMP RGB", argv[1]);
    if (tiffRuns || bmpRuns) {
        ImageFileDescriptor tiffImage = MakeDescriptor({kFormatTiff, kTypeRgb, 8, kWidth, kHeight}, FullPath("bench_out.img"));
        ImageFileDescriptor bmpImage = MakeDescriptor({kFormatBmp, kTypeRgb, 8, kWidth, kHeight}, FullPath("bench_out.img"));
        // Writes are short and the machine noisy: three times the runs.
        Timing tiff, bmp;
        for (int run = 0; run < 3 * kRuns; ++run) {
            if (tiffRuns) {
                const Timing t = BestSeconds(ff, tiffImage, rgb, 1);
                tiff.best = std::min(tiff.best, t.best), tiff.reference = std::min(tiff.reference, t.reference);
            }
            if (bmpRuns) {
                const Timing t = BestSeconds(ff, bmpImage, rgb, 1);
                bmp.best = std::min(bmp.best, t.best), bmp.reference = std::min(bmp.reference, t.reference);
            }
        }
        const double mb = double(rgb.size()) / 1e6;
        if (tiffRuns)
            printf("  %-44s %8.1f MB/s; memcpy %.1f MB/s, ratio %.3f\n", "TIFF RGB", mb / tiff.best,
                   mb / tiff.reference, tiff.reference / tiff.best);
        if (bmpRuns) {
            printf("  %-44s %8.1f MB/s; memcpy %.1f MB/s, ratio %.3f", "BMP RGB", mb / bmp.best, mb / bmp.reference,
                   bmp.reference / bmp.best);
            if (tiffRuns)
                printf("; rate against TIFF %.3f (best of %d, alternately)", tiff.best / bmp.best, 3 * kRuns);
            printf("\n");
        }
    }
    return 0;
}
