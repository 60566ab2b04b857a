// The run: the console dialogue, then the ledger phase and the node-link file.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/run_state.h"

namespace roadtrk {

enum class NamesFrom : bool {
  console,  // asked for on the console, each echoed as read
  given,    // already in the run state
};

// Takes a name given as an argument: in UTF-8 mode its code page 932 form (failure 43 on `unit`
// when it has none), else its bytes as they are.
void takeGivenName(RecordIo& io, GivenName& name, std::string_view given, std::int32_t unit);

// The two file names, then the ledger phase and the node-link file, up to the run's normal end;
// the caller ends the run (run_end.h). A quiet run writes no console records of the
// conversion (the dialogue stays) and reports on standard error instead.
void runConversion(RunState& run, NamesFrom names, bool quiet = false);

}  // namespace roadtrk
