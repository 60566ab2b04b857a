// Numbers of the output documents, formatted without locale or stream overhead.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace trkexport {

// Room for any number formatted here and its terminating null.
constexpr std::size_t kNumberSize = 32;

// Seven decimals: a centimetre on the ground, finer than the track files' own digits. Writes a
// null-terminated string to out and returns its length. Degrees are scaled to whole units of
// 1e-7 and printed as an integer, several times faster than general fixed formatting; the scaling
// can move a value lying within a rounding error of a half unit to the other side, a difference
// of 1e-7 degree at most.
inline std::size_t formatDegrees(double value, char (&out)[kNumberSize]) {
  constexpr std::int64_t kUnits = 10000000;
  const double scaled = value * 1e7;
  if (!(scaled > -9e15 && scaled < 9e15)) {  // not degrees: the general path (also NaN)
    auto result = std::to_chars(out, out + kNumberSize - 1, value, std::chars_format::fixed, 7);
    *result.ptr = '\0';
    return static_cast<std::size_t>(result.ptr - out);
  }
  // Rounded half away from zero, as llround does, without the call: the truncation is exact
  // below 2^53 and so is the remainder, so the comparison with a half decides as llround would.
  std::int64_t units = static_cast<std::int64_t>(scaled);
  const double rest = scaled - static_cast<double>(units);
  if (rest >= 0.5) {
    ++units;
  } else if (rest <= -0.5) {
    --units;
  }
  char* p = out;
  if (units < 0) {
    *p++ = '-';
    units = -units;
  }
  auto whole = std::to_chars(p, out + kNumberSize - 9, units / kUnits);
  p = whole.ptr;
  *p++ = '.';
  std::int64_t fraction = units % kUnits;
  for (int i = 6; i >= 0; --i) {
    p[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  p += 7;
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

// The number a document's text of formatDegrees (or any decimal) stands for: what a reader of the
// document takes, and what the formats that keep binary numbers keep, so that all hold the same:
// "139.7012346" -> 139.7012346.
inline double printedValue(const char* text, std::size_t size) {
  double value = 0;
  std::from_chars(text, text + size, value);
  return value;
}

// Degrees as a document prints them (formatDegrees), for the formats that keep binary numbers or
// measure the lines: 139.70123456 -> 139.7012346. The units of 1e-7 are those formatDegrees
// prints (std::round rounds half away from zero as it does), and dividing them, exact below
// 2^53, by 1e7 gives the double nearest to the printed decimal, as reading the text would.
inline double printedDegrees(double degrees) {
  const double scaled = degrees * 1e7;
  if (!(scaled > -9e15 && scaled < 9e15)) {
    char text[kNumberSize];
    return printedValue(text, formatDegrees(degrees, text));
  }
  return std::round(scaled) / 1e7 + 0.0;  // no negative zero: "0.0000000" reads as 0
}

// A longitude in [-180, 180) as formatDegrees prints it: wrapped into the range, and a value that
// would print as 180.0000000 made -180, the same meridian.
inline double normaliseLongitude(double value) {
  if (!std::isfinite(value)) return value;
  if (!(value >= -180 && value < 180)) {
    value = std::fmod(value + 180, 360);
    if (value < 0) value += 360;
    value -= 180;
  }
  if (value * 1e7 >= 1799999999.5) value = -180;
  return value;
}

// The shortest form that reads back as the same value (heights, sizes).
inline std::size_t formatShortest(double value, char (&out)[kNumberSize]) {
  auto result = std::to_chars(out, out + kNumberSize - 1, value);
  *result.ptr = '\0';
  return static_cast<std::size_t>(result.ptr - out);
}

// Metres in fixed notation, never in exponent form: XML Schema's decimal type, which GPX gives
// its heights, has none. Rounded to a micrometre, far below any altitude's accuracy, which also
// bounds the digits of a value that a datum shift made tiny; trailing zeros are left off. Heights
// stay within some hundred kilometres; a magnitude from 1e15 up, which no height has, is written
// as the nearest that fits.
inline std::size_t formatHeight(double value, char (&out)[kNumberSize]) {
  constexpr double kLargest = 999999999999999;
  if (!(value < kLargest)) value = std::isnan(value) ? 0 : kLargest;
  if (!(value > -kLargest)) value = -kLargest;
  if (std::fabs(value) < 1e9) value = std::round(value * 1e6) / 1e6;
  value += 0.0;  // no negative zero
  auto result = std::to_chars(out, out + kNumberSize - 1, value, std::chars_format::fixed);
  *result.ptr = '\0';
  return static_cast<std::size_t>(result.ptr - out);
}

// Fixed decimals, for picture coordinates.
inline std::size_t formatFixed(double value, int decimals, char (&out)[kNumberSize]) {
  auto result =
      std::to_chars(out, out + kNumberSize - 1, value, std::chars_format::fixed, decimals);
  *result.ptr = '\0';
  return static_cast<std::size_t>(result.ptr - out);
}

}  // namespace trkexport
