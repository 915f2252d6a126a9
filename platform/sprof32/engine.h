// Internal objects of the engine stand-in, shared by its source files.
#pragma once

#include "sprof32.h"

#include <icm.h>

#include <cstdint>
#include <vector>

namespace sprof {

constexpr uint32_t kSpaceRgb = 0x52474220;   // 'RGB '
constexpr uint32_t kSpaceCmyk = 0x434D594B;  // 'CMYK'
constexpr uint32_t kSpaceLab = 0x4C616220;   // 'Lab '
constexpr uint32_t kSpaceXyz = 0x58595A20;   // 'XYZ '
constexpr uint32_t kSpaceGray = 0x47524159;  // 'GRAY'
constexpr uint32_t kSpaceYxy = 0x59787920;   // 'Yxy '

// An opened profile: its bytes (checked before ICM sees them) and the ICM handle.
struct Profile {
    std::vector<uint8_t> bytes;
    HPROFILE icm = nullptr;
    uint32_t deviceClass = 0;
    uint32_t dataSpace = 0;
    uint32_t connectionSpace = 0;
    ~Profile();
};

Profile* FindProfile(SpHandle handle);

// Opens a profile from memory; null when the bytes are not a sound profile.
Profile* OpenProfileBytes(std::vector<uint8_t> bytes);

// The engine's own Lab identity profile (v2, 'abst'), paired with a lone
// profile so that ICM can build a transform from it.
const std::vector<uint8_t>& LabIdentityProfile();

uint32_t ReadBe32(const uint8_t* p);
uint16_t ReadBe16(const uint8_t* p);

}  // namespace sprof
