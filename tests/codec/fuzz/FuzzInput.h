// Shared helper of the fuzz targets: the input as a NUL-terminated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillo_fuzz {

// The engine reads texts up to their first NUL, as the adapters hand them.
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A check that survives NDEBUG and makes libFuzzer report the input.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace quillo_fuzz
