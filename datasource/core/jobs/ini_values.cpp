/*
 * Stores settings as keys of a Windows private-profile file and reads them back; a compound value
 * is spread over several keys, named by the caller's prefix with a word or number added. Compound
 * readers gather the parts in locals and assign the caller's value at the end, so a false result
 * leaves it untouched. Readers and writers share key names, and a change on one side must be
 * matched on the other or saved files stop loading.
 */
#include "ini_values.h"

#include "tone/balance.h"
#include "tone/curve.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Sizes include the terminating zero, so a float's text may have 31 characters; the Windows call
// cuts longer ones.
constexpr DWORD kFloatTextSize = 32;
constexpr DWORD kStringTextSize = 256;
constexpr DWORD kHslTextSize = 64;

// The order is that of the value arrays: word i names the key of element i. Swapping two words
// would exchange the values of files already saved.
const char* const kRectWords[4] = {"Left", "Top", "Right", "Bottom"};
const char* const kChannelWords[5] = {"Red", "Green", "Blue", "Master", "Gray"};
const char* const kCustomWords[3] = {"Custom1", "Custom2", "Custom3"};

std::string Key(const char* prefix, const char* word)
{
    return std::string(prefix) + word;
}

// pattern must take a string and then an int: %s%dX with prefix Curve and number 0 gives Curve0X.
// Keys over 255 characters are cut.
std::string FormatKey(const char* pattern, const char* prefix, int number)
{
    char key[256];
    std::snprintf(key, sizeof key, pattern, prefix, number);
    return key;
}

std::string FormatKey(const char* pattern, const char* prefix)
{
    char key[256];
    std::snprintf(key, sizeof key, pattern, prefix);
    return key;
}

// The Windows call returns an unsigned number; the cast brings negative values back. fallback is
// returned for a missing key, whereas text without a number reads as 0.
int32_t ReadRawInt(const char* file, const char* section, const char* key, int32_t fallback)
{
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, file));
}

// The call returns the length without the terminating zero, and resize drops the rest. A missing
// key and an empty value both give an empty string.
std::string ReadText(const char* file, const char* section, const char* key, DWORD size)
{
    std::string buffer(size, '\0');
    const DWORD n = GetPrivateProfileStringA(section, key, "", buffer.data(), size, file);
    buffer.resize(n);
    return buffer;
}

// Outside input: a huge value saturates instead of overflowing the cast.
int32_t TruncateToInt(double v)
{
    // NaN compares false with both limits, so it is caught first; casting NaN or an out-of-range
    // double would be undefined. 3000000000 gives 2147483647, and -1.9 gives -1.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Reads count integer keys; false at the first missing one.
bool ReadIntKeys(const char* file, const char* section, const char* prefix,
                 const char* const* words, int count, int32_t* out)
{
    // On false, out may already hold some of the values, so callers pass a local.
    for (int i = 0; i < count; ++i) {
        if (!ReadIniInt(file, section, Key(prefix, words[i]).c_str(), out[i]))
            return false;
    }
    return true;
}

// A record of N integers, one key per word; taken whole or not at all.
template <class Record, size_t N>
bool ReadIntRecord(const char* file, const char* section, const char* prefix,
                   const char* const (&words)[N], Record& value)
{
    // Ties the word table's length to the record's array, so adding an element to one alone fails
    // to compile.
    static_assert(sizeof(Record::values) / sizeof(int32_t) == N);
    Record read;
    if (!ReadIntKeys(file, section, prefix, words, N, read.values))
        return false;
    value = read;
    return true;
}

void WriteIntKeys(const char* file, const char* section, const char* prefix,
                  const char* const* words, int count, const int32_t* values)
{
    for (int i = 0; i < count; ++i)
        WriteIniInt(file, section, Key(prefix, words[i]).c_str(), values[i]);
}

}  // namespace

// kIniMissingInt is both the fallback and the sign of a missing key, so a key that holds this very
// number counts as missing.
bool ReadIniInt(const char* file, const char* section, const char* key, int32_t& value)
{
    const int32_t read = ReadRawInt(file, section, key, kIniMissingInt);
    if (read == kIniMissingInt)
        return false;
    value = read;
    return true;
}

void WriteIniInt(const char* file, const char* section, const char* key, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    WritePrivateProfileStringA(section, key, text, file);
}

