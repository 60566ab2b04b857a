// Ways out of the run: the fatal failures of the record I/O layer, the program's stop, the normal
// end and the console events. A failure never returns to its caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "recordio/failure_code.h"

namespace roadtrk {

// Ends the run: the system-error line when the failure carries one (osError != 0), the diagnostic
// line, a traceback, every unit closed with its complete records written out, and the exit status.
[[noreturn]] void failRun(Failure failure, std::int32_t unit, std::string_view fileName,
                          int osError = 0);

// The program's stop (too many points, a full route table): closes every unit and ends the run
// with exit status 1, writing nothing, so that a batch run does not mistake it for success.
[[noreturn]] void stopRun();

// The normal end: every unit still connected is closed, exit status 0 (or `status`: a usage
// error, which has touched no file).
[[noreturn]] void endRun(int status = 0);

// One line on standard error: "roadtrk: " and the text (a warning, a usage error), or the text
// alone.
void reportLine(std::string_view text, bool tagged = true);

// A progress line on standard error (a terminal), redrawn in place. Any later line on standard
// error first clears it, so that a warning or a diagnostic starts at the left margin.
void showProgress(std::string_view text);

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

// What the ways out of the run need of the unit table, which attaches itself when it first
// connects a unit: closing every unit, and the records of a unit for the traceback (-1 when the
// unit is not connected, or is the console output).
struct UnitTableHooks {
  void (*closeAll)(bool wholeRecordsOnly);
  std::int64_t (*recordsOf)(std::int32_t unit);
};
void attachUnitTable(const UnitTableHooks& hooks);

// Replaces how the process ends (the fuzz build runs whole conversions in one process and turns
// the end of a run into an exception). A hook that returns is followed by the real exit.
using ExitHook = void (*)(int status);
void setExitHook(ExitHook hook);

}  // namespace roadtrk
