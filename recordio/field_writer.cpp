#include "recordio/field_writer.h"

#include <cstring>

#include "recordio/field_editing.h"
#include "recordio/record_output.h"

namespace roadtrk::detail {

// One output record at a time: p is where the next field goes, e the furthest byte placed so far
// (both counted from the record's start). Positions below e that nothing was placed in are blanks;
// a blank run left by nX at the end is not part of the record.
Placed placeRecords(char* out, const Layout& layout, const WriteItem* items,
                    std::size_t itemCount) {
  std::size_t start = 0;  // where the current record begins in `out`
  std::size_t p = 0;
  std::size_t e = 0;
  std::size_t wholeEnd = 0;
  std::size_t item = 0;
  std::size_t firstRecord = 0;
  bool first = true;
  bool open = false;
  auto place = [&](std::size_t width) -> char* {
    if (p > e) std::memset(out + start + e, ' ', p - e);
    char* at = out + start + p;
    p += width;
    if (p > e) e = p;
    return at;
  };
  for (std::size_t i = 0; i < layout.count; ++i) {
    const Field& f = layout.fields[i];
    int w = f.width;
    switch (f.kind) {
      case FieldKind::literal:
        std::memcpy(place(f.width), f.text, f.width);
        break;
      case FieldKind::skip:
        p += f.width;
        break;
      case FieldKind::chars:
      case FieldKind::integer:
      case FieldKind::fixed: {
        if (item == itemCount) goto done;
        const WriteItem& v = items[item++];
        char* at = place(f.width);
        if (f.kind == FieldKind::chars) {
          editChars(at, w, v.data, v.size);
        } else if (f.kind == FieldKind::integer) {
          editInteger(at, w, f.digits, v.integer);
        } else {
          editFixed(at, w, f.digits, v.real);
        }
        break;
      }
      case FieldKind::noAdvance:
        open = true;
        break;
      case FieldKind::recordEnd:
        if (first) firstRecord = e;
        first = false;
        out[start + e] = '\r';
        out[start + e + 1] = '\n';
        start += e + 2;
        wholeEnd = start;
        p = e = 0;
        break;
    }
  }
done:
  if (first) firstRecord = e;
  if (open) return {start + e, wholeEnd, firstRecord};
  out[start + e] = '\r';
  out[start + e + 1] = '\n';
  return {start + e + 2, start + e + 2, firstRecord};
}

void writeStatement(std::int32_t unit, const Layout& layout, const WriteItem* items,
                    std::size_t itemCount) {
  Unit& u = beginWrite(unit, layout.outputSpan);
  std::size_t at = u.out.used;
  Placed placed = placeRecords(u.out.block + at, layout, items, itemCount);
  u.out.used = at + placed.size;
  if (placed.wholeEnd != 0) commitRecords(u, at + placed.wholeEnd);
  endWrite(u);
}

void writeInternalStatement(char* field, std::size_t size, const Layout& layout,
                            const WriteItem* items, std::size_t itemCount) {
  char record[kMaxStatementBytes];
  Placed placed = placeRecords(record, layout, items, itemCount);
  // The record is the field itself: no terminator, and only the first record counts.
  std::size_t n = placed.firstRecord;
  std::memset(field, ' ', size);
  std::memcpy(field, record, n < size ? n : size);
}

}  // namespace roadtrk::detail
