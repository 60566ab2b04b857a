// Bytes that cannot be shown to the user as they are, shown as roadtrk shows them: "\x1b" each.
// roadtrk's UTF-8 mode shows so the bytes of a name that are no text; roadtrk-export shows so the
// control characters of a name in its one-line messages, which would otherwise reach the
// terminal as commands (an ESC ] 0; sets the window's title).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace roadtrk {

// The room one escaped byte takes.
inline constexpr std::size_t kEscapedByteSize = 4;

// Appends "\x83" for byte b at out[stored], and moves stored on; false when fewer than
// kEscapedByteSize bytes of the capacity are left.
bool appendEscaped(unsigned char b, char* out, std::size_t capacity, std::size_t& stored);

// Text with every control character (0x00 to 0x1f, 0x7f) escaped, every other byte as it is:
// "a\x1b]0;b" -> "a\\x1b]0;b".
std::string withControlsEscaped(std::string_view text);

}  // namespace roadtrk
