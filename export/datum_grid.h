// One grid step of a datum path: a grid of GSI's, its values asked of PROJ (hgridshift) at the
// nodes only, each node once, and kept (GridNodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/datum_steps.h"
#include "export/grid_nodes.h"
#include "export/proj_library.h"

namespace trkexport {

// The nodes of a grid's file, in radians: the outer nodes and the spacing.
struct GridExtent {
  double west = 0, south = 0, east = 0, north = 0;
  double stepLon = 0, stepLat = 0;
  int columns = 0, rows = 0;

  // A point's place in cells from the first node: x east, y north.
  double x(double lon) const { return (lon - west) / stepLon; }
  double y(double lat) const { return (lat - south) / stepLat; }
};

class GridStep {
 public:
  // Throws ExportError (system), naming the file, when PROJ cannot read the grid's header or the
  // grid is not the one its row describes. Every step below that asks PROJ throws it too when
  // PROJ cannot read the values of a grid it covers (a damaged file, or one cut short).
  GridStep(const Proj& proj, pj_ctx* context, const GridStepRow& row, const std::string& path);
  GridStep(const GridStep&) = delete;
  GridStep& operator=(const GridStep&) = delete;
  ~GridStep();

  const GridStepRow& row() const { return row_; }
  const GridExtent& extent() const { return extent_; }
  GridNodes& nodes() { return nodes_; }
  const GridNodes& nodes() const { return nodes_; }
  // Whether the grid's 0 marks no data (NoDataRule::threeShifts).
  bool zeroIsNoData() const { return row_.noData == NoDataRule::threeShifts; }

  // PROJ keeps the tiles it has read (some twenty of them) as long as the transformation lives:
  // once the nodes a run needs are kept here, a new one lets that memory go.
  void reopen();
  // Asks PROJ for the offsets at the nodes listed, in their order, keeps what it says and empties
  // the list.
  void fetchNodes(std::vector<std::size_t>& nodes);
  // The same, in the order of the nodes' rows, each once.
  void fetchInOrder(std::vector<std::size_t>& nodes);
  // Fetches the nodes marked wanted, a tile of the grid's file at a time; list is scratch.
  void fetchWantedByTile(std::vector<std::size_t>& list);

  // Shifts the points listed (indices into latitude and longitude, degrees) by the grid: from the
  // kept nodes where it can, the rest through PROJ in one batch. Returns how many it placed;
  // those PROJ cannot place either stay as they were, listed in unplaced when it is given.
  std::size_t shiftListed(std::vector<std::size_t>& listed, double* latitude, double* longitude,
                          std::vector<std::size_t>* unplaced);

  // The cell of a point (radians) and the corners whose data it needs, a bit each (south-west,
  // south-east, north-west, north-east); none when the grid does not reach it.
  std::uint8_t cellOf(double lat, double lon, int& column, int& row) const;
  // Whether the corners needed of the cell whose south-west node is first all hold data (false
  // when none is needed).
  bool cellHasData(std::size_t first, std::uint8_t needed) const;

  // The nodes asked of PROJ so far.
  std::size_t nodesAsked() const { return asked_; }

  // The tiles of the shipped grids' GeoTIFF files: 256 by 256 nodes, the first at the north-west.
  // Asked in this order, PROJ reads and inflates each tile once. (A grid tiled otherwise gives the
  // same values, only more slowly.)
  static constexpr int kTileSide = 256;

 private:
  // Throws when PROJ could not place a point (radians) that lies inside the grid: only a read of
  // the grid fails there. Outside it PROJ has no value to give, which is no failure.
  void checkPlaced(double lon, double lat, double givenLon, double givenLat) const;
  // Shifts one point (radians) from the kept nodes; false (the point as it was) when it lies on
  // the grid's last node lines or outside them, or a corner is not known.
  bool shiftByNodes(double& lat, double& lon) const;

  const Proj& proj_;
  pj_ctx* context_;
  const GridStepRow& row_;
  std::string path_;
  // The header is read and held against the row before anything else is made of the grid.
  GridExtent extent_;
  GridNodes nodes_;
  std::string definition_;  // PROJ's
  PJ* transform_ = nullptr;
  std::size_t asked_ = 0;
  // Scratch: the nodes' positions as asked and as PROJ moved them; points' coordinates for PROJ.
  std::vector<double> nodeLon_, nodeLat_, movedLon_, movedLat_;
  std::vector<double> projLon_, projLat_;
};

}  // namespace trkexport
