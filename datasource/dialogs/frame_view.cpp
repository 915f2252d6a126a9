/*
 * Cuts a turned frame out of the image, maps its samples through the display tables and stretches
 * the result onto a device context. Pixels go row by row from the cut image into a 24-bit bitmap
 * in memory, which is then drawn in one call. A missing image, an empty cut or an unsupported
 * pixel format ends the work with 0 before anything is drawn.
 */
#include "frame_view.h"

#include "image/image.h"

#include <memory>
#include <vector>

UFrameView::UFrameView(UImage* image, const ULookupTable& red, const ULookupTable& green, const ULookupTable& blue,
                       int32_t scanMode, const TRect& imageArea, int32_t displayDpi)
    : image(image), redTable(red), greenTable(green), blueTable(blue), scanMode(scanMode), imageArea(imageArea),
      displayDpi(displayDpi)
{
}

int UFrameView::DrawFrameImage(HDC dc, const TRect& destination, const TRect& frame, float angle, int32_t orientation)
{
    if (!image || !image->HasPixels())
        return 0;
    std::unique_ptr<UImage> cut = image->CropRotated(frame.left, frame.top, frame.right, frame.bottom, angle, orientation);
    if (!cut || !cut->HasPixels())
        return 0;
    const RawImageHeader& header = cut->Header();
    const bool color = cut->IsColor();
    // Only 8-bit samples fit the loop below: three per pixel for colour, one for gray.
    if (header.bitsPerSample != 8 || (!color && header.mode != kRawModeGray))
        return 0;
    const int w = cut->PixelsPerLine();
    const int h = header.lines;
    if (w <= 0 || h <= 0)
        return 0;
    std::vector<uint8_t> line(size_t(header.bytesPerLine));
    // Bitmap rows must fill whole 4-byte units: w = 5 needs 15 bytes and gets 16.
    const int stride = (3 * w + 3) & ~3;
    std::vector<uint8_t> bits(size_t(stride) * h);
    for (int y = 0; y < h; ++y) {
        if (!cut->ReadLines(y, line.data(), uint32_t(line.size())))
            return 0;
        uint8_t* out = &bits[size_t(y) * stride];
        for (int x = 0; x < w; ++x) {
            const uint8_t* in = color ? &line[size_t(x) * 3] : &line[size_t(x)];
            const uint8_t r = in[0], g = color ? in[1] : in[0], b = color ? in[2] : in[0];
            // A 24-bit bitmap stores blue first, so the red table's result goes last.
            out[x * 3] = uint8_t(blueTable.At(b));
            out[x * 3 + 1] = uint8_t(greenTable.At(g));
            out[x * 3 + 2] = uint8_t(redTable.At(r));
        }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height marks the rows as top-down, matching the order they were filled in.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int previousMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchDIBits(dc, destination.left, destination.top, destination.Width(), destination.Height(), 0, 0, w, h,
                    bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    ::SetStretchBltMode(dc, previousMode);
    return 1;
}
