// Editing of single values into fixed-width output fields. Each writes exactly w bytes.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace roadtrk {

// Iw.m: at least m digits, a minus sign for negative values, right-justified; w asterisks when
// the text does not fit. I5: -12 -> "  -12"; I5.5: 123 -> "00123", -12 -> "*****".
// Inline, so that a layout's constant w and m fold into the editing; wide fields go out of line.
[[gnu::always_inline]] inline void editInteger(char* out, int w, int m, std::int32_t value);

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

// Every edit whose text does not fit writes this instead: w asterisks.
inline void fillStars(char* out, int w) {
  std::memset(out, '*', static_cast<std::size_t>(w));
}

// The decimal digits of v placed so that the last one lies just before `end`; returns where the
// first one is. Two digits a step from the table, from the back, and a single one last when their
// count is odd. Nothing for 0: each edit decides what a zero shows (I5.0 of 0 is all blanks, the
// integer part of F8.7 of 0.5 has no digit).
template <class Unsigned>
[[gnu::always_inline]] inline char* placeDecimal(char* end, Unsigned v) {
  static_assert(std::is_unsigned_v<Unsigned>);
  char* p = end;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * v, 2);
  } else if (v != 0) {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

// Iw.m for w > 16 or m > 10, out of line.
void editWideInteger(char* out, int w, int m, std::int32_t value);

// Iw.m built right-aligned in kText blanks, the field being their last w bytes; kText holds the
// longest text the caller lets through (m digits, or the ten of a 32-bit magnitude, and a sign).
template <std::size_t kText>
[[gnu::always_inline]] inline void editIntegerIn(char* out, int w, int m, std::int32_t value) {
  char text[kText];
  std::memset(text, ' ', kText);
  char* const end = text + kText;
  // The magnitude as unsigned, so that -2147483648 has one.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* p = placeDecimal(end, magnitude);
  while (end - p < m) *--p = '0';
  if (value < 0) *--p = '-';
  if (end - p > w) {
    fillStars(out, w);
    return;
  }
  std::memcpy(out, end - w, static_cast<std::size_t>(w));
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

// Fw.d, scale and round: round(|x| * 10^d), ties to even, for |x| < 2^32 and d <= 9, which covers
// every coordinate; false for what only editFixedByCharconv can edit.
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
  // The exact path, through a variable of its own, so that q stays out of memory on the common
  // path.
  std::uint64_t exact = 0;
  const bool ok = roundScaledExactly(value, d, exact);
  q = exact;
  return ok;
}

// Fw.d, place the decimals: the point and the d decimals of q (|x| scaled by 10^d) placed so that
// the last decimal lies just before `end`; returns where the point is. The integer part of q is
// left in `integerPart`.
[[gnu::always_inline]] inline char* placePointAndDecimals(char* end, int d, std::uint64_t q,
                                                          std::uint64_t& integerPart) {
  if (d == 7) {  // the coordinates' case: point and decimals in one store
    integerPart = q / 10000000;
    const std::uint64_t text =
        pointAndSevenDigits(static_cast<std::uint32_t>(q - integerPart * 10000000));
    char* const p = end - 8;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &text, 8);
    } else {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(text >> (8 * i));
    }
    return p;
  }
  integerPart = q / kPow10[d];
  // Below 10^d <= 10^9: 32 bits.
  char* p = placeDecimal(end, static_cast<std::uint32_t>(q - integerPart * kPow10[d]));
  while (end - p < d) *--p = '0';
  *--p = '.';
  return p;
}

// Fw.d, place the integer part: the integer digits (none for 0) placed before the point at `point`,
// then a "0" for a zero integer part where a column is left, then the sign. False, with nothing
// placed, when the digits and the sign do not fit between the field's start `out` and the point.
[[gnu::always_inline]] inline bool placeIntegerPart(char* out, char* point,
                                                    std::uint64_t integerPart, bool negative) {
  char* const left = out + (negative ? 1 : 0);  // the sign's column stays free
  const std::ptrdiff_t room = point - left;
  // The integer part is below 2^32, or 2^32 itself where rounding carried into it: at most ten
  // digits, so it fits in `room` columns exactly when it is below 10^room.
  if (room < 0 || (room < 10 && integerPart >= kPow10[room])) return false;
  // Only 2^32 itself needs 64-bit steps.
  char* p = integerPart >> 32 == 0 ? placeDecimal(point, static_cast<std::uint32_t>(integerPart))
                                   : placeDecimal(point, integerPart);
  if (integerPart == 0 && p > left) *--p = '0';
  if (negative) *--p = '-';
  return true;
}

}  // namespace detail

// Fw.d, for d < w: the exact binary value rounded to d decimals, ties to even; no sign when the
// rounded value is zero; a "0" before the point only where it fits. F10.7: 35.01171875 ->
// "35.0117188", -0.00000004 -> " 0.0000000"; F9.7: -0.5 -> "-.5000000"; F10.7: -35.5 ->
// "**********". Inline, so that a layout's constant w and d fold into the editing of each field.
[[gnu::always_inline]] inline void editFixed(char* out, int w, int d, double value) {
  using namespace detail;
  std::uint64_t q;
  if (!roundScaled(value, d, q)) {
    editFixedByCharconv(out, w, d, value);
    return;
  }
  const bool negative = std::signbit(value) && q != 0;
  // The text is placed from the right end of the field. Blanks go in first: the columns left of
  // the point that neither the digits nor the sign take keep them.
  std::memset(out, ' ', static_cast<std::size_t>(w - d - 1 > 0 ? w - d - 1 : 0));
  std::uint64_t integerPart;
  char* const point = placePointAndDecimals(out + w, d, q, integerPart);
  if (!placeIntegerPart(out, point, integerPart, negative)) fillStars(out, w);
}

[[gnu::always_inline]] inline void editInteger(char* out, int w, int m, std::int32_t value) {
  if (w > 16 || m > 10) {
    detail::editWideInteger(out, w, m, value);
    return;
  }
  detail::editIntegerIn<16>(out, w, m, value);
}

}  // namespace roadtrk
