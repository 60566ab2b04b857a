// The datum shifts in process, held against PROJ's own command-line tool cct, run here as the
// independent reference: the three shifts (Molodensky) to a millimetre, GSI's path through the
// TKY2JGD and Tohoku grids to 1e-9 degree.
#include "export/datum_chain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/datum_transform.h"
#include "export/export_error.h"
#include "export/grid_nodes.h"
#include "export/proj_library.h"
#include "support/tokyo_datum.h"

#ifndef ROADTRK_GRID_DIR
#error "the build gives ROADTRK_GRID_DIR, the folder of the shipped grids"
#endif

namespace {

using testdatum::tokyo;

using trkexport::DatumShift;
using trkexport::DatumTransform;
using trkexport::FoundGrid;
using trkexport::ShiftCounts;
using trkexport::TokyoToJgd2011;

// PROJ's functions, loaded once for all the tests.
const trkexport::Proj& projLibrary() {
  static const trkexport::Proj proj = trkexport::Proj::load();
  return proj;
}

struct LonLat {
  double lon;
  double lat;
};

constexpr double kPi = 3.14159265358979323846;

const std::string kTky2jgd = std::string(ROADTRK_GRID_DIR) + "/TKY2JGD.tif";
const std::string kTohoku = std::string(ROADTRK_GRID_DIR) + "/touhokutaiheiyouoki2011.tif";

// Runs cct with one operation over points in degrees (longitude first); a point cct cannot
// transform comes back as NaN.
std::vector<LonLat> cct(const std::string& operation, const std::vector<LonLat>& points,
                        int digits = 12) {
  // Names of this process alone: ctest runs the tests of this file side by side.
  static int calls = 0;
  const std::string stem =
      ::testing::TempDir() + "cct_" + std::to_string(::getpid()) + '_' + std::to_string(++calls);
  const std::string in = stem + "_in.txt";
  const std::string out = stem + "_out.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    for (const LonLat& p : points) f << p.lon << ' ' << p.lat << " 0 0\n";
  }
  const std::string command =
      "cct -d " + std::to_string(digits) +
      " +proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + operation +
      " +step +proj=unitconvert +xy_in=rad +xy_out=deg <" + in + " >" + out + " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_NE(status, -1) << "cct (Debian's proj-bin) is needed";
  std::vector<LonLat> result;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') {
      // cct reports a point it cannot transform in a comment line and gives no row for it.
      if (line.find("TRANSFORMATION ERROR") != std::string::npos) {
        result.push_back({NAN, NAN});
      }
      continue;
    }
    double lon = 0, lat = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &lon, &lat) == 2) result.push_back({lon, lat});
  }
  EXPECT_EQ(result.size(), points.size()) << "cct gave another number of points";
  std::remove(in.c_str());
  std::remove(out.c_str());
  result.resize(points.size(), {NAN, NAN});
  return result;
}

// The Molodensky operation of a datum line, from its numbers alone: WGS84's axis and flattening
// less the line's differences.
std::string molodensky(const DatumShift& s) {
  char text[512];
  const double a = 6378137.0 - s.ellipsoid.da;
  const double f = 1 / 298.257223563 - s.ellipsoid.df;
  std::snprintf(text, sizeof text,
                "+proj=molodensky +a=%.17g +rf=%.17g +da=%.17g +df=%.17g +dx=%.17g +dy=%.17g "
                "+dz=%.17g",
                a, 1 / f, s.ellipsoid.da, s.ellipsoid.df, s.dx, s.dy, s.dz);
  return text;
}

double metres(LonLat a, LonLat b) {
  const double north = (a.lat - b.lat) * 111320;
  const double east = (a.lon - b.lon) * 111320 * std::cos(a.lat * kPi / 180);
  return std::hypot(north, east);
}

