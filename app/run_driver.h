// The run: the console dialogue, then the ledger phase and the node-link file.
#pragma once

#include "conversion/run_state.h"

namespace roadtrk {

enum class NamesFrom : bool {
  console,  // asked for on the console, each echoed as read
  given,    // already in the run state
};

// The two file names, then the ledger phase and the node-link file, up to the run's normal end;
// the caller ends the process with endRun().
void runConversion(RunState& run, NamesFrom names);

}  // namespace roadtrk
