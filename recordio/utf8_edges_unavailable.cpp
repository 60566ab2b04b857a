// The UTF-8 mode where the C library has no code page conversion (the Windows build): the mode
// cannot be turned on, so nothing else here is ever reached.
#include "recordio/utf8_edges.h"

namespace roadtrk {

bool enableUtf8Edges() {
  return false;
}
bool utf8EdgesOn() {
  return false;
}
std::size_t showAsUtf8(std::string_view, char*, std::size_t) {
  return 0;
}
std::size_t showUtf8(std::string_view, char*, std::size_t) {
  return 0;
}
std::size_t cp932ToUtf8(std::string_view, char*, std::size_t, BadText& bad) {
  bad = BadText::invalidSource;
  return kNotConverted;
}
std::size_t utf8ToCp932(std::string_view, char*, std::size_t, BadText& bad) {
  bad = BadText::invalidSource;
  return kNotConverted;
}

}  // namespace roadtrk
