#include "export/datum_chain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <stdexcept>

#include "export/datum_grid.h"
#include "export/datum_transform.h"

namespace trkexport {

namespace {

constexpr double kRadians = std::numbers::pi / 180;
constexpr double kDegrees = 180 / std::numbers::pi;

// The first step moves a point by some 20 seconds of arc at most; a later grid's edge is kept
// twice that away from a box said to be inside or outside it.
constexpr double kLaterEdgeMargin = 0.012;

void checkSteps(const std::vector<FoundGrid>& grids) {
  auto wrong = [](const std::string& what) {
    throw std::logic_error("the grid steps of the Tokyo datum: " + what);
  };
  if (grids.empty()) wrong("none");
  if (grids.size() > ShiftCounts::kLaterStepsMost + 1) wrong("more than ShiftCounts counts");
  const GridStepRow& first = *grids.front().row;
  if (std::strcmp(first.from, "Tokyo") != 0 || first.noData != NoDataRule::threeShifts) {
    wrong(std::string(first.name) + " is no first step");
  }
  for (std::size_t k = 1; k < grids.size(); ++k) {
    const GridStepRow& row = *grids[k].row;
    if (std::strcmp(row.from, grids[k - 1].row->to) != 0) {
      wrong(std::string(row.name) + " does not follow on");
    }
    if (row.noData != NoDataRule::leaveAsIs) {
      wrong(std::string(row.name) + " cannot fall back on the three shifts");
    }
  }
  if (std::strcmp(grids.back().row->to, "JGD2011") != 0) wrong("they do not reach JGD2011");
}

}  // namespace

TokyoToJgd2011::TokyoToJgd2011(const Proj& proj, const std::vector<FoundGrid>& grids)
    : proj_(proj) {
  checkSteps(grids);
  rows_.reserve(grids.size());  // the steps keep references to their rows
  for (const FoundGrid& grid : grids) rows_.push_back(*grid.row);
  context_ = quietContext(proj);
  try {
    for (std::size_t k = 0; k < grids.size(); ++k) {
      steps_.push_back(std::make_unique<GridStep>(proj, context_, rows_[k], grids[k].path));
    }
  } catch (...) {
    steps_.clear();
    proj_.context_destroy(context_);
    throw;
  }
}

TokyoToJgd2011::~TokyoToJgd2011() {
  steps_.clear();  // before their context
  proj_.context_destroy(context_);
}

std::size_t TokyoToJgd2011::nodesAsked() const {
  std::size_t n = 0;
  for (const auto& step : steps_) n += step->nodesAsked();
  return n;
}

std::size_t TokyoToJgd2011::keptBytes() const {
  std::size_t n = 0;
  for (const auto& step : steps_) n += step->nodes().blockBytes();
  return n;
}

bool TokyoToJgd2011::uniform(const double* latitude, const double* longitude, std::size_t count) {
  cellsOf(latitude, longitude, count);
  const GridStep& g = *steps_.front();
  const bool first = g.cellHasData(cells_[0], needed_[0]);
  for (std::size_t i = 1; i < count; ++i) {
    if (g.cellHasData(cells_[i], needed_[i]) != first) return false;
  }
  return true;
}

// The first node of each point's cell and the corners it needs (none when the grid does not
// reach it), with all four corners learnt: those that need no data still take part in the
// interpolation, with a weight below 1e-9.
void TokyoToJgd2011::cellsOf(const double* latitude, const double* longitude, std::size_t count) {
  cells_.resize(count);
  needed_.resize(count);
  GridStep& step = *steps_.front();
  GridNodes& g = step.nodes();
  for (std::size_t i = 0; i < count; ++i) {
    int column = 0, row = 0;
    const std::uint8_t needed =
        step.cellOf(latitude[i] * kRadians, longitude[i] * kRadians, column, row);
    needed_[i] = needed;
    if (needed == 0) {
      cells_[i] = 0;
      continue;
    }
    const std::size_t first = g.index(column, row);
    cells_[i] = first;
    const auto corners = g.corners(first);
    bool lacksData = false;
    for (std::size_t k = 0; k < 4; ++k) {
      if ((needed & (1 << k)) != 0 && g.state(corners[k]) == GridNodes::State::noData) {
        lacksData = true;  // the point takes the three shifts: no corner's value is needed
      }
    }
    if (lacksData) continue;
    for (const std::size_t corner : corners) {
      if (g.markWanted(corner)) unknown_.push_back(corner);
    }
  }
  step.fetchInOrder(unknown_);
}

void TokyoToJgd2011::markNeeded(const double* latitude, const double* longitude,
                                std::size_t count) {
  GridStep& firstStep = *steps_.front();
  GridNodes& gn = firstStep.nodes();
  if (markedCells_ == nullptr) {
    const std::size_t cells =
        static_cast<std::size_t>(gn.columns()) * static_cast<std::size_t>(gn.rows());
    markedCells_ = zeroedBytes((cells + 7) / 8);
    if (markedCells_ == nullptr) throw std::bad_alloc();
  }
  // A later step takes the point after the steps before have moved it by at most kLargestShift:
  // its cell is within that many cells of this one.
  struct Reach {
    int columns, rows;
  };
  Reach reach[ShiftCounts::kLaterStepsMost + 1] = {};
  std::size_t lastLaterCell[ShiftCounts::kLaterStepsMost + 1];
  for (std::size_t s = 1; s < steps_.size(); ++s) {
    const GridExtent& t = steps_[s]->extent();
    reach[s] = {static_cast<int>(std::ceil(kLargestShift * kRadians / t.stepLon)),
                static_cast<int>(std::ceil(kLargestShift * kRadians / t.stepLat))};
    lastLaterCell[s] = SIZE_MAX;
  }
  // The points of a road lie some tens of metres apart, a cell a kilometre: most points share the
  // cells of the point before.
  std::size_t lastCell = SIZE_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    const double lat = latitude[i] * kRadians;
    const double lon = longitude[i] * kRadians;
    int column = 0, row = 0;
    const std::uint8_t needed = firstStep.cellOf(lat, lon, column, row);
    if (needed != 0) {
      const std::size_t first = gn.index(column, row);
      if (first != lastCell) {
        lastCell = first;
        markedCells_[first / 8] =
            static_cast<std::uint8_t>(markedCells_[first / 8] | 1 << first % 8);
      }
      // A point on a line of the grid, or near a node, needs only some corners, maybe not the one
      // of even column and row: those it needs are marked as nodes.
      if (needed != 15) {
        const auto corners = gn.corners(first);
        for (std::size_t k = 0; k < 4; ++k) {
          if ((needed & (1 << k)) != 0) gn.markWanted(corners[k]);
        }
      }
    }
    for (std::size_t s = 1; s < steps_.size(); ++s) {
      const GridExtent& t = steps_[s]->extent();
      GridNodes& tn = steps_[s]->nodes();
      const double tx = t.x(lon);
      const double ty = t.y(lat);
      if (!(tx >= 0 && ty >= 0 && tx < t.columns - 1 && ty < t.rows - 1)) continue;
      const int tc = static_cast<int>(tx), tr = static_cast<int>(ty);
      const std::size_t cell = tn.index(tc, tr);
      if (cell == lastLaterCell[s]) continue;
      lastLaterCell[s] = cell;
      const Reach r = reach[s];
      for (int y = std::max(tr - r.rows, 0); y <= std::min(tr + 1 + r.rows, t.rows - 1); ++y) {
        for (int x = std::max(tc - r.columns, 0); x <= std::min(tc + 1 + r.columns, t.columns - 1);
             ++x) {
          tn.markWanted(tn.index(x, y));
        }
      }
    }
  }
}