TEST(ThreeShifts, WithinAMillimetreOfCctWithTheSameMolodenskyNumbers) {
  // Across Japan and beyond: the semi-major axis taken the wrong way moves points by 0.1 m.
  const std::vector<LonLat> points = {
      {140.026224, 38.546789}, {141.3544, 43.0621}, {139.7016, 35.658},  {135.5023, 34.6937},
      {130.4017, 33.5904},     {127.6809, 26.2124}, {124.1572, 24.3448}, {-70.65, -33.45},
      {2.35, 48.85},           {151.2, -33.87}};
  const DatumShift shift = tokyo();
  const std::vector<LonLat> want = cct(molodensky(shift), points);
  DatumTransform transform(projLibrary(), shift);
  for (std::size_t i = 0; i < points.size(); ++i) {
    double lat = points[i].lat, lon = points[i].lon;
    const double height = 0;
    transform.toWgs84(&lat, &lon, &height, 1);
    EXPECT_LT(metres({lon, lat}, want[i]), 0.001)
        << "point " << points[i].lat << " " << points[i].lon;
  }
}

// GSI's path computed with cct alone: TKY2JGD where the point's cell holds data at its four
// corners (asked of cct at the nodes), else the three shifts; then the Tohoku grid where cct
// can apply it.
struct Reference {
  LonLat point;
  bool inGrid;
  bool tohoku;
};

std::vector<Reference> reference(const std::vector<LonLat>& points, int digits = 12) {
  // The grid's nodes: 45" by 30" from 122.925 E, 24.0333... N (gdalinfo gives the corners).
  constexpr double kWest = 122.925, kSouth = 24.0 + 1.0 / 30, kStepLon = 0.0125,
                   kStepLat = 1.0 / 120;
  std::vector<LonLat> corners;
  for (const LonLat& p : points) {
    const double c = std::floor((p.lon - kWest) / kStepLon);
    const double r = std::floor((p.lat - kSouth) / kStepLat);
    for (int k = 0; k < 4; ++k) {
      corners.push_back({kWest + (c + (k & 1)) * kStepLon, kSouth + (r + (k >> 1)) * kStepLat});
    }
  }
  const std::string grid = "+proj=hgridshift +grids=" + kTky2jgd;
  const std::vector<LonLat> shifted = cct(grid, corners);
  const std::vector<LonLat> byGrid = cct(grid, points, digits);
  const std::vector<LonLat> byShifts = cct(molodensky(tokyo()), points, digits);
  std::vector<Reference> result;
  std::vector<LonLat> jgd2000;
  for (std::size_t i = 0; i < points.size(); ++i) {
    bool data = true;
    for (std::size_t k = 0; k < 4; ++k) {
      const LonLat& from = corners[4 * i + k];
      const LonLat& to = shifted[4 * i + k];
      // cct prints 12 decimals: a node without data comes back as its position rounded to them.
      data = data && !std::isnan(to.lon) &&
             (std::fabs(to.lon - from.lon) > 1e-9 || std::fabs(to.lat - from.lat) > 1e-9);
    }
    result.push_back({data ? byGrid[i] : byShifts[i], data, false});
    jgd2000.push_back(result.back().point);
  }
  const std::vector<LonLat> jgd2011 = cct("+proj=hgridshift +grids=" + kTohoku, jgd2000, digits);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isnan(jgd2011[i].lon)) {
      result[i].point = jgd2011[i];
      result[i].tohoku = true;
    }
  }
  return result;
}

struct Shifted {
  LonLat point;
  ShiftCounts counts;
};

Shifted byPath(TokyoToJgd2011& path, LonLat p) {
  DatumTransform threeShifts(projLibrary(), tokyo());
  Shifted s{p, {}};
  const double height = 0;
  path.toJgd2011(&s.point.lat, &s.point.lon, &height, 1, threeShifts, s.counts);
  return s;
}

// The shipped steps with the grids at the paths given.
std::vector<FoundGrid> gridsAt(const std::string& tky2jgd, const std::string& tohoku) {
  return {{&trkexport::kTokyoToJgd2011Steps[0], tky2jgd},
          {&trkexport::kTokyoToJgd2011Steps[1], tohoku}};
}

std::vector<FoundGrid> grids() {
  return gridsAt(kTky2jgd, kTohoku);
}

