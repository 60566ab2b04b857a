// Every one-byte sequence and every two-byte sequence of a lead byte, converted from code page
// 932 to UTF-8 by the build's converter, one line each: the bytes, then the UTF-8 in hex or the
// offset of the first bad byte. Built natively (glibc's iconv) and for Windows (the system's code
// page), the two tables must be the same (tests/windows/cp932_same_table.sh).
#include <cstdio>
#include <string>

#include "recordio/code_page.h"

namespace {

void line(roadtrk::CodePageConverter& converter, const std::string& in) {
  std::string out;
  std::size_t bad = 0;
  for (const char c : in) std::printf("%02X", static_cast<unsigned char>(c));
  if (converter.convert(in, out, &bad)) {
    std::printf(" ok ");
    for (const char c : out) std::printf("%02X", static_cast<unsigned char>(c));
    std::printf("\n");
  } else {
    std::printf(" bad %zu\n", bad);
  }
}

}  // namespace

int main() {
  roadtrk::CodePageConverter converter = roadtrk::CodePageConverter::cp932ToUtf8();
  for (int first = 0; first < 256; ++first) {
    line(converter, std::string(1, static_cast<char>(first)));
    if (!((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC))) continue;
    for (int second = 0; second < 256; ++second) {
      line(converter, std::string{static_cast<char>(first), static_cast<char>(second)});
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