// The first step's cells are asked in two rounds, a tile at a time. A cell lacks data when any
// corner does, and each cell has one corner of even column and row, which it shares with three
// others: asking those corners first settles four cells of open sea with one node. The other
// corners are asked only for cells where a corner known holds data. (A point on a line of the grid
// may not need the even corner: the corners it needs are marked as nodes, and asked in the first
// round.)
void TokyoToJgd2011::fetchMarkedOfFirst() {
  GridStep& step = *steps_.front();
  GridNodes& g = step.nodes();
  constexpr int kTileSide = GridStep::kTileSide;
  constexpr int kTilesPerBand = 4;
  auto marked = [this](std::size_t cell) {
    return markedCells_ != nullptr && (markedCells_[cell / 8] >> cell % 8 & 1) != 0;
  };
  auto list = [&](std::size_t node) {
    if (g.state(node) == GridNodes::State::unknown) {
      g.setState(node, GridNodes::State::wanted);
      unknown_.push_back(node);
    }
  };
  // A tile's cells: those whose south-west node lies in it. PROJ reads a node's neighbours too,
  // up to the eight tiles around (the cell above and to the east, and the one before when the
  // position falls a rounding error short of the node), and keeps some six tiles of two samples:
  // fewer than TKY2JGD's eight to a row of tiles, so that by whole rows every tile was read and
  // inflated again for the row below. The tiles go by in bands of a few columns of tiles, from
  // north to south; a band also takes the first column of nodes of the band east of it, whose
  // neighbours to the west it holds, so that the next never goes back to it.
  constexpr int kBandSide = kTileSide * kTilesPerBand;
  for (int band = 0; band < g.columns(); band += kBandSide) {
    for (int top = g.rows() - 1; top >= 0; top -= kTileSide) {
      for (int left = band; left < std::min(band + kBandSide, g.columns()); left += kTileSide) {
        const int bottom = std::max(top - kTileSide + 1, 0);
        const int bandEnd = std::min(band + kBandSide, g.columns());
        const int right = std::min(left + kTileSide + (left + kTileSide == bandEnd), g.columns());
        const int first = left + (left == band && band > 0);
        // The nodes marked as such first: those list() marks next are listed as it marks them.
        for (int row = top; row >= bottom; --row) {
          for (int column = first; column < right; ++column) {
            const std::size_t node = g.index(column, row);
            if (g.state(node) == GridNodes::State::wanted) unknown_.push_back(node);
          }
        }
        for (int row = std::min(top, g.rows() - 2); row >= bottom; --row) {
          for (int column = first; column < std::min(right, g.columns() - 1); ++column) {
            const std::size_t cell = g.index(column, row);
            if (marked(cell)) list(g.index(column + (column & 1), row + (row & 1)));
          }
        }
        step.fetchNodes(unknown_);
        for (int row = std::min(top, g.rows() - 2); row >= bottom; --row) {
          for (int column = first; column < std::min(right, g.columns() - 1); ++column) {
            const std::size_t cell = g.index(column, row);
            if (!marked(cell)) continue;
            const auto corners = g.corners(cell);
            bool data = false;
            for (const std::size_t corner : corners) {
              data = data || g.state(corner) == GridNodes::State::data;
            }
            if (!data) continue;
            for (const std::size_t corner : corners) list(corner);
          }
        }
        step.fetchNodes(unknown_);
      }
    }
  }
}

