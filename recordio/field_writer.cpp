#include "recordio/field_writer.h"

#include "recordio/record_output.h"
#include "recordio/units.h"

namespace roadtrk::detail {

// A statement's bytes go straight into the unit's output block; the unit stays the one found by
// startStatement until finishStatement, since nothing between them can close it.
namespace {
Unit* gWriting = nullptr;
}  // namespace

char* startStatement(std::int32_t unit, std::size_t span) {
  gWriting = &statementUnit(unit);
  beginWrite(*gWriting, span);
  return gWriting->out.block + gWriting->out.used;
}

void finishStatement(std::int32_t /*unit*/, const Placed& placed) {
  Unit& u = *gWriting;
  std::size_t at = u.out.used;
  u.out.used = at + placed.size;
  if (placed.wholeEnd != 0) commitRecords(u, at + placed.wholeEnd);
  endWrite(u);
}

}  // namespace roadtrk::detail
