// The data source's colour matching: the process-wide state over the
// colour-management library QEXSP_32.DLL, shared by every UColorMatch.
#pragma once

#include <qexsp_32.h>

#include "support/support.h"

#include <cstdint>

// Message ids of the colour matching (localisation keys).
enum ColorMatchMessage : int {
    MsgProfileNotFound = 21038,
    MsgErrorMatchCommand = 21052,
    MsgMatchNotInitialize = 21055,
};

#pragma pack(push, 1)
// The library's profile description (command 3) and the index of the
// profile in its list; stored in jobs and settings as a profile reference.
class ColorProfileInfo {
public:
    ColorProfileInfo();

    const char* GetManufacturer() const { return reply_.manufacturer; }
    const char* GetModel() const { return reply_.model; }
    const char* GetSetting() const { return reply_.setting; }
    const char* GetDescription() const { return reply_.description; }
    void SetManufacturer(const char* text);
    void SetModel(const char* text);
    void SetSetting(const char* text);
    void SetDescription(const char* text);
    int32_t GetIndex() const { return listIndex_; }
    void SetIndex(int32_t index);
    uint16_t GetColorSpace() const { return reply_.dataSpace; }
    bool IsRgb() const { return reply_.dataSpace == 2; }
    bool IsCmyk() const { return reply_.dataSpace == 6; }
    bool IsTransparencyProfile() const { return reply_.flagK018 == 2; }
    // The scanner maker's own input profiles.
    bool IsMakerProfile() const;

    // The 1102 bytes of the library's reply.
    qex::ColorProfileInfo& Reply() { return reply_; }
    const qex::ColorProfileInfo& Reply() const { return reply_; }

private:
    qex::ColorProfileInfo reply_;
    int32_t listIndex_;
};
static_assert(sizeof(ColorProfileInfo) == 1106);
#pragma pack(pop)

// Display name of a profile's colour space; empty for codes without one.
const char* ColorSpaceName(const ColorProfileInfo& info);

struct ColorMatchState {
    int32_t state = 0;  // 0 closed, 1 open, 2 transform built
    int32_t session = 0;
    int32_t users = 0;
    int32_t profileCounts[4] = {-1, -1, -1, -1};  // scanner, monitor, printer, colour space
    bool engineVersionsOk = false;
};

// The one state of the process.
ColorMatchState& GetColorMatchState();

// Binds QEX_Command on first use and calls it; a result of 0x10000 or more
// is a failure. Without the library: 0xFFFF0000.
uint32_t CallQexCommand(uint16_t command, void* record);

// The clean-up at unload of the data source: frees the library's module when
// it was built (a later use builds it again).
void ReleaseColorMatchLibrary();


class UColorMatch {
public:
    UColorMatch();
    ~UColorMatch();
    UColorMatch(const UColorMatch&) = delete;
    UColorMatch& operator=(const UColorMatch&) = delete;

    bool IsModuleLoaded();
    bool IsOpen() const;
    bool Open();
    int GetProfileCount(int list) const;
    bool GetProfileInfo(uint16_t list, int index, ColorProfileInfo* out);
    bool CreateTransform(int kind, int input, int monitor, int printer, int colourSpace);
    bool ApplyTransform(uint32_t bytesPerLine, int lines, int inKind, int outKind, int sampleSize,
                        void* input, void* output);
    int Close();
    static bool EngineFilesPresent();

    int32_t LastResult() const { return result_; }

private:
    int32_t result_ = 0;
};
