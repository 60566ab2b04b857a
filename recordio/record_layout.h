// The record layout notation: how every console and file record of the program is described, read
// and written. A layout is built at compile time from descriptors that read like the notation:
//
//   ("T  N", F10.7, " E", F11.7)        layout("T  N", F(10, 7), " E", F(11, 7))
//   (A3, 4I6, I6, I2, I10, I6)          layout(A(3), 4 * I(6), I(6), I(2), I(10), I(6))
//   (5(I8, I8))                         layout(5 * group(I(8), I(8)))
//   ("H  ", $)   (/, "H  LATITUDE")     layout("H  ", Dollar)   layout(Slash, "H  LATITUDE")
//   ("H  ", A, "(", I4.4, ")")          layout("H  ", A(), "(", I(4, 4), ")")   A: the item whole
//
// Groups and repeat counts are expanded when the layout is built, so the reader and the writer walk
// one flat list of fields. A malformed layout (a width of 0, more decimals than the width, too many
// fields) is a compile-time error where the layout is a constexpr variable, and so is an item whose
// kind does not fit its descriptor (writeFields, readFields).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace roadtrk {

// A fixed-length, blank-padded byte string: file names, name segments, titles. Bytes are never
// decoded; a Shift-JIS character simply occupies two of them.
template <std::size_t N>
using CharField = std::array<char, N>;

// A character item or target given by address and length, e.g. one byte of a title for (A1, $).
struct Chars {
  const char* data;
  std::size_t size;
};
struct MutableChars {
  char* data;
  std::size_t size;
};

enum class FieldKind : std::uint8_t {
  literal,    // "text": its bytes, unchanged
  skip,       // nX
  chars,      // Aw
  integer,    // Iw, Iw.m
  fixed,      // Fw.d
  noAdvance,  // $: the statement's last record is written without its terminator
  recordEnd,  // /: the current record ends here
};

struct Field {
  FieldKind kind = FieldKind::literal;
  std::uint16_t width = 0;   // w of Aw, Iw, Fw.d; n of nX; the byte count of a literal
  std::uint16_t digits = 0;  // m of Iw.m (1 for Iw), d of Fw.d
  const char* text = nullptr;

  constexpr bool takesItem() const {
    return kind == FieldKind::chars || kind == FieldKind::integer || kind == FieldKind::fixed;
  }
};

// Enough for every layout of the program: the longest, the node record, has 11 fields.
inline constexpr std::size_t kMaxLayoutFields = 24;

struct Layout {
  std::array<Field, kMaxLayoutFields> fields{};
  std::size_t count = 0;
  std::size_t dataFields = 0;  // fields that take an item
  std::size_t inputSpan = 0;   // columns a fixed-column read looks at (sum of the widths)
  std::size_t outputSpan = 0;  // bytes one write statement can produce, record ends included
                               // (besides its character items written whole)
  bool wholeItems = false;     // some A field writes its item whole
};

namespace notation {

struct Repeated {
  std::array<Field, kMaxLayoutFields> fields{};
  std::size_t count = 0;
};

constexpr void push(Repeated& r, const Field& f) {
  if (r.count == kMaxLayoutFields) throw "record layout has too many fields";
  r.fields[r.count++] = f;
}
constexpr void append(Repeated& r, const Field& f) {
  push(r, f);
}
constexpr void append(Repeated& r, const Repeated& g) {
  for (std::size_t i = 0; i < g.count; ++i) push(r, g.fields[i]);
}
template <std::size_t N>
constexpr void append(Repeated& r, const char (&text)[N]) {
  push(r, Field{FieldKind::literal, static_cast<std::uint16_t>(N - 1), 0, text});
}

}  // namespace notation

// A: on output, a character item written whole, as many bytes as it has (a title of any length).
constexpr Field A() {
  return Field{FieldKind::chars, 0, 0, nullptr};
}
// Aw: a character field of w bytes.
constexpr Field A(int w) {
  if (w < 1 || w > 4096) throw "A field width out of range";
  return Field{FieldKind::chars, static_cast<std::uint16_t>(w), 0, nullptr};
}
// Iw and Iw.m: an integer in w columns, written with at least m digits.
constexpr Field I(int w, int m = 1) {
  if (w < 1 || w > 64 || m < 0 || m > w) throw "I field width or digits out of range";
  return Field{FieldKind::integer, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(m),
               nullptr};
}
// Fw.d: a fixed-point number of width w with d decimals.
constexpr Field F(int w, int d) {
  if (w < 2 || w > 64 || d < 1 || d >= w || d > 17) throw "F field width or decimals out of range";
  return Field{FieldKind::fixed, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(d),
               nullptr};
}
// nX: move n positions to the right.
constexpr Field X(int n) {
  if (n < 1 || n > 4096) throw "X count out of range";
  return Field{FieldKind::skip, static_cast<std::uint16_t>(n), 0, nullptr};
}
inline constexpr Field Dollar{FieldKind::noAdvance, 0, 0, nullptr};
inline constexpr Field Slash{FieldKind::recordEnd, 0, 0, nullptr};

