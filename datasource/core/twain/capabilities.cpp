// DG_CONTROL / DAT_CAPABILITY: one handler per capability.
#include "cds.h"
#include "dscap.h"

#include <cstring>
#include <vector>

namespace {

// Handlers whose current and default answers equal the plain one use this to treat the three
// queries alike.
bool IsGetMessage(TW_UINT16 msg)
{
    return msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
}

// Enumeration items of type TWTY_FIX32 are handed over as raw 32-bit words, so each TW_FIX32 is
// copied bit for bit. A numeric cast would lose the split into whole and fraction.
std::vector<TW_UINT32> Fix32List(std::initializer_list<float> values)
{
    std::vector<TW_UINT32> bits;
    for (float v : values) {
        TW_FIX32 f = FloatToFix32(v);
        TW_UINT32 b;
        std::memcpy(&b, &f, sizeof b);
        bits.push_back(b);
    }
    return bits;
}

// Gives the position of the first match. The caller picks the fallback for a value that is not
// listed, since the result goes into a container as an index and has to be usable there.
template <typename T>
TW_UINT32 IndexOf(const std::vector<T>& list, T value, TW_UINT32 otherwise)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == value)
            return static_cast<TW_UINT32>(i);
    return otherwise;
}

} // namespace

// Wraps the host's record for the length of one call; handlers read the incoming value from cap
// and write their answer into it. Entry has already refused a null record for DAT_CAPABILITY.
TW_UINT16 CDS::Capability(TW_UINT16 msg, TW_CAPABILITY* request)
{
    UDsCap cap(request);
    return CapabilityHandler(cap, msg);
}

// Answers a fixed UINT16 value. A SET of that value is accepted; strict
// handlers (compression, units) refuse another value with TWCC_BADVALUE and a
// container other than a one-value without a new code.
TW_UINT16 CDS::CapFixedValue(UDsCap& cap, TW_UINT16 msg, TW_UINT16 value, bool allowReset, bool strict)
{
    if (IsGetMessage(msg))
        return cap.SetOneValue(TWTY_UINT16, value) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
    if (msg == MSG_RESET && allowReset)
        return TWRC_SUCCESS;
    // A MSG_RESET arriving without allowReset also ends here and is refused like an unknown
    // message.
    if (msg != MSG_SET)
        return Refuse(TWCC_BADCAP);
    if (strict && cap.GetConType() != TWON_ONEVALUE)
        return TWRC_FAILURE;
    TW_UINT32 given;
    // An unreadable value and a different value share the refusal below; strict decides which code
    // the host sees.
    if (cap.GetValue(given) && given == value)
        return TWRC_SUCCESS;
    return Refuse(strict ? TWCC_BADVALUE : TWCC_BADCAP);
}

