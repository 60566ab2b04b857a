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
constexpr int kMaxFrames = 16;
const char* gFrames[kMaxFrames];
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

// The unit table, once it holds a unit; until then there is nothing to close.
UnitTableHooks gUnitTable = {};

void closeUnits(bool wholeRecordsOnly) {
  if (gUnitTable.closeAll != nullptr) gUnitTable.closeAll(wholeRecordsOnly);
}

void writeTraceback(std::int32_t unit) {
  char buf[512];
  Line line{buf, sizeof buf};
  line.add("Traceback, innermost first:\n");
  const std::int64_t records =
      gUnitTable.recordsOf != nullptr ? gUnitTable.recordsOf(unit) : std::int64_t{-1};
  if (records >= 0) {
    line.add("  record ");
    line.add(static_cast<long long>(records));
    line.add(" of unit ");
    line.add(static_cast<long long>(unit));
    line.add("\n");
  }
  for (int i = (gFrameDepth < kMaxFrames ? gFrameDepth : kMaxFrames) - 1; i >= 0; --i) {
    line.add("  ");
    line.add(gFrames[i]);
    line.add("\n");
  }
  writeLine(line);
}

ExitHook gExitHook = nullptr;

// Every way out of the run ends here.
[[noreturn]] void endProcess(int status) {
  if (gExitHook != nullptr) gExitHook(status);
  platform::exitProcess(status);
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

// control-C and a termination request end by their signal where the system has one (the shell
// then reports 128 + the signal's number, and a batch loop stops), else with that status;
// control-BREAK and a closed window keep statuses 1 and 2.
int statusFor(platform::ConsoleEvent e) {
  switch (e) {
    case platform::ConsoleEvent::controlC:
      return 130;
    case platform::ConsoleEvent::controlBreak:
      return 1;
    case platform::ConsoleEvent::windowClose:
      return 2;
    case platform::ConsoleEvent::termination:
      return 143;
  }
  return 130;
}

// Runs in the console-event handler, or when a held event is released: only calls that are safe
// there (the platform's writes and closes).
[[noreturn]] void onConsoleEvent(platform::ConsoleEvent e) {
  char buf[128];
  Line line{buf, sizeof buf};
  line.add(kTag);
  line.add(": error (200): program aborting due to ");
  line.add(eventName(e));
  line.add(" event\n");
  writeLine(line);
  closeUnits(/*wholeRecordsOnly=*/true);
  if (gExitHook != nullptr) gExitHook(statusFor(e));
  platform::endByEvent(e, statusFor(e));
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
  if (gFrameDepth < kMaxFrames) gFrames[gFrameDepth] = name;
  ++gFrameDepth;
}
TraceFrame::~TraceFrame() {
  --gFrameDepth;
}

void failRun(Failure failure, std::int32_t unit, std::string_view fileName, int osError) {
  platform::holdConsoleEvents();  // a failure in progress finishes before any event
  if (entryFor(failure).systemErrorLine) {
    char buf[512];
    Line line{buf, sizeof buf};
    line.add(kTag);
    line.add(": ");
    line.add(platform::errorText(osError));
    line.add("\n");
    writeLine(line);
  }
  // The longest text of the catalogue with a file name of PATH_MAX (4096) bytes, or of the 256
  // bytes a name may have shown with every byte escaped as \xNN; a longer name is cut, never
  // overrun.
  char buf[8192];
  std::size_t n = composeDiagnostic(failure, unit, fileName, buf, sizeof buf - 1);
  buf[n++] = '\n';
  clearProgress();
  platform::writeDiagnostic(buf, n);
  writeTraceback(unit);
  closeUnits(/*wholeRecordsOnly=*/true);
  endProcess(static_cast<int>(failure));
}

void stopRun() {
  closeUnits(/*wholeRecordsOnly=*/false);
  endProcess(1);
}

void endRun(int status) {
  closeUnits(/*wholeRecordsOnly=*/false);
  endProcess(status);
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

void attachUnitTable(const UnitTableHooks& hooks) {
  gUnitTable = hooks;
}

void setExitHook(ExitHook hook) {
  gExitHook = hook;
}

void startRun() {
  platform::installConsoleEvents(onConsoleEvent);
}

}  // namespace roadtrk
