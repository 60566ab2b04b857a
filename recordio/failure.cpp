#include "recordio/failure.h"

#include <charconv>
#include <cstring>

#include <exception>

#include "recordio/platform.h"
#include "recordio/record_io.h"

namespace roadtrk {
namespace {

constexpr std::string_view kTag = "roadtrk";

struct CatalogEntry {
  Failure failure;
  std::string_view text;
  bool systemErrorLine;  // the system's own text goes first, on a line of its own
};

constexpr CatalogEntry kCatalog[] = {
    {Failure::permissionDenied, "permission to access file denied", false},
    {Failure::cannotOverwrite, "cannot overwrite existing file", false},
    {Failure::endOfFileDuringRead, "end-of-file during read", false},
    {Failure::closeError, "CLOSE error", true},
    {Failure::fileNotFound, "file not found", false},
    {Failure::openFailure, "open failure", true},
    {Failure::writeError, "error during write", true},
    {Failure::readError, "error during read", true},
    {Failure::noMemory, "insufficient virtual memory", false},
    {Failure::noSuchDevice, "no such device", false},
    {Failure::fileNameError, "file name specification error", false},
    {Failure::writeToReadOnly, "write to READONLY file", false},
    {Failure::valueSyntax, "value syntax error", false},
    {Failure::inputConversion, "input conversion error", false},
};

const CatalogEntry& entryFor(Failure failure) {
  for (const CatalogEntry& e : kCatalog) {
    if (e.failure == failure) return e;
  }
  return kCatalog[0];  // unreachable: every enumerator is in the catalog
}

// A bounded line builder; safe in the console-event handler (no allocation, no locale).
struct Line {
  char* out;
  std::size_t capacity;
  std::size_t size = 0;
  void add(std::string_view s) {
    // size never exceeds capacity, so the subtraction can't wrap. With 5 bytes left, a text of 9
    // gives its first 5 and later ones add nothing.
    std::size_t n = s.size() < capacity - size ? s.size() : capacity - size;
    std::memcpy(out + size, s.data(), n);
    size += n;
  }
  void add(long long v) {
    // The longest value takes 20 characters, a sign and 19 digits, so to_chars can't run out of
    // room.
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    add(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
  }
};

void writeLine(RecordIo& io, const Line& line) {
  clearProgress(io.progress);
  platform::writeDiagnostic(line.out, line.size);
}

void writeTraceback(RecordIo& io, const RunFailure& failure, std::int64_t records) {
  char buf[512];  // the header, the record line, and 16 frames named by functions of 24 bytes
  Line line{buf, sizeof buf};
  line.add("Traceback, innermost first:\n");
  // A negative count means that there is no record to name.
  if (records >= 0) {
    line.add("  record ");
    line.add(static_cast<long long>(records));
    line.add(" of unit ");
    line.add(static_cast<long long>(failure.unit));
    line.add("\n");
  }
  // The depth also counts frames beyond the limit, whose names were not stored. At two over the
  // limit, the two innermost frames are missing from the list.
  for (int i = (io.frameDepth < kMaxTraceFrames ? io.frameDepth : kMaxTraceFrames) - 1; i >= 0;
       --i) {
    line.add("  ");
    line.add(io.frames[i]);
    line.add("\n");
  }
  writeLine(io, line);
}

const char* eventName(platform::ConsoleEvent e) {
  switch (e) {
    case platform::ConsoleEvent::controlC:
      return "control-C";
    case platform::ConsoleEvent::controlBreak:
      return "control-BREAK";
    case platform::ConsoleEvent::windowClose:
      return "window-CLOSE";
    case platform::ConsoleEvent::termination:
      return "termination request";
  }
  return "control-C";
}

// "roadtrk: severe (24): end-of-file during read, unit 10, file NAME", cut at `capacity`.
std::size_t composeDiagnostic(Failure failure, std::int32_t unit, std::string_view fileName,
                              char* out, std::size_t capacity) {
  Line line{out, capacity};
  line.add(kTag);
  line.add(": severe (");
  line.add(static_cast<long long>(failure));
  line.add("): ");
  line.add(entryFor(failure).text);
  // Running out of memory is reported without a unit or file.
  if (failure != Failure::noMemory) {
    line.add(", unit ");
    line.add(static_cast<long long>(unit));
    line.add(", file ");
    line.add(fileName);
  }
  return line.size;
}

}  // namespace

// The count of exceptions in flight is kept to tell a normal exit from unwinding. A frame made at
// count 0 and destroyed at 1 stays on the stack; one made at 1 during unwinding and left normally,
// still at 1, is popped.
TraceFrame::TraceFrame(RecordIo& io, const char* name)
    : io_(io), exceptionsBefore_(std::uncaught_exceptions()) {
  if (io.frameDepth < kMaxTraceFrames) io.frames[io.frameDepth] = name;
  // Counted even when the name found no room, so that the destructor's decrement always has its
  // match.
  ++io.frameDepth;
}
TraceFrame::~TraceFrame() {
  // Unwound by a failure, the frame stays named for its traceback.
  if (std::uncaught_exceptions() == exceptionsBefore_) --io_.frameDepth;
}

void clearTrace(RecordIo& io) {
  // Frames kept by a failure never lower the depth themselves; without this, later frames would be
  // stacked on top of them.
  io.frameDepth = 0;
}

void failRun(Failure failure, std::int32_t unit, std::string_view fileName, int osError) {
  platform::holdConsoleEvents();
  // The name is copied because the view may point into storage that unwinding destroys.
  throw RunFailure{failure, unit, std::string(fileName), osError};
}

void stopRun() {
  throw RunStopped{};
}

void reportFailure(RecordIo& io, const RunFailure& failure, std::int64_t records) {
  if (entryFor(failure.failure).systemErrorLine) {
    char buf[512];  // the system's texts are one short sentence
    Line line{buf, sizeof buf};
    line.add(kTag);
    line.add(": ");
    line.add(platform::errorText(failure.osError));
    line.add("\n");
    writeLine(io, line);
  }
  // The longest text of the catalogue with a file name of PATH_MAX (4096) bytes, or of the 256
  // bytes a name may have shown with every byte escaped as \xNN; a longer name is cut, never
  // overrun.
  char buf[8192];
  std::size_t n =
      composeDiagnostic(failure.failure, failure.unit, failure.fileName, buf, sizeof buf - 1);
  buf[n++] = '\n';
  clearProgress(io.progress);
  platform::writeDiagnostic(buf, n);
  writeTraceback(io, failure, records);
  clearTrace(io);
}

void reportConsoleEvent(RecordIo& io, platform::ConsoleEvent event) {
  // The longest event name makes a line of 72 bytes, so nothing is cut.
  char buf[128];
  Line line{buf, sizeof buf};
  line.add(kTag);
  line.add(": error (200): program aborting due to ");
  line.add(eventName(event));
  line.add(" event\n");
  writeLine(io, line);
}

void reportLine(RecordIo& io, std::string_view text, bool tagged) {
  char buf[1024];
  // The spare byte keeps the newline even when the text is cut; with the tag's 9 bytes, 1014
  // remain for the text.
  Line line{buf, sizeof buf - 1};
  if (tagged) {
    line.add(kTag);
    line.add(": ");
  }
  line.add(text);
  buf[line.size++] = '\n';
  writeLine(io, line);
}

void showProgress(RecordIo& io, std::string_view text) {
  drawProgress(io.progress, kTag, text);
}

}  // namespace roadtrk
