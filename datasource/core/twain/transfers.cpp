// Image information, layout, palette, transfer set-up and the three transfers.
#include "cds.h"
#include "support/support.h"

#include <algorithm>
#include <cstring>

// The geometry of one image as the transfers lay it out.
struct BitmapGeometry {
    int pixelType = 0;
    int bitsPerSample = 0;
    int width = 0;
    int height = 0;
    int dpi = 0;
    int samples = 1;
    // Length of one line as TransferStrip delivers it, with no padding. Strip buffers are indexed
    // by this value and bitmap rows by stride, so the two must not be mixed.
    uint64_t bytesPerLine = 0;
    // Length of one bitmap row: bytesPerLine rounded up to a multiple of four, as the bitmap
    // format requires.
    uint64_t stride = 0;
    int paletteEntries = 0;

    int BitCount() const { return bitsPerSample * samples; }
    // Whole lines that fit the preferred buffer, at most the image.
    uint64_t RowsPerStrip(uint64_t preferred) const
    {
        // The result is zero for an empty line, for an image without lines and for a line longer
        // than the preferred buffer; callers must not loop on it before checking their work
        // buffer. With 7650 bytes per line and a preferred size of 65535 it is 8.
        return bytesPerLine ? std::min<uint64_t>(preferred / bytesPerLine, height) : 0;
    }
};

