// GSI's path from the Tokyo datum to JGD2011, written as WGS84: its grid steps in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "export/datum_counts.h"
#include "export/datum_grid_files.h"
#include "export/grid_nodes.h"

struct pj_ctx;

namespace trkexport {

class DatumTransform;
class GridStep;
struct Proj;

// The steps' grids are asked of PROJ (hgridshift) at their nodes only, each node once: the offsets
// are kept (GridNodes) and a point is interpolated from its cell's four nodes as hgridshift does
// it, so that PROJ works once per node met instead of once per point. Points on a grid's last
// node lines or beyond, where PROJ's own rules at the edge decide, go through PROJ itself. The
// first step's grid says where GSI gave no value (NoDataRule::threeShifts): a point whose cell
// lacks data at any corner it needs takes the datum line's three shifts instead of the path. Each
// later step moves the points its grid covers and leaves the others as they are.
//
// Nodes are asked of PROJ in batches, in the order of the grid file's tiles: PROJ keeps only some
// twenty tiles, and asked in the order of the roads, which run all over the grid, it would read
// and inflate the same tiles again and again. A run that reads its input twice marks on the
// first pass the cells and nodes its points will need (markNeeded) and has them asked tile by
// tile between the passes (fetchMarked); otherwise each shift asks for the nodes its points meet
// first.
class TokyoToJgd2011 {
 public:
  // The grids of the steps, in their order: the first maps from the Tokyo datum and says where it
  // holds no data, the others leave a point outside them, each maps from the datum the one before
  // maps to, and the last to JGD2011 (std::logic_error otherwise: the table is wrong). Throws
  // ExportError (system), naming the file, when PROJ cannot read a grid's header or a grid is not
  // the one its row describes. Every step below that asks PROJ throws it too when PROJ cannot read
  // the values of a grid it covers (a damaged file, or one cut short).
  TokyoToJgd2011(const Proj& proj, const std::vector<FoundGrid>& grids);
  TokyoToJgd2011(const TokyoToJgd2011&) = delete;
  TokyoToJgd2011& operator=(const TokyoToJgd2011&) = delete;
  ~TokyoToJgd2011();

  // The rows of the steps, for the names in counts.
  GridSteps steps() const { return rows_; }

  // Converts count points in place, degrees of the Tokyo datum to JGD2011. threeShifts is the
  // datum line's own transform, for the points the first grid cannot place.
  void toJgd2011(double* latitude, double* longitude, const double* height, std::size_t count,
                 DatumTransform& threeShifts, ShiftCounts& counts);

  // Marks the nodes of every step that points (degrees of the Tokyo datum) will need.
  void markNeeded(const double* latitude, const double* longitude, std::size_t count);
  // Asks PROJ for every node marked, tile by tile, then lets go of PROJ's tiles.
  void fetchMarked();

  // Whether the points given (degrees of the Tokyo datum, at least one) all lie in first-grid
  // cells that hold data at their corners (those with any weight), or all in cells that do not.
  bool uniform(const double* latitude, const double* longitude, std::size_t count);

  // Whether a box (degrees of the Tokyo datum) lies, for every later step, wholly inside or wholly
  // outside its grid, with a margin for the steps before.
  bool clearOfLaterEdges(double minLat, double maxLat, double minLon, double maxLon) const;
  // Counts points of such a box that the survey passes over unshifted as moved by each later step
  // whose grid holds the whole box with that margin, as the shift would have counted them.
  void countPassedOver(double minLat, double maxLat, double minLon, double maxLon,
                       std::size_t points, ShiftCounts& counts) const;

  // Whether a box (degrees of the Tokyo datum) lies inside the first grid's extent.
  bool covers(double minLat, double maxLat, double minLon, double maxLon) const;

  // The largest shift of a point inside the first grid's extent, degrees of latitude or
  // longitude, by either way: TKY2JGD's offsets reach 19.8 seconds of arc, the Tohoku grid's
  // 0.23, the Tokyo datum line's three shifts 16.5 over the extent (cct on a lattice of 0.2
  // degree). A step whose offsets would take the sum past it must raise it.
  static constexpr double kLargestShift = 25.0 / 3600;

  // The nodes asked of PROJ so far, every step.
  std::size_t nodesAsked() const;
  // The memory the kept offsets take, every step.
  std::size_t keptBytes() const;

 private:
  // The first step's cell of each point and the corners it needs, with the nodes not yet known
  // asked; degrees in.
  void cellsOf(const double* latitude, const double* longitude, std::size_t count);
  void fetchMarkedOfFirst();
  // Moves the points by a later step where its grid covers them.
  std::size_t shiftByLater(GridStep& step, double* latitude, double* longitude, std::size_t count);
  bool insideWithMargin(const GridStep& step, double minLat, double maxLat, double minLon,
                        double maxLon) const;

  const Proj& proj_;
  pj_ctx* context_ = nullptr;
  std::vector<GridStepRow> rows_;
  std::vector<std::unique_ptr<GridStep>> steps_;
  // The first step's cells the first pass met, a bit each, from the first mark until the nodes
  // marked are asked.
  ZeroedBytes markedCells_;
  std::vector<std::size_t> unknown_;  // nodes to ask PROJ about
  std::vector<std::size_t> fallback_;
  std::vector<std::size_t> cells_;    // of each point: its cell's south-west node
  std::vector<std::uint8_t> needed_;  // and the corners it needs
  std::vector<std::size_t> index_;
  std::vector<double> fallbackLat_, fallbackLon_, fallbackHeight_;
};

}  // namespace trkexport
