// The first pass's bounds survey, held to what it stands for: the bounds of the points it keeps,
// shifted, are those of every point shifted, by the real datum shifts (PROJ's three shifts, GSI's
// grids through TokyoToJgd2011), whatever it drops.
#include "export/bounds_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/datum_chain.h"
#include "export/datum_grid_files.h"
#include "export/datum_steps.h"
#include "export/datum_transform.h"
#include "export/export_error.h"
#include "export/proj_library.h"
#include "support/tokyo_datum.h"

#ifndef ROADTRK_GRID_DIR
#error "the build gives ROADTRK_GRID_DIR, the folder of the shipped grids"
#endif

namespace {

using testdatum::tokyo;

using trkexport::Bounds;
using trkexport::BoundsSurvey;
using trkexport::DatumShift;
using trkexport::DatumTransform;
using trkexport::PointPiece;
using trkexport::ShiftCounts;
using trkexport::TokyoToJgd2011;

const trkexport::Proj& projLibrary() {
  static const trkexport::Proj proj = trkexport::Proj::load();
  return proj;
}

struct Point {
  double lat;
  double lon;
  double height;
};

constexpr double kPi = 3.14159265358979323846;

// count points from (lat, lon) by steps, each point's height from the list in turn.
std::vector<Point> line(double lat, double lon, double stepLat, double stepLon, int count,
                        std::vector<double> heights = {0}) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    points.push_back({lat + i * stepLat, lon + i * stepLon,
                      heights[static_cast<std::size_t>(i) % heights.size()]});
  }
  return points;
}

// count points round a circle, starting east of its centre: its extremes lie inside the piece.
std::vector<Point> circle(double lat, double lon, double radius, int count) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2 * kPi * i / count;
    points.push_back({lat + radius * std::sin(angle), lon + radius * std::cos(angle), 0});
  }
  return points;
}

// A road along the given latitude from west to east whose latitude drifts by `drift` (degrees)
// over its length, less than the shift varies along it; the road's ends are no extremes, the
// points before and after it lying farther out.
std::vector<Point> driftingRoad(double lat, double west, double east, double drift) {
  std::vector<Point> points = {{lat - 0.1, west - 0.1, 0}};
  const int count = 98;
  for (int i = 0; i < count; ++i) {
    points.push_back({lat + drift * i / (count - 1), west + (east - west) * i / (count - 1), 0});
  }
  points.push_back({lat - 0.1, east + 0.1, 0});
  return points;
}

// A road network's links over a box from (lat, lon), `links` of `points` each: short roads in a
// lattice's cells taken in a scattered order, as a network's routes cross one another.
std::vector<std::vector<Point>> links(double lat, double lon, double spanLat, double spanLon,
                                      int count, int points) {
  std::vector<std::vector<Point>> pieces;
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  for (int i = 0; i < count; ++i) {
    const int cell = (i * 7919) % (side * side);
    const double cellLat = spanLat / side, cellLon = spanLon / side;
    pieces.push_back(line(lat + (cell / side) * cellLat, lon + (cell % side) * cellLon,
                          cellLat / (points + 1), cellLon / (points + 2), points, {0, 40}));
  }
  return pieces;
}

PointPiece pieceOf(const std::vector<Point>& points, const DatumShift& datum) {
  PointPiece piece;
  piece.datum = &datum;
  for (std::size_t i = 0; i < points.size(); ++i) {
    piece.latitude.push_back(points[i].lat);
    piece.longitude.push_back(points[i].lon);
    piece.height.push_back(points[i].height);
    piece.hasHeight.push_back(static_cast<std::uint8_t>(i % 2));
  }
  return piece;
}

// The way every point of a run takes: the three shifts, or GSI's path with them for its no-data
// cells.
struct DatumPath {
  DatumTransform threeShifts{projLibrary(), tokyo()};
  std::unique_ptr<TokyoToJgd2011> gsi;

