// What a quiet run (-q) says instead of its console records: a progress line on a terminal and
// one summary line at the end, both on standard error.
#pragma once

#include <chrono>
#include <cstdint>

namespace roadtrk {

struct RunState;

struct RunReport {
  bool quiet;         // no console records of the conversion
  bool progressLine;  // quiet, and standard error is a terminal
  std::int64_t linksConverted;
  std::int64_t linksSkipped;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDrawn;
  // Where the run's times come from: the system's steady clock, or a test's.
  std::chrono::steady_clock::time_point (*clock)() = &std::chrono::steady_clock::now;
};

// Starts the clock; a quiet run on a terminal draws its progress line from here on.
void startReport(RunState& run, bool quiet);

// One link read whole: converted into its track, or skipped as inactive.
void countLink(RunState& run, bool converted);

// The summary of a quiet run: routes, links converted and skipped, track files, seconds.
void finishReport(RunState& run);

}  // namespace roadtrk
