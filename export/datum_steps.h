// The grid steps of GSI's transformation of the Tokyo datum, as a table: a row per grid, taken in
// turn. A grid GSI publishes is a row here; the code that applies them knows none by name.
#pragma once

#include <cstddef>
#include <span>

namespace trkexport {

// What a step does where its grid holds no value for a point.
enum class NoDataRule {
  // The grid's 0 marks no data (the sea, or no value from GSI): a point whose cell lacks data at
  // a corner it needs takes the datum line's three shifts instead of the whole path. Only the
  // first step can say so, the three shifts starting from the Tokyo datum.
  threeShifts,
  // 0 is no shift, and a point outside the grid stays as it is.
  leaveAsIs,
};

// A grid as GSI published it and the shipped file holds it (gdalinfo: TKY2JGD.tif is 1833 by
// 2580 nodes from its north-west corner node at 45.525 N 122.925 E, the Tohoku grid 532 by 804
// from 41.575 N 135.4375 E; both 45" by 30" a cell). A grid found is held against its row before
// the first point: a file of another size, extent or spacing is another grid, or no grid.
struct GridStepRow {
  const char* name;         // GSI's, for messages
  const char* shippedName;  // in PREFIX/share/roadtrk
  const char* projName;     // in PROJ's folders, as PROJ's database names it
  const char* from;         // the datum it maps from, and to
  const char* to;
  int columns;
  int rows;
  double west, south, east, north;  // the outer nodes, degrees
  NoDataRule noData;

  // The node spacing, degrees.
  constexpr double stepLon() const { return (east - west) / (columns - 1); }
  constexpr double stepLat() const { return (north - south) / (rows - 1); }
};

// Tokyo to JGD2000, then JGD2000 to JGD2011 where the 2011 Tohoku earthquake moved the ground.
inline constexpr GridStepRow kTokyoToJgd2011Steps[] = {
    {"TKY2JGD", "TKY2JGD.tif", "tky2jgd.gsb", "Tokyo", "JGD2000", 1833, 2580, 122.925,
     24 + 1.0 / 30, 145.825, 45.525, NoDataRule::threeShifts},
    {"touhokutaiheiyouoki2011", "touhokutaiheiyouoki2011.tif", "touhokutaiheiyouoki2011.gsb",
     "JGD2000", "JGD2011", 532, 804, 135.4375, 34.8833333333333333, 142.075, 41.575,
     NoDataRule::leaveAsIs},
};

using GridSteps = std::span<const GridStepRow>;

}  // namespace trkexport
