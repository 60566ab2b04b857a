// The UTF-8 mode's edges. Inside, a run is the code page 932 run byte for byte; with the mode on,
// only what crosses to the user or the system is converted: console output and diagnostics to
// UTF-8, names handed to the system to UTF-8, names and typed text from UTF-8. Off (the default),
// nothing here is used and every byte passes as it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace roadtrk {

// Strict conversions return a length, or kNotConverted (`bad` then tells why).
inline constexpr std::size_t kNotConverted = static_cast<std::size_t>(-1);
enum class BadText { none, invalidSource, noCounterpart, tooLong };

// The mode of one run and its converters, opened when the mode is turned on and kept for the run.
class Utf8Edges {
 public:
  Utf8Edges();
  ~Utf8Edges();
  Utf8Edges(const Utf8Edges&) = delete;
  Utf8Edges& operator=(const Utf8Edges&) = delete;

  // Turns the mode on; false when this system cannot convert code page 932 (the C library lacks
  // it).
  bool enable();
  bool on() const { return converters_ != nullptr; }

  // The conversions below are for a run with the mode on.

  // Code page 932 text to UTF-8 for the user to read: a byte that is not valid code page 932 (or
  // a character cut at the end) is shown as "\x83". Returns the bytes stored, at most `capacity`;
  // 4 * in.size() always suffices.
  std::size_t showAsUtf8(std::string_view in, char* out, std::size_t capacity);

  // UTF-8 text as it is, but for bytes that are not valid UTF-8, shown as "\xff". Returns the
  // bytes stored, at most `capacity`; 4 * in.size() always suffices.
  std::size_t showUtf8(std::string_view in, char* out, std::size_t capacity);

  // Strict conversions of a name or a typed line.
  std::size_t cp932ToUtf8(std::string_view in, char* out, std::size_t capacity, BadText& bad);
  std::size_t utf8ToCp932(std::string_view in, char* out, std::size_t capacity, BadText& bad);

 private:
  struct Converters;
  std::unique_ptr<Converters> converters_;
};

}  // namespace roadtrk
