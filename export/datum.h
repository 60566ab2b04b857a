// The datum of a track file and its conversion to WGS84 through PROJ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/grid_nodes.h"
#include "export/proj_library.h"

namespace trkexport {

// The numbers of a datum line: the differences WGS84 minus the local datum of the semi-major
// axis (metres) and of the flattening, and the shifts of the local datum's centre to WGS84's
// (metres).
struct DatumShift {
  std::string name;
  double da = 0;
  double df = 0;
  double dx = 0;
  double dy = 0;
  double dz = 0;

  bool operator==(const DatumShift&) const = default;
};

// A transformation of one datum to WGS84, set up once and applied segment by segment: the
// standard Molodensky formulas with the datum line's own numbers, so that any datum a track file
// declares works. For the Tokyo datum it stays within 5 cm of PROJ's own Tokyo to WGS84 over the
// sample data (a translation of Cartesian coordinates, EPSG:15484).
class DatumTransform {
 public:
  // Throws std::runtime_error with PROJ's reason when the numbers make no usable ellipsoid.
  DatumTransform(const Proj& proj, const DatumShift& shift);
  DatumTransform(const DatumTransform&) = delete;
  DatumTransform& operator=(const DatumTransform&) = delete;
  ~DatumTransform();

  // Converts count points in place: degrees of latitude and longitude. The heights are read (the
  // shift depends a little on them) and left as they are. Throws std::runtime_error when PROJ
  // fails.
  void toWgs84(double* latitude, double* longitude, const double* height, std::size_t count);

  // The PROJ definition in use, for messages and tests.
  const std::string& definition() const { return definition_; }

 private:
  const Proj& proj_;
  pj_ctx* context_ = nullptr;
  PJ* transform_ = nullptr;
  std::string definition_;
  std::vector<double> heights_;
};

// Whether a datum line names the Tokyo datum (as PCX5 and roadtrk write it, "Tokyo").
bool isTokyoDatum(const DatumShift& shift);

// The two grids of GSI's transformation of the Tokyo datum: TKY2JGD (Tokyo to JGD2000) and
// touhokutaiheiyouoki2011 (JGD2000 to JGD2011 where the 2011 Tohoku earthquake moved the ground).
struct GridFiles {
  std::string tky2jgd;
  std::string tohoku;
};

// What GSI published of each grid, as the shipped files hold it (gdalinfo: TKY2JGD.tif is 1833 by
// 2580 nodes from its north-west corner node at 45.525 N 122.925 E, the Tohoku grid 532 by 804
// from 41.575 N 135.4375 E; both 45" by 30" a cell). A grid found is held against its row before
// the first point: a file of another size, extent or spacing is another grid, or no grid.
struct GsiGrid {
  const char* name;         // GSI's, for messages
  const char* shippedName;  // in PREFIX/share/roadtrk
  const char* projName;     // in PROJ's folders, as PROJ's database names it
  int columns;
  int rows;
  double west, south, east, north;  // the outer nodes, degrees
};
inline constexpr GsiGrid kTky2jgdGrid = {"TKY2JGD", "TKY2JGD.tif", "tky2jgd.gsb", 1833,  2580,
                                         122.925,   24 + 1.0 / 30, 145.825,       45.525};
inline constexpr GsiGrid kTohokuGrid = {"touhokutaiheiyouoki2011",
                                        "touhokutaiheiyouoki2011.tif",
                                        "touhokutaiheiyouoki2011.gsb",
                                        532,
                                        804,
                                        135.4375,
                                        34.8833333333333333,
                                        142.075,
                                        41.575};

// The grids: first in share/roadtrk beside the executable's folder (an installed tree, PREFIX/bin
// and PREFIX/share/roadtrk) or under it (the build tree), then in PROJ's own search folders under
// PROJ's names. Empty when either is missing. Throws ExportError (system) when the system cannot
// tell whether one is there (a refusal other than "no such file").
std::optional<GridFiles> findGrids(const Proj& proj);

// The folders findGrids() looks in, for messages.
std::string gridFolders(const Proj& proj);

// What a run did to its points, for the method named in the output and the count on standard
// error.
struct ShiftCounts {
  std::size_t unshifted = 0;    // no datum line: WGS84 as read
  std::size_t threeShifts = 0;  // the datum line's three shifts (Molodensky)
  std::size_t grid = 0;         // Tokyo datum through TKY2JGD
  std::size_t tohoku = 0;       // of those and the fallbacks, moved by the Tohoku grid
  std::size_t fallback = 0;     // Tokyo datum where TKY2JGD holds no data: the three shifts

  // In words, for the output documents; without the number of fallback points when the counts
  // are those of the first pass, which shifts only the points that may bound the tracks.
  std::string method(bool withFallbackCount = true) const;
};

// GSI's path from the Tokyo datum to JGD2011, written as WGS84: TKY2JGD, then the Tohoku grid
// where it covers the point. The grids' values come from PROJ (hgridshift), asked at the grid
// nodes only, each node once: the offsets are kept here (GridNodes) and a point is interpolated
// from its cell's four nodes as hgridshift does it, so that PROJ works once per node met instead
// of once per point. Points on a grid's outer cells, where PROJ's own rules at the edge decide, go
// through PROJ itself. TKY2JGD holds 0 at sea and where GSI gave no value: a point whose cell lacks
// data at any of its four corners takes the datum line's three shifts instead.
//
// Nodes are asked of PROJ in batches, in the order of the grid file's tiles: PROJ keeps only some
// twenty tiles, and asked in the order of the roads, which run all over the grid, it would read
// and inflate the same tiles again and again. A run that reads its input twice marks on the
// first pass the cells and nodes its points will need (want) and has them asked tile by tile
// between the passes (learnWanted); otherwise each shift asks for the nodes its points meet
// first.
class GridPath {
 public:
  // Throws ExportError (system), naming the file, when PROJ cannot read a grid's header or a grid
  // is not the one GSI published (GsiGrid). Every step below that asks PROJ throws it too when
  // PROJ cannot read the values of a grid it covers (a damaged file, or one cut short).
  GridPath(const Proj& proj, const GridFiles& files);
  GridPath(const GridPath&) = delete;
  GridPath& operator=(const GridPath&) = delete;
  ~GridPath();

