/*
 * Converts text between code page 932 and UTF-8 with converters that enable() opens together and
 * later calls share. enable() must have returned true first, since the conversions dereference
 * converters_ without testing it. The two show functions carry on past a refused byte, writing it
 * as an escape and retrying one byte further on. The strict conversions stop at the first refusal
 * or a full buffer and report the reason in `bad`.
 */
#include "recordio/utf8_edges.h"

#include <cstring>
#include <exception>
#include <memory>

#include "recordio/code_page.h"
#include "recordio/shown_bytes.h"

namespace roadtrk {

struct Utf8Edges::Converters {
  CodePageConverter toUtf8 = CodePageConverter::cp932ToUtf8();
  CodePageConverter fromUtf8 = CodePageConverter::utf8ToCp932();
  CodePageConverter utf8Check{"UTF-32LE", "UTF-8"};  // decodes every valid UTF-8 sequence
};

namespace {

// UTF-8 that iconv refuses is either invalid (or cut short) or a character that code page 932
// lacks: decoding the rest on its own tells which.
BadText whyRefused(CodePageConverter& utf8Check, std::string_view rest) {
  // Four input bytes decode to at most four characters of four bytes each, so 16 bytes cannot run
  // out and be mistaken for a refusal.
  char sink[16];
  std::size_t written = 0;
  CodePageConverter::Stop stop;
  // Four bytes hold the longest UTF-8 character. The window may cut a later character, so only a
  // refusal with nothing taken condemns the first: E2 82 AC E2 takes 3 bytes and gives
  // noCounterpart, FF takes none and gives invalidSource.
  std::size_t taken = utf8Check.convertInto(rest.substr(0, 4), sink, sizeof sink, written, stop);
  return stop == CodePageConverter::Stop::badByte && taken == 0 ? BadText::invalidSource
                                                                : BadText::noCounterpart;
}

// `refused` tells what a byte the converter refuses means.
template <class Refused>
std::size_t convertStrict(CodePageConverter& c, std::string_view in, char* out,
                          std::size_t capacity, BadText& bad, Refused refused) {
  std::size_t written = 0;
  CodePageConverter::Stop stop;
  std::size_t taken = c.convertInto(in, out, capacity, written, stop);
  bad = BadText::none;
  switch (stop) {
    case CodePageConverter::Stop::done:
      return written;
    case CodePageConverter::Stop::full:
      bad = BadText::tooLong;
      break;
    case CodePageConverter::Stop::badByte:
      bad = refused(in.substr(taken));
      break;
  }
  // `out` may already hold converted bytes here; their count is dropped, so callers must not use
  // them.
  return kNotConverted;
}

}  // namespace

// Defaulted here, not in the header, because unique_ptr needs the complete Converters to delete
// it.
Utf8Edges::Utf8Edges() = default;
Utf8Edges::~Utf8Edges() = default;

bool Utf8Edges::enable() {
  try {
    // The pointer is assigned only after every converter has opened, so a throw on a first call
    // leaves on() false.
    converters_ = std::make_unique<Converters>();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::size_t Utf8Edges::showUtf8(std::string_view in, char* out, std::size_t capacity) {
  std::size_t stored = 0;
  while (!in.empty()) {
    // Room for 64 UTF-32 characters; longer text stops as full and the loop takes up the
    // remainder.
    char sink[256];
    std::size_t written = 0;
    CodePageConverter::Stop stop;
    // Only how much of the input is valid counts; the decoded text is not kept.
    std::size_t valid = converters_->utf8Check.convertInto(in, sink, sizeof sink, written, stop);
    const std::size_t copied = valid < capacity - stored ? valid : capacity - stored;
    std::memcpy(out + stored, in.data(), copied);
    stored += copied;
    in.remove_prefix(copied);
    // The output is full, possibly in the middle of a character.
    if (copied < valid) break;
    if (stop == CodePageConverter::Stop::badByte) {
      if (!appendEscaped(static_cast<unsigned char>(in.front()), out, capacity, stored)) break;
      in.remove_prefix(1);
    }
  }
  return stored;
}

std::size_t Utf8Edges::showAsUtf8(std::string_view in, char* out, std::size_t capacity) {
  std::size_t stored = 0;
  while (!in.empty() && stored < capacity) {
    std::size_t written = 0;
    CodePageConverter::Stop stop;
    std::size_t taken =
        converters_->toUtf8.convertInto(in, out + stored, capacity - stored, written, stop);
    stored += written;
    in.remove_prefix(taken);
    if (stop != CodePageConverter::Stop::badByte) break;
    if (!appendEscaped(static_cast<unsigned char>(in.front()), out, capacity, stored)) break;
    in.remove_prefix(1);
  }
  return stored;
}

std::size_t Utf8Edges::cp932ToUtf8(std::string_view in, char* out, std::size_t capacity,
                                   BadText& bad) {
  // Every code page 932 character has a UTF-8 form: a refused byte is never valid.
  return convertStrict(converters_->toUtf8, in, out, capacity, bad,
                       [](std::string_view) { return BadText::invalidSource; });
}

std::size_t Utf8Edges::utf8ToCp932(std::string_view in, char* out, std::size_t capacity,
                                   BadText& bad) {
  return convertStrict(
      converters_->fromUtf8, in, out, capacity, bad,
      [this](std::string_view rest) { return whyRefused(converters_->utf8Check, rest); });
}

}  // namespace roadtrk
