#include "recordio/file_names.h"

#include <cstdint>
#include <cstring>

namespace roadtrk {

std::string_view trimFileName(const char* field, std::size_t size) {
  std::size_t begin = 0;
  while (begin < size && field[begin] == ' ') ++begin;
  std::size_t end = size;
  // A name field is mostly padding: eight bytes at a time while all are blanks or NULs.
  for (std::uint64_t w; end - begin >= 8; end -= 8) {
    std::memcpy(&w, field + end - 8, 8);
    if ((w & ~0x2020202020202020u) != 0) break;
  }
  while (end > begin && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
  return {field + begin, end - begin};
}

namespace {

// Appends path segments to `out`, keeping the segment starts so that ".." can go back one.
struct PathBuilder {
  char* out;
  std::size_t capacity;
  std::size_t size = 0;
  std::size_t starts[512] = {};  // where each kept segment's "/" stands
  std::size_t depth = 0;

  void put(char c) {
    if (size < capacity) out[size] = c;
    ++size;
  }
  void segment(std::string_view s) {
    if (s.empty() || s == ".") return;
    if (s == "..") {
      if (depth > 0) size = starts[--depth];
      return;
    }
    if (depth < sizeof starts / sizeof starts[0]) starts[depth++] = size;
    put('/');
    for (char c : s) put(c);
  }
  void path(std::string_view p) {
    std::size_t i = 0;
    while (i <= p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string_view::npos) j = p.size();
      segment(p.substr(i, j - i));
      i = j + 1;
    }
  }
};

}  // namespace

std::size_t joinPathText(std::string_view directory, std::string_view name, char* out,
                         std::size_t capacity) {
  PathBuilder b{out, capacity};
  if (name.empty() || name.front() != '/') b.path(directory);
  b.path(name);
  if (b.size == 0 || name.empty() || name.back() == '/') b.put('/');
  return b.size;
}

}  // namespace roadtrk