  // Converts count points in place, degrees of the Tokyo datum to JGD2011. threeShifts is the
  // datum line's own transform, for the points TKY2JGD cannot place.
  void toJgd2011(double* latitude, double* longitude, const double* height, std::size_t count,
                 DatumTransform& threeShifts, ShiftCounts& counts);

  // Marks the nodes of both grids that points (degrees of the Tokyo datum) will need.
  void want(const double* latitude, const double* longitude, std::size_t count);
  // Asks PROJ for every node marked, tile by tile, then lets go of PROJ's tiles.
  void learnWanted();

  // Whether the points given (degrees of the Tokyo datum, at least one) all lie in TKY2JGD cells
  // that hold data at their four corners (those with any weight), or all in cells that do not.
  bool uniform(const double* latitude, const double* longitude, std::size_t count);

  // Whether a box (degrees of the Tokyo datum) lies wholly inside or wholly outside the Tohoku
  // grid, with a margin for the first shift.
  bool clearOfTohokuEdge(double minLat, double maxLat, double minLon, double maxLon) const;
  // Whether it lies wholly inside the Tohoku grid, with that margin.
  bool insideTohoku(double minLat, double maxLat, double minLon, double maxLon) const;

  // Whether a box (degrees of the Tokyo datum) lies inside TKY2JGD's extent.
  bool covers(double minLat, double maxLat, double minLon, double maxLon) const;

  // The largest shift of a point inside TKY2JGD's extent, degrees of latitude or longitude, by
  // either way: TKY2JGD's offsets reach 19.8 seconds of arc, the Tohoku grid's 0.23, the Tokyo
  // datum line's three shifts 16.5 over the extent (cct on a lattice of 0.2 degree).
  static constexpr double kLargestShift = 25.0 / 3600;

  // The nodes asked of PROJ so far, both grids.
  std::size_t nodesAsked() const { return tky2jgd_.asked + tohoku_.asked; }
  // The memory the kept offsets take, both grids.
  std::size_t keptBytes() const {
    return tky2jgd_.nodes->blockBytes() + tohoku_.nodes->blockBytes();
  }

 private:
  struct Grid {
    std::string path;
    std::string definition;  // PROJ's
    PJ* transform = nullptr;
    double west = 0, south = 0, east = 0, north = 0;  // the outer nodes, radians
    double step_lon = 0, step_lat = 0;                // radians
    int columns = 0, rows = 0;
    const GsiGrid* published = nullptr;
    // TKY2JGD's 0 marks the sea; the Tohoku grid's 0 is no shift.
    bool zeroIsNoData = false;
    std::unique_ptr<GridNodes> nodes;
    std::size_t asked = 0;
  };
  void open(Grid& grid, const std::string& path, const GsiGrid& published, bool zeroIsNoData);
  // Throws when PROJ could not place a point (radians) that lies inside the grid: only a read of
  // the grid fails there. Outside it PROJ has no value to give, which is no failure.
  void checkPlaced(const Grid& grid, double lon, double lat, double givenLon,
                   double givenLat) const;
  void reopen(Grid& grid);
  void ask(Grid& grid, std::vector<std::size_t>& nodes);
  void askInOrder(Grid& grid, std::vector<std::size_t>& nodes);
  // Shifts one point (radians) by the grid from its kept nodes; false (the point as it was) when
  // its cell is one of the grid's outer cells or outside it, or a corner is not known.
  bool shiftByNodes(const Grid& grid, double& lat, double& lon) const;
  std::size_t shiftListed(const Grid& grid, std::vector<std::size_t>& listed, double* latitude,
                          double* longitude, std::vector<std::size_t>* unplaced);
  // The cell of a point (radians) and the corners whose data it needs, a bit each (south-west,
  // south-east, north-west, north-east); none when the grid does not reach it.
  std::uint8_t cellOf(double lat, double lon, int& column, int& row) const;
  bool cellHasData(std::size_t first, std::uint8_t needed) const;
  void cellsOf(const double* latitude, const double* longitude, std::size_t count);

  const Proj& proj_;
  pj_ctx* context_ = nullptr;
  Grid tky2jgd_;
  Grid tohoku_;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  // TKY2JGD's cells the first pass met, a bit each.
  std::unique_ptr<std::uint8_t[], Free> wantedCells_;
  std::vector<std::size_t> unknown_;  // nodes to ask PROJ about
  std::vector<double> askLon_, askLat_, askedLon_, askedLat_;
  std::vector<double> work_;  // scratch: coordinates for PROJ
  std::vector<double> work2_;
  std::vector<std::size_t> fallback_;
  std::vector<std::size_t> cells_;    // of each point: its cell's south-west node
  std::vector<std::uint8_t> needed_;  // and the corners it needs
  std::vector<std::size_t> index_;
  std::vector<double> fallbackLat_, fallbackLon_, fallbackHeight_;
};

}  // namespace trkexport
