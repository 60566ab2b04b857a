// How a run ends: its normal end, the program's stop, a fatal failure, or a console event. Each
// way closes every unit still connected; only `main` (and a test standing in for it) ends a run.
#pragma once

#include "recordio/exit_status.h"
#include "recordio/failure.h"
#include "recordio/record_io.h"

namespace roadtrk {

// Routes the console's events to the run's end: the event's line, every unit closed with its
// complete records written out, and the process ended by the event. The first thing of a run.
void startRun(RecordIo& io);

// The normal end: every unit still connected is closed; `status` unless a close fails.
ExitStatus closeAtEnd(RecordIo& io, ExitStatus status);

// The end after a fatal failure: its report, every unit closed with its complete records written
// out (quietly: the run is already ending), and the failure's status.
ExitStatus endAfterFailure(RecordIo& io, const RunFailure& failure);

// Runs `run` on `io` (a callable returning the ExitStatus of its normal end) and ends it whichever
// way it ends: the status for `main` to return.
template <class Run>
ExitStatus runToEnd(RecordIo& io, Run&& run) {
  try {
    const ExitStatus status = run();
    return closeAtEnd(io, status);
  } catch (const RunFailure& failure) {
    return endAfterFailure(io, failure);
  } catch (const RunStopped&) {
    clearTrace(io);
    return closeAtEnd(io, ExitStatus::stopped);
  }
}

}  // namespace roadtrk