namespace {

// Size of BITMAPFILEHEADER on disk; the info header follows directly behind it.
constexpr uint64_t kFileHeaderSize = 14;
// Largest block a transfer allocates for one image or strip.
constexpr uint64_t kMaxBlock = 0x7fff0000;
constexpr uint64_t kInfoHeaderSize = 40;


// Gray, black-and-white, palette and unlisted types all count as one sample.
int SamplesPerPixel(int pixelType)
{
    if (pixelType == TWPT_RGB || pixelType == TWPT_CIELAB)
        return 3;
    if (pixelType == TWPT_CMYK)
        return 4;
    return 1;
}

// Derives all sizes the transfers need. For RGB with 8 bits and 2550 pixels, a line has 3 * 2550 =
// 7650 bytes and a stride of 7652. For 1 bit and 2550 pixels, it has 319 bytes and a stride of
// 320. Samples of 9 to 16 bits take two bytes each.
BitmapGeometry MakeLayout(int pixelType, int bits, int width, int height, int dpi)
{
    BitmapGeometry l;
    l.pixelType = pixelType;
    l.bitsPerSample = bits;
    // Negative sizes become zero here, because the unsigned 64-bit arithmetic below would turn
    // them into huge values.
    l.width = std::max(width, 0);
    l.height = std::max(height, 0);
    l.dpi = dpi;
    l.samples = SamplesPerPixel(pixelType);
    if (bits == 1)
        l.bytesPerLine = (uint64_t(l.width) + 7) / 8;
    else
        l.bytesPerLine = uint64_t(l.samples) * l.width * ((uint64_t(std::max(bits, 0)) + 7) / 8);
    l.stride = (l.bytesPerLine + 3) / 4 * 4;
    // Eight-bit bitmaps look their colours up in a table, so gray needs one as well as palette
    // images. RGB keeps zero entries, and its pixels follow the info header at once.
    if (pixelType == TWPT_GRAY || pixelType == TWPT_PALETTE)
        l.paletteEntries = 256;
    else if (pixelType == TWPT_BW)
        l.paletteEntries = 2;
    return l;
}

void FillInfoHeader(const BitmapGeometry& l, BITMAPINFOHEADER& h)
{
    h = BITMAPINFOHEADER{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = l.width;
    // A positive height declares a bottom-up bitmap. Both transfers depend on this when they place
    // the first scanned line in the last row.
    h.biHeight = l.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(l.BitCount());
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(l.stride * l.height);
    // Dots per inch become pixels per metre by integer arithmetic: 300 * 10000 / 254 gives 11811.
    h.biXPelsPerMeter = l.dpi * 10000 / 254;
    h.biYPelsPerMeter = l.dpi * 10000 / 254;
    h.biClrUsed = static_cast<DWORD>(l.paletteEntries);
    h.biClrImportant = static_cast<DWORD>(l.paletteEntries);
}

// Writes nothing for types without a table. For the others, quads must have room for
// paletteEntries elements.
void FillColourTable(const BitmapGeometry& l, RGBQUAD* quads)
{
    if (l.pixelType == TWPT_GRAY)
        FillGrayRgbQuads(quads);
    else if (l.pixelType == TWPT_BW)
        FillBlackWhiteRgbQuads(quads);
    else if (l.pixelType == TWPT_PALETTE)
        FillRgb332RgbQuads(quads);
}

// Copies one image line into a bitmap row, RGB turned into the bitmap's BGR.
void CopyRow(const BitmapGeometry& l, const uint8_t* line, uint8_t* row)
{
    // Copies only the line itself; the padding up to the stride keeps what the target row already
    // held.
    std::memcpy(row, line, static_cast<size_t>(l.bytesPerLine));
    if (l.pixelType != TWPT_RGB)
        return;
    // Swapping single bytes is right only for 8-bit samples, which BeginBitmapTransfer ensures by
    // refusing deeper ones. The bound stops before an incomplete last pixel.
    for (uint64_t x = 0; x + 2 < l.bytesPerLine; x += 3)
        std::swap(row[x], row[x + 2]);
}

// A short write counts as a failure. The size must fit a DWORD; zero is allowed and occurs for the
// colour table of an RGB file.
bool WriteAll(HANDLE file, const void* data, uint64_t size)
{
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// A bitmap block for the host: freed unless handed over.
class HostBlock {
public:
    // With a size of zero or above kMaxBlock nothing is allocated and data() stays null, so the
    // caller has to test data() before writing.
    explicit HostBlock(uint64_t size)
    {
        if (size > 0 && size <= kMaxBlock)
            AllocGlobalLocked(handle_, data_, static_cast<DWORD>(size));
    }
    ~HostBlock() { FreeGlobalLocked(handle_, data_); }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(data_); }
    // Passes ownership to the caller. The block is unlocked first, and clearing both members keeps
    // the destructor from freeing it; pointers taken from data() must not be used afterwards.
    HGLOBAL Release()
    {
        HGLOBAL handle = handle_;
        GlobalUnlock(handle);
        handle_ = nullptr;
        data_ = nullptr;
        return handle;
    }

private:
    HGLOBAL handle_ = nullptr;
    void* data_ = nullptr;
};

// A zero-filled working buffer, or none when the size is out of bounds.
UMemory WorkBuffer(uint64_t size)
{
    return UMemory(size > 0 && size <= kMaxBlock ? static_cast<DWORD>(size) : 0, GHND);
}

// Removes a partly written transfer file unless the transfer completed.
class TransferFile {
public:
    explicit TransferFile(const std::string& path) : path_(path)
    {
        // CREATE_ALWAYS empties an existing file of that name, so checks that can refuse the
        // transfer belong before this object is built. Share mode zero keeps other openers out
        // meanwhile.
        handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~TransferFile()
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        // The handle must be closed before the delete, since a file opened without sharing cannot
        // be deleted while it is open.
        CloseHandle(handle_);
        if (!keep_)
            DeleteFileA(path_.c_str());
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    void Keep() { keep_ = true; }

private:
    std::string path_;
    HANDLE handle_;
    bool keep_ = false;
};

// Marks a transfer under way for as long as it runs.
class TransferScope {
public:
    // Holds a reference, so the flag must outlive the scope. The destructor clears it on every way
    // out, including an early break or return; it sets false rather than restoring an earlier
    // value.
    explicit TransferScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TransferScope() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

// Prepares the scan through GetImageInfo and keeps a copy of the answer. Once a memory transfer
// has delivered its first strip, that copy is returned and the engine is left alone.
TW_UINT16 CDS::ImageInfo(TW_UINT16 msg, TW_IMAGEINFO* info)
{
    if (state_ != 3)
        return Refuse(TWCC_SEQERROR);
    if (msg != MSG_GET)
        return Refuse(TWCC_BADPROTOCOL);
    // Asking again would prepare the scan afresh under the lines already sent.
    if (memoryImageOpen_) {
        if (!imageInfo_)
            return Refuse(TWCC_SEQERROR);
        *info = *imageInfo_;
        return TWRC_SUCCESS;
    }
    int pixelType, bits, width, height, xRes, yRes, planar;
    if (!GetImageInfo(pixelType, bits, width, height, xRes, yRes, planar))
        return TWRC_FAILURE;
    BitmapGeometry l = MakeLayout(pixelType, bits, width, height, xRes);
    *info = TW_IMAGEINFO{};
    info->XResolution.Whole = static_cast<TW_INT16>(xRes);
    info->YResolution.Whole = static_cast<TW_INT16>(yRes);
    info->ImageWidth = width;
    info->ImageLength = height;
    info->SamplesPerPixel = static_cast<TW_INT16>(l.samples);
    // For 8-bit RGB this is 24, and the loop below divides it back to 8 for each of the three
    // samples.
    info->BitsPerPixel = static_cast<TW_INT16>(bits * l.samples);
    for (int i = 0; i < l.samples && i < 8; ++i)
        info->BitsPerSample[i] = static_cast<TW_INT16>(info->BitsPerPixel / l.samples);
    info->Planar = static_cast<TW_BOOL>(planar);
    info->PixelType = static_cast<TW_INT16>(pixelType);
    info->Compression = 0;
    imageBytesPerLine_ = static_cast<TW_UINT32>(l.bytesPerLine);
    imageLines_ = static_cast<TW_UINT32>(l.height);
    // This copy answers repeated requests while memoryImageOpen_ is set.
    imageInfo_ = *info;
    return TWRC_SUCCESS;
}

// Frames are in inches. Reading needs at least state 1, while setting and resetting need exactly
// state 1. Each case that breaks out of the switch ends in the refusal at the bottom.
TW_UINT16 CDS::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout)
{
    auto answer = [layout](float left, float top, float right, float bottom) {
        layout->Frame = TW_FRAME{FloatToFix32(left), FloatToFix32(top), FloatToFix32(right), FloatToFix32(bottom)};
        layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1;
    };
    float width, height;
    switch (msg) {
    case MSG_GET: {
        float l, t, r, b;
        if (state_ < 1 || !GetFrame(l, t, r, b))
            break;
        answer(l, t, r, b);
        return TWRC_SUCCESS;
    }
    case MSG_GETDEFAULT:
        if (state_ < 1 || !GetPhysicalWidth(width) || !GetPhysicalHeight(height))
            break;
        answer(0, 0, width, height);
        return TWRC_SUCCESS;
    case MSG_SET: {
        if (state_ != 1 || !GetPhysicalWidth(width) || !GetPhysicalHeight(height))
            break;
        const TW_FRAME& f = layout->Frame;
        float l = Fix32ToFloat(f.Left), t = Fix32ToFloat(f.Top), r = Fix32ToFloat(f.Right),
              b = Fix32ToFloat(f.Bottom);
        // Notes whether clipping will alter the request before the values are overwritten. On an
        // area 8.5 inches wide, a right edge of 9 becomes 8.5 and changed is true.
        bool changed = l < 0 || t < 0 || r > width || b > height;
        l = std::max(l, 0.0f);
        t = std::max(t, 0.0f);
        r = std::min(r, width);
        b = std::min(b, height);
        // An empty or inverted frame would only fail once the scan is prepared.
        if (int(l * 1200) >= int(r * 1200) || int(t * 1200) >= int(b * 1200))
            break;
        if (!SetFrame(l, t, r, b))
            break;
        // The clipped frame is already in force here; the check status tells the host that it
        // differs from the request, and MSG_GET returns the frame in use.
        if (changed) {
            SetCondition(TWCC_BADVALUE);
            return TWRC_CHECKSTATUS;
        }
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (state_ != 1 || !GetPhysicalWidth(width) || !GetPhysicalHeight(height))
            break;
        answer(0, 0, width, height);
        if (!SetFrame(0, 0, width, height))
            break;
        return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADPROTOCOL);
}

TW_UINT16 CDS::Palette8(TW_UINT16 msg, TW_PALETTE8* palette)
{
    if (msg != MSG_GET || state_ < 1)
        return Refuse(TWCC_BADPROTOCOL);
    RGBQUAD quads[256] = {};
    if (!GetPalette8(quads))
        return TWRC_FAILURE;
    palette->NumColors = 256;
    palette->PaletteType = TWPA_RGB;
    // For TWPA_RGB the three channels are red, green and blue in that order, while RGBQUAD stores
    // blue first; hence the access by name.
    for (int i = 0; i < 256; ++i)
        palette->Colors[i] = TW_ELEMENT8{TW_UINT8(i), quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
    return TWRC_SUCCESS;
}

TW_UINT16 CDS::SetupMemXfer(TW_UINT16 msg, TW_SETUPMEMXFER* setup)
{
    if (state_ < 1 || state_ > 3)
        return Refuse(TWCC_SEQERROR);
    if (msg != MSG_GET && msg != MSG_GETCURRENT && msg != MSG_GETDEFAULT)
        return Refuse(TWCC_BADPROTOCOL);
    setup->MinBufSize = GetMinBufferSize();
    setup->MaxBufSize = setup->Preferred = GetPreferredBufferSize();
    // This host gets at most 0xFFFF bytes even when a line is longer. TransferStrip then hands
    // such a line out in several pieces.
    if (hostKind_ == HostKind::ImageEditor && setup->MinBufSize >= 0xFFFF)
        setup->MinBufSize = setup->Preferred = 0xFFFF;
    return TWRC_SUCCESS;
}

TW_UINT16 CDS::SetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup)
{
    if (state_ < 1 || state_ > 3)
        return Refuse(TWCC_SEQERROR);
    auto answer = [setup](const std::string& name) {
        setup->Format = TWFF_BMP;
        std::memset(setup->FileName, 0, sizeof setup->FileName);
        // Copying one byte less than the cleared array keeps a terminating zero behind a name that
        // is too long.
        std::strncpy(setup->FileName, name.c_str(), sizeof setup->FileName - 1);
    };
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        answer(transferFile_);
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        answer(defaultTransferFile_);
        return TWRC_SUCCESS;
    case MSG_SET:
        // The host's name may fill the whole array without a terminator, so the length is bounded
        // by the array size.
        transferFile_.assign(setup->FileName, strnlen(setup->FileName, sizeof setup->FileName));
        return TWRC_SUCCESS;
    case MSG_RESET:
        transferFile_ = defaultTransferFile_;
        answer(transferFile_);
        return TWRC_SUCCESS;
    default:
        return Refuse(TWCC_BADPROTOCOL);
    }
}

// Resolves the host's buffer, lets TransferStrip fill it with one strip and reports what was
// written. The host repeats the call until TWRC_XFERDONE.
TW_UINT16 CDS::ImageMemXfer(TW_UINT16 msg, TW_IMAGEMEMXFER* xfer)
{
    // Without a transfer ready there is no current job to read from.
    if (state_ < 3)
        return Refuse(TWCC_SEQERROR);
    if (msg != MSG_GET)
        return Refuse(TWCC_BADPROTOCOL);
    TW_MEMORY& memory = xfer->Memory;
    void* buffer = nullptr;
    // Goes into TransferStrip as the capacity of the buffer and comes back as the number of bytes
    // written.
    TW_UINT32 length = memory.Length;
    bool locked = false;
    if (memory.Flags & TWMF_HANDLE) {
        buffer = memory.TheMem ? GlobalLock(static_cast<HGLOBAL>(memory.TheMem)) : nullptr;
        if (!buffer)
            return Refuse(TWCC_OPERATIONERROR);
        locked = true;
        // Never trust a length beyond the host's block.
        length = static_cast<TW_UINT32>(std::min<SIZE_T>(length, GlobalSize(static_cast<HGLOBAL>(memory.TheMem))));
    } else if (memory.Flags & TWMF_POINTER) {
        buffer = memory.TheMem;
        if (!buffer)
            return Refuse(TWCC_OPERATIONERROR);
    } else {
        return Refuse(TWCC_BADVALUE);
    }

    TW_UINT32 xOffset = 0, yOffset = 0, columns = 0, rows = 0;
    TW_UINT16 rc;
    {
        // The inner block ends the scope before the bookkeeping below, so transferring_ is set
        // only while the strip is read.
        TransferScope scope(transferring_);
        rc = TransferStrip(buffer, length, xOffset, yOffset, columns, rows);
    }
    if (locked)
        GlobalUnlock(static_cast<HGLOBAL>(memory.TheMem));

    // Part of the image is out: it ends with its last strip or at the end of
    // the transfer, not by another mechanism.
    if (rc == TWRC_SUCCESS)
        memoryImageOpen_ = true;
    if (rc == TWRC_XFERDONE)
        ForgetImage();
    xfer->Compression = 0;
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
        xfer->BytesWritten = length;
        xfer->Rows = rows;
        xfer->Columns = columns;
        xfer->XOffset = xOffset;
        xfer->YOffset = yOffset;
        // Three rows in 22950 bytes give 7650. For a piece of a line, rows is 1 and this is the
        // length of the piece.
        xfer->BytesPerRow = rows ? length / rows : 0;
    } else {
        xfer->BytesWritten = xfer->Rows = xfer->Columns = xfer->XOffset = xfer->YOffset = xfer->BytesPerRow = 0;
        imageLines_ = 0;
    }
    return rc;
}

// The common start of the native and file transfers: the state, the message,
// the image and whether a bitmap can carry it.
TW_UINT16 CDS::BeginBitmapTransfer(TW_UINT16 msg, BitmapGeometry& l)
{
    if (state_ < 3)
        return Refuse(TWCC_SEQERROR);
    if (msg != MSG_GET)
        return Refuse(TWCC_BADPROTOCOL);
    // An image begun by memory transfer has lines already delivered, so it cannot start over as a
    // bitmap.
    if (memoryImageOpen_)
        return Refuse(TWCC_SEQERROR);
    // The transfer's own question is not the host's: a host answered once per
    // image must still get its bitmap.
    imageInfoCount_ = 0;
    int pixelType, bits, width, height, xRes, yRes, planar;
    if (!GetImageInfo(pixelType, bits, width, height, xRes, yRes, planar))
        return TWRC_FAILURE;
    // CopyRow and the colour tables handle 1-bit and 8-bit samples without a fourth channel; CMYK
    // and deeper samples are therefore turned away before anything is allocated.
    if (pixelType == TWPT_CMYK || bits > 8)
        return Refuse(TWCC_BADVALUE);
    l = MakeLayout(pixelType, bits, width, height, xRes);
    return TWRC_SUCCESS;
}

// Builds a complete bitmap in one global block: info header, colour table, then rows from bottom
// to top. The strips are read into a work buffer and copied into place, and the host receives the
// block only when the last strip has arrived.
TW_UINT16 CDS::ImageNativeXfer(TW_UINT16 msg, TW_UINT32* handleOut)
{
    BitmapGeometry l;
    if (TW_UINT16 rc = BeginBitmapTransfer(msg, l); rc != TWRC_SUCCESS)
        return rc;
    // For RGB of 2550 by 3300 pixels this is 7652 * 3300 + 0 + 40 = 25251640 bytes.
    uint64_t size = l.stride * l.height + 4 * uint64_t(l.paletteEntries) + kInfoHeaderSize;
    HostBlock dib(size);
    if (!dib.data()) {
        ShowTransferError(1);
        return Refuse(TWCC_OPERATIONERROR);
    }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    FillInfoHeader(l, *header);
    FillColourTable(l, reinterpret_cast<RGBQUAD*>(dib.data() + kInfoHeaderSize));
    uint8_t* end = dib.data() + size;

    uint64_t rowsPerStrip = l.RowsPerStrip(GetPreferredBufferSize());
    UMemory strip = WorkBuffer(rowsPerStrip * l.bytesPerLine);
    if (!strip.Data()) {
        ShowTransferError(1);
        return Refuse(TWCC_LOWMEMORY);
    }

    TW_UINT16 rc = TWRC_SUCCESS;
    TransferScope scope(transferring_);
    while (rc == TWRC_SUCCESS) {
        // Set anew on each pass, because TransferStrip replaces the capacity with the bytes it
        // delivered.
        auto length = static_cast<TW_UINT32>(rowsPerStrip * l.bytesPerLine);
        TW_UINT32 xOffset, yOffset, columns, rows;
        rc = TransferStrip(strip.Data(), length, xOffset, yOffset, columns, rows);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            break;
        for (TW_UINT32 i = 0; i < rows && uint64_t(yOffset) + i < uint64_t(l.height) && i < rowsPerStrip; ++i)
            CopyRow(l, static_cast<uint8_t*>(strip.Data()) + i * l.bytesPerLine, end - (uint64_t(yOffset) + 1 + i) * l.stride);
    }
    // On a cancelled or failed transfer handleOut is left alone and the destructor of dib frees
    // the block.
    if (rc == TWRC_XFERDONE)
        *handleOut = static_cast<TW_UINT32>(reinterpret_cast<uintptr_t>(dib.Release()));
    return rc;
}

// Writes the bitmap to transferFile_ in three steps: headers and colour table, zero rows up to the
// final length, then each strip at its place counted from the end. Every return before Keep()
// removes the file.
TW_UINT16 CDS::ImageFileXfer(TW_UINT16 msg)
{
    BitmapGeometry l;
    if (TW_UINT16 rc = BeginBitmapTransfer(msg, l); rc != TWRC_SUCCESS)
        return rc;
    // Gives 54 for RGB, 62 for black-and-white and 1078 for gray or palette images.
    uint64_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * uint64_t(l.paletteEntries);
    uint64_t fileSize = l.stride * l.height + pixelOffset;
    if (fileSize > 0x7fffffff) {
        ShowTransferError(0);
        return Refuse(TWCC_OPERATIONERROR);
    }
    // Asks for a fifth more than the file needs, in kilobytes rounded up: 25251654 bytes require
    // 29592 KB. The check precedes the open, so a refusal leaves an existing file untouched.
    if (GetFreeDiskKb(transferFile_.c_str()) < ((fileSize * 12) / 10 + 1023) / 1024) {
        ShowTransferError(0);
        return Refuse(TWCC_OPERATIONERROR);
    }
    TransferFile file(transferFile_);
    if (!file.valid()) {
        ShowTransferError(2);
        return TWRC_FAILURE;
    }

    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4d42; // "BM"
    fileHeader.bfSize = static_cast<DWORD>(fileSize);
    fileHeader.bfOffBits = static_cast<DWORD>(pixelOffset);
    BITMAPINFOHEADER infoHeader;
    FillInfoHeader(l, infoHeader);
    RGBQUAD quads[256] = {};
    FillColourTable(l, quads);
    if (!WriteAll(file.handle(), &fileHeader, kFileHeaderSize) ||
        !WriteAll(file.handle(), &infoHeader, kInfoHeaderSize) ||
        !WriteAll(file.handle(), quads, 4 * uint64_t(l.paletteEntries))) {
        ShowTransferError(4);
        return TWRC_FAILURE;
    }

    uint64_t rowsPerStrip = l.RowsPerStrip(GetPreferredBufferSize());
    UMemory linesBuffer = WorkBuffer(rowsPerStrip * l.stride);
    UMemory rowsBuffer = WorkBuffer(rowsPerStrip * l.stride);
    auto* lines = static_cast<uint8_t*>(linesBuffer.Data());
    auto* rowsOut = static_cast<uint8_t*>(rowsBuffer.Data());
    // This must stop a strip of zero rows too, since the loop below advances by rowsPerStrip and
    // would not end.
    if (!lines || !rowsOut) {
        ShowTransferError(1);
        return Refuse(TWCC_LOWMEMORY);
    }
    // Give the file its final length first; strips are written in place from the end.
    for (uint64_t row = 0; row < uint64_t(l.height); row += rowsPerStrip) {
        // The last pass may be shorter: 3300 rows in strips of 8 leave 4.
        uint64_t count = std::min<uint64_t>(rowsPerStrip, l.height - row);
        if (!WriteAll(file.handle(), rowsOut, count * l.stride)) {
            ShowTransferError(4);
            return TWRC_FAILURE;
        }
    }

    TW_UINT16 rc = TWRC_SUCCESS;
    TransferScope scope(transferring_);
    while (rc == TWRC_SUCCESS) {
        auto length = static_cast<TW_UINT32>(rowsPerStrip * l.bytesPerLine);
        TW_UINT32 xOffset, yOffset, columns, rows;
        rc = TransferStrip(lines, length, xOffset, yOffset, columns, rows);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            break;
        // Checked before copying, because a larger strip would overrun rowsOut and a wrong offset
        // would place rows over the headers.
        if (rows > rowsPerStrip || uint64_t(yOffset) + rows > uint64_t(l.height)) {
            rc = TWRC_FAILURE;
            break;
        }
        // The strip is turned upside down, so its last line comes first and the whole strip goes
        // out in one write.
        for (TW_UINT32 i = 0; i < rows; ++i)
            CopyRow(l, lines + i * l.bytesPerLine, rowsOut + (rows - 1 - i) * l.stride);
        LARGE_INTEGER position;
        // The first strip of 8 rows starts 8 strides before the end of the file. The last one,
        // with offset 3296 and 4 rows, starts at fileSize - 3300 * stride, which is pixelOffset.
        position.QuadPart = static_cast<LONGLONG>(fileSize - (uint64_t(yOffset) + rows) * l.stride);
        if (!SetFilePointerEx(file.handle(), position, nullptr, FILE_BEGIN) ||
            !WriteAll(file.handle(), rowsOut, rows * l.stride)) {
            ReportError(4);
            // Replaces even TWRC_XFERDONE, so a file whose last strip was not written is not kept.
            rc = TWRC_FAILURE;
        }
    }
    if (rc == TWRC_XFERDONE)
        file.Keep();
    return rc;
}