// A later grid has no mark of no data: its nodes are asked as marked.
void TokyoToJgd2011::fetchMarked() {
  // The tiles PROJ has read so far, for points shifted on the way, are not in the order of the
  // batches: let them go first.
  for (const auto& step : steps_) step->reopen();
  fetchMarkedOfFirst();
  steps_.front()->reopen();
  for (std::size_t s = 1; s < steps_.size(); ++s) {
    steps_[s]->fetchWantedByTile(unknown_);
    steps_[s]->reopen();
  }
  // The marks and the lists of a whole tile's nodes are not needed again while the writing pass
  // runs, and would take a fifth of the memory the kept nodes do.
  markedCells_.reset();
  std::vector<std::size_t>().swap(unknown_);
}

bool TokyoToJgd2011::covers(double minLat, double maxLat, double minLon, double maxLon) const {
  const GridExtent& g = steps_.front()->extent();
  return minLat >= g.south * kDegrees && maxLat <= g.north * kDegrees &&
         minLon >= g.west * kDegrees && maxLon <= g.east * kDegrees;
}

bool TokyoToJgd2011::insideWithMargin(const GridStep& step, double minLat, double maxLat,
                                      double minLon, double maxLon) const {
  const GridExtent& g = step.extent();
  return minLat > g.south * kDegrees + kLaterEdgeMargin &&
         maxLat < g.north * kDegrees - kLaterEdgeMargin &&
         minLon > g.west * kDegrees + kLaterEdgeMargin &&
         maxLon < g.east * kDegrees - kLaterEdgeMargin;
}

