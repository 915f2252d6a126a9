// Where the engine's ICC profiles live, and how many there are.
#pragma once

#include <cstdint>
#include <string>

namespace qex {

std::string ProfileFolder();
uint32_t CountProfileFiles(const std::string& folder);

}  // namespace qex
