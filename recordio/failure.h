// The fatal failures of the record I/O layer and the program's stop, on their way to the end of
// the run (run_end.h), and the lines the run writes on standard error: warnings, progress, the
// diagnostic and traceback of a failure, the line of a console event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recordio/failure_code.h"
#include "recordio/platform.h"

namespace roadtrk {

struct RecordIo;  // recordio/record_io.h

// A fatal failure, thrown where it happens and caught where the run ends, which reports it and
// closes every unit. It carries what the diagnostic shows: the failure, the unit and the file, and
// the system's error code (0: none).
struct RunFailure {
  Failure failure;
  std::int32_t unit;
  std::string fileName;
  int osError;
};

// The program's stop (too many points, a full route table): every unit is closed and the run ends
// with ExitStatus::stopped, writing nothing, so that a batch run does not mistake it for success.
struct RunStopped {};

// Throws the failure. Console events are held from here to the end of the run: a failure in
// progress finishes before any event.
[[noreturn]] void failRun(Failure failure, std::int32_t unit, std::string_view fileName,
                          int osError = 0);

// Throws RunStopped.
[[noreturn]] void stopRun();

// The report of a failure on standard error: the system-error line when the failure carries one,
// the diagnostic line, and the traceback, which starts with the record count of the unit
// (`records`; -1 leaves it out), then the work in progress when the failure came. The frames are
// then let go.
void reportFailure(RecordIo& io, const RunFailure& failure, std::int64_t records);

// "roadtrk: error (200): program aborting due to control-C event"; safe in the event's handler.
void reportConsoleEvent(RecordIo& io, platform::ConsoleEvent event);

// One line on standard error: "roadtrk: " and the text (a warning, a usage error), or the text
// alone.
void reportLine(RecordIo& io, std::string_view text, bool tagged = true);

// A progress line on standard error (a terminal), redrawn in place. Any later line on standard
// error first clears it, so that a warning or a diagnostic starts at the left margin.
void showProgress(RecordIo& io, std::string_view text);

// Names the work in progress for the traceback of a failure:
// `TraceFrame frame(run.io, "readLedger");`. A frame that a failure unwinds stays named until the
// failure is reported.
class TraceFrame {
 public:
  TraceFrame(RecordIo& io, const char* name);
  ~TraceFrame();
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

 private:
  RecordIo& io_;
  int exceptionsBefore_;
};

// Lets go of the frames a stop or a failure left named.
void clearTrace(RecordIo& io);

}  // namespace roadtrk
