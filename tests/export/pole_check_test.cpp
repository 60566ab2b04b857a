// The check of a datum shift's outcome, as a table of points as read and as shifted: a shift of
// some hundred metres passes, across the antimeridian too; a point sent far, beyond a pole or
// nowhere is refused, by name.
#include "export/pole_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/export_error.h"

namespace {

using trkexport::ExportError;
using trkexport::PointPiece;
using trkexport::refuseUnplaceable;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One case: a point in degrees as read (rawLat, rawLon) and as shifted (lat, lon), and whether the
// check must refuse it.
struct Row {
  const char* name;
  double rawLat, rawLon, lat, lon;
  bool refused;
};

TEST(PoleCheck, RefusesWhatNoShiftOfSomeHundredMetresGives) {
  // The rows sit on both sides of each limit. A longitude change counts across the antimeridian:
  // 179.9999 to -179.9998 is a step of 0.0003 degree and passes. Two whole turns are not taken
  // off: -539.95 lies 0.15 degree from 179.9 once 720 is added, yet must be refused. A change of
  // exactly one degree, 10 to 11, is already too much. Beyond 90 a latitude fails however small
  // the step, here 0.00006 degree, while 90 itself passes.
  const std::vector<Row> rows = {
      {"Tokyo's shift", 35.65, 139.7, 35.6532, 139.6968, false},
      {"east across the antimeridian", 10, 179.9999, 10.001, -179.9998, false},
      {"west across it, not yet wrapped", 10, -179.9999, 10.001, 180.0002, false},
      {"two turns round", -20, 179.9, -20.001, -539.95, true},
      {"just under 0.1 degree north", 50, 10, 50.0999, 10, false},
      {"0.1 degree north", 50, 10, 50.1, 10, true},
      {"0.1 degree south", 50, 10, 49.9, 10, true},
      {"just under a degree east", 85, 10, 85.0001, 10.999, false},
      {"a degree east", 85, 10, 85.0001, 11, true},
      {"half round the pole", 89.99, 10, 89.99, -170, true},
      {"beyond the pole", 89.99995, 10, 90.00001, 10, true},
      {"to the pole itself", 89.99995, 10, 90, 10, false},
      {"nowhere: latitude", 89.9, 10, kNaN, 10, true},
      {"nowhere: longitude", 89.9, 10, 89.9, kNaN, true},
      {"infinitely far", 89.9, 10, 89.9, kInf, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PointPiece piece;
    // The refused point is the second of the piece, yet the message must say 12: it gives the
    // piece's first line, not the point's own.
    piece.firstLine = 12;
    // A point that passes before it: the first refused is the one named.
    piece.latitude = {35.0, row.lat};
    piece.longitude = {139.0, row.lon};
    piece.height = {0, 0};
    piece.hasHeight = {0, 0};
    // The piece holds the shifted coordinates; these hold the same points as read, index for
    // index.
    const std::vector<double> rawLatitude = {35.001, row.rawLat};
    const std::vector<double> rawLongitude = {139.002, row.rawLon};
    if (!row.refused) {
      EXPECT_NO_THROW(refuseUnplaceable("f.trk", piece, rawLatitude, rawLongitude));
      continue;
    }
    try {
      refuseUnplaceable("f.trk", piece, rawLatitude, rawLongitude);
      // Reached only when nothing was thrown; it records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "not refused";
    } catch (const ExportError& e) {
      EXPECT_EQ(e.status(), trkexport::ExitStatus::badInput);
      EXPECT_NE(std::string(e.what()).find("f.trk:12: the datum shift cannot place the point "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(PoleCheck, NamesThePointAsReadInEveryQuarter) {
  struct Named {
    double lat, lon;
    const char* name;
  };
  // The sign becomes the letter and the number loses it: -0.25 is W0.2500000, with seven decimals.
  for (const Named& n : {Named{89.95, 10.5, "N89.9500000 E10.5000000"},
                         Named{-89.95, -0.25, "S89.9500000 W0.2500000"}}) {
    PointPiece piece;
    piece.firstLine = 7;
    // No latitude came out of the shift, so the one in the message can only be the one read.
    piece.latitude = {kNaN};
    piece.longitude = {n.lon};
    piece.height = {0};
    piece.hasHeight = {0};
    try {
      refuseUnplaceable("pole.trk", piece, {n.lat}, {n.lon});
      ADD_FAILURE() << "not refused";
    } catch (const ExportError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("pole.trk:7: the datum shift cannot place the "
                                                   "point ") +
                                           n.name +
                                           " (in the points from this line on): too "
                                           "near a pole");
    }
  }
}

}  // namespace
