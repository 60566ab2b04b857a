/*
 * Turns a run's point counts into text: a phrase naming the conversions used, and a notice about
 * points the first grid could not serve.
 */
#include "export/datum_counts.h"

namespace trkexport {

std::string ShiftCounts::inWords(bool withFallbackCount) const {
  std::string s;
  auto part = [&s](const std::string& text) {
    if (!s.empty()) s += "; ";
    s += text;
  };
  // With grid 0 and fallback 3 the path is still named, since later steps move fallback points
  // too.
  if (grid + fallback > 0) {
    const char* first = steps.front().name;
    std::string t = std::string("Tokyo datum to JGD2011 by GSI's ") + first + " grid";
    for (std::size_t k = 1; k < steps.size(); ++k) {
      // The first step has no entry in later, so step k is counted at k - 1.
      if (later[k - 1] > 0)
        t += std::string(", then the ") + steps[k].name + " grid where it covers the point";
    }
    if (fallback > 0) {
      t += " (" +
           (withFallbackCount ? std::to_string(fallback) + " points" : std::string("points")) +
           " where " + first + " holds no data by the datum line's three shifts)";
    }
    t += ", written as WGS84";
    part(t);
  }
  if (threeShifts > 0) part("the datum line's three shifts (Molodensky) to WGS84");
  // With every count zero, s is still empty here, so the result never is.
  if (unshifted > 0 || s.empty()) part("WGS84 as read, without a datum shift");
  return s;
}

std::string ShiftCounts::fallbackNotice() const {
  // Returning here leaves steps.front() unread, so steps must hold a row only once a point has
  // fallen back.
  if (fallback == 0) return {};
  const bool one = fallback == 1;
  return "roadtrk-export: " + std::to_string(fallback) + (one ? " point lies" : " points lie") +
         " where the " + steps.front().name +
         " grid holds no data (at sea, or no value from GSI): " + (one ? "it took" : "they took") +
         " the datum line's three shifts instead\n";
}

}  // namespace trkexport