TEST(TokyoToJgd2011, GsiPublishedExampleToANanodegree) {
  // GSI: Tokyo 38.546789 N 140.026224 E is JGD2000 38.5497034780 N 140.0228535294 E. The point
  // lies in the Tohoku grid, whose step (cct on GSI's JGD2000 figures) follows.
  const LonLat jgd2000{140.0228535294, 38.5497034780};
  const LonLat want = cct("+proj=hgridshift +grids=" + kTohoku, {jgd2000})[0];
  ASSERT_FALSE(std::isnan(want.lon));
  TokyoToJgd2011 path(projLibrary(), grids());
  const Shifted got = byPath(path, {140.026224, 38.546789});
  EXPECT_NEAR(got.point.lat, want.lat, 1e-9);
  EXPECT_NEAR(got.point.lon, want.lon, 1e-9);
  EXPECT_EQ(got.counts.grid, 1u);
  EXPECT_EQ(got.counts.later[0], 1u);
  EXPECT_EQ(got.counts.fallback, 0u);
}

TEST(TokyoToJgd2011, OnePointInEachRegionAgreesWithCct) {
  // Hokkaido, Tohoku (the Oshika peninsula), Kanto, Kansai, Kyushu, Okinawa, Sakishima.
  const std::vector<LonLat> points = {{141.3544, 43.0621}, {141.297, 38.433},   {139.7016, 35.658},
                                      {135.5023, 34.6937}, {130.4017, 33.5904}, {127.6809, 26.2124},
                                      {124.1572, 24.3448}};
  const std::vector<bool> inTohoku = {false, true, true, false, false, false, false};
  const std::vector<Reference> want = reference(points);
  TokyoToJgd2011 path(projLibrary(), grids());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(want[i].inGrid) << "a land point in a cell with data";
    EXPECT_EQ(want[i].tohoku, inTohoku[i]);
    const Shifted got = byPath(path, points[i]);
    EXPECT_NEAR(got.point.lat, want[i].point.lat, 1e-9);
    EXPECT_NEAR(got.point.lon, want[i].point.lon, 1e-9);
    EXPECT_EQ(got.counts.fallback, 0u);
    EXPECT_EQ(got.counts.later[0], inTohoku[i] ? 1u : 0u);
  }
}

TEST(TokyoToJgd2011, BothSidesOfTheTohokuGridsEdge) {
  // Its west edge is 135.4375 E and its south edge 34.8833 N, in JGD2000; TKY2JGD moves points
  // some 0.003 degree west and north.
  const std::vector<LonLat> points = {
      {135.430, 35.0}, {135.445, 35.0}, {136.0, 34.875}, {136.0, 34.890}};
  const std::vector<bool> inside = {false, true, false, true};
  const std::vector<Reference> want = reference(points);
  TokyoToJgd2011 path(projLibrary(), grids());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(want[i].inGrid);
    EXPECT_EQ(want[i].tohoku, inside[i]);
    const Shifted got = byPath(path, points[i]);
    EXPECT_NEAR(got.point.lat, want[i].point.lat, 1e-9);
    EXPECT_NEAR(got.point.lon, want[i].point.lon, 1e-9);
    EXPECT_EQ(got.counts.later[0], inside[i] ? 1u : 0u);
  }
}

// PROJ's functions with proj_trans_generic counted: the points the path hands PROJ itself.
std::size_t pointsGivenToProj = 0;
std::size_t countedTrans(PJ* p, PJ_DIRECTION direction, double* x, std::size_t sx, std::size_t nx,
                         double* y, std::size_t sy, std::size_t ny, double* z, std::size_t sz,
                         std::size_t nz, double* t, std::size_t st, std::size_t nt) {
  pointsGivenToProj += nx;
  return projLibrary().trans_generic(p, direction, x, sx, nx, y, sy, ny, z, sz, nz, t, st, nt);
}

