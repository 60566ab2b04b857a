#include "recordio/record_input.h"

#include <cstring>
#include <string_view>

#include "recordio/failure.h"

namespace roadtrk {
namespace {

constexpr char kControlZ = 0x1A;

// Reads more bytes after in.end, first moving the unread bytes [pos, end) to the block's start.
// False when the input has ended.
bool readMore(Unit& u) {
  InputBuffer& in = u.in;
  if (in.atEnd) return false;
  if (in.pos > 0) {
    std::memmove(in.block, in.block + in.pos, in.end - in.pos);
    in.end -= in.pos;
    in.pos = 0;
  }
  std::size_t room = kInputBlock - in.end;
  if (room == 0) return false;
  if (room > in.readSize) room = in.readSize;
  const ConsoleLines* lines = u.lines;
  std::int64_t n = lines != nullptr && lines->read != nullptr
                       ? lines->read(lines->context, in.block + in.end, room)
                       : u.files->readSome(u.handle, in.block + in.end, room);
  if (n < 0) {
    failRun(Failure::readError, u.number, std::string_view(u.name, u.nameSize),
            u.files->lastError());
  }
  if (n == 0) {
    in.atEnd = true;
    return false;
  }
  in.end += static_cast<std::size_t>(n);
  return true;
}

std::size_t available(const InputBuffer& in) {
  return in.end - in.pos;
}

// Passes over the rest of a record that is longer than the block, up to and including its LF.
void skipToLineEnd(Unit& u) {
  InputBuffer& in = u.in;
  for (;;) {
    const void* lf = std::memchr(in.block + in.pos, '\n', available(in));
    if (lf != nullptr) {
      in.pos = static_cast<std::size_t>(static_cast<const char*>(lf) - in.block) + 1;
      return;
    }
    in.pos = in.end;
    if (!readMore(u)) return;
  }
}

}  // namespace

bool fetchRecord(Unit& u, std::size_t span, RecordView& view) {
  InputBuffer& in = u.in;
  std::size_t scanned = 0;  // bytes after pos known to hold no LF
  std::size_t lineEnd;      // index of the LF, or of the end of the input
  std::size_t next;         // where the following record begins
  for (;;) {
    const void* lf = std::memchr(in.block + in.pos + scanned, '\n', available(in) - scanned);
    if (lf != nullptr) {
      lineEnd = static_cast<std::size_t>(static_cast<const char*>(lf) - in.block);
      next = lineEnd + 1;
      break;
    }
    scanned = available(in);
    if (scanned == kInputBlock) {
      // A record longer than the block: keep the columns the layout looks at, pass the rest.
      std::size_t keep = span < kMaxInputSpan ? span : kMaxInputSpan;
      std::memcpy(in.longPrefix, in.block + in.pos, keep);
      ++in.records;
      in.pos = in.end;
      skipToLineEnd(u);
      view = {in.longPrefix, keep};
      return true;
    }
    if (!readMore(u)) {
      if (available(in) == 0) return false;
      lineEnd = next = in.end;  // the last record, as if a line feed followed it
      break;
    }
  }
  std::size_t size = lineEnd - in.pos;
  if (size > 0 && in.block[lineEnd - 1] == '\r') --size;
  if (size == 1 && in.block[in.pos] == kControlZ) return false;
  view = {in.block + in.pos, size};
  in.pos = next;
  ++in.records;
  return true;
}

bool beginRecord(Unit& u) {
  InputBuffer& in = u.in;
  if (available(in) == 0 && !readMore(u)) return false;
  if (in.block[in.pos] == kControlZ) {
    // Only a whole record of control-Z ends the input: look at what follows it.
    while (available(in) < 3 && readMore(u)) {
    }
    std::size_t n = available(in);
    const char* p = in.block + in.pos;
    if (n == 1 || p[1] == '\n') return false;
    if (p[1] == '\r' && (n == 2 || p[2] == '\n')) return false;
  }
  in.inRecord = true;
  ++in.records;
  return true;
}

int recordByte(Unit& u) {
  InputBuffer& in = u.in;
  if (!in.inRecord) return kRecordEnd;
  if (available(in) == 0 && !readMore(u)) {
    in.inRecord = false;
    return kRecordEnd;
  }
  char c = in.block[in.pos];
  if (c == '\n') {
    ++in.pos;
    in.inRecord = false;
    return kRecordEnd;
  }
  if (c == '\r') {
    if (available(in) == 1) readMore(u);
    if (available(in) == 1 || in.block[in.pos + 1] == '\n') {
      in.pos += available(in) == 1 ? 1u : 2u;
      in.inRecord = false;
      return kRecordEnd;
    }
  }
  ++in.pos;
  return static_cast<unsigned char>(c);
}

void skipRecordRest(Unit& u) {
  if (!u.in.inRecord) return;
  u.in.inRecord = false;
  skipToLineEnd(u);
}

void setInputReadSizeForTesting(RecordIo& io, std::size_t bytes) {
  io.readSize = bytes == 0 || bytes > kInputBlock ? kInputBlock : bytes;
}

}  // namespace roadtrk
