// The 48-character scanner descriptor handed to the image-processing kit and
// program: scan mode, light path, model, firmware and resolution class.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kIpmScannerRecordSize = 48;

// What the descriptor and the factory presets need of the current job and
// the open scanner.
struct IpmScanFacts {
    int scanMode = 1241;
    bool negative = false;
    bool transmissive = false;
    bool highPowerLens = false;
    int32_t outputResolutionX = 0;
    int32_t outputResolutionY = 0;
    int modelId = 35;
    bool sVariant = false;
    std::string firmware;
    bool hasTwoLenses = false;
    int32_t opticalResolution = 0;     // x, normal lens
    int32_t altOpticalResolution = 0;  // x, alternative lens
};

// The main frame answers the facts of its current job and scanner; false
// when there is none. Until one is set the facts are the defaults above.
using IpmScanFactsSource = bool (*)(IpmScanFacts& facts);
void SetIpmScanFactsSource(IpmScanFactsSource source);
IpmScanFacts CurrentIpmScanFacts();

void BuildIpmScannerRecord(const IpmScanFacts& facts, char out[kIpmScannerRecordSize]);
// The record for the current job and the open scanner.
void BuildIpmScannerRecord(char out[kIpmScannerRecordSize]);

// The 16-character model name of the record.
const char* IpmModelName(int modelId, bool sVariant);
// "[1]" to "[6]".
std::string IpmResolutionClass(const IpmScanFacts& facts);