// r(...): the descriptors between the parentheses, r times in a row. Written `r * group(...)`.
template <class... Parts>
constexpr notation::Repeated group(const Parts&... parts) {
  notation::Repeated r;
  (notation::append(r, parts), ...);
  return r;
}
constexpr notation::Repeated operator*(int times, const notation::Repeated& g) {
  if (times < 1) throw "repeat count must be positive";
  notation::Repeated r;
  for (int i = 0; i < times; ++i) notation::append(r, g);
  return r;
}
// rD: a count before a single descriptor, as in 4I6.
constexpr notation::Repeated operator*(int times, const Field& f) {
  return times * group(f);
}

template <class... Parts>
constexpr Layout layout(const Parts&... parts) {
  notation::Repeated flat = group(parts...);
  Layout l;
  l.count = flat.count;
  std::size_t records = 1;
  for (std::size_t i = 0; i < flat.count; ++i) {
    const Field& f = flat.fields[i];
    l.fields[i] = f;
    if (f.takesItem()) ++l.dataFields;
    if (f.kind == FieldKind::chars && f.width == 0) l.wholeItems = true;
    if (f.kind == FieldKind::chars || f.kind == FieldKind::integer || f.kind == FieldKind::skip ||
        f.kind == FieldKind::literal) {
      l.inputSpan += f.width;
    }
    l.outputSpan += f.width;
    if (f.kind == FieldKind::recordEnd) ++records;
  }
  l.outputSpan += 2 * records;  // CR LF after each record
  return l;
}

// The result of a read statement. endOfFile only when the statement asked for an end-of-file
// branch.
enum class ReadStatus : std::uint8_t { done, endOfFile };

// What the end of the input means to a read statement: a fatal failure (24), or a status returned.
enum class OnEndOfFile : std::uint8_t { fail, branch };

namespace notation {

template <class T>
struct ItemKind {
  static constexpr bool known = false;
};
template <>
struct ItemKind<std::int32_t> {
  static constexpr bool known = true;
  static constexpr FieldKind kind = FieldKind::integer;
};
template <>
struct ItemKind<double> {
  static constexpr bool known = true;
  static constexpr FieldKind kind = FieldKind::fixed;
};
template <std::size_t N>
struct ItemKind<CharField<N>> {
  static constexpr bool known = true;
  static constexpr FieldKind kind = FieldKind::chars;
};
template <>
struct ItemKind<Chars> {
  static constexpr bool known = true;
  static constexpr FieldKind kind = FieldKind::chars;
};
template <>
struct ItemKind<MutableChars> {
  static constexpr bool known = true;
  static constexpr FieldKind kind = FieldKind::chars;
};

// True when the items fit the data fields of the layout in order; with `reuse`, the layout is
// taken again from its start for items beyond its data fields (reading only).
template <const Layout& L, class... Items>
constexpr bool itemsFit(bool reuse) {
  constexpr std::size_t n = sizeof...(Items);
  constexpr FieldKind kinds[n + 1] = {ItemKind<std::remove_cvref_t<Items>>::kind...,
                                      FieldKind::literal};
  if (L.dataFields == 0) return n == 0;
  if (!reuse && n != L.dataFields) return false;
  std::size_t f = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (!L.fields[f].takesItem()) f = (f + 1) % L.count;
    if (L.fields[f].kind != kinds[i]) return false;
    f = (f + 1) % L.count;
  }
  return true;
}

// The index of the item that field I of the layout takes.
template <const Layout& L>
constexpr std::size_t itemOf(std::size_t field) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < field; ++i) n += L.fields[i].takesItem() ? 1u : 0u;
  return n;
}
template <const Layout& L, std::size_t I>
constexpr std::size_t itemOf() {
  return itemOf<L>(I);
}

}  // namespace notation

}  // namespace roadtrk
