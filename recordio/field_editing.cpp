#include "recordio/field_editing.h"

#include <charconv>
#include <system_error>

namespace roadtrk {
namespace detail {

bool roundScaledExactly(double value, int d, std::uint64_t& q) {
  __extension__ typedef unsigned __int128 Uint128;
  if (d > 9) return false;
  // A double is m * 2^e exactly, so |x| * 10^d = m * 10^d / 2^-e with m * 10^d < 2^83; the
  // quotient rounded half to even is the answer.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  if (e >= 0 || (m != 0 && 64 - std::countl_zero(m) + e > 32)) return false;
  const int k = -e;  // 1 to 1074
  const Uint128 n = Uint128{m} * kPow10[d];
  q = 0;
  if (k < 128) {
    // n / 2^k with one more bit (the half) and whether anything lies below that bit.
    const Uint128 twice = n >> (k - 1);
    const bool below = (twice << (k - 1)) != n;
    q = static_cast<std::uint64_t>(twice >> 1);
    if ((twice & 1) != 0 && (below || (q & 1) != 0)) ++q;
  }  // else n < 2^83 <= half: rounds to 0
  return true;
}

// Everything else: std::to_chars in fixed notation with a precision rounds the exact binary value,
// ties to even: 139.01953125 gives "139.0195312". A detour through 15 or 17 significant digits
// would not.
void editFixedByCharconv(char* out, int w, int d, double value) {
  if (!std::isfinite(value)) {
    fillStars(out, w);
    return;
  }
  // The largest double has 309 integer digits; with the point and the at most 17 decimals a layout
  // allows (F(w, d) in record_layout.h), its text fits with room to spare.
  char text[400];
  double magnitude = std::fabs(value);
  auto r = std::to_chars(text + 1, text + sizeof text, magnitude, std::chars_format::fixed, d);
  if (r.ec != std::errc()) {
    fillStars(out, w);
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
    fillStars(out, w);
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

void editWideInteger(char* out, int w, int m, std::int32_t value) {
  editIntegerIn<80>(out, w, m, value);  // a layout's w is at most 64
}

}  // namespace detail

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
