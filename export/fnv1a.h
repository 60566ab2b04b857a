// FNV-1a over a string's bytes, 64 bits: cheap, stable across runs and systems, and spread well
// enough for what the export keys by name (a route's colour, the distinct routes' count).
// fnv1a("") = 0xcbf29ce484222325, fnv1a("a") = 0xaf63dc4c8601ec8c.
#pragma once

#include <cstdint>
#include <string_view>

namespace trkexport {

constexpr std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211u;
  }
  return h;
}

}  // namespace trkexport
