// Text conversion between code pages through the C library's iconv.
#ifndef RECORDIO_CODE_PAGE_H
#define RECORDIO_CODE_PAGE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace recordio {

// One direction of conversion, e.g. code page 932 (Shift-JIS as Windows has it) to UTF-8. Owns its
// iconv descriptor; movable, not copyable. Not for use by two threads at once.
class CodePageConverter {
 public:
  // Code page 932 to UTF-8. Throws std::runtime_error when the C library lacks either.
  static CodePageConverter cp932ToUtf8();

  CodePageConverter(CodePageConverter&& other) noexcept;
  CodePageConverter& operator=(CodePageConverter&& other) noexcept;
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  ~CodePageConverter();

  // Replaces out with the conversion of in. On a byte sequence that is invalid or incomplete in
  // the source code page, or has no counterpart in the target, returns false and, when badOffset
  // is given, stores the offset in `in` of the first byte that could not be converted.
  bool convert(std::string_view in, std::string& out, std::size_t* badOffset = nullptr);

 private:
  CodePageConverter(const char* to, const char* from);
  void close() noexcept;

  void* descriptor_;  // iconv_t, kept opaque so that <iconv.h> stays out of this header
};

}  // namespace recordio

#endif  // RECORDIO_CODE_PAGE_H
