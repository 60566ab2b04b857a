/*
 * Reserves block space before a statement's fields are placed and counts their bytes in
 * afterwards.
 */
#include "recordio/field_writer.h"

#include "recordio/record_output.h"
#include "recordio/units.h"

namespace roadtrk::detail {

StatementStart startStatement(RecordIo& io, std::int32_t unit, std::size_t span) {
  Unit& u = statementUnit(io, unit);
  beginWrite(io, u, span);
  return {&u, u.out.block + u.out.used};
}

void finishStatement(RecordIo& io, Unit& unit, const Placed& placed) {
  const std::size_t at = unit.out.used;
  unit.out.used = at + placed.size;
  // wholeEnd counts from the statement's start: with at 100 and wholeEnd 22, commitRecords gets
  // 122.
  if (placed.wholeEnd != 0) commitRecords(unit, at + placed.wholeEnd);
  endWrite(io, unit);
}

}  // namespace roadtrk::detail
