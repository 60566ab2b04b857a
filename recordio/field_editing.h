// Editing of single values into fixed-width output fields. Each writes exactly w bytes.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace roadtrk {

// Iw.m: at least m digits, a minus sign for negative values, right-justified; w asterisks when
// the text does not fit. I5: -12 -> "  -12"; I5.5: 123 -> "00123", -12 -> "*****".
// Inline, so that a layout's constant w and m fold into the editing; wide fields go out of line.
[[gnu::always_inline]] inline void editInteger(char* out, int w, int m, std::int32_t value);
void editWideInteger(char* out, int w, int m, std::int32_t value);

// Aw of a field of length L: right-justified with blanks when w > L, its leftmost w bytes when
// w < L. A5 of "AB" -> "   AB"; A2 of "ABCDE" -> "AB".
void editChars(char* out, int w, const char* data, std::size_t size);

namespace detail {

inline constexpr std::uint64_t kPow10[] = {1ull,         10ull,        100ull,     1000ull,
                                           10000ull,     100000ull,    1000000ull, 10000000ull,
                                           100000000ull, 1000000000ull};

// "00" to "99": two digits at a time.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

inline void writeDigits2(char* out, std::uint32_t v) {
  std::memcpy(out, kDigitPairs + 2 * v, 2);
}

// "000" to "999", the first digit in the lowest byte (the first in memory).
inline constexpr auto kThreeDigits = [] {
  std::array<std::uint32_t, 1000> t{};
  for (std::uint32_t v = 0; v < 1000; ++v) {
    t[v] = ('0' + v / 100) | ('0' + v / 10 % 10) << 8 | ('0' + v % 10) << 16;
  }
  return t;
}();

// The point and the seven digits of v < 10^7 as one word, the point in the lowest byte (the first
// in memory): three digits and two pairs from the tables.
inline std::uint64_t pointAndSevenDigits(std::uint32_t v) {
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v - high * 10000;
  std::uint16_t pair1, pair2;
  std::memcpy(&pair1, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(&pair2, kDigitPairs + 2 * (low % 100), 2);
  return '.' | std::uint64_t{kThreeDigits[high]} << 8 | std::uint64_t{pair1} << 32 |
         std::uint64_t{pair2} << 48;
}

// round(|x| * 10^d) by exact integer arithmetic, for |x| < 2^32 and d <= 9; false otherwise.
bool roundScaledExactly(double value, int d, std::uint64_t& q);

// Fw.d for the values the integer path does not cover: large magnitudes, many decimals, and
// infinities (asterisks).
void editFixedByCharconv(char* out, int w, int d, double value);

// round(|x| * 10^d), ties to even, for |x| < 2^32 and d <= 9, which covers every coordinate.
inline bool roundScaled(double value, int d, std::uint64_t& q) {
  if (d > 9) return false;
  // y = |x| * 10^d rounded to double. Rounding keeps order and every k + 1/2 below 2^33 is a
  // double, so y is on the same side of each half as the exact product, or exactly on it: only a
  // y that is a half needs the exact path. y + 0.5 may round up across an integer when y lies
  // just below a half; then y is more than a half away from the integer, and the exact path
  // takes it too. (So do the rare y within 2^-19 of a half: a margin changes no result.)
  const double y = std::fabs(value) * static_cast<double>(kPow10[d]);
  if (y < 8589934592.0) {
    const auto nearest = static_cast<std::int64_t>(y + 0.5);
    if (std::fabs(y - static_cast<double>(nearest)) < 0.5 - 0x1p-19) {
      q = static_cast<std::uint64_t>(nearest);
      return true;
    }
  }
  // Through a variable of its own, so that q stays out of memory on the common path.
  std::uint64_t exact = 0;
  const bool ok = roundScaledExactly(value, d, exact);
  q = exact;
  return ok;
}

inline void fillStars(char* out, int w) {
  std::memset(out, '*', static_cast<std::size_t>(w));
}

}  // namespace detail

// Fw.d: the exact binary value rounded to d decimals, ties to even; no sign when the rounded value
// is zero; a "0" before the point only where it fits. F10.7: 35.01171875 -> "35.0117188",
// -0.00000004 -> " 0.0000000"; F9.7: -0.5 -> "-.5000000"; F10.7: -35.5 -> "**********".
// Inline, so that a layout's constant w and d fold into the editing of each field.
[[gnu::always_inline]] inline void editFixed(char* out, int w, int d, double value) {
  using namespace detail;
  std::uint64_t q;
  if (!roundScaled(value, d, q)) {
    editFixedByCharconv(out, w, d, value);
    return;
  }
  const bool negative = std::signbit(value) && q != 0;
  // The text is placed from the right end of the field: the fraction's d digits, the point, the
  // integer digits (none for 0), then a "0" where it fits, the sign. Blanks go in first: the
  // columns left of the point that nothing else takes keep them.
  std::memset(out, ' ', static_cast<std::size_t>(w - d - 1 > 0 ? w - d - 1 : 0));
  std::uint64_t integerPart;
  char* p = out + w;
  if (d == 7 && w >= 8) {  // the coordinates' case: point and fraction in one store
    integerPart = q / 10000000;
    const auto fraction = static_cast<std::uint32_t>(q - integerPart * 10000000);
    const std::uint64_t text = pointAndSevenDigits(fraction);
    p -= 8;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &text, 8);
    } else {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(text >> (8 * i));
    }
  } else {
    integerPart = q / kPow10[d];
    std::uint64_t fraction = q % kPow10[d];
    for (int i = 0; i < d; ++i, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    *--p = '.';
  }
  char* const left = out + (negative ? 1 : 0);
  // Coordinates have at most three integer digits. (|x| < 2^32 here, but rounding may carry the
  // integer part to 2^32 itself.)
  if (integerPart < 1000) {
    const auto integer = static_cast<std::uint32_t>(integerPart);
    const int n = integer >= 100 ? 3 : integer >= 10 ? 2 : integer > 0 ? 1 : 0;
    if (p - left < n) {
      fillStars(out, w);
      return;
    }
    if (n == 3) {
      p -= 3;
      p[0] = static_cast<char>('0' + integer / 100);
      writeDigits2(p + 1, integer % 100);
    } else if (n == 2) {
      p -= 2;
      writeDigits2(p, integer);
    } else if (n == 1) {
      *--p = static_cast<char>('0' + integer);
    }
  } else {
    for (std::uint64_t v = integerPart; v != 0; v /= 10) {
      if (p <= left) {
        fillStars(out, w);
        return;
      }
      *--p = static_cast<char>('0' + v % 10);
    }
  }
  if (p < left) {  // no room for the sign
    fillStars(out, w);
    return;
  }
  if (integerPart == 0 && p > left) *--p = '0';
  if (negative) *--p = '-';
}

[[gnu::always_inline]] inline void editInteger(char* out, int w, int m, std::int32_t value) {
  if (w > 16 || m > 10) {
    editWideInteger(out, w, m, value);
    return;
  }
  // The text is built right-aligned in sixteen blanks, and the field is their last w bytes. The
  // magnitude is taken as unsigned, so that -2147483648 has one.
  char text[16];
  std::memset(text, ' ', sizeof text);
  char* const end = text + sizeof text;
  char* p = end;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  for (; magnitude != 0; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
  while (end - p < m) *--p = '0';
  if (value < 0) *--p = '-';
  if (end - p > w) {
    detail::fillStars(out, w);
    return;
  }
  std::memcpy(out, end - w, static_cast<std::size_t>(w));
}

}  // namespace roadtrk
