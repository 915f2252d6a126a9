// Curve files (.ACV): big-endian 16-bit words - version 1, the curve count,
// then per curve its point count and (output, input) of every point from the
// first end point to the last. Written with five curves: master, red, green,
// blue and an identity record.
#pragma once

#include "tone/curve.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kCurveFileCurves = 4;

enum class CurveFileRead { Ok, CannotOpen, Bad };

// The file's bytes for four curves.
std::vector<uint8_t> CurveFileBytes(const UCurve curves[kCurveFileCurves]);

// Reads the first min(count, 4) curves of a file into curves[0..read - 1];
// every word is taken by its low byte. A file that ends before a record it
// announces, or has a record of fewer than two points, is Bad and nothing
// is changed.
CurveFileRead ReadCurveFile(const std::string& path, UCurve curves[kCurveFileCurves], int& read);

// Writes a temporary file beside the target and puts it in the target's
// place only when every write succeeded; false leaves the old file as it was.
bool WriteCurveFile(const std::string& path, const UCurve curves[kCurveFileCurves]);
