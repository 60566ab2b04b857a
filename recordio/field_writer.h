// Writing records by a layout: writeFields on a unit, writeInternal into a character field.
//
//   constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));
//   writeFields<TrackPointLine>(io, kTrackUnit, latitude, longitude);
//
// Items are checked against the layout's data fields at compile time: Iw takes std::int32_t, Fw.d
// a double, Aw a CharField or Chars. Every completed record ends with CR LF, on the console and in
// files alike; "$" leaves the statement's last record open, "/" ends a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "recordio/field_editing.h"
#include "recordio/record_layout.h"

namespace roadtrk {

struct Unit;      // recordio/unit.h
struct RecordIo;  // recordio/record_io.h

// The largest statement the writer takes: a record layout's output span must fit well inside a
// unit's output block.
inline constexpr std::size_t kMaxStatementBytes = 4096;

namespace detail {

struct Placed {
  std::size_t size;         // bytes placed
  std::size_t wholeEnd;     // end of the last record terminator among them, 0 if none
  std::size_t firstRecord;  // bytes of the first record, without its terminator
};

// One output record at a time: p is where the next field goes, e the furthest byte placed so far
// (both counted from the record's start). Positions below e that nothing was placed in are blanks;
// a blank run left by nX at the end is not part of the record.
struct RecordCursor {
  char* out;
  std::size_t start = 0;  // where the current record begins in `out`
  std::size_t p = 0;
  std::size_t e = 0;
  std::size_t wholeEnd = 0;
  std::size_t firstRecord = 0;
  bool first = true;
  bool open = false;

  char* place(std::size_t width) {
    if (p > e) std::memset(out + start + e, ' ', p - e);
    char* at = out + start + p;
    p += width;
    if (p > e) e = p;
    return at;
  }
  void endRecord() {
    if (first) firstRecord = e;
    first = false;
    out[start + e] = '\r';
    out[start + e + 1] = '\n';
    start += e + 2;
    wholeEnd = start;
    p = e = 0;
  }
  Placed finish() {
    if (first) firstRecord = e;
    if (open) return {start + e, wholeEnd, firstRecord};
    endRecord();
    return {start, wholeEnd, firstRecord};
  }
};

inline void editItem(char* at, const Field& f, std::int32_t v) {
  editInteger(at, f.width, f.digits, v);
}
[[gnu::always_inline]] inline void editItem(char* at, const Field& f, double v) {
  editFixed(at, f.width, f.digits, v);
}
template <std::size_t N>
void editItem(char* at, const Field& f, const CharField<N>& v) {
  editChars(at, f.width, v.data(), N);
}
inline void editItem(char* at, const Field& f, const Chars& v) {
  editChars(at, f.width, v.data, v.size);
}

template <std::size_t N>
Chars charsOf(const CharField<N>& f) {
  return {f.data(), N};
}
inline Chars charsOf(const Chars& c) {
  return c;
}

// Bytes of a character item, for the span of a statement whose A fields write items whole.
template <class Item>
std::size_t wholeItemSize(const Item& item) {
  if constexpr (std::is_same_v<Item, Chars>) {
    return item.size;
  } else if constexpr (notation::ItemKind<Item>::kind == FieldKind::chars) {
    return item.size();
  } else {
    return 0;
  }
}

template <const Layout& L, std::size_t I, class Items>
inline void placeField(RecordCursor& c, const Items& items) {
  constexpr Field f = L.fields[I];
  if constexpr (f.kind == FieldKind::chars && f.width == 0) {
    const Chars whole = charsOf(std::get<notation::itemOf<L, I>()>(items));
    std::memcpy(c.place(whole.size), whole.data, whole.size);
  } else if constexpr (f.kind == FieldKind::literal) {
    std::memcpy(c.place(f.width), f.text, f.width);
  } else if constexpr (f.kind == FieldKind::skip) {
    c.p += f.width;
  } else if constexpr (f.takesItem()) {
    editItem(c.place(f.width), f, std::get<notation::itemOf<L, I>()>(items));
  } else if constexpr (f.kind == FieldKind::noAdvance) {
    c.open = true;
  } else {
    c.endRecord();
  }
}

// Places the bytes of one write statement at `out` (room for L.outputSpan bytes). The layout is
// walked at compile time: each field becomes its own edit, with no dispatch left for run time.
template <const Layout& L, class... Items>
Placed placeFields(char* out, const Items&... items) {
  RecordCursor c{out};
  const auto list = std::forward_as_tuple(items...);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (placeField<L, I>(c, list), ...);
  }
  (std::make_index_sequence<L.count>{});
  return c.finish();
}

// A write statement's bytes go straight into its unit's output block, at `at`. The unit stays the
// one startStatement found until finishStatement, since nothing between them can close it.
struct StatementStart {
  Unit* unit;
  char* at;
};
// Room for a statement of `span` bytes on `unit`, which the statement places at `at`.
StatementStart startStatement(RecordIo& io, std::int32_t unit, std::size_t span);
// The bytes placed become the unit's, and its records that they complete are committed.
void finishStatement(RecordIo& io, Unit& unit, const Placed& placed);

}  // namespace detail

