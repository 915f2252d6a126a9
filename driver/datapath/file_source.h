// File-source mode: the read stage takes its lines from a raw image file
// that the caller opened, cut to the scan window, averaged down to the scan
// resolution and converted to the scan's composition and depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "read_pipeline.h"

// The raw image file's 44-byte header, little-endian.
#pragma pack(push, 1)
struct RawImageHeader {
    char signature[4];
    int32_t mode;
    int32_t reserved;
    int32_t bitsPerSample;
    int32_t originUnits;
    int32_t originX;
    int32_t originY;
    int32_t bytesPerLine;
    int32_t lines;
    int32_t xResolution;
    int32_t yResolution;
};
#pragma pack(pop)
static_assert(sizeof(RawImageHeader) == 44);
static_assert(offsetof(RawImageHeader, bitsPerSample) == 12);
static_assert(offsetof(RawImageHeader, originX) == 20);
static_assert(offsetof(RawImageHeader, bytesPerLine) == 28);
static_assert(offsetof(RawImageHeader, yResolution) == 40);

// The caller's record; the scan options carry its address. Only the file
// handle is read.
struct SourceFileRecord {
    int32_t size;
    int32_t file;
    uint8_t rest[40];
};
static_assert(sizeof(SourceFileRecord) == 48);
static_assert(offsetof(SourceFileRecord, file) == 4);

// Up to size / scan bytes per line whole lines; 0, or 1 when the source is
// refused or a read fails.
int ReadFileSource(StageContext* context, uint8_t* buffer, uint32_t size, uint32_t* got);

// Prepares the source: 0 ready, 1 refused.
int OpenFileSource();

// End of the scan: frees the buffers and forgets the source.
void CloseFileSource();
