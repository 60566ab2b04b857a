// How a roadtrk run ends, as the process's exit status.
#pragma once

#include "recordio/failure_code.h"

namespace roadtrk {

enum class ExitStatus : int {
  success = 0,
  stopped = 1,  // the program's stop (too many points, a full route table)
  usage = 3,    // a usage error, which no other outcome has
  // The console events: control-C and a termination request end by their signal where the system
  // has one (the shell then shows 128 + its number), else with these.
  controlC = 130,
  controlBreak = 1,
  windowClose = 2,
  termination = 143,
};

// A fatal failure ends the run with its catalogue number.
constexpr ExitStatus exitStatusFor(Failure failure) {
  return static_cast<ExitStatus>(failure);
}

}  // namespace roadtrk