template <const Layout& L, class... Items>
void writeFields(RecordIo& io, std::int32_t unit, const Items&... items) {
  static_assert(L.outputSpan <= kMaxStatementBytes, "record layout too long for one statement");
  static_assert(notation::itemsFit<L, Items...>(false),
                "the items do not fit the data fields of the layout");
  std::size_t span = L.outputSpan;
  if constexpr (L.wholeItems) span += (detail::wholeItemSize(items) + ... + 0);
  const detail::StatementStart start = detail::startStatement(io, unit, span);
  detail::finishStatement(io, *start.unit, detail::placeFields<L>(start.at, items...));
}

// `count` write statements of one layout, the i-th (i from 1) with the items that itemsOf(i)
// returns as a tuple: the same bytes as `count` calls of writeFields, handed to the unit together
// (a link's track points, one statement per point).
template <const Layout& L, class ItemsOf>
void writeFieldsEach(RecordIo& io, std::int32_t unit, std::int32_t count, ItemsOf itemsOf) {
  static_assert(!L.wholeItems && L.outputSpan <= kMaxStatementBytes);
  constexpr std::int32_t kBatch = static_cast<std::int32_t>(16384 / L.outputSpan);
  for (std::int32_t first = 1; first <= count; first += kBatch) {
    const std::int32_t last = count - first < kBatch ? count : first + kBatch - 1;
    const detail::StatementStart start =
        detail::startStatement(io, unit, static_cast<std::size_t>(last - first + 1) * L.outputSpan);
    detail::Placed all{0, 0, 0};
    // The items of the next statement are worked out before this one is placed: their arithmetic
    // (a division, say) then overlaps the editing instead of waiting for it.
    auto next = itemsOf(first);
    for (std::int32_t i = first; i <= last; ++i) {
      const auto items = next;
      if (i < last) next = itemsOf(i + 1);
      const detail::Placed one = std::apply(
          [&](const auto&... item) {
            static_assert(notation::itemsFit<L, std::remove_cvref_t<decltype(item)>...>(false),
                          "the items do not fit the data fields of the layout");
            return detail::placeFields<L>(start.at + all.size, item...);
          },
          items);
      if (one.wholeEnd != 0) all.wholeEnd = all.size + one.wholeEnd;
      all.size += one.size;
    }
    detail::finishStatement(io, *start.unit, all);
  }
}

// Writes one record into a character field of length `size` instead of a unit: the field is set
// to blanks first, and nothing beyond it changes. (I5.5) of 123 into 5 bytes -> "00123".
template <const Layout& L, class... Items>
void writeInternal(char* field, std::size_t size, const Items&... items) {
  static_assert(L.outputSpan <= kMaxStatementBytes, "record layout too long for one statement");
  static_assert(!L.wholeItems, "an internal record has the field's length");
  static_assert(notation::itemsFit<L, Items...>(false),
                "the items do not fit the data fields of the layout");
  char record[L.outputSpan];
  // The record is the field itself: no terminator, and only the first record counts.
  std::size_t n = detail::placeFields<L>(record, items...).firstRecord;
  std::memset(field, ' ', size);
  std::memcpy(field, record, n < size ? n : size);
}

}  // namespace roadtrk
