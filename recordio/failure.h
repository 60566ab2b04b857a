// Ways out of the run: the fatal failures of the record I/O layer, the program's stop, the normal
// end and the console events. A failure never returns to its caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace roadtrk {

// The diagnostic catalog. The number is also the process exit status.
enum class Failure : std::uint8_t {
  permissionDenied = 9,  // "permission to access file denied"
  cannotOverwrite = 10,  // "cannot overwrite existing file"
  endOfFileDuringRead = 24,
  closeError = 28,
  fileNotFound = 29,
  openFailure = 30,
  writeError = 38,
  readError = 39,
  noMemory = 41,  // the only one without a unit and file part
  noSuchDevice = 42,
  fileNameError = 43,
  writeToReadOnly = 47,
  valueSyntax = 59,
  inputConversion = 64,
};

// Unit numbers of the console, as diagnostics show them.
inline constexpr std::int32_t kConsoleInput = -4;   // "CONIN$"
inline constexpr std::int32_t kConsoleOutput = -1;  // "CONOUT$"

// Ends the run: the system-error line when the failure carries one (osError != 0), the diagnostic
// line, a traceback, every unit closed with its complete records written out, and the exit status.
[[noreturn]] void failRun(Failure failure, std::int32_t unit, std::string_view fileName,
                          int osError = 0);

// The program's stop (too many points, a full route table): closes every unit and ends the run
// with exit status 1, writing nothing, so that a batch run does not mistake it for success.
[[noreturn]] void stopRun();

// The normal end: every unit still connected is closed, exit status 0.
[[noreturn]] void endRun();

// Names the work in progress for the traceback of a failure: `TraceFrame frame("readLedger");`
class TraceFrame {
 public:
  explicit TraceFrame(const char* name);
  ~TraceFrame();
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;
};

// Installs the console-event handling; the run driver calls it first.
void startRun();

// Replaces how the process ends (the fuzz build runs whole conversions in one process and turns
// the end of a run into an exception). A hook that returns is followed by the real exit.
using ExitHook = void (*)(int status);
void setExitHook(ExitHook hook);

// Composes "roadtrk: severe (24): end-of-file during read, unit 10, file NAME" into `out`; returns
// its length. Exposed for tests.
std::size_t composeDiagnostic(Failure failure, std::int32_t unit, std::string_view fileName,
                              char* out, std::size_t capacity);

}  // namespace roadtrk