bool TokyoToJgd2011::clearOfLaterEdges(double minLat, double maxLat, double minLon,
                                       double maxLon) const {
  for (std::size_t s = 1; s < steps_.size(); ++s) {
    const GridExtent& g = steps_[s]->extent();
    const bool outside = maxLat < g.south * kDegrees - kLaterEdgeMargin ||
                         minLat > g.north * kDegrees + kLaterEdgeMargin ||
                         maxLon < g.west * kDegrees - kLaterEdgeMargin ||
                         minLon > g.east * kDegrees + kLaterEdgeMargin;
    if (!outside && !insideWithMargin(*steps_[s], minLat, maxLat, minLon, maxLon)) return false;
  }
  return true;
}

void TokyoToJgd2011::countPassedOver(double minLat, double maxLat, double minLon, double maxLon,
                                     std::size_t points, ShiftCounts& counts) const {
  for (std::size_t s = 1; s < steps_.size(); ++s) {
    if (insideWithMargin(*steps_[s], minLat, maxLat, minLon, maxLon)) counts.later[s - 1] += points;
  }
}

// The nodes of the points' cells not yet known are asked first, together.
std::size_t TokyoToJgd2011::shiftByLater(GridStep& step, double* latitude, double* longitude,
                                         std::size_t count) {
  const GridExtent& t = step.extent();
  GridNodes& tn = step.nodes();
  const double margin = t.stepLon;  // PROJ decides at the edge
  index_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const double lon = longitude[i] * kRadians;
    const double lat = latitude[i] * kRadians;
    if (!(lon >= t.west - margin && lon <= t.east + margin && lat >= t.south - margin &&
          lat <= t.north + margin)) {
      continue;
    }
    index_.push_back(i);
    const double x = t.x(lon);
    const double y = t.y(lat);
    if (!(x >= 0 && y >= 0 && x < t.columns - 1 && y < t.rows - 1)) continue;
    for (const std::size_t corner :
         tn.corners(tn.index(static_cast<int>(x), static_cast<int>(y)))) {
      if (tn.markWanted(corner)) unknown_.push_back(corner);
    }
  }
  step.fetchInOrder(unknown_);
  return step.shiftListed(index_, latitude, longitude, nullptr);
}

void TokyoToJgd2011::toJgd2011(double* latitude, double* longitude, const double* height,
                               std::size_t count, DatumTransform& threeShifts,
                               ShiftCounts& counts) {
  if (count == 0) return;
  counts.steps = rows_;
  cellsOf(latitude, longitude, count);

  // The first grid, for every point whose cell holds data at its corners; the others, and those
  // PROJ cannot place after all, take the three shifts.
  GridStep& first = *steps_.front();
  fallback_.clear();
  index_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    (first.cellHasData(cells_[i], needed_[i]) ? index_ : fallback_).push_back(i);
  }
  counts.grid += first.shiftListed(index_, latitude, longitude, &fallback_);

  if (!fallback_.empty()) {
    const std::size_t n = fallback_.size();
    fallbackLat_.resize(n);
    fallbackLon_.resize(n);
    fallbackHeight_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      fallbackLat_[k] = latitude[fallback_[k]];
      fallbackLon_[k] = longitude[fallback_[k]];
      fallbackHeight_[k] = height[fallback_[k]];
    }
    threeShifts.toWgs84(fallbackLat_.data(), fallbackLon_.data(), fallbackHeight_.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      latitude[fallback_[k]] = fallbackLat_[k];
      longitude[fallback_[k]] = fallbackLon_[k];
    }
    counts.fallback += n;
  }

  // Each later grid where it covers the point; elsewhere the point stays.
  for (std::size_t s = 1; s < steps_.size(); ++s) {
    counts.later[s - 1] += shiftByLater(*steps_[s], latitude, longitude, count);
  }
}

}  // namespace trkexport
