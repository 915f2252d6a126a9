// The test data source (TESTSRC.DS): this data source's TWAIN layer with the
// main frame, job, scan engine and scanner answered from a control block that
// the test executable exports as TestSourceControlBlock.
#pragma once

#include <windows.h>

#include <cstdint>

struct TestSourceControl {
    // Main frame.
    int openResult = 1;
    int enableResult = 1;
    int openCalls = 0;
    int enableCalls = 0;
    int disableCalls = 0;
    int closeCalls = 0;
    int lastShowUI = -1;
    int stateDuringEnable = 0;
    UINT consumeMessage = 0;
    int messagesSeen = 0;
    char captionName[64] = "Vesk Test Source";
    char productName[64] = "VeloraScan32 V4.71";
    int networkMode = 0;
    int ipmMode = 0;
    void* ipmCallback = nullptr;
    int hostProcessorMode = -1;
    int toolWindowsEnabled = 0;
    int hostKindAtOpen = -1;
    // Localisation file the open step loads (none when empty), and the boxes shown.
    char localisationFile[MAX_PATH] = "";
    int boxes = 0;
    char lastBoxText[256] = "";
    char lastBoxCaption[64] = "";
    int queueOnEnable = 1;
    // Current job.
    int hasJob = 1;
    int scanMode = 1241;
    int original = 1271;
    int brightness = 0;
    int tone[3][5] = {{255, 255, 255, 255, 255}, {0, 0, 0, 0, 0}, {100, 100, 100, 100, 100}};
    int resolution = 300;
    int orientation = 1871;
    int pixelFlavor = 1;
    RECT frame = {0, 0, 1200, 1200};
    int moreBits = 0;
    int scaled = 0;
    int scaleUnit = 0;
    double scaleWidth = 0, scaleHeight = 0, scaleWidthPercent = 0, scaleHeightPercent = 0;
    // Scanner.
    unsigned long maxReadBlock = 0xFFFF;
    int maxBitDepth = 12;
    int adfInstalled = 0;
    int adfReady = 0;
    int transparencyReady = 0;
    int transparencyUnit = 0;
    int filmHolder = 0;
    int waitTransparencyCalls = 0;
    int opticalX = 1200;
    int opticalY = 2400;
    RECT area = {0, 0, 10200, 13200};
    int baseResolution = 1200;
    // Scan engine: queued images, all of one geometry.
    int hasEngine = 1;
    int queued = 0;
    int pixelType = 2;
    int bitsPerSample = 8;
    int width = 16;
    int height = 8;
    int dpi = 300;
    int linesLeft = 8;
    int imageIndex = 0;
    int failAtLine = -1;
    int abortOnFail = 0;
    int aborted = 0;
    int endScanCalls = 0;
    int endCurrentCalls = 0;
    int prepareCalls = 0;
    int readCalls = 0;
    // Called from inside each band read, as a long operation pumps the host's messages.
    void (*duringRead)() = nullptr;
};

// Byte i of line y of the n-th image the test source delivers.
inline uint8_t TestPixel(int image, int y, uint64_t i)
{
    return static_cast<uint8_t>(image * 31 + y * 7 + i * 3);
}

inline uint64_t TestBytesPerLine(const TestSourceControl& c)
{
    int samples = c.pixelType == 2 || c.pixelType == 8 ? 3 : c.pixelType == 5 ? 4 : 1;
    if (c.bitsPerSample == 1)
        return (uint64_t(c.width) + 7) / 8;
    return uint64_t(samples) * c.width * ((c.bitsPerSample + 7) / 8);
}

using TestSourceControlProc = TestSourceControl* (*)();
inline constexpr char kTestSourceControlExport[] = "TestSourceControlBlock";
inline constexpr char kTestSourceName[] = "Vesk Test Source";
