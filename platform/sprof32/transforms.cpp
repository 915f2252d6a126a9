// Partial and combined transforms of the engine, over ICM.
//
// What ICM (as Wine provides it) cannot do is done here:
// - CreateMultiProfileTransform takes at most two profiles: a three-profile
//   chain runs as two transforms with a 16-bit intermediate;
// - a lone profile gives no transform: it is paired with a Lab profile;
// - TranslateBitmapBits knows only packed 8-bit RGB layouts and ignores
//   strides: pixels are gathered and scattered here, and TranslateColors
//   serves 16-bit, CMYK and Lab.
#include "engine.h"

#include <cstring>
#include <memory>
#include <set>

namespace sprof {
namespace {

// Turns profiles into colour transforms and runs pixel lines through them. SpTransformPartMake
// wraps one profile with its intent and role; SpTransformCombine copies two or three such parts
// into a new Transform, and BuildSteps creates the ICM transforms behind it. SpTransformApply then
// takes each line through Gather, one or two TranslateColors calls and Scatter, or through
// TranslateRgbLine8 for plain 8-bit RGB. Parts and combined transforms share one type and one set,
// g_transforms, so both are released with SpTransformFree.
struct Part {
    Profile* profile;
    uint32_t intent;
    uint32_t role;
};

// Holds either a part (one entry in parts) or a combined chain (two or three). stepCount stays 0
// for a lone middle or last part, which marks it as not applicable to pixels.
struct Transform {
    std::vector<Part> parts;
    HTRANSFORM steps[2] = {nullptr, nullptr};
    uint32_t stepCount = 0;
    uint32_t spaces[3] = {0, 0, 0};  // input, between the steps, output
    std::unique_ptr<Profile> lab;    // kept while a lone-profile transform lives
    // Runs before the lab member is destroyed, so a step goes away before the Lab profile it was
    // built from. Null entries are normal: a chain may have one step, or its building may have
    // stopped halfway.
    ~Transform()
    {
        for (HTRANSFORM t : steps)
            if (t)
                DeleteColorTransform(t);
    }
};

std::set<Transform*> g_transforms;

// Looks the address up without following it, so a freed or foreign handle gives null.
Transform* FindTransform(SpHandle handle)
{
    auto* t = reinterpret_cast<Transform*>(static_cast<uintptr_t>(handle));
    return g_transforms.count(t) ? t : nullptr;
}

// ICM counts the same intents from 0: 2 (relative colorimetric) becomes 1 and 4 (absolute) becomes
// 3. 0 and values above 4 fall back to perceptual.
DWORD IcmIntent(uint32_t intent) { return intent >= 1 && intent <= 4 ? intent - 1 : INTENT_PERCEPTUAL; }

HTRANSFORM MakeStep(Profile* from, uint32_t fromIntent, Profile* to, uint32_t toIntent)
{
    HPROFILE profiles[2] = {from->icm, to->icm};
    DWORD intents[2] = {IcmIntent(fromIntent), IcmIntent(toIntent)};
    return CreateMultiProfileTransform(profiles, 2, intents, 2, BEST_MODE, INDEX_DONT_CARE);
}

bool BuildSteps(Transform& t)
{
    const std::vector<Part>& p = t.parts;
    if (p.size() == 1) {
        // OpenProfileBytes takes its argument by value, so the shared identity bytes are copied
        // and stay unchanged.
        t.lab.reset(OpenProfileBytes(LabIdentityProfile()));
        if (!t.lab)
            return false;
        t.steps[0] = MakeStep(p[0].profile, p[0].intent, t.lab.get(), p[0].intent);
        t.stepCount = 1;
        t.spaces[0] = p[0].profile->dataSpace;
        // With a single step the middle space equals the output space, so SpTransformApply can map
        // all three entries without a special case.
        t.spaces[1] = t.spaces[2] = kSpaceLab;
        return t.steps[0] != nullptr;
    }
    // One step per neighbouring pair: parts A, B, C give A to B and B to C. steps has two slots,
    // which is why SpTransformCombine stops at three parts. If a step fails, the destructor frees
    // those already made.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        t.steps[i] = MakeStep(p[i].profile, p[i].intent, p[i + 1].profile, p[i + 1].intent);
        if (!t.steps[i])
            return false;
    }
    t.stepCount = static_cast<uint32_t>(p.size() - 1);
    t.spaces[0] = p.front().profile->dataSpace;
    // With two parts this is already the output space; with three it is the middle profile's
    // space, in which the intermediate colours are held.
    t.spaces[1] = p[1].profile->dataSpace;
    t.spaces[2] = p.back().profile->dataSpace;
    return true;
}

SpStatus Register(std::unique_ptr<Transform> t, SpHandle* out)
{
    *out = static_cast<SpHandle>(reinterpret_cast<uintptr_t>(t.get()));
    // release() passes ownership to the set; SpTransformFree deletes the object.
    g_transforms.insert(t.release());
    return SP_OK;
}

// Gives the ICM colour type and the channel count a layout must have. Any other space returns
// false, and SpTransformApply then answers SP_UNSUPPORTED.
bool SpaceType(uint32_t space, COLORTYPE& type, uint32_t& channels)
{
    switch (space) {
    case kSpaceRgb: type = COLOR_RGB; channels = 3; return true;
    case kSpaceLab: type = COLOR_Lab; channels = 3; return true;
    case kSpaceXyz: type = COLOR_XYZ; channels = 3; return true;
    case kSpaceYxy: type = COLOR_Yxy; channels = 3; return true;
    case kSpaceCmyk: type = COLOR_CMYK; channels = 4; return true;
    case kSpaceGray: type = COLOR_GRAY; channels = 1; return true;
    default: return false;
    }
}

bool LayoutSound(const SpPixelLayout& l, uint32_t channels)
{
    if (l.sampleType != SP_SAMPLE_8 && l.sampleType != SP_SAMPLE_16)
        return false;
    if (l.channels != channels)
        return false;
    // An empty image addresses no samples, so its channel pointers may be null.
    if (l.pixels == 0 || l.lines == 0)
        return true;
    uint64_t sample = l.sampleType == SP_SAMPLE_16 ? 2 : 1;
    for (uint32_t c = 0; c < channels; ++c)
        if (!l.channel[c])
            return false;
    // The last sample of a line must lie within its line.
    return uint64_t(l.pixelStride) * (l.pixels - 1) + sample <= l.bytesPerLine;
}

// Each channel has its own start, so interleaved and planar data use the same formula. For packed
// 8-bit RGB the three starts lie one byte apart and pixelStride is 3.
uint8_t* SampleAt(const SpPixelLayout& l, uint32_t channel, uint32_t line, uint32_t pixel)
{
    return l.channel[channel] + size_t(line) * l.bytesPerLine + size_t(pixel) * l.pixelStride;
}

// Fills the four leading 16-bit words of a COLOR in channel order; channels the layout lacks stay
// 0.
void Gather(const SpPixelLayout& l, uint32_t line, std::vector<COLOR>& colors)
{
    for (uint32_t x = 0; x < l.pixels; ++x) {
        WORD w[4] = {0, 0, 0, 0};
        for (uint32_t c = 0; c < l.channels; ++c) {
            const uint8_t* s = SampleAt(l, c, line, x);
            if (l.sampleType == SP_SAMPLE_16)
                std::memcpy(&w[c], s, 2);
            else
                w[c] = static_cast<WORD>(*s * 257);
        }
        std::memset(&colors[x], 0, sizeof(COLOR));
        std::memcpy(&colors[x], w, sizeof w);
    }
}

// The inverse of Gather: 16-bit words are copied as they are, 8-bit samples are rounded to the
// nearest step. 32896 gives 128 again, and 65535 gives 255 without overflowing 32 bits.
void Scatter(const SpPixelLayout& l, uint32_t line, const std::vector<COLOR>& colors)
{
    for (uint32_t x = 0; x < l.pixels; ++x) {
        WORD w[4];
        std::memcpy(w, &colors[x], sizeof w);
        for (uint32_t c = 0; c < l.channels; ++c) {
            uint8_t* d = SampleAt(l, c, line, x);
            if (l.sampleType == SP_SAMPLE_16)
                std::memcpy(d, &w[c], 2);
            else
                *d = static_cast<uint8_t>((uint32_t(w[c]) * 255 + 32767) / 65535);
        }
    }
}

// 8-bit RGB to RGB in one step: the one case TranslateBitmapBits serves,
// on a packed copy of the line. ICM's "BGR triplets" are red first in memory.
bool TranslateRgbLine8(const Transform& t, const SpPixelLayout& in, const SpPixelLayout& out, uint32_t line,
                       std::vector<uint8_t>& packed)
{
    // packed holds 6 bytes per pixel: the first n * 3 are the gathered input, the rest receives
    // ICM's result.
    uint32_t n = in.pixels;
    for (uint32_t x = 0; x < n; ++x)
        for (uint32_t c = 0; c < 3; ++c)
            packed[size_t(x) * 3 + c] = *SampleAt(in, c, line, x);
    // Both strides are n * 3, as the copies have no padding between lines.
    if (!TranslateBitmapBits(t.steps[0], packed.data(), BM_BGRTRIPLETS, n, 1, n * 3, packed.data() + size_t(n) * 3,
                             BM_BGRTRIPLETS, n * 3, nullptr, 0))
        return false;
    const uint8_t* result = packed.data() + size_t(n) * 3;
    for (uint32_t x = 0; x < n; ++x)
        for (uint32_t c = 0; c < 3; ++c)
            *SampleAt(out, c, line, x) = result[size_t(x) * 3 + c];
    return true;
}

}  // namespace
}  // namespace sprof

