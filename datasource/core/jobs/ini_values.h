// Typed values in ini files through the Windows profile functions. Each read
// changes its target only when every key of the value is present and
// complete; otherwise the target keeps what it held.
#pragma once

#include <owl/geometry.h>

#include "support/support.h"
#include "support/units.h"

#include <cstdint>
#include <string>

class UAdjust2;
class UBalance;
class UCurve;

// An integer key reading this counts as missing.
inline constexpr int kIniMissingInt = -32766;

bool ReadIniInt(const char* file, const char* section, const char* key, int32_t& value);
void WriteIniInt(const char* file, const char* section, const char* key, int32_t value);
bool ReadIniFloat(const char* file, const char* section, const char* key, float& value);
void WriteIniFloat(const char* file, const char* section, const char* key, float value);
bool ReadIniString(const char* file, const char* section, const char* key, std::string& value);
void WriteIniString(const char* file, const char* section, const char* key, const char* value);

bool ReadIniRect(const char* file, const char* section, const char* prefix, TRect& value);
void WriteIniRect(const char* file, const char* section, const char* prefix, const TRect& value);
bool ReadIniChannels(const char* file, const char* section, const char* prefix,
                     ChannelValues& value);
void WriteIniChannels(const char* file, const char* section, const char* prefix,
                      const ChannelValues& value);
bool ReadIniCustomValues(const char* file, const char* section, const char* prefix,
                         ValueTriple& value);
void WriteIniCustomValues(const char* file, const char* section, const char* prefix,
                          const ValueTriple& value);
bool ReadIniHsl(const char* file, const char* section, const char* prefix, UAdjust2& value);
void WriteIniHsl(const char* file, const char* section, const char* prefix, const UAdjust2& value);
bool ReadIniBalance(const char* file, const char* section, const char* prefix, UBalance& value);
void WriteIniBalance(const char* file, const char* section, const char* prefix,
                     const UBalance& value);
bool ReadIniCurve(const char* file, const char* section, const char* prefix, UCurve& value);
void WriteIniCurve(const char* file, const char* section, const char* prefix, const UCurve& value);
bool ReadIniScale(const char* file, const char* section, const char* prefix, UScale& value);
void WriteIniScale(const char* file, const char* section, const char* prefix, const UScale& value);

// A profile reference is four texts; a record read from a file has no list
// index (-1). Works on any record with the profile reference's text and
// index accessors whose default value is the empty reference.
inline constexpr const char* kProfileKeyWords[4] = {"Manufacture", "Model", "Setting",
                                                    "Description"};

template <class Profile>
bool ReadIniProfileRef(const char* file, const char* section, const char* prefix, Profile& value)
{
    std::string texts[4];
    for (int i = 0; i < 4; ++i) {
        if (!ReadIniString(file, section, (std::string(prefix) + kProfileKeyWords[i]).c_str(),
                           texts[i]))
            return false;
    }
    Profile fresh;
    fresh.SetManufacturer(texts[0].c_str());
    fresh.SetModel(texts[1].c_str());
    fresh.SetSetting(texts[2].c_str());
    fresh.SetDescription(texts[3].c_str());
    value = fresh;
    return true;
}

template <class Profile>
void WriteIniProfileRef(const char* file, const char* section, const char* prefix,
                        const Profile& value)
{
    const bool chosen = value.GetIndex() >= 0;
    const char* texts[4] = {value.GetManufacturer(), value.GetModel(), value.GetSetting(),
                            value.GetDescription()};
    for (int i = 0; i < 4; ++i)
        WriteIniString(file, section, (std::string(prefix) + kProfileKeyWords[i]).c_str(),
                       chosen ? texts[i] : "");
}