// Text after the number is ignored: 12.5cm gives 12.5. Text without a number gives 0 and still
// counts as read.
bool ReadIniFloat(const char* file, const char* section, const char* key, float& value)
{
    const std::string text = ReadText(file, section, key, kFloatTextSize);
    if (text.empty())
        return false;
    value = static_cast<float>(std::strtod(text.c_str(), nullptr));
    return true;
}

void WriteIniFloat(const char* file, const char* section, const char* key, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    WritePrivateProfileStringA(section, key, text, file);
}

// An empty value counts as missing, so writing an empty string and reading it back keeps the
// caller's old value.
bool ReadIniString(const char* file, const char* section, const char* key, std::string& value)
{
    std::string text = ReadText(file, section, key, kStringTextSize);
    if (text.empty())
        return false;
    value = std::move(text);
    return true;
}

void WriteIniString(const char* file, const char* section, const char* key, const char* value)
{
    WritePrivateProfileStringA(section, key, value, file);
}

bool ReadIniRect(const char* file, const char* section, const char* prefix, TRect& value)
{
    int32_t v[4];
    if (!ReadIntKeys(file, section, prefix, kRectWords, 4, v))
        return false;
    value = TRect(v[0], v[1], v[2], v[3]);
    return true;
}

void WriteIniRect(const char* file, const char* section, const char* prefix, const TRect& value)
{
    const int32_t v[4] = {value.left, value.top, value.right, value.bottom};
    WriteIntKeys(file, section, prefix, kRectWords, 4, v);
}

bool ReadIniChannels(const char* file, const char* section, const char* prefix,
                     ChannelValues& value)
{
    return ReadIntRecord(file, section, prefix, kChannelWords, value);
}

// The count is given by hand, without the reader's compile-time check; 5 must stay the length of
// kChannelWords.
void WriteIniChannels(const char* file, const char* section, const char* prefix,
                      const ChannelValues& value)
{
    WriteIntKeys(file, section, prefix, kChannelWords, 5, value.values);
}

bool ReadIniCustomValues(const char* file, const char* section, const char* prefix,
                         ValueTriple& value)
{
    return ReadIntRecord(file, section, prefix, kCustomWords, value);
}

void WriteIniCustomValues(const char* file, const char* section, const char* prefix,
                          const ValueTriple& value)
{
    WriteIntKeys(file, section, prefix, kCustomWords, 3, value.values);
}

namespace {
const char* const kHslPatterns[3] = {"%sHue", "%sSat", "%sLight"};
}

// Goes through text and TruncateToInt, so 12.7 becomes 12 and a number beyond the int32_t range
// ends at its limit. value is set once the three keys have been found.
bool ReadIniHsl(const char* file, const char* section, const char* prefix, UAdjust2& value)
{
    int32_t v[3];
    for (int i = 0; i < 3; ++i) {
        const std::string text =
            ReadText(file, section, FormatKey(kHslPatterns[i], prefix).c_str(), kHslTextSize);
        if (text.empty())
            return false;
        v[i] = TruncateToInt(std::strtod(text.c_str(), nullptr));
    }
    value.Set(v[0], v[1], v[2]);
    return true;
}

void WriteIniHsl(const char* file, const char* section, const char* prefix, const UAdjust2& value)
{
    const int32_t v[3] = {value.hue, value.saturation, value.lightness};
    for (int i = 0; i < 3; ++i)
        WriteIniInt(file, section, FormatKey(kHslPatterns[i], prefix).c_str(), v[i]);
}

namespace {
// Per tone: cyan-red (axis 0), magenta-green (axis 1), yellow-blue (axis 2).
const char* const kBalancePatterns[3] = {"%sCyan%d", "%sMagenta%d", "%sYellow%d"};
}

// Needs nine keys, with the tone number behind the axis word: prefix Bal, tone 1 and axis 2 give
// BalYellow1. Value hands out a reference into read, which ReadIniInt fills.
bool ReadIniBalance(const char* file, const char* section, const char* prefix, UBalance& value)
{
    UBalance read;
    for (int tone = 0; tone < 3; ++tone) {
        for (int axis = 0; axis < 3; ++axis) {
            const std::string key = FormatKey(kBalancePatterns[axis], prefix, tone);
            if (!ReadIniInt(file, section, key.c_str(), read.Value(tone, axis)))
                return false;
        }
    }
    value = read;
    return true;
}