  explicit DatumPath(bool throughGrids) {
    if (throughGrids) {
      const std::vector<trkexport::FoundGrid> shipped = {
          {&trkexport::kTokyoToJgd2011Steps[0], std::string(ROADTRK_GRID_DIR) + "/TKY2JGD.tif"},
          {&trkexport::kTokyoToJgd2011Steps[1],
           std::string(ROADTRK_GRID_DIR) + "/touhokutaiheiyouoki2011.tif"}};
      gsi = std::make_unique<TokyoToJgd2011>(projLibrary(), shipped);
    }
  }
  void shift(double* lat, double* lon, const double* height, std::size_t count,
             ShiftCounts& counts) {
    if (gsi != nullptr) {
      gsi->toJgd2011(lat, lon, height, count, threeShifts, counts);
    } else {
      threeShifts.toWgs84(lat, lon, height, count);
      counts.threeShifts += count;
    }
  }
  void shift(PointPiece& piece, ShiftCounts& counts) {
    shift(piece.latitude.data(), piece.longitude.data(), piece.height.data(), piece.size(), counts);
  }
};

// The piece's points in its order, each with its own height and height flag: a subsequence of
// what was read.
void expectKeptInOrder(const PointPiece& kept, const PointPiece& read) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    while (at < read.size() &&
           (read.latitude[at] != kept.latitude[k] || read.longitude[at] != kept.longitude[k])) {
      ++at;
    }
    ASSERT_LT(at, read.size()) << "kept point " << k << " is not one read, in order";
    EXPECT_EQ(kept.height[k], read.height[at]);
    EXPECT_EQ(kept.hasHeight[k], read.hasHeight[at]);
    ++at;
  }
}

void expectSameBounds(const Bounds& got, const Bounds& want) {
  EXPECT_EQ(got.minLatitude, want.minLatitude);
  EXPECT_EQ(got.maxLatitude, want.maxLatitude);
  EXPECT_EQ(got.minLongitude, want.minLongitude);
  EXPECT_EQ(got.maxLongitude, want.maxLongitude);
}

struct SurveyCase {
  const char* name;
  bool throughGrids;
  std::vector<std::vector<Point>> pieces;  // in the order of the run
  // Whether the survey drops some of the points, or none; unset where either is right.
  std::optional<bool> drops;
};

