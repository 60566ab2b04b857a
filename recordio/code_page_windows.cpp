// Code page conversion on Windows, where the C library has no iconv: code page 932 through the
// system's own tables (MultiByteToWideChar), UTF-8 decoded here. Each character is converted on
// its own, so that a bad byte is found where glibc's iconv finds it, and with the same refusals:
// MultiByteToWideChar takes 0x80, 0xA0 and 0xFD-0xFF as characters of their own (the system's
// "best fit" table), which glibc's CP932 does not have. tests/windows/code_page_windows_test.cpp
// holds the two against each other on every one- and two-byte sequence.
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "recordio/code_page.h"

namespace roadtrk {

namespace {

// What the opaque descriptor holds here: the direction, as a small number.
enum class Direction : std::uintptr_t { none, cp932ToUtf8, utf8ToCp932, utf8ToUtf8, utf8ToUtf32le };

Direction directionOf(void* descriptor) {
  return static_cast<Direction>(reinterpret_cast<std::uintptr_t>(descriptor));
}

bool namesUtf8(std::string_view name) {
  return name == "UTF-8" || name == "UTF8" || name == "utf-8" || name == "utf8";
}

bool namesCp932(std::string_view name) {
  return name == "CP932" || name == "cp932" || name == "WINDOWS-31J" || name == "SHIFT_JIS";
}

// The bytes of one character of code page 932 that starts at `in`: 1 or 2, 0 when the first byte
// is none glibc takes, and -1 when a lead byte is the last byte of the input.
int cp932Length(std::string_view in) {
  const auto b = static_cast<unsigned char>(in[0]);
  if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) return 1;
  if (b == 0x80 || b == 0xA0 || b >= 0xFD) return 0;
  return in.size() < 2 ? -1 : 2;
}

// One UTF-8 character as glibc takes it (no overlong forms, surrogates or values past U+10FFFF):
// its bytes, 0 when invalid, -1 when cut short by the input's end; its value in `code`.
int utf8Length(std::string_view in, char32_t& code) {
  const auto b = static_cast<unsigned char>(in[0]);
  int n;
  char32_t c;
  char32_t least;
  if (b < 0x80) {
    code = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
    least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
    least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  for (int k = 1; k < n; ++k) {
    if (static_cast<std::size_t>(k) >= in.size()) return -1;
    const auto t = static_cast<unsigned char>(in[static_cast<std::size_t>(k)]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  code = c;
  return n;
}

// UTF-16 of one code point: its units.
int utf16Of(char32_t c, wchar_t* units) {
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
    return 1;
  }
  c -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// One character converted into `out` (room for 4 bytes at least): the bytes stored, or 0 when
// the target has no counterpart or the source none is valid; `taken` gets the source's bytes, -1
// when cut short.
int convertOne(Direction direction, std::string_view in, char* out, int& taken) {
  wchar_t units[2];
  int count;
  if (direction == Direction::cp932ToUtf8) {
    taken = cp932Length(in);
    if (taken <= 0) return 0;
    if (taken == 1 && static_cast<unsigned char>(in[0]) < 0x80) {
      out[0] = in[0];
      return 1;
    }
    count = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in.data(), taken, units, 2);
    if (count <= 0) return 0;
    return ::WideCharToMultiByte(CP_UTF8, 0, units, count, out, 4, nullptr, nullptr);
  }
  char32_t code = 0;
  taken = utf8Length(in, code);
  if (taken <= 0) return 0;
  if (direction == Direction::utf8ToUtf32le) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((code >> (8 * k)) & 0xFF);
    return 4;
  }
  if (direction == Direction::utf8ToUtf8 || code < 0x80) {
    for (int k = 0; k < taken; ++k) out[k] = in[static_cast<std::size_t>(k)];
    return taken;
  }
  count = utf16Of(code, units);
  BOOL defaulted = FALSE;
  const int n =
      ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, count, out, 4, nullptr, &defaulted);
  return defaulted ? 0 : n;
}

}  // namespace

CodePageConverter CodePageConverter::cp932ToUtf8() {
  return CodePageConverter("UTF-8", "CP932");
}

CodePageConverter CodePageConverter::utf8ToCp932() {
  return CodePageConverter("CP932", "UTF-8");
}

CodePageConverter::CodePageConverter(const char* to, const char* from) : descriptor_(nullptr) {
  Direction d = Direction::none;
  if (namesUtf8(to) && namesCp932(from)) d = Direction::cp932ToUtf8;
  if (namesCp932(to) && namesUtf8(from)) d = Direction::utf8ToCp932;
  if (namesUtf8(to) && namesUtf8(from)) d = Direction::utf8ToUtf8;
  if (std::string_view(to) == "UTF-32LE" && namesUtf8(from)) d = Direction::utf8ToUtf32le;
  if (d == Direction::none) {
    throw std::runtime_error(std::string("this build cannot convert ") + from + " to " + to);
  }
  descriptor_ = reinterpret_cast<void*>(static_cast<std::uintptr_t>(d));
}

CodePageConverter::CodePageConverter(CodePageConverter&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, nullptr)) {}

CodePageConverter& CodePageConverter::operator=(CodePageConverter&& other) noexcept {
  descriptor_ = std::exchange(other.descriptor_, nullptr);
  return *this;
}

CodePageConverter::~CodePageConverter() = default;

void CodePageConverter::close() noexcept {
  descriptor_ = nullptr;
}

bool CodePageConverter::convert(std::string_view in, std::string& out, std::size_t* badOffset) {
  out.clear();
  const Direction d = directionOf(descriptor_);
  char one[4];
  for (std::size_t at = 0; at < in.size();) {
    int taken = 0;
    const int n = convertOne(d, in.substr(at), one, taken);
    if (n <= 0) {
      if (badOffset != nullptr) *badOffset = at;
      return false;
    }
    out.append(one, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(taken);
  }
  return true;
}

std::size_t CodePageConverter::convertInto(std::string_view in, char* out, std::size_t capacity,
                                           std::size_t& written, Stop& stop) {
  const Direction d = directionOf(descriptor_);
  written = 0;
  char one[4];
  std::size_t at = 0;
  while (at < in.size()) {
    int taken = 0;
    const int n = convertOne(d, in.substr(at), one, taken);
    if (n <= 0) {
      stop = Stop::badByte;
      return at;
    }
    if (written + static_cast<std::size_t>(n) > capacity) {
      stop = Stop::full;
      return at;
    }
    for (int k = 0; k < n; ++k) out[written++] = one[k];
    at += static_cast<std::size_t>(taken);
  }
  stop = Stop::done;
  return at;
}

}  // namespace roadtrk
