// Free-standing routines of the data source: memory blocks, system queries,
// palettes, small colour routines, drawing for the skinned interface, path
// shortening, directory creation, the job's small value records and the
// message pump. All run on the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// --- Memory ---------------------------------------------------------------

// A movable global memory block, locked for the object's whole life. A failed
// allocation or lock leaves Handle() or Data() null; owners test before use.
class UMemory {
public:
    UMemory(DWORD bytes, UINT flags);
    ~UMemory();
    UMemory(const UMemory&) = delete;
    UMemory& operator=(const UMemory&) = delete;

    HGLOBAL Handle() const { return handle; }
    void* Data() const { return data; }

private:
    HGLOBAL handle = nullptr;
    void* data = nullptr;
};

// Zero-filled movable block, locked. On failure both outputs are null.
bool AllocGlobalLocked(HGLOBAL& handle, void*& data, DWORD bytes);
// Unlocks (when data is set) and frees the block; clears both. Always true.
bool FreeGlobalLocked(HGLOBAL& handle, void*& data);

// --- System ---------------------------------------------------------------

// Windows classes answered by GetOsClass.
enum OsClass : int {
    kOsWin32s = 0,
    kOsWin95 = 1,
    kOsNt4 = 2,      // NT up to 4
    kOsWin98 = 3,
    kOsWin98SE = 4,  // 98 Second Edition and ME
    kOsNt5 = 5,      // 2000 and later
};

// The extended version query; null when the system does not offer it.
using VersionExQuery = BOOL(WINAPI*)(OSVERSIONINFOA*);

int GetOsClass();
// The same from a GetVersion value and an extended query of the caller's.
int GetOsClass(DWORD version, VersionExQuery queryEx);

using DiskFreeQuery = BOOL(WINAPI*)(LPCSTR root, LPDWORD sectorsPerCluster,
                                    LPDWORD bytesPerSector, LPDWORD freeClusters,
                                    LPDWORD totalClusters);

// Free kilobytes of drive 1 = A:, 2 = B: ...; 0 when it cannot be read.
// Answers at most 0xFFFFFFFF.
DWORD GetDriveFreeKb(int drive);
DWORD GetDriveFreeKb(int drive, DiskFreeQuery query);
// Free kilobytes of the drive named by the path's first character.
DWORD GetFreeDiskKb(const char* path);

// The Windows folder with a trailing backslash.
std::string WindowsDir();

// The "FileVersion" text of the file's version block, in its first
// translation. False when there is none or it does not fit the buffer.
bool ReadFileVersionText(const char* path, char* buffer, UINT bufferSize);
// Version texts compared as numbers field by field; fields are split at
// '.', ',' and blanks, and a missing field reads 0.
bool VersionTextAtLeast(const char* text, const char* minimum);
// True when the file's version text compares at least equal to minimum.
bool FileVersionAtLeast(const char* path, const char* minimum);

// Creates the directory and its missing parents. Changes the current
// directory of the process.
bool CreateDirectoryPath(const char* path);
// Creates the directory when it is missing, keeping the current directory.
bool EnsureDirectory(const char* path);

// Dispatches the thread's waiting messages for at most 100 ms. Window
// procedures run inside it: callers must tolerate re-entry.
void PumpPendingMessages();

// --- Palettes (the fourth byte of each entry stays unchanged) --------------

void FillGrayRgbQuads(RGBQUAD* quads);          // 256
void FillBlackWhiteRgbQuads(RGBQUAD* quads);    // 2
void FillColorCubeRgbQuads(RGBQUAD* quads);     // 216
void FillRgb332RgbQuads(RGBQUAD* quads);        // 256
void FillColorCubePaletteEntries(PALETTEENTRY* entries);   // 216
void FillGrayPaletteEntries(PALETTEENTRY* entries);        // 256
void FillBlackWhitePaletteEntries(PALETTEENTRY* entries);  // 2

// --- Colour routines --------------------------------------------------------

// The input level that a gamma curve between shadow and highlight carries to
// middle gray.
int MidtoneLevel(float gamma, int shadow, int highlight);
int RgbToGray(int red, int green, int blue);
int ColorToGray(COLORREF color);

// --- Value records of a scan job -------------------------------------------

// Three custom resolutions or screen rulings. An index past the end reads
// element 0.
struct ValueTriple {
    int32_t values[3] = {};

    ValueTriple() = default;
    ValueTriple(int32_t a, int32_t b, int32_t c) : values{a, b, c} {}
    void Set(int32_t a, int32_t b, int32_t c);
    int32_t& At(int index);
    int32_t At(int index) const;
};
static_assert(sizeof(ValueTriple) == 12);

enum ChannelIndex : int { kChannelRed = 0, kChannelGreen, kChannelBlue, kChannelMaster, kChannelGray };

// Per-channel values: red, green, blue, master, gray. An index past the end
// reads element 0.
struct ChannelValues {
    int32_t values[5] = {};

    int32_t& At(int index);
    int32_t At(int index) const;
    void Assign(const ChannelValues& other);
    void Fill(int32_t value);
};
static_assert(sizeof(ChannelValues) == 20);

// --- Drawing ----------------------------------------------------------------

// Bitmaps and DIBs drawn by resource id come from this module (until set,
// the module the drawing code is linked into).
void SetResourceModule(HINSTANCE module);
HINSTANCE ResourceModule();

// Draws a packed DIB (header, colour table, bottom-up rows) of 8 or 24 bits
// per pixel centred in the rectangle, or stretched over it; pixels of exactly
// the transparent colour leave the background showing. False for other DIBs.
bool DrawDibTransparent(HDC dc, const RECT& rect, const BITMAPINFO* dib, bool stretch,
                        COLORREF transparent);
bool DrawDibResourceInRect(HDC dc, const RECT& rect, int dibId, bool stretch,
                           COLORREF transparent);
// A DIB resource of 8 or 24 bits whose pixels lie inside the resource; null
// for any other.
const BITMAPINFO* FindDibResource(int dibId);
// Its width and height; 0 x 0 when there is no such DIB.
SIZE DibResourceSize(int dibId);
// The whole DIB stretched over the rectangle, colour on colour, no
// transparency; false when there is no such DIB.
bool StretchDibResource(HDC dc, const RECT& rect, int dibId);
// The bitmap stretched over the rectangle, or at its own size centred in it.
void DrawBitmap(HDC dc, const RECT& rect, HBITMAP bitmap, bool stretch);
void DrawBitmapResource(HDC dc, POINT topLeft, int bitmapId);
void DrawBitmapResourceInRect(HDC dc, const RECT& rect, int bitmapId, bool stretch);
// Tiles the rectangle with the bitmap, the pattern shifted by the offset.
void TileBitmapResource(HDC dc, const RECT& rect, int bitmapId, int offsetX, int offsetY);
// A black line with a white one beside it (right of a vertical line, below a
// horizontal one).
void DrawEtchedLine(HDC dc, int x1, int y1, int x2, int y2, bool vertical);
// The text in dark gray over a light gray copy one pixel lower right; with
// mnemonic, an "&" underlines the letter after it.
void DrawEtchedText(HDC dc, int x, int y, const char* text, bool mnemonic = false);

// --- Paths for display ------------------------------------------------------

// One step: C:\a\b\c\file -> C:\a\b\...\file -> C:\a\...\file -> C:\...\file.
// False when no step is left (the path is unchanged).
bool ShortenPathOnce(std::string& path);
// Shortens the path until it fits the width in the context's font or no step
// is left.
void FitPathToWidth(HDC dc, int maxWidth, std::string& path);
