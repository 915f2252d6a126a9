// Curve files (.ACV) as the curve page loads them: the input is the file.
// A file read as Bad leaves the curves as they were; the curves read build
// their tables, and written back and read again they come back the same.
#include "fuzz.h"

#include <windows.h>

#include "curve_file.h"
#include "tone/lookup_table.h"

namespace {

using fuzz::Bytes;

std::string g_file, g_copy;

// Curves unlike anything a file gives, to see whether a read changed them.
void Mark(UCurve curves[kCurveFileCurves])
{
    for (int c = 0; c < kCurveFileCurves; ++c) {
        curves[c].Reset();
        curves[c].AddPoint(100 + c, 17, true);
    }
}

bool Run(const Bytes& input, std::string& why)
{
    if (!fuzz::WriteFileBytes(g_file, input)) {
        why = "cannot write the input file";
        return false;
    }
    UCurve curves[kCurveFileCurves], marked[kCurveFileCurves];
    Mark(curves);
    Mark(marked);
    int read = -1;
    const CurveFileRead result = ReadCurveFile(g_file, curves, read);
    fuzz::CheckHeap("ReadCurveFile");
    if (result != CurveFileRead::Ok) {
        for (int c = 0; c < kCurveFileCurves; ++c) {
            if (curves[c] != marked[c]) {
                why = "a file that was not read changed curve " + std::to_string(c);
                return false;
            }
        }
        return read == 0 || (why = "a file that was not read counts " + std::to_string(read) + " curves", false);
    }
    if (read < 0 || read > kCurveFileCurves) {
        why = "read " + std::to_string(read) + " curves";
        return false;
    }
    for (int c = 0; c < read; ++c) {
        ULookupTable table(curves[c].Range());
        curves[c].BuildTable(table);
        fuzz::CheckHeap("BuildTable");
    }
    if (!WriteCurveFile(g_copy, curves)) {
        why = "cannot write the curves back";
        return false;
    }
    fuzz::CheckHeap("WriteCurveFile");
    UCurve again[kCurveFileCurves];
    int readAgain = 0;
    if (ReadCurveFile(g_copy, again, readAgain) != CurveFileRead::Ok || readAgain != kCurveFileCurves) {
        why = "the curves written back do not read";
        return false;
    }
    for (int c = 0; c < read; ++c) {
        if (again[c] != curves[c]) {
            why = "curve " + std::to_string(c) + " comes back changed";
            return false;
        }
    }
    return true;
}

Bytes Words(std::initializer_list<int> words)
{
    fuzz::Writer w;
    for (int v : words)
        w.U8(uint32_t(v) >> 8).U8(uint32_t(v));
    return w.bytes;
}

std::vector<Bytes> Seeds()
{
    UCurve curves[kCurveFileCurves];
    curves[1].AddPoint(64, 100, true);
    curves[2].AddPoint(128, 30, true);
    curves[2].AddPoint(200, 220, true);
    curves[3].SetFirst(0, 255);
    curves[3].SetLast(255, 0);
    std::vector<Bytes> seeds;
    seeds.push_back(CurveFileBytes(curves));
    seeds.push_back(Words({1, 1, 3, 0, 0, 128, 64, 255, 255}));
    seeds.push_back(Words({1, 4, 2, 0, 0, 255, 255, 2, 10, 0, 240, 255}));   // ends inside the third record
    seeds.push_back(Words({1, 5, 1, 0, 0}));                                  // a record of one point
    seeds.push_back(Words({1, 0}));
    return seeds;
}

void SetUp()
{
    g_file = fuzz::TempPath("curve.acv");
    g_copy = fuzz::TempPath("curve-copy.acv");
}

void TearDown()
{
    DeleteFileA(g_file.c_str());
    DeleteFileA(g_copy.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"curves", Seeds, Run, SetUp, TearDown};
    target.maxInput = 1 << 13;
    return fuzz::Main(target, argc, argv);
}
