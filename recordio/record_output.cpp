#include "recordio/record_output.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "recordio/failure.h"
#include "recordio/utf8_edges.h"

namespace roadtrk {
namespace {

// The end of the last record terminator within the first `size` held bytes, 0 if none.
std::size_t lastRecordEnd(const char* data, std::size_t size) {
  while (size > 0 && data[size - 1] != '\n') --size;
  return size;
}

// Keeps the file to whole records after a refused write: cuts off a record the system took only
// in part. Nothing more goes to this unit, not even at the end.
void dropAfterRefusal(Unit& u, std::size_t written) {
  if (!u.console) {
    std::size_t whole = lastRecordEnd(u.out.block, written);
    std::int64_t size = u.files->fileSize(u.handle);
    if (whole < written && size >= 0) {
      u.files->truncateFile(u.handle, size - static_cast<std::int64_t>(written - whole));
    }
  }
  u.out.used = u.out.committed = 0;
}

// Hands the first `n` held bytes to the system. A refusal is failure 38, unless `quiet` (the run
// is already ending).
void handOver(RecordIo& io, Unit& u, std::size_t n, bool quiet) {
  if (n == 0) return;
  platform::holdConsoleEvents();
  // In UTF-8 mode the console gets the UTF-8 form of the bytes (the console is never cut back, so
  // `written` counts converted bytes only where nothing uses it).
  const char* data = u.out.block;
  std::size_t size = n;
  if (u.console && io.edges.on()) {
    size = io.edges.showAsUtf8(std::string_view(u.out.block, n), io.consoleText,
                               sizeof io.consoleText);
    data = io.consoleText;
  }
  std::size_t written = 0;
  while (written < size) {
    std::int64_t k = u.files->writeSome(u.handle, data + written, size - written);
    if (k < 0) {
      int error = u.files->lastError();
      dropAfterRefusal(u, written);
      if (quiet) {
        platform::releaseConsoleEvents();
        return;
      }
      failRun(Failure::writeError, u.number, std::string_view(u.name, u.nameSize), error);
    }
    written += static_cast<std::size_t>(k);
  }
  std::memmove(u.out.block, u.out.block + n, u.out.used - n);
  u.out.used -= n;
  u.out.committed = u.out.committed > n ? u.out.committed - n : 0;
  platform::releaseConsoleEvents();
}

}  // namespace

void flushOutput(RecordIo& io, Unit& u, bool wholeRecordsOnly) {
  handOver(io, u, wholeRecordsOnly ? u.out.committed : u.out.used, /*quiet=*/wholeRecordsOnly);
}

void beginWrite(RecordIo& io, Unit& u, std::size_t span) {
  if (u.readOnly) failRun(Failure::writeToReadOnly, u.number, std::string_view(u.name, u.nameSize));
  if (u.out.used + span > kOutputBlock) {
    // The run goes on: a refusal here is failure 38 like any other.
    handOver(io, u, u.out.committed, /*quiet=*/false);
    // Only a line left open by "$" across very many statements could still be in the way.
    if (u.out.used + span > kOutputBlock) flushOutput(io, u, /*wholeRecordsOnly=*/false);
  }
}

void commitRecords(Unit& u, std::size_t end) {
  // The console-event handler writes out committed bytes: they must be in place before the mark.
  std::atomic_signal_fence(std::memory_order_release);
  u.out.committed = end;
  ++u.out.records;
}

void endWrite(RecordIo& io, Unit& u) {
  if (u.console) flushOutput(io, u, /*wholeRecordsOnly=*/false);
}

}  // namespace roadtrk
