#include "recordio/field_editing.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace roadtrk {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t kPow10[] = {1,         10,         100,         1000,       10000,
                                    100000,    1000000,    10000000,    100000000,  1000000000};

void fillStars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Fw.d by exact integer arithmetic for |x| < 2^32 and d <= 9, which covers every coordinate: a
// double is m * 2^e exactly, so |x| * 10^d = m * 10^d / 2^-e with m * 10^d < 2^83; the quotient
// rounded half to even is the text's digits. False for values it does not cover.
bool editFixedExact(char* out, int w, int d, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  if (d > 9 || e >= 0 || (m != 0 && 64 - std::countl_zero(m) + e > 32)) return false;
  const int k = -e;  // 1 to 1074
  const Uint128 n = Uint128{m} * kPow10[d];
  std::uint64_t q = 0;  // round(|x| * 10^d)
  if (k < 128) {
    const Uint128 quotient = n >> k;
    const Uint128 rest = n & ((Uint128{1} << k) - 1);
    const Uint128 half = Uint128{1} << (k - 1);
    q = static_cast<std::uint64_t>(quotient);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }  // else n < 2^83 <= half: rounds to 0

  // The text from the right: d fraction digits, the point, the integer digits (none for 0).
  char text[40];
  char* const end = text + sizeof text;
  char* p = end;
  const bool negative = (bits >> 63) != 0 && q != 0;
  for (int i = 0; i < d; ++i) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  *--p = '.';
  for (; q != 0; q /= 10) *--p = static_cast<char>('0' + q % 10);
  int size = static_cast<int>(end - p) + (negative ? 1 : 0);
  if (size > w) {
    fillStars(out, w);
    return true;
  }
  if (*p == '.' && size < w) {
    *--p = '0';
    ++size;
  }
  if (negative) *--p = '-';
  std::memset(out, ' ', static_cast<std::size_t>(w - size));
  std::memcpy(out + (w - size), p, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

void editInteger(char* out, int w, int m, std::int32_t value) {
  // The magnitude as unsigned, so that -2147483648 has one. Digits are built from the right.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char text[80];
  char* const end = text + sizeof text;
  char* p = end;
  while (magnitude != 0) {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  while (end - p < m) *--p = '0';
  if (value < 0) *--p = '-';
  int n = static_cast<int>(end - p);
  if (n > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + (w - n), p, static_cast<std::size_t>(n));
}

void editFixed(char* out, int w, int d, double value) {
  if (editFixedExact(out, w, d, value)) return;
  // Everything else: std::to_chars in fixed notation with a precision rounds the exact binary value, ties to even:
  // 139.01953125 gives "139.0195312". A detour through 15 or 17 significant digits would not.
  if (!std::isfinite(value)) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char text[400];
  double magnitude = std::fabs(value);
  auto r = std::to_chars(text + 1, text + sizeof text, magnitude, std::chars_format::fixed, d);
  if (r.ec != std::errc()) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char* begin = text + 1;
  char* end = r.ptr;
  bool leadingZero = begin[0] == '0' && begin[1] == '.';
  bool zero = true;
  for (const char* p = begin; p != end; ++p) {
    if (*p >= '1' && *p <= '9') {
      zero = false;
      break;
    }
  }
  if (leadingZero) ++begin;  // the integer part 0 has no digit, for now
  bool negative = std::signbit(value) && !zero;
  int size = static_cast<int>(end - begin) + (negative ? 1 : 0);
  if (size > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  if (leadingZero && size < w) {
    *--begin = '0';
    ++size;
  }
  if (negative) *--begin = '-';
  std::memset(out, ' ', static_cast<std::size_t>(w - size));
  std::memcpy(out + (w - size), begin, static_cast<std::size_t>(size));
}

void editChars(char* out, int w, const char* data, std::size_t size) {
  std::size_t width = static_cast<std::size_t>(w);
  if (width >= size) {
    std::memset(out, ' ', width - size);
    std::memcpy(out + (width - size), data, size);
  } else {
    std::memcpy(out, data, width);
  }
}

}  // namespace roadtrk
