/*
 * Decodes a finished SET WINDOW block and the current scan parameters into readable debug log
 * lines. Each group of texts has its own debug ini switch, and nothing is changed in the data or
 * the parameters. ShowWindowTexts reads the bytes back at the offsets BuildWindowData used, so a
 * change of layout there must be followed here. ShowRawDataWindow works from the global parameters
 * instead.
 */
#include "window_texts.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "../api/debug_log.h"
#include "../api/driver_config.h"
#include "../device/device_model.h"
#include "window_descriptor.h"

namespace {

constexpr char kDefineWindow[] = "DefineWindow";
constexpr char kShowScanRangeKey[] = "ShowScanRange";
constexpr char kShowDpiKey[] = "Showdpi";
constexpr char kShowDescriptorLengthKey[] = "ShowDescriptorLength";
constexpr char kShowHighlightShadowKey[] = "ShowHighlightShadow";
constexpr char kShowStartDensityKey[] = "ShowStartDensity";
constexpr char kSaveRawDataKey[] = "SaveRawData";
constexpr uint32_t kHighlightShadowEnd = 44;
constexpr uint32_t kStartDensityEnd = 83;

// Reads n bytes, highest first: 0x01 0x2C gives 300. More than four bytes would push the top ones
// out of the result.
uint32_t Be(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

void Log(const char* format, ...)
{
    // Longer texts are cut to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugLog(text);
}

bool On(const char* key)
{
    return DebugSwitchOn(kDefineWindow, key);
}

} // namespace

void ShowWindowTexts(const uint8_t* data, uint32_t length)
{
    const uint8_t* d = data + kWindowHeaderSize;
    const uint32_t descriptor = Be(data + 6, 2);
    const bool colour = g_deviceParameters.composition == 6;
    // The header holds the total for all windows, so colour divides by three to get one
    // descriptor's length. The composition must still be the one the data was built with.
    const uint32_t each = colour ? descriptor / 3 : descriptor;
    if (On(kShowScanRangeKey)) {
        Log("Upper Left X =%ld  Upper Left Y =%ld", long(Be(d + 6, 4)), long(Be(d + 10, 4)));
        Log("Width => %ld, Length => %ld", long(Be(d + 14, 4)), long(Be(d + 18, 4)));
        Log("InputPixelsPerLine = %ld InputBytesPerLine = %ld OnputBytesPerLine = %ld",
            long(g_scanSizes.inputPixelsPerLine), long(g_scanSizes.inputBytesPerLine),
            long(g_scanSizes.outputBytesPerLine));
        Log("InputLines = %ld  OutputLines = %ld", long(g_scanSizes.inputLines), long(g_scanSizes.outputLines));
    }
    if (On(kShowDpiKey)) {
        Log("ShowDPI ==> X Resolution(%ld dpi), Y Resolution(%ld dpi)", long(Be(d + 2, 2)), long(Be(d + 4, 2)));
        MessageBeep(0);
    }
    if (On(kShowDescriptorLengthKey)) {
        Log("Descriptor Length = %d", int(each));
        MessageBeep(0);
    }
    if (On(kShowHighlightShadowKey)) {
        // Bytes 42 and 43 exist only when a descriptor has at least 44 bytes. The colour text
        // finds the second and third windows one and two descriptor lengths further on.
        if (each < kHighlightShadowEnd)
            Log("Define Window data does not contain H/S setting");
        else if (colour)
            Log("R : Highlight = %d, Shadow = %d \nG : Highlight = %d, Shadow = %d \nB : Highlight = %d, Shadow = %d \n",
                d[42], d[43], d[each + 42], d[each + 43], d[2 * each + 42], d[2 * each + 43]);
        else
            Log("Highlight = %d, Shadow = %d\n", d[42], d[43]);
        MessageBeep(0);
    }
    if (On(kShowStartDensityKey)) {
        // Byte 82 is inside the descriptor only from a length of 83.
        if (each < kStartDensityEnd)
            Log("Define Window data does not contain Start Density setting");
        else
            Log("Start Density = %d", d[82]);
        MessageBeep(0);
    }
}

void ShowRawDataWindow(const uint8_t* data)
{
    if (!DebugSwitchOn(kDebugScan, kSaveRawDataKey))
        return;
    const UdScanParameters& p = g_deviceParameters;
    Log("X-res = %d", p.xResolution);
    Log("Y-res = %d", p.yResolution);
    Log("TopLeftX = %d", p.left);
    Log("TopLeftY = %d", p.top);
    Log("BottomRightX = %d", p.right);
    Log("BottomRightY = %d", p.bottom);
    // Coordinates count in 1/1200 inch and are inclusive, so the product with the resolution gives
    // pixels: 0 to 2399 at 300 dpi is 2400 x 300 / 1200 = 600.
    Log("Width = %d", int((p.right - p.left + 1) * p.xResolution / 1200));
    Log("Height = %d", int((p.bottom - p.top + 1) * p.yResolution / 1200));
}