// On the cells between a grid's outer node line and the next, hgridshift interpolates as on any
// other: once their nodes are kept, the points there need PROJ no more than those inside, on the
// Tohoku grid's west and south edges here (TKY2JGD moves them some 0.003 degree west and north)
// and on the next cells in.
TEST(TokyoToJgd2011, PointsOnAGridsOuterCellsTakeTheKeptNodes) {
  std::vector<LonLat> points;
  for (double lat = 35.0; lat < 35.3; lat += 0.0371) {
    for (const double lon : {135.4431, 135.4466, 135.4511, 135.458}) points.push_back({lon, lat});
  }
  for (double lon = 136.0; lon < 136.3; lon += 0.0413) {
    for (const double lat : {34.8827, 34.8861, 34.8897, 34.896}) points.push_back({lon, lat});
  }
  const std::vector<Reference> want = reference(points);
  trkexport::Proj counted = projLibrary();
  counted.trans_generic = countedTrans;
  TokyoToJgd2011 path(counted, grids());
  for (const LonLat& p : points) path.markNeeded(&p.lat, &p.lon, 1);
  path.fetchMarked();
  pointsGivenToProj = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(want[i].inGrid);
    const Shifted got = byPath(path, points[i]);
    EXPECT_NEAR(got.point.lat, want[i].point.lat, 1e-9);
    EXPECT_NEAR(got.point.lon, want[i].point.lon, 1e-9);
    ASSERT_TRUE(want[i].tohoku);
    EXPECT_EQ(got.counts.later[0], 1u);
  }
  EXPECT_EQ(pointsGivenToProj, 0u);
}

TEST(TokyoToJgd2011, CoastalAndSeaCellsTakeTheThreeShifts) {
  // Open sea south of Shikoku; a cell of Sagami Bay's shore with nodes on land and at sea; and a
  // point east of the grid. Each is the three shifts (and the Tohoku grid where it covers it).
  const std::vector<LonLat> points = {
      {135.0, 30.0}, {139.69, 35.302}, {139.705, 35.3041}, {146.5, 43.0}};
  const std::vector<Reference> want = reference(points);
  TokyoToJgd2011 path(projLibrary(), grids());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(want[i].inGrid);
    const Shifted got = byPath(path, points[i]);
    EXPECT_NEAR(got.point.lat, want[i].point.lat, 1e-9);
    EXPECT_NEAR(got.point.lon, want[i].point.lon, 1e-9);
    EXPECT_EQ(got.counts.fallback, 1u);
    EXPECT_EQ(got.counts.grid, 0u);
  }
  // A land cell next to them holds data at all four corners.
  const std::vector<Reference> land = reference({{139.555, 35.303}});
  EXPECT_TRUE(land[0].inGrid);
  EXPECT_EQ(byPath(path, {139.555, 35.303}).counts.grid, 1u);
}

// Points on TKY2JGD's nodes, on the lines between them and a rounding error either side, in a
// land cell of Tokyo and one of the Tohoku grid: where the interpolation's weights are 0 or 1 and
// the cell's index changes.
std::vector<LonLat> onNodesAndEdges() {
  constexpr double kWest = 122.925, kSouth = 24.0 + 1.0 / 30, kStepLon = 0.0125,
                   kStepLat = 1.0 / 120;
  const int cells[][2] = {{1342, 1395}, {1446, 1730}};  // column, row: Tokyo; Sendai
  const double fractions[] = {0, 1e-12, 0.5, 1 - 1e-12};
  std::vector<LonLat> points;
  for (const auto& cell : cells) {
    for (double fx : fractions) {
      for (double fy : fractions) {
        points.push_back({kWest + (cell[0] + fx) * kStepLon, kSouth + (cell[1] + fy) * kStepLat});
      }
    }
  }
  return points;
}

