// Writing records by a layout: writeFields on a unit, writeInternal into a character field.
//
//   constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));
//   writeFields<TrackPointLine>(kTrackUnit, latitude, longitude);
//
// Items are checked against the layout's data fields at compile time: Iw takes std::int32_t, Fw.d
// a double, Aw a CharField or Chars. Every completed record ends with CR LF, on the console and in
// files alike; "$" leaves the statement's last record open, "/" ends a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/record_layout.h"

namespace roadtrk {

// The largest statement the writer takes: a record layout's output span must fit well inside a
// unit's output block.
inline constexpr std::size_t kMaxStatementBytes = 4096;

namespace detail {

struct WriteItem {
  std::int32_t integer;
  double real;
  const char* data;
  std::size_t size;
};

inline WriteItem writeItem(std::int32_t v) { return {v, 0.0, nullptr, 0}; }
inline WriteItem writeItem(double v) { return {0, v, nullptr, 0}; }
template <std::size_t N>
WriteItem writeItem(const CharField<N>& f) {
  return {0, 0.0, f.data(), N};
}
inline WriteItem writeItem(const Chars& c) { return {0, 0.0, c.data, c.size}; }

struct Placed {
  std::size_t size;       // bytes placed
  std::size_t wholeEnd;   // end of the last record terminator among them, 0 if none
  std::size_t firstRecord;  // bytes of the first record, without its terminator
};

// Places the bytes of one write statement at `out` (room for layout.outputSpan bytes).
Placed placeRecords(char* out, const Layout& layout, const WriteItem* items,
                    std::size_t itemCount);

void writeStatement(std::int32_t unit, const Layout& layout, const WriteItem* items,
                    std::size_t itemCount);
void writeInternalStatement(char* field, std::size_t size, const Layout& layout,
                            const WriteItem* items, std::size_t itemCount);

}  // namespace detail

template <const Layout& L, class... Items>
void writeFields(std::int32_t unit, const Items&... items) {
  static_assert(L.outputSpan <= kMaxStatementBytes, "record layout too long for one statement");
  static_assert(notation::itemsFit<L, Items...>(false),
                "the items do not fit the data fields of the layout");
  const detail::WriteItem list[sizeof...(Items) + 1] = {detail::writeItem(items)...,
                                                        detail::WriteItem{}};
  detail::writeStatement(unit, L, list, sizeof...(Items));
}

// Writes one record into a character field of length `size` instead of a unit: the field is set
// to blanks first, and nothing beyond it changes. (I5.5) of 123 into 5 bytes -> "00123".
template <const Layout& L, class... Items>
void writeInternal(char* field, std::size_t size, const Items&... items) {
  static_assert(L.outputSpan <= kMaxStatementBytes, "record layout too long for one statement");
  static_assert(notation::itemsFit<L, Items...>(false),
                "the items do not fit the data fields of the layout");
  const detail::WriteItem list[sizeof...(Items) + 1] = {detail::writeItem(items)...,
                                                        detail::WriteItem{}};
  detail::writeInternalStatement(field, size, L, list, sizeof...(Items));
}

}  // namespace roadtrk