TEST(BoundsSurvey, TheKeptPointsShiftedBoundAllPointsShifted) {
  const std::vector<SurveyCase> cases = {
      {"three shifts: a straight road", false, {line(35.60, 139.70, 0.001, 0.0013, 200)}, true},
      {"three shifts: a loop, its extremes inside the piece",
       false,
       {circle(35.60, 139.70, 0.05, 300)},
       true},
      {"three shifts: heights from the sea to 9000 m, the highest at the ends",
       false,
       {line(35.60, 139.70, 0.002, 0.0002, 101, {9000, 0, 3, 0, 200})},
       true},
      {"three shifts: a road drifting north by less than the shift varies along it",
       false,
       {driftingRoad(35.6, 139.0, 140.0, 1e-5)},
       false},
      {"three shifts: a road drifting south by less than the shift varies along it",
       false,
       {driftingRoad(35.6, 139.0, 140.0, -1e-5)},
       false},
      {"grids: a road off Ishigaki's south shore, just north of it: at sea, the three shifts "
       "move it less far north than the grid moves the shore",
       true,
       {line(24.34, 124.16, 0.02, 0.1, 40), line(24.341, 123.90, 0, 0.004, 40)},
       true},
      {"three shifts, far from Japan", false, {line(48.80, 2.30, 0.0004, 0.0007, 150)}, true},
      {"three shifts: beyond 80 degrees north, nothing is dropped",
       false,
       {line(80.01, 20.0, 0.0005, 0.01, 100)},
       false},
      {"three shifts: at the antimeridian, nothing is dropped",
       false,
       {line(-17.0, 179.05, 0.0003, -0.0001, 100)},
       false},
      {"three shifts: a piece too short to be worth it",
       false,
       {line(35.6, 139.7, 1e-4, 1e-4, 31)},
       false},
      {"grids: Tokyo, a long road and pieces inside its box",
       true,
       {line(35.50, 139.50, 0.001, 0.001, 400), circle(35.70, 139.70, 0.03, 200),
        line(35.65, 139.62, 0.0002, 0.0003, 100)},
       true},
      {"grids: Sendai, inside the Tohoku grid",
       true,
       {line(38.10, 140.70, 0.001, 0.0012, 300), circle(38.26, 140.87, 0.02, 100)},
       true},
      {"grids: Fukuoka, outside the Tohoku grid",
       true,
       {line(33.50, 130.30, 0.0008, 0.001, 300), line(33.60, 130.32, -0.0001, 0.0002, 64)},
       true},
      {"grids: Tokyo, a road network's links of 6 points", true,
       links(35.40, 139.40, 0.5, 0.6, 400, 6), true},
      {"grids: Osaka, links of 2 points and of 1", true,
       [] {
         auto pieces = links(34.50, 135.30, 0.3, 0.4, 200, 2);
         for (auto& one : links(34.52, 135.32, 0.25, 0.35, 100, 1)) pieces.push_back(one);
         return pieces;
       }(),
       true},
      {"grids: links from land to sea along Tokyo Bay's shore", true,
       links(35.25, 139.55, 0.2, 0.3, 300, 5), std::nullopt},
      {"grids: across the Tohoku grid's west edge",
       true,
       {line(35.0, 135.40, 0.0001, 0.001, 80)},
       std::nullopt},
      {"grids: from land to sea across Tokyo Bay's shore",
       true,
       {line(35.30, 139.50, 0.0001, 0.002, 60)},
       std::nullopt},
      {"grids: Korea, beyond the grids' data",
       true,
       {line(37.50, 127.00, 0.001, 0.001, 100), circle(37.52, 127.03, 0.01, 50)},
       std::nullopt},
      {"grids, pieces from the far ends of TKY2JGD's extent",
       true,
       {line(43.06, 141.35, 0.0005, 0.0005, 40), line(26.21, 127.68, 0.0005, 0.0005, 40),
        line(35.0, 137.0, 0.0001, 0.0001, 40)},
       true},
  };
  const DatumShift datum = tokyo();
  for (const SurveyCase& c : cases) {
    SCOPED_TRACE(c.name);
    DatumPath path(c.throughGrids);
    BoundsSurvey survey;
    Bounds everyPoint;
    ShiftCounts surveyCounts;
    std::size_t read = 0, dropped = 0;
    for (const std::vector<Point>& points : c.pieces) {
      PointPiece all = pieceOf(points, datum);
      ShiftCounts allCounts;
      path.shift(all, allCounts);
      for (std::size_t i = 0; i < all.size(); ++i)
        everyPoint.add(all.latitude[i], all.longitude[i]);

      const PointPiece asRead = pieceOf(points, datum);
      PointPiece piece = asRead;
      survey.keepPossibleExtremes(
          piece, path.gsi.get(),
          [&](double* lat, double* lon, const double* height, std::size_t count) {
            path.shift(lat, lon, height, count, surveyCounts);
          },
          surveyCounts);
      expectKeptInOrder(piece, asRead);
      read += asRead.size();
      dropped += asRead.size() - piece.size();
      ShiftCounts keptCounts;
      path.shift(piece, keptCounts);
      survey.add(piece);
    }
    expectSameBounds(survey.bounds(), everyPoint);
    if (c.drops) {
      EXPECT_EQ(dropped > 0, *c.drops) << dropped << " of " << read << " points dropped";
    }
    // The samples the survey shifts are no points of the track: only the dropped points that
    // the Tohoku grid would have moved are counted, for the method named up front.
    EXPECT_EQ(surveyCounts.threeShifts, 0u);
    EXPECT_EQ(surveyCounts.grid, 0u);
    EXPECT_EQ(surveyCounts.fallback, 0u);
    EXPECT_LE(surveyCounts.later[0], dropped);
  }
}

