// What a run did to its points, for the method named in the output and the count on standard
// error.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "export/datum_steps.h"

namespace trkexport {

struct ShiftCounts {
  // The steps after the first a path may have (GSI's corrections of JGD2011 are a few a decade).
  static constexpr std::size_t kLaterStepsMost = 7;

  std::size_t unshifted = 0;    // no datum line: WGS84 as read
  std::size_t threeShifts = 0;  // the datum line's three shifts (Molodensky)
  std::size_t grid = 0;         // Tokyo datum through the first grid step
  std::size_t fallback = 0;     // Tokyo datum where the first grid holds no data: the three shifts
  // Of those and the fallbacks, the points each step after the first moved.
  std::array<std::size_t, kLaterStepsMost> later{};
  // The grid steps, for their names.
  GridSteps steps = kTokyoToJgd2011Steps;

  // In words, for the output documents; without the number of fallback points when the counts
  // are those of the first pass, which shifts only the points that may bound the tracks.
  std::string inWords(bool withFallbackCount = true) const;
  // The line for standard error when some points took the three shifts for lack of grid data;
  // empty when none did.
  std::string fallbackNotice() const;
};

}  // namespace trkexport
