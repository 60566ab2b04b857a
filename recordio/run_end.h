// How a run ends: its normal end, the program's stop, a fatal failure, or a console event. Each
// way closes every unit still connected; only `main` (and a test standing in for it) ends a run.
#pragma once

#include "recordio/exit_status.h"
#include "recordio/failure.h"

namespace roadtrk {

// Routes the console's events to the run's end: the event's line, every unit closed with its
// complete records written out, and the process ended by the event. The first thing of a run.
void startRun();

// The normal end: every unit still connected is closed; `status` unless a close fails.
ExitStatus closeAtEnd(ExitStatus status);

// The end after a fatal failure: its report, every unit closed with its complete records written
// out (quietly: the run is already ending), and the failure's status.
ExitStatus endAfterFailure(const RunFailure& failure);

// Runs `run` (a callable returning the ExitStatus of its normal end) and ends it whichever way it
// ends: the status for `main` to return.
template <class Run>
ExitStatus runToEnd(Run&& run) {
  try {
    const ExitStatus status = run();
    return closeAtEnd(status);
  } catch (const RunFailure& failure) {
    return endAfterFailure(failure);
  } catch (const RunStopped&) {
    return closeAtEnd(ExitStatus::stopped);
  }
}

}  // namespace roadtrk
