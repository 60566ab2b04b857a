/*
 * Turns bytes into four-character hex escapes, one at a time into a caller's buffer or wherever a
 * string holds a control character.
 */
#include "recordio/shown_bytes.h"

namespace roadtrk {

bool appendEscaped(unsigned char b, char* out, std::size_t capacity, std::size_t& stored) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (capacity - stored < kEscapedByteSize) return false;
  out[stored++] = '\\';
  out[stored++] = 'x';
  // High half first: 0x1b gives '1', then 'b'.
  out[stored++] = kHex[b >> 4];
  out[stored++] = kHex[b & 15];
  return true;
}

std::string withControlsEscaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Compared unsigned, or bytes from 0x80 up could count as negative and be escaped.
    if (b >= 0x20 && b != 0x7f) {
      shown += c;
      continue;
    }
    char escaped[kEscapedByteSize];
    std::size_t stored = 0;
    appendEscaped(b, escaped, sizeof escaped, stored);
    shown.append(escaped, stored);
  }
  return shown;
}

}  // namespace roadtrk
