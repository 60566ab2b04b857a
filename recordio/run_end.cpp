#include "recordio/run_end.h"

#include "recordio/platform.h"
#include "recordio/units.h"

namespace roadtrk {
namespace {

ExitStatus statusFor(platform::ConsoleEvent e) {
  switch (e) {
    case platform::ConsoleEvent::controlC:
      return ExitStatus::controlC;
    case platform::ConsoleEvent::controlBreak:
      return ExitStatus::controlBreak;
    case platform::ConsoleEvent::windowClose:
      return ExitStatus::windowClose;
    case platform::ConsoleEvent::termination:
      return ExitStatus::termination;
  }
  return ExitStatus::controlC;
}

// Runs in the console-event handler, or when a held event is released: only calls that are safe
// there (the platform's writes and closes). The one way out of a run that does not return to
// `main`: a signal cannot unwind the stack it interrupted.
[[noreturn]] void onConsoleEvent(void* context, platform::ConsoleEvent e) {
  RecordIo& io = *static_cast<RecordIo*>(context);
  reportConsoleEvent(io, e);
  closeAllUnits(io, /*wholeRecordsOnly=*/true);
  platform::endByEvent(e, statusFor(e));
}

}  // namespace

void startRun(RecordIo& io) {
  platform::installConsoleEvents(onConsoleEvent, &io);
}

ExitStatus closeAtEnd(RecordIo& io, ExitStatus status) {
  try {
    closeAllUnits(io, /*wholeRecordsOnly=*/false);
    return status;
  } catch (const RunFailure& failure) {
    return endAfterFailure(io, failure);
  }
}

ExitStatus endAfterFailure(RecordIo& io, const RunFailure& failure) {
  reportFailure(io, failure, recordsOf(io, failure.unit));
  closeAllUnits(io, /*wholeRecordsOnly=*/true);
  return exitStatusFor(failure.failure);
}

}  // namespace roadtrk
