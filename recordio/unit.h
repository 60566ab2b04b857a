// A unit: a number connected to a file or to the console, with its record buffers. The unit
// table (units.h) connects and closes them; the record input and output sides fill and empty the
// buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/platform.h"

namespace roadtrk {

// Unit numbers of the console, as diagnostics show them.
inline constexpr std::int32_t kConsoleInput = -4;   // "CONIN$"
inline constexpr std::int32_t kConsoleOutput = -1;  // "CONOUT$"

// Absolute names longer than this are not accepted (failure 43).
inline constexpr std::size_t kMaxFileName = 256;
// Room for a name as given, with its folder, before it is made absolute and measured.
inline constexpr std::size_t kMaxPathText = 8192;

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
  std::size_t readSize = kInputBlock;  // the most bytes asked of each system read
  std::size_t pos = 0;                 // next unread byte
  std::size_t end = 0;                 // end of the bytes read so far
  bool atEnd = false;                  // the system reported the end of the input
  bool inRecord = false;               // a record was begun by the value reader and not finished
  std::uint64_t records = 0;           // records begun, for the traceback
  char
      longPrefix[kMaxInputSpan + kReadAhead];  // the kept columns of a record longer than the block
};

struct OutputBuffer {
  char block[kOutputBlock];
  std::size_t used = 0;       // bytes held, not yet handed to the system
  std::size_t committed = 0;  // end of the last complete record among them
  std::uint64_t records = 0;
};

// Where the console input unit's bytes come from while a line editor owns the terminal (a source
// with readSome's contract); no source: the system.
class FileSystem;  // recordio/file_system.h

struct ConsoleLines {
  platform::LineSource read = nullptr;
  void* context = nullptr;
};

// The number of a free slot of the unit table.
inline constexpr std::int64_t kFreeSlot = INT64_MIN;

struct Unit {
  std::int32_t number = 0;
  bool connected = false;
  bool readOnly = false;
  bool console = false;
  platform::Handle handle = platform::kNoHandle;
  FileSystem* files = nullptr;          // where its handle is read and written
  const ConsoleLines* lines = nullptr;  // the console input unit's
  char name[kMaxFileName + 1] = {};
  std::size_t nameSize = 0;
  InputBuffer in;
  OutputBuffer out;
};

}  // namespace roadtrk
