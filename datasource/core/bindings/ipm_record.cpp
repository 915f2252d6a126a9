/*
 * Gathers the current scan facts through a registered callback and lays them out as a fixed-width
 * text record. The callback pointer is the only state kept between calls; a caller may also pass
 * its own facts and bypass it. Model name, light path and resolution class are worked out
 * separately and then copied to fixed columns.
 */
#include "ipm_record.h"

#include <algorithm>
#include <cstring>

namespace {

IpmScanFactsSource& FactsSource()
{
    static IpmScanFactsSource source = nullptr;
    return source;
}

char ModeDigit(int scanMode)
{
    switch (scanMode) {
    case 1241:
    case 1244:
        return '2';
    case 1242:
        return '6';
    case 1243:
        return '1';
    case 1254:
        return '3';
    case 1255:
        return '7';
    case 1256:
        return '5';
    default:
        return ' ';
    }
}

// Negative wins over transmissive, the same order the preset file names use.
char LightPathLetter(const IpmScanFacts& facts)
{
    if (facts.negative)
        return 'N';
    return facts.transmissive ? 'T' : 'R';
}

// Copies without a terminator or bounds check; offset plus length must stay inside the record.
void Put(char* record, int offset, const char* text, size_t length)
{
    std::memcpy(record + offset, text, length);
}

}  // namespace

void SetIpmScanFactsSource(IpmScanFactsSource source) { FactsSource() = source; }

IpmScanFacts CurrentIpmScanFacts()
{
    IpmScanFacts facts;
    // A source that answers false may already have filled some fields, so they are all reset to
    // the defaults.
    if (FactsSource() && !FactsSource()(facts))
        facts = IpmScanFacts();
    return facts;
}

const char* IpmModelName(int modelId, bool sVariant)
{
    switch (modelId) {
    case 6: return "Welko-S2        ";
    case 7: return "Welko-S2E       ";
    case 8: return "Welko-S9        ";
    case 9: return sVariant ? "SuperWelko S-58S" : "SuperWelko S-58 ";
    case 10: return "Nuvra 200P      ";
    case 11: return "Nuvra 200S      ";
    case 13: return "Nuvra 250P      ";
    case 14: return "Nuvra 250S      ";
    case 15: return "Nuvra 5800S     ";
    case 16: return "Nuvra 5880S     ";
    case 17: return "Nuvra 5880P     ";
    case 18: return "Nuvra 8700S     ";
    case 19: return "Nuvra 8700S+    ";
    case 20: return "Nuvra 3700      ";
    case 22: return "JW-II           ";
    case 23: return "JarvoWend III   ";
    case 25: return "JarvoWend 6000  ";
    case 26: return "JarvoWend 5800U ";
    case 27: return "JarvoWend 5500  ";
    case 28: return "JarvoWend 5800  ";
    case 29: return "JarvoWend 5000  ";
    case 31: return "Quivel D-52L    ";
    case 32: return "Quivel II       ";
    case 33: return "Quivel IIxe     ";
    case 34: return "JarvoWend 8500XL";
    default: return "Jarvo Wend 8000 ";
    }
}

// Compares the larger output resolution with the lens's optical one. For 1200, above 1800 is [6],
// above 1200 [5], above 600 [4], above 300 [3], above 150 [2]; exactly 1200 is still [4].
std::string IpmResolutionClass(const IpmScanFacts& facts)
{
    const int32_t f = facts.hasTwoLenses && facts.highPowerLens ? facts.altOpticalResolution
                                                                : facts.opticalResolution;
    const int32_t e = std::max(facts.outputResolutionX, facts.outputResolutionY);
    if (e > static_cast<int32_t>(f * 1.5))
        return "[6]";
    if (e > f)
        return "[5]";
    if (e > f / 2)
        return "[4]";
    if (e > f / 4)
        return "[3]";
    if (e > f / 8)
        return "[2]";
    return "[1]";
}

void BuildIpmScannerRecord(const IpmScanFacts& facts, char out[kIpmScannerRecordSize])
{
    // Text columns start as spaces, so the gaps and a firmware text shorter than four characters
    // stay padded; the last ten bytes are zero.
    std::memset(out, ' ', 38);
    std::memset(out + 38, 0, 10);
    out[0] = ModeDigit(facts.scanMode);
    out[2] = LightPathLetter(facts);
    Put(out, 4, "VESK", 4);
    // Sixteen bytes are copied whatever the name, so each name must be padded to that width.
    Put(out, 13, IpmModelName(facts.modelId, facts.sVariant), 16);
    Put(out, 30, facts.firmware.c_str(), std::min<size_t>(facts.firmware.size(), 4));
    Put(out, 35, IpmResolutionClass(facts).c_str(), 3);
}

void BuildIpmScannerRecord(char out[kIpmScannerRecordSize])
{
    BuildIpmScannerRecord(CurrentIpmScanFacts(), out);
}
