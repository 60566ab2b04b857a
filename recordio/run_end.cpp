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
[[noreturn]] void onConsoleEvent(platform::ConsoleEvent e) {
  reportConsoleEvent(e);
  closeAllUnits(/*wholeRecordsOnly=*/true);
  platform::endByEvent(e, static_cast<int>(statusFor(e)));
}

}  // namespace

void startRun() {
  platform::installConsoleEvents(onConsoleEvent);
}

ExitStatus closeAtEnd(ExitStatus status) {
  try {
    closeAllUnits(/*wholeRecordsOnly=*/false);
    return status;
  } catch (const RunFailure& failure) {
    return endAfterFailure(failure);
  }
}

ExitStatus endAfterFailure(const RunFailure& failure) {
  reportFailure(failure, recordsOf(failure.unit));
  closeAllUnits(/*wholeRecordsOnly=*/true);
  return exitStatusFor(failure.failure);
}

}  // namespace roadtrk
