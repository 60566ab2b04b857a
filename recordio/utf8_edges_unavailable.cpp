// The UTF-8 mode where the C library has no code page conversion (the Windows build): the mode
// cannot be turned on, so nothing else here is ever reached.
#include "recordio/utf8_edges.h"

namespace roadtrk {

struct Utf8Edges::Converters {};

Utf8Edges::Utf8Edges() = default;
Utf8Edges::~Utf8Edges() = default;

bool Utf8Edges::enable() {
  return false;
}
std::size_t Utf8Edges::showAsUtf8(std::string_view, char*, std::size_t) {
  return 0;
}
std::size_t Utf8Edges::showUtf8(std::string_view, char*, std::size_t) {
  return 0;
}
std::size_t Utf8Edges::cp932ToUtf8(std::string_view, char*, std::size_t, BadText& bad) {
  bad = BadText::invalidSource;
  return kNotConverted;
}
std::size_t Utf8Edges::utf8ToCp932(std::string_view, char*, std::size_t, BadText& bad) {
  bad = BadText::invalidSource;
  return kNotConverted;
}

}  // namespace roadtrk
