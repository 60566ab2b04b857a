#include "export/datum_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "export/export_error.h"
#include "export/platform.h"

namespace trkexport {

namespace {

constexpr double kRadians = std::numbers::pi / 180;
constexpr double kDegrees = 180 / std::numbers::pi;
// A node holds data, where the grid's 0 marks no data, when it moves a point at all: GSI's shifts
// are some seconds of arc, and a node taken through PROJ's interpolation may carry a rounding
// error of its neighbours' values (1e-13 of them at most).
constexpr double kNoShift = 1e-6 / 3600 * kRadians;  // a millionth of a second of arc

// PROJ gives HUGE_VAL, or not a number, for a point it cannot place.
bool isFinitePoint(double lon, double lat) {
  return lon != HUGE_VAL && std::isfinite(lon) && std::isfinite(lat);
}

// "N34.8833 E135.4375", for messages.
std::string placeOf(double latDegrees, double lonDegrees) {
  char text[64];
  std::snprintf(text, sizeof text, "N%.4f E%.4f", latDegrees, lonDegrees);
  return text;
}

std::string describe(int columns, int rows, double south, double west, double north, double east) {
  return std::to_string(columns) + " by " + std::to_string(rows) + " nodes from " +
         placeOf(south, west) + " to " + placeOf(north, east);
}

// PROJ takes a bare name ("proj data/tky2jgd.gsb", from a relative PROJ_DATA) for one to look
// for in its own folders, and a leading '@' for its mark of an optional grid: a relative path
// goes to PROJ as "./" and the path, in the code PROJ takes paths in (platform.h).
std::string forProj(const std::string& path) {
  return platform::pathForProj(platform::isAbsolutePath(path) ? path : "./" + path);
}

// PROJ splits its parameters at blanks and a grid list at commas: the path goes in quotes, with
// any quote in it doubled, as PROJ reads a quoted value. A comma cannot be given at all.
std::string hgridshift(const std::string& path) {
  if (path.find(',') != std::string::npos) {
    throw ExportError(ExitStatus::system, path,
                      "PROJ cannot take a datum grid whose path holds a comma");
  }
  std::string s = "+proj=hgridshift +grids=\"";
  for (const char c : forProj(path)) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// The grid's header, held against its row before any node is asked: a grid of another size is
// another grid, and a header that claims a huge one would otherwise have the nodes' tables made
// for it. A thousandth of a cell allows for the rounding of the file's own numbers.
GridExtent readExtent(const Proj& p, const GridStepRow& published, const std::string& path) {
  const PJ_GRID_INFO info = p.grid_info(forProj(path).c_str());
  if (info.n_lon < 2 || info.n_lat < 2 || !(info.cs_lon > 0) || !(info.cs_lat > 0)) {
    throw ExportError(ExitStatus::system, path, "PROJ cannot read this datum grid");
  }
  const double stepLon = published.stepLon();
  const double stepLat = published.stepLat();
  auto near = [](double radians, double degrees, double step) {
    return std::fabs(radians * kDegrees - degrees) <= step / 1000;
  };
  if (info.n_lon != published.columns || info.n_lat != published.rows ||
      !near(info.lowerleft.lam, published.west, stepLon) ||
      !near(info.lowerleft.phi, published.south, stepLat) ||
      !near(info.upperright.lam, published.east, stepLon) ||
      !near(info.upperright.phi, published.north, stepLat) ||
      !near(info.cs_lon, stepLon, stepLon) || !near(info.cs_lat, stepLat, stepLat)) {
    throw ExportError(ExitStatus::system, path,
                      std::string("not GSI's ") + published.name + " grid: it holds " +
                          describe(info.n_lon, info.n_lat, info.lowerleft.phi * kDegrees,
                                   info.lowerleft.lam * kDegrees, info.upperright.phi * kDegrees,
                                   info.upperright.lam * kDegrees) +
                          ", GSI's " +
                          describe(published.columns, published.rows, published.south,
                                   published.west, published.north, published.east));
  }
  GridExtent e;
  e.west = info.lowerleft.lam;
  e.south = info.lowerleft.phi;
  e.east = info.upperright.lam;
  e.north = info.upperright.phi;
  e.stepLon = info.cs_lon;
  e.stepLat = info.cs_lat;
  e.columns = info.n_lon;
  e.rows = info.n_lat;
  return e;
}

}  // namespace

GridStep::GridStep(const Proj& proj, pj_ctx* context, const GridStepRow& row,
                   const std::string& path)
    : proj_(proj),
      context_(context),
      row_(row),
      path_(path),
      extent_(readExtent(proj, row, path)),
      nodes_(extent_.columns, extent_.rows),
      definition_(hgridshift(path)) {
  reopen();
}

GridStep::~GridStep() {
  if (transform_ != nullptr) proj_.destroy(transform_);
}

// PROJ answers "outside the grid" for a point whose tile it cannot read (libtiff's read failed),
// as for a point beyond the grid: a point inside is the grid's failure. Inside, by PROJ's own
// rule, reaches a little beyond the outer nodes.
void GridStep::checkPlaced(double lon, double lat, double givenLon, double givenLat) const {
  if (isFinitePoint(lon, lat)) return;
  const GridExtent& g = extent_;
  const double x = g.x(givenLon);
  const double y = g.y(givenLat);
  if (!(x >= 0 && y >= 0 && x <= g.columns - 1 && y <= g.rows - 1)) return;
  throw ExportError(ExitStatus::system, path_,
                    std::string("PROJ cannot read GSI's ") + row_.name + " grid at " +
                        placeOf(givenLat * kDegrees, givenLon * kDegrees) +
                        " (the file is damaged or cut short)");
}

void GridStep::reopen() {
  // The scratch of a whole tile's nodes goes with the tiles: what comes next asks few at a time.
  for (std::vector<double>* v : {&nodeLon_, &nodeLat_, &movedLon_, &movedLat_}) {
    std::vector<double>().swap(*v);
  }
  const Proj& p = proj_;
  if (transform_ != nullptr) {
    p.destroy(transform_);
    transform_ = nullptr;
  }
  transform_ = p.create(context_, definition_.c_str());
  if (transform_ == nullptr) {
    throw ExportError(ExitStatus::system, path_,
                      std::string("PROJ cannot use this datum grid: ") +
                          p.context_errno_string(context_, p.context_errno(context_)));
  }
}

// Asked in the order of the grid file's tiles, or near it, PROJ reads and inflates each tile once.
//
// PROJ keeps a grid's offsets in single precision and adds them to the coordinate; at a node the
// interpolation gives the node's own offset (or, when the position falls a rounding error short of
// the node, the same with a weight of 1e-13 on its neighbour). The sum loses the offset's bits
// below half a unit in the last place of the coordinate, 2e-16 radian, far below the step of a
// single-precision offset (1e-12 radian for TKY2JGD's): the difference, rounded to single
// precision, is the offset PROJ holds.
void GridStep::fetchNodes(std::vector<std::size_t>& nodes) {
  if (nodes.empty()) return;
  const GridExtent& e = extent_;
  const std::size_t columns = static_cast<std::size_t>(e.columns);
  const std::size_t n = nodes.size();
  nodeLon_.resize(n);
  nodeLat_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    nodeLon_[k] = e.west + static_cast<double>(nodes[k] % columns) * e.stepLon;
    nodeLat_[k] = e.south + static_cast<double>(nodes[k] / columns) * e.stepLat;
  }
  movedLon_.assign(nodeLon_.begin(), nodeLon_.end());
  movedLat_.assign(nodeLat_.begin(), nodeLat_.end());
  constexpr std::size_t kStride = sizeof(double);
  const Proj& p = proj_;
  p.trans_generic(transform_, PJ_FWD, movedLon_.data(), kStride, n, movedLat_.data(), kStride, n,
                  nullptr, 0, 0, nullptr, 0, 0);
  p.errno_reset(transform_);
  asked_ += n;
  const bool zeroIsNone = zeroIsNoData();
  for (std::size_t k = 0; k < n; ++k) {
    const double lon = movedLon_[k], lat = movedLat_[k];
    checkPlaced(lon, lat, nodeLon_[k], nodeLat_[k]);
    bool data = isFinitePoint(lon, lat);
    if (data && zeroIsNone) {
      data = std::fabs(lon - nodeLon_[k]) > kNoShift || std::fabs(lat - nodeLat_[k]) > kNoShift;
    }
    if (data) {
      nodes_.keep(static_cast<int>(nodes[k] % columns), static_cast<int>(nodes[k] / columns),
                  {static_cast<float>(lon - nodeLon_[k]), static_cast<float>(lat - nodeLat_[k])});
    } else {
      nodes_.setState(nodes[k], GridNodes::State::noData);
    }
  }
  nodes.clear();
}

// Nodes met by the points of a piece, each listed once though several points share it, asked in
// the order of their rows: row by row, the tiles come in order.
void GridStep::fetchInOrder(std::vector<std::size_t>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  fetchNodes(nodes);
}

void GridStep::fetchWantedByTile(std::vector<std::size_t>& list) {
  GridNodes& t = nodes_;
  for (int top = t.rows() - 1; top >= 0; top -= kTileSide) {
    for (int left = 0; left < t.columns(); left += kTileSide) {
      for (int row = top; row >= 0 && row > top - kTileSide; --row) {
        const int right = std::min(left + kTileSide, t.columns());
        for (int column = left; column < right; ++column) {
          const std::size_t node = t.index(column, row);
          if (t.state(node) == GridNodes::State::wanted) list.push_back(node);
        }
      }
      fetchNodes(list);
    }
  }
}

// A point on a node line (a longitude of 139.225, say) takes nothing from the nodes beyond it:
// those corners need no data. A corner whose weight is below 1e-9 moves a point by less than a
// ten-thousandth of a millimetre.
std::uint8_t GridStep::cellOf(double lat, double lon, int& column, int& row) const {
  const GridExtent& g = extent_;
  const double x = g.x(lon);
  const double y = g.y(lat);
  if (!(x >= 0 && y >= 0 && x <= g.columns - 1 && y <= g.rows - 1)) return 0;
  column = std::min(static_cast<int>(x), g.columns - 2);
  row = std::min(static_cast<int>(y), g.rows - 2);
  const double fx = x - column, fy = y - row;
  constexpr double kNoWeight = 1e-9;
  const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  std::uint8_t needed = 0;
  for (int k = 0; k < 4; ++k) {
    if (weights[k] > kNoWeight) needed = static_cast<std::uint8_t>(needed | (1 << k));
  }
  return needed;
}

bool GridStep::cellHasData(std::size_t first, std::uint8_t needed) const {
  const auto corners = nodes_.corners(first);
  for (std::size_t k = 0; k < 4; ++k) {
    if ((needed & (1 << k)) != 0 && nodes_.state(corners[k]) != GridNodes::State::data) {
      return false;
    }
  }
  return needed != 0;
}

// hgridshift's bilinear interpolation, term for term in its order, so that the sums round alike:
// the position in cells from the grid's first node, the weights of the four corners, the offsets
// weighted in the grid's units (radians) and added to the point.
bool GridStep::shiftByNodes(double& lat, double& lon) const {
  const GridExtent& grid = extent_;
  const double x = grid.x(lon);
  const double y = grid.y(lat);
  // Inside the outer node lines hgridshift takes the cell's four nodes as anywhere else; on the
  // last line and beyond, its own rules decide (a tolerance there).
  if (!(x >= 0 && y >= 0 && x < grid.columns - 1 && y < grid.rows - 1)) return false;
  const int column = static_cast<int>(x);
  const int row = static_cast<int>(y);
  const GridNodes& g = nodes_;
  for (const std::size_t corner : g.corners(g.index(column, row))) {
    const GridNodes::State s = g.state(corner);
    // Not asked, or no value from PROJ where no value is no mark of the sea: PROJ decides.
    if (s == GridNodes::State::unknown || s == GridNodes::State::wanted) return false;
    if (s == GridNodes::State::noData && !zeroIsNoData()) return false;
  }
  const double fx = x - column;
  double fy = y - row;
  const GridNodes::Offsets n00 = g.offsets(column, row);
  const GridNodes::Offsets n10 = g.offsets(column + 1, row);
  const GridNodes::Offsets n01 = g.offsets(column, row + 1);
  const GridNodes::Offsets n11 = g.offsets(column + 1, row + 1);
  double m10 = fx;
  double m11 = m10;
  double m01 = 1. - fx;
  double m00 = m01;
  m11 *= fy;
  m01 *= fy;
  fy = 1. - fy;
  m00 *= fy;
  m10 *= fy;
  auto d = [](float v) { return static_cast<double>(v); };
  const double dLon = m00 * d(n00.lon) + m10 * d(n10.lon) + m01 * d(n01.lon) + m11 * d(n11.lon);
  const double dLat = m00 * d(n00.lat) + m10 * d(n10.lat) + m01 * d(n01.lat) + m11 * d(n11.lat);
  lon += dLon;
  lat += dLat;
  return true;
}

std::size_t GridStep::shiftListed(std::vector<std::size_t>& listed, double* latitude,
                                  double* longitude, std::vector<std::size_t>* unplaced) {
  std::size_t placedCount = 0;
  std::size_t byProj = 0;
  projLon_.resize(listed.size());
  projLat_.resize(listed.size());
  for (const std::size_t i : listed) {
    double lon = longitude[i] * kRadians;
    double lat = latitude[i] * kRadians;
    const double fromLon = lon, fromLat = lat;
    if (shiftByNodes(lat, lon)) {
      longitude[i] = lon * kDegrees;
      latitude[i] = lat * kDegrees;
      ++placedCount;
      continue;
    }
    projLon_[byProj] = fromLon;
    projLat_[byProj] = fromLat;
    listed[byProj] = i;  // never ahead of the loop
    ++byProj;
  }
  if (byProj == 0) return placedCount;
  constexpr std::size_t kStride = sizeof(double);
  proj_.trans_generic(transform_, PJ_FWD, projLon_.data(), kStride, byProj, projLat_.data(),
                      kStride, byProj, nullptr, 0, 0, nullptr, 0, 0);
  proj_.errno_reset(transform_);
  for (std::size_t k = 0; k < byProj; ++k) {
    checkPlaced(projLon_[k], projLat_[k], longitude[listed[k]] * kRadians,
                latitude[listed[k]] * kRadians);
    if (!isFinitePoint(projLon_[k], projLat_[k])) {
      if (unplaced != nullptr) unplaced->push_back(listed[k]);
      continue;
    }
    longitude[listed[k]] = projLon_[k] * kDegrees;
    latitude[listed[k]] = projLat_[k] * kDegrees;
    ++placedCount;
  }
  return placedCount;
}

}  // namespace trkexport