// Points spread over land and coast from Hokkaido to Kyushu, the same on every run.
std::vector<LonLat> spreadPoints(std::size_t perBox) {
  const double boxes[][4] = {
      // west, south, east, north
      {139.2, 35.4, 140.2, 36.2},  // Kanto
      {135.2, 34.4, 135.9, 35.0},  // Kansai
      {140.7, 38.1, 141.6, 38.6},  // Sendai and the Oshika peninsula (Tohoku grid)
      {141.2, 42.8, 142.5, 43.6},  // Hokkaido
      {130.2, 33.4, 130.7, 33.8},  // Fukuoka
  };
  std::uint64_t state = 20;
  auto next = [&state] {  // a 64-bit linear congruential generator: its top 53 bits in [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<LonLat> points;
  for (const auto& b : boxes) {
    for (std::size_t i = 0; i < perBox; ++i) {
      const double lon = b[0] + (b[2] - b[0]) * next();
      points.push_back({lon, b[1] + (b[3] - b[1]) * next()});
    }
  }
  return points;
}

TEST(TokyoToJgd2011, InterpolationAtTheNodesAgreesWithHgridshiftToAPicodegree) {
  // The grids' offsets are asked of PROJ at the nodes and interpolated here: at, between and a
  // rounding error off the nodes the result is PROJ's own (cct printing 15 decimals).
  std::vector<LonLat> points = onNodesAndEdges();
  const std::vector<LonLat> spread = spreadPoints(400);
  points.insert(points.end(), spread.begin(), spread.end());
  const std::vector<Reference> want = reference(points, 15);
  TokyoToJgd2011 path(projLibrary(), grids());
  double worst = 0;
  std::size_t inGrid = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const Shifted got = byPath(path, points[i]);
    EXPECT_EQ(got.counts.grid, want[i].inGrid ? 1u : 0u);
    EXPECT_EQ(got.counts.later[0], want[i].tohoku ? 1u : 0u);
    worst = std::max({worst, std::fabs(got.point.lat - want[i].point.lat),
                      std::fabs(got.point.lon - want[i].point.lon)});
    if (want[i].inGrid) ++inGrid;
  }
  EXPECT_LT(worst, 2e-12) << "degrees";
  EXPECT_GT(inGrid, points.size() / 2) << "most points on land";
}

TEST(TokyoToJgd2011, NodesWantedAheadAreAskedOnceAndShiftAsWhenMetOnTheWay) {
  // A run that reads twice marks the nodes its points need on the first pass and has them asked
  // of PROJ in one go; the writing pass then asks nothing more, and every point lands where the
  // grid path puts it when its nodes are asked as the points meet them (and where cct puts it).
  // Points in all regions, on nodes and cell edges, Tohoku (the second grid's nodes are marked
  // around the point before the first shift moves it) and at sea.
  std::vector<LonLat> points = onNodesAndEdges();
  const std::vector<LonLat> spread = spreadPoints(60);
  points.insert(points.end(), spread.begin(), spread.end());
  points.push_back({141.7, 38.3});  // at sea off Oshika, inside the Tohoku grid
  // Across the shore of Tokyo Bay and of Oshika, cell by cell: cells whose corners lie some on
  // land and some at sea, either way round.
  for (double lon = 139.70; lon < 139.90; lon += 0.0031) points.push_back({lon, 35.5004});
  for (double lat = 38.20; lat < 38.45; lat += 0.0023) points.push_back({141.52, lat});
  points.push_back({139.7016, 35.658});
  const std::vector<Reference> want = reference(points, 15);

  TokyoToJgd2011 metOnTheWay(projLibrary(), grids());
  std::vector<Shifted> first;
  for (const LonLat& p : points) first.push_back(byPath(metOnTheWay, p));
  const std::size_t askedOnTheWay = metOnTheWay.nodesAsked();
  for (const LonLat& p : points) byPath(metOnTheWay, p);
  EXPECT_EQ(metOnTheWay.nodesAsked(), askedOnTheWay) << "a node is asked once";

  TokyoToJgd2011 ahead(projLibrary(), grids());
  for (const LonLat& p : points) ahead.markNeeded(&p.lat, &p.lon, 1);
  ahead.fetchMarked();
  const std::size_t askedAhead = ahead.nodesAsked();
  EXPECT_GT(askedAhead, 0u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const Shifted got = byPath(ahead, points[i]);
    EXPECT_EQ(got.point.lat, first[i].point.lat);
    EXPECT_EQ(got.point.lon, first[i].point.lon);
    EXPECT_EQ(got.counts.grid, first[i].counts.grid);
    EXPECT_EQ(got.counts.later[0], first[i].counts.later[0]);
    EXPECT_EQ(got.counts.later[0], want[i].tohoku ? 1u : 0u);
    if (want[i].inGrid) {
      EXPECT_NEAR(got.point.lat, want[i].point.lat, 2e-12);
      EXPECT_NEAR(got.point.lon, want[i].point.lon, 2e-12);
    }
  }
  EXPECT_EQ(ahead.nodesAsked(), askedAhead) << "the writing pass asked PROJ again";
}

