/*
 * Converts text with one iconv descriptor per object, either into a growing string or into a
 * caller's fixed buffer. Both ways reset the descriptor first, so no call depends on how the last
 * one ended, and both measure progress by how far iconv moved the source pointer. A moved-from
 * object holds null and is fit only for destruction or assignment.
 */
#include "recordio/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace roadtrk {

namespace {

// iconv_t is a pointer type in glibc; (iconv_t)-1 marks a failed open.
iconv_t handle(void* descriptor) {
  return static_cast<iconv_t>(descriptor);
}

}  // namespace

CodePageConverter CodePageConverter::cp932ToUtf8() {
  return CodePageConverter("UTF-8", "CP932");
}

CodePageConverter CodePageConverter::utf8ToCp932() {
  return CodePageConverter("CP932", "UTF-8");
}

CodePageConverter::CodePageConverter(const char* to, const char* from) : descriptor_(nullptr) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Thrown before descriptor_ is set: the destructor doesn't run for a half-built object, and no
    // descriptor is open.
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  descriptor_ = cd;
}

CodePageConverter::CodePageConverter(CodePageConverter&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, nullptr)) {}

CodePageConverter& CodePageConverter::operator=(CodePageConverter&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the object with null.
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, nullptr);
  }
  return *this;
}

CodePageConverter::~CodePageConverter() {
  close();
}

void CodePageConverter::close() noexcept {
  if (descriptor_ != nullptr) ::iconv_close(handle(descriptor_));
  descriptor_ = nullptr;
}

bool CodePageConverter::convert(std::string_view in, std::string& out, std::size_t* badOffset) {
  out.clear();
  iconv_t cd = handle(descriptor_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failure before may have left a shift state
  // iconv's interface takes non-const input even though it never writes through it.
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char chunk[256];
  for (;;) {
    char* dst = chunk;
    std::size_t dstLeft = sizeof chunk;
    std::size_t done = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // errno is taken at once, before the append below can change it.
    int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(chunk, sizeof chunk - dstLeft);
    // The chunk was full, not the input bad: src and srcLeft already stand at the unconverted
    // rest.
    if (error == E2BIG) continue;
    if (error != 0) {
      if (badOffset != nullptr) *badOffset = static_cast<std::size_t>(src - in.data());
      return false;
    }
    if (srcLeft == 0) return true;
  }
}

std::size_t CodePageConverter::convertInto(std::string_view in, char* out, std::size_t capacity,
                                           std::size_t& written, Stop& stop) {
  iconv_t cd = handle(descriptor_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out;
  std::size_t dstLeft = capacity;
  std::size_t done = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  int error = done == static_cast<std::size_t>(-1) ? errno : 0;
  written = capacity - dstLeft;
  // A character that doesn't fit is left whole in the input. Two kana of 2 bytes each in code page
  // 932 need 3 bytes each in UTF-8: with a capacity of 4, written is 3, 2 is returned and stop is
  // full.
  stop = error == 0 ? Stop::done : error == E2BIG ? Stop::full : Stop::badByte;
  return static_cast<std::size_t>(src - in.data());
}

}  // namespace roadtrk
