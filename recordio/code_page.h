// Text conversion between code pages: through the C library's iconv (code_page.cpp), or on Windows
// through the system's code page 932 (code_page_windows.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace roadtrk {

// One direction of conversion, e.g. code page 932 (Shift-JIS as Windows has it) to UTF-8. Owns its
// iconv descriptor; movable, not copyable. Not for use by two threads at once.
class CodePageConverter {
 public:
  // Code page 932 to UTF-8. Throws std::runtime_error when the C library lacks either.
  static CodePageConverter cp932ToUtf8();
  // UTF-8 to code page 932.
  static CodePageConverter utf8ToCp932();
  // Any pair the C library knows, by its names for them ("UTF-32LE", "UTF-8").
  CodePageConverter(const char* to, const char* from);

  CodePageConverter(CodePageConverter&& other) noexcept;
  CodePageConverter& operator=(CodePageConverter&& other) noexcept;
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  ~CodePageConverter();

  // Replaces out with the conversion of in. On a byte sequence that is invalid or incomplete in
  // the source code page, or has no counterpart in the target, returns false and, when badOffset
  // is given, stores the offset in `in` of the first byte that could not be converted.
  bool convert(std::string_view in, std::string& out, std::size_t* badOffset = nullptr);

  // The same into a fixed buffer, with no allocation: converts as much of `in` as fits `capacity`
  // bytes and returns the bytes of `in` consumed; `written` gets the bytes stored. `stop` says
  // why it stopped: the whole input was taken, the buffer was full, or the byte at the returned
  // offset is invalid (a cut sequence at the end of `in` included) or has no counterpart.
  enum class Stop { done, full, badByte };
  std::size_t convertInto(std::string_view in, char* out, std::size_t capacity,
                          std::size_t& written, Stop& stop);

 private:
  void close() noexcept;

  void* descriptor_;  // iconv_t, kept opaque so that <iconv.h> stays out of this header
};

}  // namespace roadtrk