void WriteIniBalance(const char* file, const char* section, const char* prefix,
                     const UBalance& value)
{
    for (int tone = 0; tone < 3; ++tone) {
        for (int axis = 0; axis < 3; ++axis) {
            const std::string key = FormatKey(kBalancePatterns[axis], prefix, tone);
            WriteIniInt(file, section, key.c_str(), value.Value(tone, axis));
        }
    }
}

bool ReadIniCurve(const char* file, const char* section, const char* prefix, UCurve& value)
{
    const int32_t count = ReadRawInt(file, section, Key(prefix, "Num").c_str(), 0);
    // A missing Num reads as 0; below two points there is no separate first and last.
    if (count < 2)
        return false;

    UCurve read;
    POINT firstPoint{}, lastPoint{};
    int32_t previousX = -1;
    // Each point needs a larger x than the one before, so a count past the
    // points present ends at the first missing one.
    for (int32_t i = 0; i < count; ++i) {
        // A missing key reads as 0, which passes as x for point 0 alone, since previousX starts at
        // -1. With points at 0, 128 and 255 and a count of 4, point 3 reads 0 and the curve is
        // refused.
        const int32_t x = ReadRawInt(file, section, FormatKey("%s%dX", prefix, i).c_str(), 0);
        const int32_t y = ReadRawInt(file, section, FormatKey("%s%dY", prefix, i).c_str(), 0);
        if (x <= previousX)
            return false;
        previousX = x;
        // The end points are set aside for SetFirst and SetLast; with a count of 2, AddPoint is
        // not called.
        if (i == 0)
            firstPoint = {x, y};
        else if (i == count - 1)
            lastPoint = {x, y};
        else
            read.AddPoint(x, y, true);
    }
    read.SetFirst(firstPoint.x, firstPoint.y);
    read.SetLast(lastPoint.x, lastPoint.y);
    value = read;
    return true;
}

void WriteIniCurve(const char* file, const char* section, const char* prefix, const UCurve& value)
{
    // Writing a shorter curve leaves the higher-numbered keys of a longer one in the file. The
    // reader ignores them, as it stops at Num.
    const int32_t count = value.PointCount();
    WriteIniInt(file, section, Key(prefix, "Num").c_str(), count);
    for (int32_t i = 0; i < count; ++i) {
        const POINT p = value.GetPoint(i);
        WriteIniInt(file, section, FormatKey("%s%dX", prefix, i).c_str(), p.x);
        WriteIniInt(file, section, FormatKey("%s%dY", prefix, i).c_str(), p.y);
    }
}

bool ReadIniScale(const char* file, const char* section, const char* prefix, UScale& value)
{
    UScale read;
    int32_t locked, unit, xMaster;
    if (!ReadIniInt(file, section, FormatKey("%sLocked", prefix).c_str(), locked))
        return false;
    read.locked = locked == 1 ? 1 : 0;
    if (!ReadIniFloat(file, section, FormatKey("%sWidth", prefix).c_str(), read.width) ||
        !ReadIniFloat(file, section, FormatKey("%sHeight", prefix).c_str(), read.height) ||
        !ReadIniInt(file, section, FormatKey("%sUnit", prefix).c_str(), unit) ||
        !ReadIniInt(file, section, FormatKey("%sXMaster", prefix).c_str(), xMaster))
        return false;
    read.unit = unit;
    // The key has the opposite sense of the field: XMaster 1 gives heightLeads 0, and other values
    // give 1. WriteIniScale turns it round again.
    read.heightLeads = xMaster == 1 ? 0 : 1;
    value = read;
    return true;
}

void WriteIniScale(const char* file, const char* section, const char* prefix, const UScale& value)
{
    // Flags are written as exactly 1 or 0, since the reader compares with 1: a Locked of 2 would
    // read as not locked.
    WriteIniInt(file, section, FormatKey("%sLocked", prefix).c_str(), value.locked ? 1 : 0);
    WriteIniFloat(file, section, FormatKey("%sWidth", prefix).c_str(), value.width);
    WriteIniFloat(file, section, FormatKey("%sHeight", prefix).c_str(), value.height);
    WriteIniInt(file, section, FormatKey("%sUnit", prefix).c_str(), value.unit);
    WriteIniInt(file, section, FormatKey("%sXMaster", prefix).c_str(), value.heightLeads ? 0 : 1);
}