using namespace sprof;

extern "C" {

SpStatus __stdcall SpTransformPartMake(SpHandle profile, uint32_t intent, uint32_t role, SpHandle* part)
{
    Profile* p = FindProfile(profile);
    if (!p)
        return SP_BAD_HANDLE;
    // The role must be exactly one of the three values; combined bits are refused.
    if (!part || (role != SP_ROLE_FIRST && role != SP_ROLE_MIDDLE && role != SP_ROLE_LAST))
        return SP_BAD_ARGUMENT;
    auto t = std::make_unique<Transform>();
    t->parts.push_back({p, intent, role});
    // A first part is a transform of its own (profile to Lab).
    if (role == SP_ROLE_FIRST && !BuildSteps(*t))
        return SP_ICM_FAILED;
    return Register(std::move(t), part);
}

SpStatus __stdcall SpTransformCombine(const SpHandle* parts, uint32_t count, SpHandle* transform)
{
    if (!parts || !transform || count < 2 || count > 3)
        return SP_BAD_ARGUMENT;
    auto t = std::make_unique<Transform>();
    for (uint32_t i = 0; i < count; ++i) {
        Transform* part = FindTransform(parts[i]);
        // Only single parts can be chained; a transform that was itself combined is refused.
        if (!part || part->parts.size() != 1)
            return SP_BAD_HANDLE;
        // Order is fixed: for three parts first, middle, last; for two parts first, last.
        uint32_t want = i == 0 ? SP_ROLE_FIRST : i + 1 == count ? SP_ROLE_LAST : SP_ROLE_MIDDLE;
        const Part& p = part->parts[0];
        // The profile may have been closed since the part was made, so its address is looked up
        // again before BuildSteps follows it.
        if (p.role != want || !FindProfile(static_cast<SpHandle>(reinterpret_cast<uintptr_t>(p.profile))))
            return SP_BAD_ARGUMENT;
        // Copies the part, so the caller may free the part handles after combining.
        t->parts.push_back(p);
    }
    if (!BuildSteps(*t))
        return SP_ICM_FAILED;
    return Register(std::move(t), transform);
}

SpStatus __stdcall SpTransformFree(SpHandle transform)
{
    Transform* t = FindTransform(transform);
    if (!t)
        return SP_BAD_HANDLE;
    g_transforms.erase(t);
    delete t;
    return SP_OK;
}

SpStatus __stdcall SpTransformSpaces(SpHandle transform, uint32_t* inSpace, uint32_t* outSpace)
{
    Transform* t = FindTransform(transform);
    if (!t)
        return SP_BAD_HANDLE;
    if (!inSpace || !outSpace)
        return SP_BAD_ARGUMENT;
    if (t->stepCount == 0)
        return SP_UNSUPPORTED;  // a middle or last part alone
    *inSpace = t->spaces[0];
    *outSpace = t->spaces[2];
    return SP_OK;
}

SpStatus __stdcall SpTransformApply(SpHandle transform, const SpPixelLayout* in, const SpPixelLayout* out)
{
    Transform* t = FindTransform(transform);
    if (!t)
        return SP_BAD_HANDLE;
    if (!in || !out)
        return SP_BAD_ARGUMENT;
    if (t->stepCount == 0)
        return SP_UNSUPPORTED;
    COLORTYPE inType, midType, outType;
    uint32_t inChannels, midChannels, outChannels;
    if (!SpaceType(t->spaces[0], inType, inChannels) || !SpaceType(t->spaces[1], midType, midChannels) ||
        !SpaceType(t->spaces[2], outType, outChannels))
        return SP_UNSUPPORTED;
    // Everything is checked before the first output sample is written.
    if (in->pixels != out->pixels || in->lines != out->lines)
        return SP_BAD_ARGUMENT;
    if (!LayoutSound(*in, inChannels) || !LayoutSound(*out, outChannels))
        return SP_BAD_ARGUMENT;

    uint32_t n = in->pixels;
    // A chain of two steps never takes this path, even for 8-bit RGB, because its intermediate is
    // kept at 16 bits.
    bool bitmapPath = t->stepCount == 1 && in->sampleType == SP_SAMPLE_8 && out->sampleType == SP_SAMPLE_8 &&
                      inType == COLOR_RGB && outType == COLOR_RGB;
    std::vector<uint8_t> packed;
    std::vector<COLOR> a, b;
    if (bitmapPath)
        packed.resize(size_t(n) * 6);
    else
        a.resize(n), b.resize(n);
    // Each line is read completely before any of it is written, so input and output may share one
    // buffer with the same layout. If ICM fails, lines already finished stay written.
    for (uint32_t line = 0; line < in->lines; ++line) {
        if (bitmapPath) {
            if (!TranslateRgbLine8(*t, *in, *out, line, packed))
                return SP_ICM_FAILED;
            continue;
        }
        Gather(*in, line, a);
        if (!TranslateColors(t->steps[0], a.data(), n, inType, b.data(), t->stepCount == 1 ? outType : midType))
            return SP_ICM_FAILED;
        if (t->stepCount == 2) {
            if (!TranslateColors(t->steps[1], b.data(), n, midType, a.data(), outType))
                return SP_ICM_FAILED;
            // The second step wrote into a; swapping puts the result in b, where Scatter expects
            // it for either step count.
            a.swap(b);
        }
        Scatter(*out, line, b);
    }
    return SP_OK;
}

}  // extern "C"
