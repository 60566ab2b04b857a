// The input side of a unit: records cut out of blocks read from the system.
//
// A record is the bytes up to the next line feed, without it and without one carriage return
// directly before it; bytes after the last line feed form a last record; a record of only
// control-Z ends the input. A statement never sees bytes of a later record, and memory stays
// bounded: a fixed-column read keeps only the columns its layout looks at, however long the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/record_io.h"
#include "recordio/unit.h"

namespace roadtrk {

struct RecordView {
  const char* data;
  std::size_t size;  // at least the first `span` bytes of the record, or all of it if shorter
};

// The next record, whole when it fits the block, else its first `span` bytes. False at the end of
// the input; a control-Z record is not consumed, so every later read meets the end again.
bool fetchRecord(Unit& u, std::size_t span, RecordView& view);

// Byte-wise reading of records, for value lists that may run over many records.
inline constexpr int kRecordEnd = -1;
bool beginRecord(Unit& u);  // false at the end of the input
int recordByte(Unit& u);    // the next byte (0-255) of the current record, or kRecordEnd
void skipRecordRest(Unit& u);

// Shrinks the size of each system read of input for the units `io` connects from now on (tests use
// it to make records straddle blocks); 0 gives the block's size back.
void setInputReadSizeForTesting(RecordIo& io, std::size_t bytes);

}  // namespace roadtrk
