// The UnitTable: unit numbers connected to files and to the console, with their record buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/platform.h"

namespace roadtrk {

enum class OpenMode : std::uint8_t {
  existingFile,  // an input file: opened only if it exists, at its start
  createNew,     // a new track file: created, failure 10 if it exists
  append,        // opened or created, positioned at its end
};

// What a name may be. A track file name is composed from ledger bytes, so it must stay a plain
// name in the current directory.
enum class NameRule : std::uint8_t { anyPath, plainFileName };

// Absolute names longer than this are not accepted (failure 43).
inline constexpr std::size_t kMaxFileName = 256;

// Block sizes of the record buffers. Input is read a block at a time; file output is gathered and
// handed to the system in whole records.
inline constexpr std::size_t kInputBlock = 64 * 1024;
inline constexpr std::size_t kOutputBlock = 64 * 1024;
// The longest prefix of an over-long record that a fixed-column read keeps.
inline constexpr std::size_t kMaxInputSpan = 1024;
// Bytes of room after the input block and after a long record's prefix: a field of a record may
// be loaded eight bytes at a time, whatever follows the record.
inline constexpr std::size_t kReadAhead = 8;

struct InputBuffer {
  char block[kInputBlock + kReadAhead];
  std::size_t pos = 0;        // next unread byte
  std::size_t end = 0;        // end of the bytes read so far
  bool atEnd = false;         // the system reported the end of the input
  bool inRecord = false;      // a record was begun by the value reader and not finished
  std::uint64_t records = 0;  // records begun, for the traceback
  char
      longPrefix[kMaxInputSpan + kReadAhead];  // the kept columns of a record longer than the block
};

struct OutputBuffer {
  char block[kOutputBlock];
  std::size_t used = 0;       // bytes held, not yet handed to the system
  std::size_t committed = 0;  // end of the last complete record among them
  std::uint64_t records = 0;
};

struct Unit {
  std::int32_t number = 0;
  bool connected = false;
  bool readOnly = false;
  bool console = false;
  OpenMode mode = OpenMode::existingFile;
  platform::Handle handle = platform::kNoHandle;
  char name[kMaxFileName + 1] = {};
  std::size_t nameSize = 0;
  InputBuffer in;
  OutputBuffer out;
};

// Connects `unit` to the file named by a blank-padded field; returns only on success.
void openUnit(std::int32_t unit, const char* nameField, std::size_t fieldSize, OpenMode mode,
              NameRule rule = NameRule::anyPath);
template <class Field>
void openUnit(std::int32_t unit, const Field& nameField, OpenMode mode,
              NameRule rule = NameRule::anyPath) {
  openUnit(unit, nameField.data(), nameField.size(), mode, rule);
}

// Writes out what the unit holds, closes its file and frees the number. Nothing if not connected.
void closeUnit(std::int32_t unit);

// The connected unit of this number; the console units connect on first use. Null for a file unit
// that is not connected.
Unit* findUnit(std::int32_t unit);

// Closes every connected unit. With `wholeRecordsOnly`, held output is written out only up to the
// end of its last complete record, and no failure is raised (the run is already ending).
void closeAllUnits(bool wholeRecordsOnly);

// Shrinks the size of each system read of input (tests use it to make records straddle blocks).
void setInputReadSizeForTesting(std::size_t bytes);
std::size_t inputReadSize();

}  // namespace roadtrk
