// The image-processing kit's factory presets: starting tone settings for a
// scanner model, colour class and light path, in big-endian ".DAT" files of
// the kit's settings folder; and the installer of the outside program.
#pragma once

#include <cstdint>
#include <string>

class UCurve;

// Localised texts of the presets and the installer.
enum IpmPresetTextId : int {
    kTextMsgWarning = 21001,
    kTextMsgBinuDataNotFound = 21078,
    kTextDlgVeloraScan = 24105,
    kTextPromptBinuInstall = 24548,
    kTextNoCdRom = 24549,
    kTextInsertBinuCd = 24550,
    kTextRetryBinuCd = 24551,
    kTextInstallBinuFail = 24552,
};

// What a preset changes in a scan job. Channels are those of ChannelValues
// (red, green, blue, master, gray); curves exist for red to master.
class IpmPresetJob {
public:
    virtual ~IpmPresetJob() = default;
    virtual int GetScanMode() const = 0;
    virtual void SetScanMode(int mode) = 0;
    virtual bool IsNegative() const = 0;
    virtual bool IsTransmissive() const = 0;
    virtual bool IsColor() const = 0;
    virtual void SetBrightness(int32_t value) = 0;
    virtual void SetAutoAdjust(int32_t value) = 0;
    virtual void SetHighlight(int32_t value, int channel) = 0;
    virtual void SetShadow(int32_t value, int channel) = 0;
    virtual void SetGamma(int32_t gamma100, int channel) = 0;
    virtual void SetImageInvert(int32_t value) = 0;
    virtual UCurve& GetCurve(int channel) = 0;
    virtual void SetOutHighlight(int32_t value, int channel) = 0;
    virtual void SetOutShadow(int32_t value, int channel) = 0;
    // UScanJob::SetDefaults; full = false keeps source, mode, resolution,
    // file, frame and custom values.
    virtual void SetDefaults(bool full) = 0;
};

// "<model code><_C|_G|_L><_N|_T|_R>.DAT" for the job and the scanner's model.
std::string FactoryPresetFileName(const IpmPresetJob& job, int modelId, bool sVariant);

// Loads the preset of the job and the open scanner from the kit's settings
// folder, keeping the job's scan mode. A missing file resets the job to its
// partial defaults (with message 21078 when reportMissing). True when the
// preset was read whole.
bool LoadFactoryPreset(IpmPresetJob& job, bool reportMissing);
// Reads a preset into the job. A damaged file keeps what was applied before
// the damage and answers false.
bool ReadFactoryPresetFile(const char* path, IpmPresetJob& job);

// Asks for the outside program's CD and starts its installer from it.
bool InstallIpmFromCd();
