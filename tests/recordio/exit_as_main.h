// For death tests of a whole run's end: runs `body` on `io` as `main` runs the program's run, and
// ends the process with the status `main` would return, after the same report and closing of units.
#pragma once

#include <cstdlib>

#include "recordio/run_end.h"

namespace roadtrk {

template <class Body>
[[noreturn]] void exitAsMain(RecordIo& io, Body&& body) {
  std::_Exit(static_cast<int>(runToEnd(io, [&] {
    body();
    return ExitStatus::success;
  })));
}

}  // namespace roadtrk