// A grid is held against what GSI published before its first point: each grid under the
// other's name is refused, naming the file, with the system's status.
TEST(TokyoToJgd2011, AGridUnderTheOthersNameIsRefused) {
  const std::vector<FoundGrid> swapped[] = {gridsAt(kTohoku, kTohoku), gridsAt(kTky2jgd, kTky2jgd)};
  const std::string named[] = {
      kTohoku + ": not GSI's TKY2JGD grid: it holds 532 by 804 nodes",
      kTky2jgd + ": not GSI's touhokutaiheiyouoki2011 grid: it holds 1833 by 2580 nodes"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    try {
      TokyoToJgd2011 path(projLibrary(), swapped[i]);
      ADD_FAILURE() << "taken";
    } catch (const trkexport::ExportError& e) {
      EXPECT_EQ(e.status(), trkexport::ExitStatus::system);
      EXPECT_EQ(std::string(e.what()).rfind(named[i], 0), 0u) << e.what();
    }
  }
}

// A file cut short holds a header PROJ reads and tiles it cannot: the first node asked in one of
// them ends the run, whether asked ahead of the points or as they meet it.
TEST(TokyoToJgd2011, AGridCutShortFailsWhereItsTilesAreMissing) {
  const std::string cut = ::testing::TempDir() + "cut_" + std::to_string(::getpid()) + ".tif";
  {
    std::ifstream whole(kTky2jgd, std::ios::binary);
    std::vector<char> bytes(100000);
    whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(cut, std::ios::binary).write(bytes.data(), whole.gcount());
  }
  const LonLat ishigaki{124.155, 24.34};
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "asked ahead" : "met on the way");
    TokyoToJgd2011 path(projLibrary(), gridsAt(cut, kTohoku));
    try {
      if (ahead) {
        path.markNeeded(&ishigaki.lat, &ishigaki.lon, 1);
        path.fetchMarked();
      }
      byPath(path, ishigaki);
      ADD_FAILURE() << "the cut grid was read";
    } catch (const trkexport::ExportError& e) {
      EXPECT_EQ(e.status(), trkexport::ExitStatus::system);
      EXPECT_EQ(std::string(e.what()),
                cut +
                    ": PROJ cannot read GSI's TKY2JGD grid at N24.3333 E124.1500 (the file is "
                    "damaged or cut short)");
    }
  }
  std::remove(cut.c_str());
}

// A grid step of the table's kind that GSI never published, made here: JGD2011 to JGD2011 over the
// coast of Sendai, land and sea, wholly inside the Tohoku grid, 41 by 31 nodes of 36" by 24" (a
// spacing of its own, finer in latitude than the shift before it may move a point).
constexpr trkexport::GridStepRow kMadeStep = {"made-here",
                                              "made-here.tif",
                                              "made-here.gsb",
                                              "JGD2011",
                                              "JGD2011",
                                              41,
                                              31,
                                              140.8,
                                              38.0,
                                              141.2,
                                              38.2,
                                              trkexport::NoDataRule::leaveAsIs};

// The offsets of the made grid's nodes, arc-seconds, north first as the file holds them: smooth
// with a ripple, and one node of no shift at all (which is no mark of no data for this rule).
float madeOffset(int band, int column, int rowFromNorth) {
  if (column == 20 && rowFromNorth == 15) return 0;
  const double c = column, r = rowFromNorth;
  return static_cast<float>(band == 0 ? 0.3 + 0.02 * c - 0.01 * r + 0.05 * std::sin(c * r)
                                      : -0.4 + 0.015 * r + 0.01 * c + 0.03 * std::cos(c + r));
}