// Serves on/off capabilities through a getter and a setter passed as member pointers. With
// withCurrent false, MSG_GETCURRENT is refused too. MSG_GETDEFAULT and MSG_RESET have no answer
// here in either case.
TW_UINT16 CDS::CapBool(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&), bool (CDS::*set)(int), bool withCurrent)
{
    if (msg == MSG_GET || (withCurrent && msg == MSG_GETCURRENT)) {
        int flag;
        if ((this->*get)(flag) && cap.SetOneValue(TWTY_BOOL, static_cast<TW_UINT32>(flag)))
            return TWRC_SUCCESS;
        return Refuse(TWCC_BADCAP);
    }
    if (msg == MSG_SET) {
        TW_UINT32 value;
        // The number is passed on as given, not reduced to 0 or 1, so the setter must cope with
        // other nonzero values.
        if (cap.GetValue(value) && (this->*set)(static_cast<int>(value)))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Carries integer settings through fixed-point containers. The arguments min, max, step and def
// shape the MSG_GET answer and are not consulted on MSG_SET, where the setter decides what it
// takes. A failed getter, setter or container step falls through to the common refusal at the end.
TW_UINT16 CDS::CapRangeFix32(UDsCap& cap, TW_UINT16 msg, float min, float max, float step, float def,
                             bool (CDS::*get)(int&), bool (CDS::*set)(int))
{
    int current;
    if (msg == MSG_GET) {
        if ((this->*get)(current) && cap.SetRangeFix32(min, max, step, def, static_cast<float>(current)))
            return TWRC_SUCCESS;
    } else if (msg == MSG_GETCURRENT) {
        if ((this->*get)(current) && cap.SetOneValueFix32(static_cast<float>(current)))
            return TWRC_SUCCESS;
    } else if (msg == MSG_SET) {
        float value;
        // The fraction is cut off, so a host that sends 12.9 sets 12.
        if (cap.GetValueFloat(value) && (this->*set)(static_cast<int>(value)))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Works like CapRangeFix32 but keeps the fraction, for settings that are factors around 1. The
// offered range is the same for each capability that uses it: 0.01 to 10 in steps of 0.01, with 1
// as the default.
TW_UINT16 CDS::CapFloatRange(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(float&), bool (CDS::*set)(float))
{
    float current;
    if (msg == MSG_GET) {
        if ((this->*get)(current) && cap.SetRangeFix32(0.01f, 10.0f, 0.01f, 1.0f, current))
            return TWRC_SUCCESS;
    } else if (msg == MSG_GETCURRENT) {
        if ((this->*get)(current) && cap.SetOneValueFix32(current))
            return TWRC_SUCCESS;
    } else if (msg == MSG_SET) {
        float value;
        if (cap.GetValueFloat(value) && (this->*set)(value))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Unlike the other range handlers, this one answers MSG_GETDEFAULT and MSG_RESET and checks an
// incoming value itself. The offered range and the check on MSG_SET use the same two limits, so a
// change to one has to be made to the other.
TW_UINT16 CDS::CapResolution(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&), bool (CDS::*set)(int))
{
    constexpr int kDefaultDpi = 300;
    constexpr float kMinDpi = 10.0f;
    int dpi;
    int native;
    switch (msg) {
    case MSG_GET:
        // The upper end is four times the native resolution: a native 600 offers up to 2400. If
        // the native value cannot be read there is no upper end to offer, and the query is
        // refused.
        if ((this->*get)(dpi) && GetXNativeResolution(native) &&
            cap.SetRangeFix32(kMinDpi, 4.0f * native, 1.0f, kDefaultDpi, static_cast<float>(dpi)))
            return TWRC_SUCCESS;
        break;
    case MSG_GETCURRENT:
        if ((this->*get)(dpi) && cap.SetOneValueFix32(static_cast<float>(dpi)))
            return TWRC_SUCCESS;
        break;
    case MSG_GETDEFAULT:
        // The default does not depend on the device, so it is answered even when the getters fail.
        if (cap.SetOneValueFix32(kDefaultDpi))
            return TWRC_SUCCESS;
        break;
    case MSG_SET: {
        // When the native resolution is unknown, the lower limit alone is checked, and the setter
        // decides about large values.
        float value;
        if (!cap.GetValueFloat(value))
            break;
        // Only what the range of MSG_GET offers is taken.
        if (value < kMinDpi || (GetXNativeResolution(native) && value > 4.0f * native))
            return Refuse(TWCC_BADVALUE);
        // The range was checked before the fraction is dropped. As the lower limit is a whole
        // number, cutting 10.7 to 10 cannot fall below it.
        if ((this->*set)(static_cast<int>(value)))
            return TWRC_SUCCESS;
        break;
    }
    case MSG_RESET:
        if ((this->*set)(kDefaultDpi))
            return TWRC_SUCCESS;
        break;
    }
    return Refuse(TWCC_BADCAP);
}

// Lists the values first..last that the set operation accepts in test mode.
TW_UINT16 CDS::CapProbeList(UDsCap& cap, TW_UINT16 msg, int first, int last, bool (CDS::*set)(int, bool),
                            bool (CDS::*get)(int&), int defaultValue, bool enumeration)
{
    if (msg == MSG_GET) {
        std::vector<TW_UINT16> values;
        // The second argument false asks whether the value would be taken; the MSG_SET branch
        // below passes true to apply it. A setter used here must leave the device setting alone
        // when it gets false, or a mere query would change it.
        for (int v = first; v <= last; ++v)
            if ((this->*set)(v, false))
                values.push_back(static_cast<TW_UINT16>(v));
        auto count = static_cast<TW_UINT32>(values.size());
        bool built;
        if (enumeration) {
            // The current value is looked up only if the getter succeeds. A value missing from the
            // list falls back to index 0, so the container still points at its first item.
            int current = -1;
            TW_UINT32 currentIndex = 0;
            if ((this->*get)(current))
                currentIndex = IndexOf(values, static_cast<TW_UINT16>(current), 0u);
            TW_UINT32 defaultIndex = IndexOf(values, static_cast<TW_UINT16>(defaultValue), 0u);
            built = cap.SetEnumeration(TWTY_UINT16, count, currentIndex, defaultIndex, values.data());
        } else {
            // An array has no room for a current or default index, so this form carries just the
            // accepted values.
            built = cap.SetArray(TWTY_UINT16, count, values.data());
        }
        return built ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
    }
    if (msg == MSG_SET) {
        TW_UINT32 value;
        if (cap.GetValue(value) && (this->*set)(static_cast<int>(value), true))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Builds the list of pixel types from what the source says it can deliver; black and white and
// grey are offered without asking. MSG_GET and MSG_GETDEFAULT both answer with the enumeration,
// while MSG_GETCURRENT gives a single value. MSG_SET is not compared with the list, as
// SetPixelType accepts or rejects.
TW_UINT16 CDS::CapPixelType(UDsCap& cap, TW_UINT16 msg)
{
    bool rgb = HasRgb();
    if (msg == MSG_GET || msg == MSG_GETDEFAULT) {
        std::vector<TW_UINT16> types = {TWPT_BW, TWPT_GRAY};
        if (rgb)
            types.push_back(TWPT_RGB);
        if (HasPalette())
            types.push_back(TWPT_PALETTE);
        if (HasCmyk())
            types.push_back(TWPT_CMYK);
        // The index must be searched because the list varies. With RGB present the default is
        // index 2, without it grey at index 1.
        TW_UINT32 defaultIndex = IndexOf(types, rgb ? TWPT_RGB : TWPT_GRAY, 0u);
        TW_UINT32 currentIndex = defaultIndex;
        int type;
        // For MSG_GETDEFAULT the current index stays equal to the default. The same happens when
        // the type cannot be read or is not in the list.
        if (msg == MSG_GET && GetPixelType(type))
            currentIndex = IndexOf(types, static_cast<TW_UINT16>(type), defaultIndex);
        if (cap.SetEnumeration(TWTY_UINT16, static_cast<TW_UINT32>(types.size()), currentIndex, defaultIndex,
                               types.data()))
            return TWRC_SUCCESS;
        return Refuse(TWCC_BADCAP);
    }
    if (msg == MSG_GETCURRENT) {
        int type;
        if (GetPixelType(type) && cap.SetOneValue(TWTY_UINT16, static_cast<TW_UINT32>(type)))
            return TWRC_SUCCESS;
    } else if (msg == MSG_SET) {
        TW_UINT32 value;
        if (cap.GetValue(value) && SetPixelType(static_cast<int>(value)))
            return TWRC_SUCCESS;
    } else if (msg == MSG_RESET) {
        // Uses the same choice as the default index above, so a reset lands on what the host was
        // told is the default.
        if (SetPixelType(rgb ? TWPT_RGB : TWPT_GRAY))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Finds out what is supported by calling the getters: a capability is listed when its getter
// succeeds, and the value itself is thrown away. The list is kept apart from the switch in
// CapabilityHandler, so adding a case there does not add it here.
TW_UINT16 CDS::CapSupportedCaps(UDsCap& cap, TW_UINT16 msg)
{
    if (!IsGetMessage(msg))
        return Refuse(TWCC_BADCAP);
    // CAP_SUPPORTEDCAPS goes in unasked, which means the array has at least one item.
    std::vector<TW_UINT16> caps = {CAP_SUPPORTEDCAPS};
    int i;
    float f;
    if (GetBrightness(i))
        caps.push_back(ICAP_BRIGHTNESS);
    if (GetThreshold(i))
        caps.push_back(ICAP_THRESHOLD);
    if (GetHighlight(i))
        caps.push_back(ICAP_HIGHLIGHT);
    if (GetShadow(i))
        caps.push_back(ICAP_SHADOW);
    if (GetGamma(f))
        caps.push_back(ICAP_GAMMA);
    if (GetXResolution(i))
        caps.push_back(ICAP_XRESOLUTION);
    if (GetYResolution(i))
        caps.push_back(ICAP_YRESOLUTION);
    if (GetXNativeResolution(i))
        caps.push_back(ICAP_XNATIVERESOLUTION);
    if (GetYNativeResolution(i))
        caps.push_back(ICAP_YNATIVERESOLUTION);
    if (GetPhysicalWidth(f))
        caps.push_back(ICAP_PHYSICALWIDTH);
    if (GetPhysicalHeight(f))
        caps.push_back(ICAP_PHYSICALHEIGHT);
    // These two are answered from constants, so there is no getter to ask.
    caps.push_back(ICAP_XFERMECH);
    caps.push_back(ICAP_UNITS);
    if (GetPixelType(i))
        caps.push_back(ICAP_PIXELTYPE);
    if (GetBitDepth(i))
        caps.push_back(ICAP_BITDEPTH);
    // The pending count is used as a sign of support only; the answer to CAP_XFERCOUNT itself does
    // not depend on it.
    if (GetPendingCount(i))
        caps.push_back(CAP_XFERCOUNT);
    if (cap.SetArray(TWTY_UINT16, static_cast<TW_UINT32>(caps.size()), caps.data()))
        return TWRC_SUCCESS;
    return Refuse(TWCC_BADCAP);
}

// The light path list is answered from the job and what the scanner is known
// to have; asking must not move a feeder job to the flat bed or wait for the
// transparency unit.
TW_UINT16 CDS::CapLightPath(UDsCap& cap, TW_UINT16 msg)
{
    if (IsGetMessage(msg)) {
        // Reflective comes first, so index 0 is valid whatever the equipment and also serves as
        // the default.
        std::vector<TW_UINT16> paths = {TWLP_REFLECTIVE};
        if (CanUseTransmissive())
            paths.push_back(TWLP_TRANSMISSIVE);
        int path = 0;
        // The size test keeps the index inside the list. If the path reads as transmissive but the
        // unit is not offered, index 1 would point past the single item, so 0 is given.
        TW_UINT32 currentIndex = GetLightPath(path) && path == TWLP_TRANSMISSIVE && paths.size() > 1 ? 1 : 0;
        if (cap.SetEnumeration(TWTY_UINT16, static_cast<TW_UINT32>(paths.size()), currentIndex, 0, paths.data()))
            return TWRC_SUCCESS;
        return Refuse(TWCC_BADCAP);
    }
    if (msg == MSG_SET) {
        TW_UINT32 value;
        if (cap.GetValue(value) && SetLightPath(static_cast<int>(value)))
            return TWRC_SUCCESS;
    } else if (msg == MSG_RESET) {
        if (SetLightPath(TWLP_REFLECTIVE))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// The flag runs opposite to the TWAIN number: a nonzero flag means chocolate, which is value 0,
// and flag 0 means vanilla, which is value 1. Default and reset both mean chocolate, hence the 1
// passed on MSG_RESET.
TW_UINT16 CDS::CapPixelFlavor(UDsCap& cap, TW_UINT16 msg)
{
    constexpr TW_UINT16 kChocolate = 0;
    constexpr TW_UINT16 kVanilla = 1;
    int flag;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        if (GetPixelFlavorFlag(flag) && cap.SetOneValue(TWTY_UINT16, flag ? kChocolate : kVanilla))
            return TWRC_SUCCESS;
        break;
    case MSG_GETDEFAULT:
        if (cap.SetOneValue(TWTY_UINT16, kChocolate))
            return TWRC_SUCCESS;
        break;
    case MSG_SET: {
        TW_UINT32 value;
        // Only 0 sets the flag. Every other number, such as 1 or 5, is taken as vanilla.
        if (cap.GetValue(value) && SetPixelFlavorFlag(value == kChocolate ? 1 : 0))
            return TWRC_SUCCESS;
        break;
    }
    case MSG_RESET:
        if (SetPixelFlavorFlag(1))
            return TWRC_SUCCESS;
        break;
    }
    return Refuse(TWCC_BADCAP);
}

TW_UINT16 CDS::CapRotation(UDsCap& cap, TW_UINT16 msg)
{
    if (msg == MSG_GET) {
        // The order of the angles matters, because the index below is chosen by position: 180
        // degrees is item 2.
        std::vector<TW_UINT32> angles = Fix32List({0.0f, 90.0f, 180.0f, 270.0f});
        float degrees;
        TW_UINT32 currentIndex = 0;
        // The angles are compared exactly. An angle between the four steps, or one that cannot be
        // read, is reported as index 0.
        if (GetRotation(degrees))
            currentIndex = degrees == 90.0f ? 1 : degrees == 180.0f ? 2 : degrees == 270.0f ? 3 : 0;
        if (cap.SetEnumeration(TWTY_FIX32, 4, currentIndex, 0, angles.data()))
            return TWRC_SUCCESS;
    } else if (msg == MSG_SET) {
        float value;
        // The angle is not checked against the four offered; SetRotation decides.
        if (cap.GetValueFloat(value) && SetRotation(value))
            return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADCAP);
}

// Offers 1 and 8 bits, plus 16 when the device goes beyond 8. Default and reset both mean 8 bits.
TW_UINT16 CDS::CapBitDepth(UDsCap& cap, TW_UINT16 msg)
{
    int bits;
    switch (msg) {
    case MSG_GET: {
        std::vector<TW_UINT16> depths = {1, 8};
        int maxBits;
        if (GetMaxBitDepth(maxBits) && maxBits > 8)
            depths.push_back(16);
        TW_UINT32 currentIndex = 1;
        // Depths between the offered ones are mapped to the nearest meaning: 12 bits counts as the
        // 16-bit item, and 4 bits as the 8-bit item.
        if (GetBitDepth(bits))
            currentIndex = bits == 1 ? 0 : bits > 8 ? 2 : 1;
        // Index 2 exists only when 16 was added. Should the current depth exceed 8 while the
        // maximum does not, the answer falls back to 8 bits.
        if (currentIndex >= depths.size())
            currentIndex = 1;
        if (cap.SetEnumeration(TWTY_UINT16, static_cast<TW_UINT32>(depths.size()), currentIndex, 1, depths.data()))
            return TWRC_SUCCESS;
        break;
    }
    case MSG_GETCURRENT:
        // A depth of 0 counts as unknown, so the host gets a refusal and not a zero.
        if (GetBitDepth(bits) && bits != 0 && cap.SetOneValue(TWTY_UINT16, static_cast<TW_UINT32>(bits)))
            return TWRC_SUCCESS;
        break;
    case MSG_GETDEFAULT:
        if (cap.SetOneValue(TWTY_UINT16, 8))
            return TWRC_SUCCESS;
        break;
    case MSG_SET: {
        TW_UINT32 value;
        if (cap.GetValue(value) && SetBitDepth(static_cast<int>(value)))
            return TWRC_SUCCESS;
        // A refused depth is reported as a bad value, where leaving the switch would report a bad
        // capability.
        return Refuse(TWCC_BADVALUE);
    }
    case MSG_RESET:
        if (SetBitDepth(8))
            return TWRC_SUCCESS;
        break;
    }
    return Refuse(TWCC_BADCAP);
}

// A measured size has no separate default, so the three queries give the same number. Setting it
// is refused.
TW_UINT16 CDS::CapPhysical(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(float&))
{
    float inches;
    if (IsGetMessage(msg) && (this->*get)(inches) && cap.SetOneValueFix32(inches))
        return TWRC_SUCCESS;
    return Refuse(TWCC_BADCAP);
}

// The same pattern as CapPhysical for whole-number resolutions, converted because the container
// holds fixed-point values.
TW_UINT16 CDS::CapNative(UDsCap& cap, TW_UINT16 msg, bool (CDS::*get)(int&))
{
    int dpi;
    if (IsGetMessage(msg) && (this->*get)(dpi) && cap.SetOneValueFix32(static_cast<float>(dpi)))
        return TWRC_SUCCESS;
    return Refuse(TWCC_BADCAP);
}

// Picks the handler from the capability number and supplies its limits, defaults and accessors.
// Small fixed cases are answered in place. Each handler returns the final TWAIN code, so nothing
// is done after the switch.
TW_UINT16 CDS::CapabilityHandler(UDsCap& cap, TW_UINT16 msg)
{
    switch (cap.GetCapId()) {
    case CAP_XFERCOUNT:
        // The count offered is a constant. MSG_SET and MSG_RESET succeed without the value being
        // read or stored.
        if (IsGetMessage(msg))
            return cap.SetOneValue(TWTY_UINT16, 0xFFFF) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        return msg == MSG_SET || msg == MSG_RESET ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
    case ICAP_COMPRESSION:
        // Neither compression nor units can be changed. They differ on MSG_RESET, which is refused
        // here and accepted for units.
        return CapFixedValue(cap, msg, 0, false, true);
    case ICAP_PIXELTYPE:
        return CapPixelType(cap, msg);
    case ICAP_UNITS:
        return CapFixedValue(cap, msg, 0, true, true);
    case ICAP_XFERMECH:
        if (msg == MSG_GET) {
            const TW_UINT16 mechs[] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
            // Both indexes are 2, which is TWSX_MEMORY, matching the single value given for the
            // current and default queries below. Setting another mechanism is accepted without
            // being recorded; the transfer used follows from the image operation the host calls.
            return cap.SetEnumeration(TWTY_UINT16, 3, 2, 2, mechs) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        }
        if (msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT)
            return cap.SetOneValue(TWTY_UINT16, TWSX_MEMORY) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        return msg == MSG_SET || msg == MSG_RESET ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
    case CAP_FEEDERENABLED:
        return CapBool(cap, msg, &CDS::GetFeederEnabled, &CDS::SetFeederEnabled, true);
    case CAP_FEEDERLOADED:
        return CapBool(cap, msg, &CDS::GetFeederLoaded, &CDS::SetFeederLoaded, true);
    case CAP_SUPPORTEDCAPS:
        return CapSupportedCaps(cap, msg);
    case CAP_EXTENDEDCAPS:
        if (msg == MSG_GET)
            return cap.SetArray(TWTY_UINT16, 0, nullptr) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        return Refuse(TWCC_BADCAP);
    case CAP_AUTOFEED:
        return CapBool(cap, msg, &CDS::GetAutofeed, &CDS::SetAutofeed, false);
    case CAP_INDICATORS:
        // The indicator setting lives in this object and is not passed to a setter. It is stored
        // as 0 or 1 whatever nonzero number arrives, so reading it back gives a proper boolean.
        if (msg == MSG_GET)
            return cap.SetOneValue(TWTY_BOOL, static_cast<TW_UINT32>(indicators_)) ? TWRC_SUCCESS
                                                                                   : Refuse(TWCC_BADCAP);
        if (msg == MSG_SET) {
            TW_UINT32 value;
            if (!cap.GetValue(value))
                return Refuse(TWCC_BADCAP);
            indicators_ = value != 0 ? 1 : 0;
            return TWRC_SUCCESS;
        }
        return Refuse(TWCC_BADCAP);
    case ICAP_BRIGHTNESS:
        return CapRangeFix32(cap, msg, 0, 1000, 5, 500, &CDS::GetBrightness, &CDS::SetBrightness);
    case ICAP_FILTER:
        return CapProbeList(cap, msg, 0, 8, &CDS::SetFilter, &CDS::GetFilter, TWFT_NONE, false);
    case ICAP_FLASHUSED:
        if (msg == MSG_GET)
            return cap.SetOneValue(TWTY_BOOL, 0) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        return Refuse(TWCC_BADCAP);
    case ICAP_GAMMA:
        return CapFloatRange(cap, msg, &CDS::GetGamma, &CDS::SetGamma);
    case ICAP_HIGHLIGHT:
        // Highlight stops at 1 and shadow at 254, so neither range alone uses up the whole scale.
        // Their relation to each other is not checked in these handlers.
        return CapRangeFix32(cap, msg, 1, 255, 1, 255, &CDS::GetHighlight, &CDS::SetHighlight);
    case ICAP_IMAGEFILEFORMAT:
        // Without this test CapFixedValue would answer MSG_GETDEFAULT, because it treats the three
        // queries alike.
        if (msg == MSG_GETDEFAULT || msg == MSG_RESET)
            return Refuse(TWCC_BADCAP);
        return CapFixedValue(cap, msg, TWFF_BMP, false, true);
    case ICAP_LIGHTSOURCE:
        // Values 0 to 6 are each tried on the setter. Unlike the filter, the result is an
        // enumeration, so the host also learns the current and default source.
        return CapProbeList(cap, msg, 0, 6, &CDS::SetLightSource, &CDS::GetLightSource, TWLS_WHITE, true);
    case ICAP_PHYSICALWIDTH:
        return CapPhysical(cap, msg, &CDS::GetPhysicalWidth);
    case ICAP_PHYSICALHEIGHT:
        return CapPhysical(cap, msg, &CDS::GetPhysicalHeight);
    case ICAP_SHADOW:
        return CapRangeFix32(cap, msg, 0, 254, 1, 0, &CDS::GetShadow, &CDS::SetShadow);
    case ICAP_XNATIVERESOLUTION:
        return CapNative(cap, msg, &CDS::GetXNativeResolution);
    case ICAP_YNATIVERESOLUTION:
        return CapNative(cap, msg, &CDS::GetYNativeResolution);
    case ICAP_XRESOLUTION:
        return CapResolution(cap, msg, &CDS::GetXResolution, &CDS::SetXResolution);
    case ICAP_YRESOLUTION:
        return CapResolution(cap, msg, &CDS::GetYResolution, &CDS::SetYResolution);
    case ICAP_BITORDER:
        // Not strict, so a different value is refused as a bad capability and not as a bad value.
        return CapFixedValue(cap, msg, 1, true, false);
    case ICAP_LIGHTPATH:
        return CapLightPath(cap, msg);
    case ICAP_PIXELFLAVOR:
        return CapPixelFlavor(cap, msg);
    case ICAP_PLANARCHUNKY:
        return CapFixedValue(cap, msg, 0, true, false);
    case ICAP_ROTATION:
        return CapRotation(cap, msg);
    case ICAP_THRESHOLD:
        return CapRangeFix32(cap, msg, 0, 255, 1, 127, &CDS::GetThreshold, &CDS::SetThreshold);
    case ICAP_XSCALING:
        return CapFloatRange(cap, msg, &CDS::GetXScaling, &CDS::SetXScaling);
    case ICAP_YSCALING:
        return CapFloatRange(cap, msg, &CDS::GetYScaling, &CDS::SetYScaling);
    case ICAP_BITDEPTH:
        return CapBitDepth(cap, msg);
    case ICAP_BITDEPTHREDUCTION:
        if (msg == MSG_GET)
            return cap.SetOneValue(TWTY_UINT16, 0) ? TWRC_SUCCESS : Refuse(TWCC_BADCAP);
        return Refuse(TWCC_BADCAP);
    default:
        // Includes the capabilities whose handler only refuses.
        return Refuse(TWCC_BADCAP);
    }
}
