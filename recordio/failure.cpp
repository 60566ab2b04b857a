#include "recordio/failure.h"

#include <charconv>
#include <csignal>
#include <cstring>

#include "recordio/platform.h"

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
    std::size_t n = s.size() < capacity - size ? s.size() : capacity - size;
    std::memcpy(out + size, s.data(), n);
    size += n;
  }
  void add(long long v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    add(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
  }
};

// The traceback: names of the work in progress, innermost last.
const char* gFrames[kMaxTraceFrames];
int gFrameDepth = 0;

// Whether a progress line stands on standard error, waiting to be cleared. Read by the
// console-event handler too.
volatile sig_atomic_t gProgressShown = 0;

constexpr std::string_view kClearLine = "\r\x1b[K";

void clearProgress() {
  if (gProgressShown == 0) return;
  gProgressShown = 0;
  platform::writeDiagnostic(kClearLine.data(), kClearLine.size());
}

void writeLine(const Line& line) {
  clearProgress();
  platform::writeDiagnostic(line.out, line.size);
}

void writeTraceback(const RunFailure& failure, std::int64_t records) {
  char buf[512];  // the header, the record line, and 16 frames named by functions of 24 bytes
  Line line{buf, sizeof buf};
  line.add("Traceback, innermost first:\n");
  if (records >= 0) {
    line.add("  record ");
    line.add(static_cast<long long>(records));
    line.add(" of unit ");
    line.add(static_cast<long long>(failure.unit));
    line.add("\n");
  }
  for (int i = (failure.depth < kMaxTraceFrames ? failure.depth : kMaxTraceFrames) - 1; i >= 0;
       --i) {
    line.add("  ");
    line.add(failure.frames[i]);
    line.add("\n");
  }
  writeLine(line);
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
  if (failure != Failure::noMemory) {
    line.add(", unit ");
    line.add(static_cast<long long>(unit));
    line.add(", file ");
    line.add(fileName);
  }
  return line.size;
}

}  // namespace

TraceFrame::TraceFrame(const char* name) {
  if (gFrameDepth < kMaxTraceFrames) gFrames[gFrameDepth] = name;
  ++gFrameDepth;
}
TraceFrame::~TraceFrame() {
  --gFrameDepth;
}

void failRun(Failure failure, std::int32_t unit, std::string_view fileName, int osError) {
  platform::holdConsoleEvents();
  RunFailure thrown{failure, unit, std::string(fileName), osError, {}, gFrameDepth};
  for (int i = 0; i < gFrameDepth && i < kMaxTraceFrames; ++i) thrown.frames[i] = gFrames[i];
  throw thrown;
}

void stopRun() {
  throw RunStopped{};
}

void reportFailure(const RunFailure& failure, std::int64_t records) {
  if (entryFor(failure.failure).systemErrorLine) {
    char buf[512];  // the system's texts are one short sentence
    Line line{buf, sizeof buf};
    line.add(kTag);
    line.add(": ");
    line.add(platform::errorText(failure.osError));
    line.add("\n");
    writeLine(line);
  }
  // The longest text of the catalogue with a file name of PATH_MAX (4096) bytes, or of the 256
  // bytes a name may have shown with every byte escaped as \xNN; a longer name is cut, never
  // overrun.
  char buf[8192];
  std::size_t n =
      composeDiagnostic(failure.failure, failure.unit, failure.fileName, buf, sizeof buf - 1);
  buf[n++] = '\n';
  clearProgress();
  platform::writeDiagnostic(buf, n);
  writeTraceback(failure, records);
}

void reportConsoleEvent(platform::ConsoleEvent event) {
  char buf[128];
  Line line{buf, sizeof buf};
  line.add(kTag);
  line.add(": error (200): program aborting due to ");
  line.add(eventName(event));
  line.add(" event\n");
  writeLine(line);
}

void reportLine(std::string_view text, bool tagged) {
  char buf[1024];
  Line line{buf, sizeof buf - 1};
  if (tagged) {
    line.add(kTag);
    line.add(": ");
  }
  line.add(text);
  buf[line.size++] = '\n';
  writeLine(line);
}

void showProgress(std::string_view text) {
  char buf[512];
  Line line{buf, sizeof buf};
  line.add("\r");
  line.add(kTag);
  line.add(": ");
  line.add(text);
  line.add("\x1b[K");
  platform::writeDiagnostic(line.out, line.size);
  gProgressShown = 1;
}

}  // namespace roadtrk
