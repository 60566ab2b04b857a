// Numbers of the output documents, formatted without locale or stream overhead.
#ifndef EXPORT_NUMBER_FORMAT_H
#define EXPORT_NUMBER_FORMAT_H

#include <charconv>
#include <cstddef>

namespace trkexport {

// Room for any number formatted here and its terminating null.
constexpr std::size_t kNumberSize = 32;

// Seven decimals: a centimetre on the ground, finer than the track files' own digits. Writes a
// null-terminated string to out and returns its length.
inline std::size_t formatDegrees(double value, char (&out)[kNumberSize]) {
  if (value > -0.00000005 && value < 0.00000005) value = 0;  // no "-0.0000000"
  auto result = std::to_chars(out, out + kNumberSize - 1, value, std::chars_format::fixed, 7);
  *result.ptr = '\0';
  return static_cast<std::size_t>(result.ptr - out);
}

// The shortest form that reads back as the same value (heights, sizes).
inline std::size_t formatShortest(double value, char (&out)[kNumberSize]) {
  auto result = std::to_chars(out, out + kNumberSize - 1, value);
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

#endif  // EXPORT_NUMBER_FORMAT_H