// Writes the made grid as a GeoTIFF in PROJ's layout (a latitude and a longitude offset band, in
// arc-seconds, east positive), tiled in 16 by 16 nodes so that it has tiles to take in order, by
// GDAL's gdal_translate from raw bytes and a VRT.
std::string makeGrid() {
  const std::string stem = ::testing::TempDir() + "made_" + std::to_string(::getpid());
  const int columns = kMadeStep.columns, rows = kMadeStep.rows;
  {
    std::ofstream raw(stem + ".raw", std::ios::binary);
    for (int band = 0; band < 2; ++band) {
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
          const float v = madeOffset(band, c, r);
          raw.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
      }
    }
  }
  const double stepLon = kMadeStep.stepLon(), stepLat = kMadeStep.stepLat();
  char transform[160];
  // The nodes are the pixels' centres (AREA_OR_POINT=Point): the corner lies half a cell out.
  std::snprintf(transform, sizeof transform, "%.17g, %.17g, 0, %.17g, 0, %.17g",
                kMadeStep.west - stepLon / 2, stepLon, kMadeStep.north + stepLat / 2, -stepLat);
  std::ofstream vrt(stem + ".vrt");
  vrt << "<VRTDataset rasterXSize=\"" << columns << "\" rasterYSize=\"" << rows << "\">\n"
      << "  <GeoTransform>" << transform << "</GeoTransform>\n"
      << "  <Metadata><MDI key=\"TYPE\">HORIZONTAL_OFFSET</MDI>"
      << "<MDI key=\"AREA_OR_POINT\">Point</MDI></Metadata>\n";
  const char* names[] = {"latitude_offset", "longitude_offset"};
  for (int band = 0; band < 2; ++band) {
    vrt << "  <VRTRasterBand dataType=\"Float32\" band=\"" << band + 1
        << "\" subClass=\"VRTRawRasterBand\">\n"
        << "    <Description>" << names[band] << "</Description>\n"
        << "    <UnitType>arc-second</UnitType>\n"
        << (band == 1 ? "    <Metadata><MDI key=\"positive_value\">east</MDI></Metadata>\n" : "")
        << "    <SourceFilename relativeToVRT=\"0\">" << stem << ".raw</SourceFilename>\n"
        << "    <ImageOffset>" << band * columns * rows * 4 << "</ImageOffset>\n"
        << "    <PixelOffset>4</PixelOffset><LineOffset>" << columns * 4 << "</LineOffset>\n"
        << "    <ByteOrder>LSB</ByteOrder>\n"
        << "  </VRTRasterBand>\n";
  }
  vrt << "</VRTDataset>\n";
  vrt.close();
  const std::string tif = stem + ".tif";
  const std::string command =
      "gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=16 "
      "-co BLOCKYSIZE=16 " +
      stem + ".vrt " + tif + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "gdal_translate (Debian's gdal-bin) is needed";
  std::remove((stem + ".raw").c_str());
  std::remove((stem + ".vrt").c_str());
  return tif;
}

// A third row added to the steps, and no code that names a grid: every point lands where cct
// puts it taking the three steps in turn (TKY2JGD or the three shifts, the Tohoku grid, the made
// grid where it covers the point), whether the nodes are asked as the points meet them or marked
// ahead and asked between the passes; and the method names the third grid.
TEST(TokyoToJgd2011, AThirdGridRowAgreesWithCctTakingTheThreeStepsInTurn) {
  const std::string made = makeGrid();
  std::vector<FoundGrid> steps = grids();
  steps.push_back({&kMadeStep, made});
  // A lattice over the made grid and a little beyond each edge, land and sea, off its nodes.
  std::vector<LonLat> points;
  for (double lon = 140.7813; lon < 141.22; lon += 0.0137) {
    for (double lat = 37.9891; lat < 38.215; lat += 0.0091) points.push_back({lon, lat});
  }
  const std::vector<Reference> twoSteps = reference(points, 15);
  std::vector<LonLat> jgd2011;
  for (const Reference& r : twoSteps) jgd2011.push_back(r.point);
  const std::vector<LonLat> third = cct("+proj=hgridshift +grids=" + made, jgd2011, 15);

  TokyoToJgd2011 metOnTheWay(projLibrary(), steps);
  TokyoToJgd2011 ahead(projLibrary(), steps);
  for (const LonLat& p : points) ahead.markNeeded(&p.lat, &p.lon, 1);
  ahead.fetchMarked();
  const std::size_t askedAhead = ahead.nodesAsked();
  std::size_t moved = 0, fellBack = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const bool byThird = !std::isnan(third[i].lon);
    const LonLat want = byThird ? third[i] : twoSteps[i].point;
    const Shifted got = byPath(metOnTheWay, points[i]);
    EXPECT_NEAR(got.point.lat, want.lat, 1e-9);
    EXPECT_NEAR(got.point.lon, want.lon, 1e-9);
    EXPECT_EQ(got.counts.fallback, twoSteps[i].inGrid ? 0u : 1u);
    EXPECT_EQ(got.counts.later[0], 1u);
    EXPECT_EQ(got.counts.later[1], byThird ? 1u : 0u);
    const Shifted early = byPath(ahead, points[i]);
    EXPECT_EQ(early.point.lat, got.point.lat);
    EXPECT_EQ(early.point.lon, got.point.lon);
    EXPECT_EQ(early.counts.later[1], got.counts.later[1]);
    if (byThird) ++moved;
    if (!twoSteps[i].inGrid) ++fellBack;
    if (i == 0) {
      EXPECT_EQ(got.counts.inWords().find("then the made-here grid"), std::string::npos);
    }
    if (byThird) {
      EXPECT_NE(got.counts.inWords().find(", then the touhokutaiheiyouoki2011 grid where it covers "
                                          "the point, then the made-here grid where it covers the "
                                          "point"),
                std::string::npos)
          << got.counts.inWords();
    }
  }
  EXPECT_EQ(ahead.nodesAsked(), askedAhead) << "the writing pass asked PROJ again";
  // The lattice shows each case: moved by the made grid and not, on land and at sea.
  EXPECT_GT(moved, 100u);
  EXPECT_LT(moved, points.size());
  EXPECT_GT(fellBack, 10u);
  std::remove(made.c_str());
}

