// The unit table: unit numbers connected to files and to the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recordio/record_io.h"
#include "recordio/unit.h"

namespace roadtrk {

enum class OpenMode : std::uint8_t {
  existingFile,  // an input file: opened only if it exists, at its start
  createNew,     // a new track file: created, failure 10 if it exists
  append,        // opened or created, positioned at its end
};

// What a name may be. A track file name is composed from ledger bytes, so it must stay a plain
// name in the current directory.
enum class NameRule : std::uint8_t { anyPath, plainFileName };

// Connects `unit` to the file named by a blank-padded field, in `folder` when one is given (else
// in the current directory); returns only on success.
void openUnit(RecordIo& io, std::int32_t unit, const char* nameField, std::size_t fieldSize,
              OpenMode mode, NameRule rule = NameRule::anyPath, std::string_view folder = {});
template <class Field>
void openUnit(RecordIo& io, std::int32_t unit, const Field& nameField, OpenMode mode,
              NameRule rule = NameRule::anyPath, std::string_view folder = {}) {
  openUnit(io, unit, nameField.data(), nameField.size(), mode, rule, folder);
}

// Fails the run, as an open on `unit` would, unless the folder is there and takes new files.
void checkFolder(RecordIo& io, std::int32_t unit, std::string_view folder);

// Writes out what the unit holds, closes its file and frees the number. Nothing if not connected.
void closeUnit(RecordIo& io, std::int32_t unit);

// The connected unit of this number for a statement; the console units connect on first use.
Unit& statementUnit(RecordIo& io, std::int32_t unit);

// Closes every connected unit. With `wholeRecordsOnly`, held output is written out only up to the
// end of its last complete record, and no failure is raised (the run is already ending).
void closeAllUnits(RecordIo& io, bool wholeRecordsOnly);

// The records a unit has read or written so far, for the traceback; -1 when the unit is not
// connected, or is the console output.
std::int64_t recordsOf(RecordIo& io, std::int32_t unit);

}  // namespace roadtrk