TEST(BoundsSurvey, PointsDroppedInsideTheTohokuGridAreCountedAsMovedByIt) {
  // A long road, and a network's short links after it, all well inside the grid.
  struct Row {
    const char* name;
    std::vector<std::vector<Point>> pieces;
  };
  const std::vector<Row> rows = {
      {"a long road", {line(38.10, 140.70, 0.001, 0.0012, 300)}},
      {"links of 6 points after a long road", [] {
         std::vector<std::vector<Point>> pieces = {line(38.10, 140.70, 0.001, 0.0012, 300)};
         for (auto& one : links(38.12, 140.72, 0.25, 0.3, 200, 6)) pieces.push_back(one);
         return pieces;
       }()}};
  const DatumShift datum = tokyo();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DatumPath path(true);
    BoundsSurvey survey;
    ShiftCounts counts;
    std::size_t read = 0, kept = 0;
    for (const std::vector<Point>& points : row.pieces) {
      PointPiece piece = pieceOf(points, datum);
      survey.keepPossibleExtremes(
          piece, path.gsi.get(),
          [&](double* lat, double* lon, const double* height, std::size_t count) {
            path.shift(lat, lon, height, count, counts);
          },
          counts);
      read += points.size();
      kept += piece.size();
    }
    ASSERT_LT(kept, read);
    EXPECT_EQ(counts.later[0], read - kept);
  }
}

TEST(BoundsSurvey, ASampleTheShiftCannotPlaceKeepsThePieceWholeAndItsFailureFatal) {
  const DatumShift datum = tokyo();
  const std::vector<Point> points = line(35.60, 139.70, 0.001, 0.0013, 200);
  // What the shift of the samples throws: the datum line's own trouble is left to the full
  // shift of the piece, which names its line; a failure of the run itself goes on at once.
  struct Row {
    const char* name;
    bool fatal;
  };
  for (const Row& row :
       {Row{"the point cannot be placed", false}, Row{"PROJ cannot go on", true}}) {
    SCOPED_TRACE(row.name);
    BoundsSurvey survey;
    ShiftCounts counts;
    counts.threeShifts = 7;  // of the pieces before
    PointPiece piece = pieceOf(points, datum);
    auto failing = [&](double*, double*, const double*, std::size_t count) {
      counts.threeShifts += count;
      if (row.fatal) throw trkexport::ExportError(trkexport::ExitStatus::system, row.name);
      throw std::runtime_error(row.name);
    };
    if (row.fatal) {
      EXPECT_THROW(survey.keepPossibleExtremes(piece, nullptr, failing, counts),
                   trkexport::ExportError);
    } else {
      survey.keepPossibleExtremes(piece, nullptr, failing, counts);
      EXPECT_EQ(piece.size(), points.size());
      EXPECT_EQ(counts.threeShifts, 7u);
    }
  }
}

TEST(BoundsSurvey, KeepNearEdgesKeepsThePointsWithinTheMarginsInOrder) {
  // A box of 0..10 by 0..10 with margins of 1 in latitude and 2 in longitude: a point is kept on
  // or within them, from any of the four edges.
  const Bounds box{0, 0, 10, 10};
  struct Row {
    double lat, lon;
    bool kept;
  };
  const std::vector<Row> rows = {
      {5, 5, false},  {1, 5, true},      {1.001, 5, false}, {9, 5, true},      {8.999, 5, false},
      {5, 2, true},   {5, 2.001, false}, {5, 8, true},      {5, 7.999, false}, {0, 0, true},
      {10, 10, true}, {-3, 5, true},     {5, 12, true},     {4, 6, false},
  };
  PointPiece piece;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    piece.latitude.push_back(rows[i].lat);
    piece.longitude.push_back(rows[i].lon);
    piece.height.push_back(static_cast<double>(i));
    piece.hasHeight.push_back(static_cast<std::uint8_t>(i % 2));
  }
  BoundsSurvey::keepNearEdges(piece, box, 1, 2);
  std::size_t k = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].kept) continue;
    SCOPED_TRACE(i);
    ASSERT_LT(k, piece.size());
    EXPECT_EQ(piece.latitude[k], rows[i].lat);
    EXPECT_EQ(piece.longitude[k], rows[i].lon);
    EXPECT_EQ(piece.height[k], static_cast<double>(i));
    EXPECT_EQ(piece.hasHeight[k], static_cast<std::uint8_t>(i % 2));
    ++k;
  }
  EXPECT_EQ(piece.size(), k);
  EXPECT_EQ(piece.hasHeight.size(), k);
  EXPECT_EQ(piece.height.size(), k);
}

}  // namespace
