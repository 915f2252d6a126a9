// The file-writer library GRAVOUT.DLL, bound at run time from the Windows
// folder, and the "BINU" blocks that describe a scan to the outside
// image-processing program inside its input TIFF.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

inline constexpr const char kFileFormatLibrary[] = "GRAVOUT.DLL";
inline constexpr const char kFileFormatExport[] = "FileFormat";

// Binds FileFormat on first use and calls it: 0 or the library's negative code.
int CallFileFormat(int command, int file, void* record);
bool IsFileFormatLoaded();
// The Windows folder followed by the library's name.
std::string GetFileFormatPath();
// The clean-up at unload: frees the library when it was loaded.
void ReleaseFileFormatLibrary();

// What the outside processor is told about one scan.
struct ProcessorJobRecord {
    uint8_t channels = 3;
    char outputPath[256] = {};
    uint8_t layoutCode = 0;
    int16_t curvePoints[4] = {};
    uint8_t colourCode = 0;
    uint8_t mirrorX = 0;
    uint8_t mirrorY = 0;
    int32_t zoomX = 100;
    int32_t zoomY = 100;
    int32_t reserved[2] = {};
    int32_t angle = 0;  // thousandths of a degree
    int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    const uint8_t* toneTables = nullptr;  // channels x 256
    uint16_t tableFlags[2] = {};
    // The job's and scanner's 48-character IpmScannerRecord, blank-filled.
    char scannerRecord[48] = {};
};

// Each builder frees the block it kept, builds a new movable block and keeps
// it; answers the block's length in bytes, 0 when no block could be had.
int BuildBinuNameBlock(const ProcessorJobRecord& record, bool hostIsProcessor);
int BuildBinuToneBlock(const ProcessorJobRecord& record);
int BuildBinuGeometryBlock(const ProcessorJobRecord& record);
// The kept block of command 20, 21 or 22; null when none.
HGLOBAL KeptBinuBlock(int command);
void FreeBinuBlocks();

// Integer part as a big-endian int16, fraction x 65536 as a big-endian word.
std::array<uint8_t, 4> FloatToFixed1616(float value);
