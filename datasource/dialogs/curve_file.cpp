/*
 * Turns tone curves into the bytes of a curve file and back, and moves them to and from disk.
 * Reading loads the useful front of the file, walks it with a bounded word reader, parses into
 * local curves and copies them out once the last record has parsed. Writing builds the whole image
 * in memory, puts it in a temporary file and then moves that over the target, so a failure midway
 * leaves the target alone.
 */
#include "curve_file.h"

#include <windows.h>

namespace {

// The longest part of a file that is ever read: the header and four records
// of 255 points.
constexpr DWORD kMaxUsefulBytes = 4 + kCurveFileCurves * (2 + 4 * 255);

// High byte first: 255 goes out as 00 FF. Bits above the sixteenth are dropped.
void PutWord(std::vector<uint8_t>& out, int32_t value)
{
    out.push_back(uint8_t((value >> 8) & 0xFF));
    out.push_back(uint8_t(value & 0xFF));
}

// Reads words by their low byte, never past the end of what was read.
class WordReader {
public:
    explicit WordReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
    bool Next(int32_t& value)
    {
        if (offset + 2 > bytes.size())
            return false;
        value = bytes[offset + 1];
        offset += 2;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes;
    size_t offset = 0;
};

bool ReadRecord(WordReader& words, UCurve& curve)
{
    int32_t count = 0;
    // Two end points are the least a record can hold, as the first and last points go through
    // their own setters below.
    if (!words.Next(count) || count < 2)
        return false;
    curve.Reset();
    POINT first{}, last{};
    for (int32_t i = 0; i < count; ++i) {
        int32_t output = 0, input = 0;
        if (!words.Next(output) || !words.Next(input))
            return false;
        if (i == 0)
            first = {input, output};
        else if (i == count - 1)
            last = {input, output};
        else
            curve.AddPoint(input, output, true);
    }
    curve.SetFirst(first.x, first.y);
    curve.SetLast(last.x, last.y);
    return true;
}

} // namespace

std::vector<uint8_t> CurveFileBytes(const UCurve curves[kCurveFileCurves])
{
    // Five two-point records, for example, make 4 + 5 * (2 + 8) = 54 bytes.
    std::vector<uint8_t> out;
    PutWord(out, 1);
    PutWord(out, kCurveFileCurves + 1);
    for (int c = 0; c < kCurveFileCurves; ++c) {
        PutWord(out, curves[c].PointCount());
        for (int32_t i = 0; i < curves[c].PointCount(); ++i) {
            const POINT p = curves[c].GetPoint(i);
            PutWord(out, p.y);
            PutWord(out, p.x);
        }
    }
    // Point count 2, then the points (0, 0) and (255, 255): the extra record counted by the + 1
    // above.
    for (int32_t word : {2, 0, 0, 255, 255})
        PutWord(out, word);
    return out;
}

CurveFileRead ReadCurveFile(const std::string& path, UCurve curves[kCurveFileCurves], int& read)
{
    read = 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return CurveFileRead::CannotOpen;
    const DWORD size = GetFileSize(file, nullptr);
    // An empty file or an unknown size gives an empty buffer, skips ReadFile and ends as Bad at
    // the first missing word.
    std::vector<uint8_t> bytes(size == INVALID_FILE_SIZE ? 0 : size < kMaxUsefulBytes ? size : kMaxUsefulBytes);
    DWORD got = 0;
    const bool ok = bytes.empty() || ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(file);
    if (!ok)
        return CurveFileRead::Bad;
    bytes.resize(got);

    WordReader words(bytes);
    int32_t version = 0, count = 0;
    if (!words.Next(version) || !words.Next(count))
        return CurveFileRead::Bad;
    // A count of 5 is cut to 4, so the extra record is not parsed; 0 gives Ok with read at 0.
    const int wanted = count < kCurveFileCurves ? count : kCurveFileCurves;
    UCurve parsed[kCurveFileCurves];
    for (int c = 0; c < wanted; ++c)
        if (!ReadRecord(words, parsed[c]))
            return CurveFileRead::Bad;
    for (int c = 0; c < wanted; ++c)
        curves[c] = parsed[c];
    read = wanted;
    return CurveFileRead::Ok;
}

bool WriteCurveFile(const std::string& path, const UCurve curves[kCurveFileCurves])
{
    // The temporary file lives in the target's folder, so that the final
    // move never crosses volumes.
    std::string folder = path;
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
    // A read-only target stays as it is, as the system keeps it on a
    // direct write.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    // GetTempFileNameA with 0 creates the file as well as its name, so a later failure has to
    // delete it.
    char temp[MAX_PATH] = {};
    if (!GetTempFileNameA(folder.c_str(), "acv", 0, temp))
        return false;

    const std::vector<uint8_t> bytes = CurveFileBytes(curves);
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
        // CloseHandle stands first so that it runs after a failed write too; the handle shares
        // nothing and must be gone before the move.
        ok = CloseHandle(file) && ok;
    }
    ok = ok && MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileA(temp);
    return ok;
}
