// The output side of a unit: records gathered in its block and handed to the system. A file unit
// only ever hands over whole records while the run goes on, so a file never holds half a record;
// the console gets every statement's bytes at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/record_io.h"
#include "recordio/unit.h"

namespace roadtrk {

// Starts a write statement of at most `span` bytes on `u`, making room for them at
// u.out.block + u.out.used. Failure 47 for a unit that could only be opened for reading, before
// any byte is written.
void beginWrite(RecordIo& io, Unit& u, std::size_t span);

// Marks the first `end` held bytes as ending with a complete record.
void commitRecords(Unit& u, std::size_t end);

// Ends a write statement: the console's bytes go to the system at once.
void endWrite(RecordIo& io, Unit& u);

// Hands the held bytes to the system: all of them, or with `wholeRecordsOnly` those up to the end
// of the last complete record, quietly (the run is ending). A refused write is failure 38; the file
// is then cut back to its last whole record.
void flushOutput(RecordIo& io, Unit& u, bool wholeRecordsOnly);

}  // namespace roadtrk