// The steps are a table the code trusts to be a path from the Tokyo datum to JGD2011; one that is
// not is the program's own fault, said before any grid is opened.
TEST(TokyoToJgd2011, StepsThatMakeNoPathAreRefused) {
  const trkexport::GridStepRow& tky = trkexport::kTokyoToJgd2011Steps[0];
  const trkexport::GridStepRow& tohoku = trkexport::kTokyoToJgd2011Steps[1];
  trkexport::GridStepRow fallsBack = kMadeStep;
  fallsBack.noData = trkexport::NoDataRule::threeShifts;
  const struct {
    std::vector<const trkexport::GridStepRow*> rows;
    const char* said;
  } cases[] = {
      {{}, "none"},
      {{&tohoku}, "touhokutaiheiyouoki2011 is no first step"},
      {{&tky, &kMadeStep}, "made-here does not follow on"},
      {{&tky, &tohoku, &fallsBack}, "made-here cannot fall back on the three shifts"},
      {{&tky}, "they do not reach JGD2011"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<FoundGrid> steps;
    for (const trkexport::GridStepRow* row : c.rows) steps.push_back({row, "/nonexistent"});
    try {
      TokyoToJgd2011 path(projLibrary(), steps);
      ADD_FAILURE() << "taken";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("the grid steps of the Tokyo datum: ") + c.said);
    }
  }
}

TEST(ShiftCounts, NamesTheMethod) {
  ShiftCounts c;
  EXPECT_EQ(c.inWords(), "WGS84 as read, without a datum shift");
  c.grid = 3;
  EXPECT_NE(c.inWords().find("TKY2JGD"), std::string::npos);
  EXPECT_EQ(c.inWords().find("touhokutaiheiyouoki2011"), std::string::npos);
  c.later[0] = 1;
  EXPECT_NE(c.inWords().find("touhokutaiheiyouoki2011"), std::string::npos);
  ShiftCounts b;
  b.threeShifts = 2;
  EXPECT_NE(b.inWords().find("three shifts"), std::string::npos);
  EXPECT_EQ(b.inWords().find("TKY2JGD"), std::string::npos);
}

// A node table larger than any address space (a grid file may claim any size) is refused with
// its size, as a failure of the system, not as the library's bare "std::bad_alloc".
TEST(GridNodes, ATableTheSystemCannotGiveIsNamedWithItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reports a request past its largest as an error of its own";
#endif
  try {
    trkexport::GridNodes nodes(INT_MAX, INT_MAX);
    ADD_FAILURE() << "a table of 2^62 nodes was given";
  } catch (const trkexport::ExportError& e) {
    EXPECT_EQ(e.status(), trkexport::ExitStatus::system);
    EXPECT_EQ(std::string(e.what()),
              "not enough memory for the table of a datum grid's 2147483647 x 2147483647 nodes "
              "(1374389533696 MiB)");
  }
}

}  // namespace
