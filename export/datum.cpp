#include "export/datum.h"

#include <proj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "export/export_error.h"
#include "export/uninterrupted.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;

void appendNumber(std::string& s, double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);  // shortest exact form
  if (ec == std::errc()) s.append(buffer, end);
}

void appendParameter(std::string& s, const char* key, double v) {
  s += ' ';
  s += key;
  s += '=';
  appendNumber(s, v);
}

// The local ellipsoid as PROJ parameters, from WGS84's and the differences of the datum line.
std::string localEllipsoid(const DatumShift& shift) {
  std::string s;
  appendParameter(s, "+a", kWgs84A - shift.da);
  const double f = kWgs84F - shift.df;
  if (f > 0) {
    appendParameter(s, "+rf", 1.0 / f);
  } else {
    appendParameter(s, "+f", f);  // no inverse: PROJ says what is wrong with it
  }
  return s;
}

// One step and no unit conversions: radians in and out, converted here, keep PROJ's cost per
// point low.
std::string molodensky(const DatumShift& shift) {
  std::string s = "+proj=molodensky";
  s += localEllipsoid(shift);
  appendParameter(s, "+da", shift.da);
  appendParameter(s, "+df", shift.df);
  appendParameter(s, "+dx", shift.dx);
  appendParameter(s, "+dy", shift.dy);
  appendParameter(s, "+dz", shift.dz);
  return s;
}

// A PROJ context that says nothing on the console and opens no database.
pj_ctx* quietContext(const Proj& p) {
  pj_ctx* context = p.context_create();
  if (context == nullptr) throw ExportError(ExitStatus::system, "PROJ cannot start");
  // Failures are reported by the caller, not on the console.
  p.log_level(context, PJ_LOG_NONE);
  p.log_func(context, nullptr, [](void*, int, const char*) {});
  p.context_set_enable_network(context, 0);  // nothing here is downloaded
  // The transformations are made of numbers, or of grids named by their full path, and need
  // none of PROJ's data files. Pointed at a folder that cannot exist (nothing lies under
  // /dev/null), PROJ leaves its database unopened, which saves some 4 MB of memory and the time
  // to open it.
  const char* const noData[] = {"/dev/null"};
  p.context_set_search_paths(context, 1, noData);
  return context;
}

}  // namespace

bool isTokyoDatum(const DatumShift& shift) {
  const std::string& n = shift.name;
  return n.size() == 5 && std::tolower(static_cast<unsigned char>(n[0])) == 't' &&
         std::strncmp(n.c_str() + 1, "okyo", 4) == 0;
}

namespace {

// The answer "not there" (ENOENT, ENOTDIR) sends the look-up on; any other refusal leaves the
// question open, and the run ends rather than take the three shifts where a grid may lie.
[[noreturn]] void lookUpFailed(const std::string& path, const char* what) {
  throw ExportError(ExitStatus::system, path, std::string(what) + ": " + std::strerror(errno));
}

bool notThere() {
  return errno == ENOENT || errno == ENOTDIR;
}

// Whether a grid lies at path: a regular file (a folder of the name is none). One the program may
// not read is a failure, not a grid missing.
bool isGridFile(const std::string& path) {
  struct stat st {};
  if (uninterrupted([&] { return sys::stat(path.c_str(), &st); }) != 0) {
    if (notThere()) return false;
    lookUpFailed(path, "cannot look for the datum grid");
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (uninterrupted([&] { return sys::access(path.c_str(), R_OK); }) != 0) {
    if (notThere()) return false;  // gone since
    lookUpFailed(path, "cannot read the datum grid");
  }
  return true;
}

// The folders of the shipped grids, nearest first: PREFIX/share/roadtrk for PREFIX/bin, then
// share/roadtrk in the executable's own folder (the build tree). None where the system has no
// /proc.
std::vector<std::string> shippedFolders() {
  std::vector<std::string> folders;
  constexpr const char* kSelf = "/proc/self/exe";
  char buffer[PATH_MAX];
  const ssize_t n = uninterrupted([&] { return sys::readlink(kSelf, buffer, sizeof buffer - 1); });
  if (n < 0 && !notThere()) lookUpFailed(kSelf, "cannot find the program's folder");
  if (n <= 0) return folders;
  std::string exe(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return folders;
  const std::string dir = exe.substr(0, slash);
  const std::size_t parent = dir.rfind('/');
  folders.push_back((parent == std::string::npos ? std::string() : dir.substr(0, parent)) +
                    "/share/roadtrk");
  folders.push_back(dir + "/share/roadtrk");
  return folders;
}

std::vector<std::string> projFolders(const Proj& p) {
  std::vector<std::string> folders;
  const char* paths = p.info().searchpath;
  if (paths == nullptr) return folders;
  std::string all(paths);
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) folders.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

std::string findGrid(const Proj& p, const GsiGrid& grid) {
  for (const std::string& folder : shippedFolders()) {
    std::string path = folder + '/' + grid.shippedName;
    if (isGridFile(path)) return path;
  }
  for (const std::string& folder : projFolders(p)) {
    std::string path = folder + '/' + grid.projName;
    if (isGridFile(path)) return path;
  }
  return {};
}

}  // namespace

std::optional<GridFiles> findGrids(const Proj& p) {
  GridFiles files{findGrid(p, kTky2jgdGrid), findGrid(p, kTohokuGrid)};
  if (files.tky2jgd.empty() || files.tohoku.empty()) return std::nullopt;
  return files;
}

std::string gridFolders(const Proj& p) {
  std::vector<std::string> shipped = shippedFolders();
  std::string s =
      std::string(kTky2jgdGrid.shippedName) + " and " + kTohokuGrid.shippedName + " in ";
  s += shipped.empty() ? std::string("PREFIX/share/roadtrk") : shipped.front();
  s += ", or ";
  s += kTky2jgdGrid.projName;
  s += " and ";
  s += kTohokuGrid.projName;
  s += " in one of PROJ's folders (";
  std::vector<std::string> folders = projFolders(p);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) s += ", ";
    s += folders[i];
  }
  s += ')';
  return s;
}

std::string ShiftCounts::method(bool withFallbackCount) const {
  std::string s;
  auto part = [&s](const std::string& text) {
    if (!s.empty()) s += "; ";
    s += text;
  };
  if (grid + fallback > 0) {
    std::string t = "Tokyo datum to JGD2011 by GSI's TKY2JGD grid";
    if (tohoku > 0) t += ", then the touhokutaiheiyouoki2011 grid where it covers the point";
    if (fallback > 0) {
      t += " (" +
           (withFallbackCount ? std::to_string(fallback) + " points" : std::string("points")) +
           " where TKY2JGD holds no data by the datum line's three shifts)";
    }
    t += ", written as WGS84";
    part(t);
  }
  if (threeShifts > 0) part("the datum line's three shifts (Molodensky) to WGS84");
  if (unshifted > 0 || s.empty()) part("WGS84 as read, without a datum shift");
  return s;
}

DatumTransform::DatumTransform(const Proj& proj, const DatumShift& shift)
    : proj_(proj), context_(quietContext(proj)), definition_(molodensky(shift)) {
  const Proj& p = proj_;
  transform_ = p.create(context_, definition_.c_str());
  if (transform_ == nullptr) {
    std::string reason = p.context_errno_string(context_, p.context_errno(context_));
    p.context_destroy(context_);
    throw std::runtime_error("the datum cannot be used: " + reason);
  }
}

DatumTransform::~DatumTransform() {
  proj_.destroy(transform_);
  proj_.context_destroy(context_);
}

void DatumTransform::toWgs84(double* latitude, double* longitude, const double* height,
                             std::size_t count) {
  if (count == 0) return;
  constexpr double kRadians = std::numbers::pi / 180;
  constexpr double kDegrees = 180 / std::numbers::pi;
  // The shift moves the heights too; the track keeps its own (heights above the ground's
  // reference, not above either ellipsoid), so PROJ works on a copy.
  heights_.assign(height, height + count);
  for (std::size_t i = 0; i < count; ++i) {
    latitude[i] *= kRadians;
    longitude[i] *= kRadians;
  }
  constexpr std::size_t kStride = sizeof(double);
  const Proj& p = proj_;
  p.errno_reset(transform_);
  std::size_t done =
      p.trans_generic(transform_, PJ_FWD, longitude, kStride, count, latitude, kStride, count,
                      heights_.data(), kStride, count, nullptr, 0, 0);
  if (done != count || p.errno_of(transform_) != 0) {
    throw std::runtime_error(std::string("PROJ cannot shift the datum: ") +
                             p.context_errno_string(context_, p.errno_of(transform_)));
  }
  for (std::size_t i = 0; i < count; ++i) {
    latitude[i] *= kDegrees;
    longitude[i] *= kDegrees;
  }
}

namespace {

constexpr double kRadians = std::numbers::pi / 180;
constexpr double kDegrees = 180 / std::numbers::pi;
// A node of TKY2JGD holds data when it moves a point at all: GSI's shifts are some seconds of
// arc, 0 is the grid's mark of no data, and a node taken through PROJ's interpolation may carry
// a rounding error of its neighbours' values (1e-13 of them at most).
constexpr double kNoShift = 1e-6 / 3600 * kRadians;  // a millionth of a second of arc

// The tiles of the shipped grids' GeoTIFF files: 256 by 256 nodes, the first at the north-west.
// Asked in this order, PROJ reads and inflates each tile once. (A grid tiled otherwise gives the
// same values, only more slowly.)
constexpr int kTileSide = 256;

bool placed(double lon, double lat) {
  return lon != HUGE_VAL && std::isfinite(lon) && std::isfinite(lat);
}

}  // namespace

GridPath::GridPath(const Proj& proj, const GridFiles& files)
    : proj_(proj), context_(quietContext(proj)) {
  try {
    open(tky2jgd_, files.tky2jgd, kTky2jgdGrid, true);
    open(tohoku_, files.tohoku, kTohokuGrid, false);
    const std::size_t cells =
        static_cast<std::size_t>(tky2jgd_.columns) * static_cast<std::size_t>(tky2jgd_.rows);
    // A bit a cell, in zeroed pages: those of the area a run never touches take no memory.
    wantedCells_.reset(static_cast<std::uint8_t*>(std::calloc((cells + 7) / 8, 1)));
    if (wantedCells_ == nullptr) throw std::bad_alloc();
  } catch (...) {
    if (tky2jgd_.transform != nullptr) proj_.destroy(tky2jgd_.transform);
    proj_.context_destroy(context_);
    throw;
  }
}

GridPath::~GridPath() {
  if (tky2jgd_.transform != nullptr) proj_.destroy(tky2jgd_.transform);
  if (tohoku_.transform != nullptr) proj_.destroy(tohoku_.transform);
  proj_.context_destroy(context_);
}

namespace {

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
// goes to PROJ as "./" and the path.
std::string forProj(const std::string& path) {
  return path.empty() || path[0] != '/' ? "./" + path : path;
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

}  // namespace

void GridPath::open(Grid& grid, const std::string& path, const GsiGrid& published,
                    bool zeroIsNoData) {
  const Proj& p = proj_;
  const PJ_GRID_INFO info = p.grid_info(forProj(path).c_str());
  if (info.n_lon < 2 || info.n_lat < 2 || !(info.cs_lon > 0) || !(info.cs_lat > 0)) {
    throw ExportError(ExitStatus::system, path, "PROJ cannot read this datum grid");
  }
  // Before any node is asked: a grid of another size is another grid, and a header that claims a
  // huge one would otherwise have the nodes' tables made for it. A thousandth of a cell allows
  // for the rounding of the file's own numbers.
  const double stepLon = (published.east - published.west) / (published.columns - 1);
  const double stepLat = (published.north - published.south) / (published.rows - 1);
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
  grid.west = info.lowerleft.lam;
  grid.south = info.lowerleft.phi;
  grid.east = info.upperright.lam;
  grid.north = info.upperright.phi;
  grid.step_lon = info.cs_lon;
  grid.step_lat = info.cs_lat;
  grid.columns = info.n_lon;
  grid.rows = info.n_lat;
  grid.published = &published;
  grid.zeroIsNoData = zeroIsNoData;
  grid.nodes = std::make_unique<GridNodes>(grid.columns, grid.rows);
  grid.definition = hgridshift(path);
  grid.path = path;
  reopen(grid);
}

// PROJ answers "outside the grid" for a point whose tile it cannot read (libtiff's read failed),
// as for a point beyond the grid: a point inside is the grid's failure. Inside, by PROJ's own
// rule, reaches a little beyond the outer nodes.
void GridPath::checkPlaced(const Grid& grid, double lon, double lat, double givenLon,
                           double givenLat) const {
  if (placed(lon, lat)) return;
  const double x = (givenLon - grid.west) / grid.step_lon;
  const double y = (givenLat - grid.south) / grid.step_lat;
  if (!(x >= 0 && y >= 0 && x <= grid.columns - 1 && y <= grid.rows - 1)) return;
  throw ExportError(ExitStatus::system, grid.path,
                    std::string("PROJ cannot read GSI's ") + grid.published->name + " grid at " +
                        placeOf(givenLat * kDegrees, givenLon * kDegrees) +
                        " (the file is damaged or cut short)");
}

// PROJ keeps the tiles it has read (some twenty of them) as long as the transformation lives:
// once the nodes a run needs are kept here, a new one lets that memory go.
void GridPath::reopen(Grid& grid) {
  const Proj& p = proj_;
  if (grid.transform != nullptr) {
    p.destroy(grid.transform);
    grid.transform = nullptr;
  }
  grid.transform = p.create(context_, grid.definition.c_str());
  if (grid.transform == nullptr) {
    throw ExportError(ExitStatus::system, grid.path,
                      std::string("PROJ cannot use this datum grid: ") +
                          p.context_errno_string(context_, p.context_errno(context_)));
  }
}

// Asks PROJ for the offsets at the nodes listed, in their order, and keeps what it says. Asked
// in the order of the grid file's tiles, or near it, PROJ reads and inflates each tile once.
//
// PROJ keeps a grid's offsets in single precision and adds them to the coordinate; at a node the
// interpolation gives the node's own offset (or, when the position falls a rounding error short of
// the node, the same with a weight of 1e-13 on its neighbour). The sum loses the offset's bits
// below half a unit in the last place of the coordinate, 2e-16 radian, far below the step of a
// single-precision offset (1e-12 radian for TKY2JGD's): the difference, rounded to single
// precision, is the offset PROJ holds.
void GridPath::ask(Grid& grid, std::vector<std::size_t>& nodes) {
  if (nodes.empty()) return;
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  const std::size_t n = nodes.size();
  askLon_.resize(n);
  askLat_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    askLon_[k] = grid.west + static_cast<double>(nodes[k] % columns) * grid.step_lon;
    askLat_[k] = grid.south + static_cast<double>(nodes[k] / columns) * grid.step_lat;
  }
  askedLon_.assign(askLon_.begin(), askLon_.end());
  askedLat_.assign(askLat_.begin(), askLat_.end());
  constexpr std::size_t kStride = sizeof(double);
  const Proj& p = proj_;
  p.trans_generic(grid.transform, PJ_FWD, askedLon_.data(), kStride, n, askedLat_.data(), kStride,
                  n, nullptr, 0, 0, nullptr, 0, 0);
  p.errno_reset(grid.transform);
  grid.asked += n;
  GridNodes& g = *grid.nodes;
  for (std::size_t k = 0; k < n; ++k) {
    const double lon = askedLon_[k], lat = askedLat_[k];
    checkPlaced(grid, lon, lat, askLon_[k], askLat_[k]);
    bool data = placed(lon, lat);
    if (data && grid.zeroIsNoData) {
      data = std::fabs(lon - askLon_[k]) > kNoShift || std::fabs(lat - askLat_[k]) > kNoShift;
    }
    if (data) {
      g.keep(static_cast<int>(nodes[k] % columns), static_cast<int>(nodes[k] / columns),
             {static_cast<float>(lon - askLon_[k]), static_cast<float>(lat - askLat_[k])});
    } else {
      g.setState(nodes[k], GridNodes::State::noData);
    }
  }
  nodes.clear();
}

// Nodes met by the points of a piece, each listed once though several points share it, asked in
// the order of their rows: row by row, the tiles come in order.
void GridPath::askInOrder(Grid& grid, std::vector<std::size_t>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  ask(grid, nodes);
}

// A point on a node line (a longitude of 139.225, say) takes nothing from the nodes beyond it:
// those corners need no data. A corner whose weight is below 1e-9 moves a point by less than a
// ten-thousandth of a millimetre.
std::uint8_t GridPath::cellOf(double lat, double lon, int& column, int& row) const {
  const Grid& g = tky2jgd_;
  const double x = (lon - g.west) / g.step_lon;
  const double y = (lat - g.south) / g.step_lat;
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

// hgridshift's bilinear interpolation, term for term in its order, so that the sums round alike:
// the position in cells from the grid's first node, the weights of the four corners, the offsets
// weighted in the grid's units (radians) and added to the point.
bool GridPath::shiftByNodes(const Grid& grid, double& lat, double& lon) const {
  const double x = (lon - grid.west) / grid.step_lon;
  const double y = (lat - grid.south) / grid.step_lat;
  // PROJ's own rules decide on the outer cells (a tolerance at the last node line).
  if (!(x >= 1 && y >= 1 && x < grid.columns - 2 && y < grid.rows - 2)) return false;
  const int column = static_cast<int>(x);
  const int row = static_cast<int>(y);
  const GridNodes& g = *grid.nodes;
  const std::size_t first = g.index(column, row);
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  for (const std::size_t corner : {first, first + 1, first + columns, first + columns + 1}) {
    const GridNodes::State s = g.state(corner);
    // Not asked, or no value from PROJ where no value is no mark of the sea: PROJ decides.
    if (s == GridNodes::State::unknown || s == GridNodes::State::wanted) return false;
    if (s == GridNodes::State::noData && !grid.zeroIsNoData) return false;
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

bool GridPath::cellHasData(std::size_t first, std::uint8_t needed) const {
  const GridNodes& g = *tky2jgd_.nodes;
  const std::size_t columns = static_cast<std::size_t>(g.columns());
  const std::size_t corners[4] = {first, first + 1, first + columns, first + columns + 1};
  for (int k = 0; k < 4; ++k) {
    if ((needed & (1 << k)) != 0 && g.state(corners[k]) != GridNodes::State::data) return false;
  }
  return needed != 0;
}

bool GridPath::uniform(const double* latitude, const double* longitude, std::size_t count) {
  cellsOf(latitude, longitude, count);
  const bool first = cellHasData(cells_[0], needed_[0]);
  for (std::size_t i = 1; i < count; ++i) {
    if (cellHasData(cells_[i], needed_[i]) != first) return false;
  }
  return true;
}

// The first node of each point's TKY2JGD cell and the corners it needs (none when the grid does
// not reach it), with all four corners learnt: those that need no data still take part in the
// interpolation, with a weight below 1e-9. Degrees in.
void GridPath::cellsOf(const double* latitude, const double* longitude, std::size_t count) {
  cells_.resize(count);
  needed_.resize(count);
  GridNodes& g = *tky2jgd_.nodes;
  const std::size_t columns = static_cast<std::size_t>(g.columns());
  for (std::size_t i = 0; i < count; ++i) {
    int column = 0, row = 0;
    const std::uint8_t needed =
        cellOf(latitude[i] * kRadians, longitude[i] * kRadians, column, row);
    needed_[i] = needed;
    if (needed == 0) {
      cells_[i] = 0;
      continue;
    }
    const std::size_t first = g.index(column, row);
    cells_[i] = first;
    const std::size_t corners[4] = {first, first + 1, first + columns, first + columns + 1};
    bool lacksData = false;
    for (int k = 0; k < 4; ++k) {
      if ((needed & (1 << k)) != 0 && g.state(corners[k]) == GridNodes::State::noData) {
        lacksData = true;  // the point takes the three shifts: no corner's value is needed
      }
    }
    if (lacksData) continue;
    for (const std::size_t corner : corners) {
      if (g.want(corner)) unknown_.push_back(corner);
    }
  }
  askInOrder(tky2jgd_, unknown_);
}

void GridPath::want(const double* latitude, const double* longitude, std::size_t count) {
  GridNodes& gn = *tky2jgd_.nodes;
  const std::size_t columns = static_cast<std::size_t>(gn.columns());
  const Grid& t = tohoku_;
  GridNodes& tn = *t.nodes;
  // The points of a road lie some tens of metres apart, a cell a kilometre: most points share the
  // cells of the point before.
  std::size_t lastCell = SIZE_MAX, lastTohokuCell = SIZE_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    const double lat = latitude[i] * kRadians;
    const double lon = longitude[i] * kRadians;
    int column = 0, row = 0;
    const std::uint8_t needed = cellOf(lat, lon, column, row);
    if (needed != 0) {
      const std::size_t first = gn.index(column, row);
      if (first != lastCell) {
        lastCell = first;
        wantedCells_[first / 8] =
            static_cast<std::uint8_t>(wantedCells_[first / 8] | 1 << first % 8);
      }
      // A point on a line of the grid, or near a node, needs only some corners, maybe not the one
      // of even column and row: those it needs are marked as nodes.
      if (needed != 15) {
        const std::size_t corners[4] = {first, first + 1, first + columns, first + columns + 1};
        for (int k = 0; k < 4; ++k) {
          if ((needed & (1 << k)) != 0) gn.want(corners[k]);
        }
      }
    }
    // The Tohoku grid takes the point after TKY2JGD has moved it, by less than a cell (20 seconds
    // of arc at most, where a cell is 30 by 45): its cell is one of the nine around this one.
    const double tx = (lon - t.west) / t.step_lon;
    const double ty = (lat - t.south) / t.step_lat;
    if (!(tx >= 0 && ty >= 0 && tx < t.columns - 1 && ty < t.rows - 1)) continue;
    const int tc = static_cast<int>(tx), tr = static_cast<int>(ty);
    const std::size_t cell = tn.index(tc, tr);
    if (cell == lastTohokuCell) continue;
    lastTohokuCell = cell;
    for (int r = std::max(tr - 1, 0); r <= std::min(tr + 2, t.rows - 1); ++r) {
      for (int c = std::max(tc - 1, 0); c <= std::min(tc + 2, t.columns - 1); ++c) {
        tn.want(tn.index(c, r));
      }
    }
  }
}

// TKY2JGD's cells are asked in two rounds, a tile at a time. A cell lacks data when any corner
// does, and each cell has one corner of even column and row, which it shares with three others:
// asking those corners first settles four cells of open sea with one node. The other corners are
// asked only for cells where a corner known holds data. (A point on a line of the grid may not
// need the even corner: the corners it needs are marked as nodes, and asked in the first round.)
// The Tohoku grid has no such mark: its nodes are asked as marked.
void GridPath::learnWanted() {
  // The tiles PROJ has read so far, for points shifted on the way, are not in the order of the
  // batches: let them go first.
  reopen(tky2jgd_);
  reopen(tohoku_);
  GridNodes& g = *tky2jgd_.nodes;
  const std::size_t columns = static_cast<std::size_t>(g.columns());
  auto wanted = [this](std::size_t cell) { return (wantedCells_[cell / 8] >> cell % 8 & 1) != 0; };
  auto ask = [&](std::size_t node) {
    if (g.state(node) == GridNodes::State::unknown) {
      g.setState(node, GridNodes::State::wanted);
      unknown_.push_back(node);
    }
  };
  // A tile's cells: those whose south-west node lies in it.
  for (int top = g.rows() - 1; top >= 0; top -= kTileSide) {
    for (int left = 0; left < g.columns(); left += kTileSide) {
      const int bottom = std::max(top - kTileSide + 1, 0);
      const int right = std::min(left + kTileSide, g.columns());
      // The nodes marked as such first: those ask() marks next are listed as it marks them.
      for (int row = top; row >= bottom; --row) {
        for (int column = left; column < right; ++column) {
          const std::size_t node = g.index(column, row);
          if (g.state(node) == GridNodes::State::wanted) unknown_.push_back(node);
        }
      }
      for (int row = std::min(top, g.rows() - 2); row >= bottom; --row) {
        for (int column = left; column < std::min(right, g.columns() - 1); ++column) {
          const std::size_t cell = g.index(column, row);
          if (wanted(cell)) ask(g.index(column + (column & 1), row + (row & 1)));
        }
      }
      this->ask(tky2jgd_, unknown_);
      for (int row = std::min(top, g.rows() - 2); row >= bottom; --row) {
        for (int column = left; column < std::min(right, g.columns() - 1); ++column) {
          const std::size_t cell = g.index(column, row);
          if (!wanted(cell)) continue;
          const std::size_t corners[4] = {cell, cell + 1, cell + columns, cell + columns + 1};
          bool data = false;
          for (const std::size_t corner : corners) {
            data = data || g.state(corner) == GridNodes::State::data;
          }
          if (!data) continue;
          for (const std::size_t corner : corners) ask(corner);
        }
      }
      this->ask(tky2jgd_, unknown_);
    }
  }
  reopen(tky2jgd_);

  GridNodes& t = *tohoku_.nodes;
  for (int top = t.rows() - 1; top >= 0; top -= kTileSide) {
    for (int left = 0; left < t.columns(); left += kTileSide) {
      for (int row = top; row >= 0 && row > top - kTileSide; --row) {
        const int right = std::min(left + kTileSide, t.columns());
        for (int column = left; column < right; ++column) {
          const std::size_t node = t.index(column, row);
          if (t.state(node) == GridNodes::State::wanted) unknown_.push_back(node);
        }
      }
      this->ask(tohoku_, unknown_);
    }
  }
  reopen(tohoku_);
}

bool GridPath::covers(double minLat, double maxLat, double minLon, double maxLon) const {
  const Grid& g = tky2jgd_;
  return minLat >= g.south * kDegrees && maxLat <= g.north * kDegrees &&
         minLon >= g.west * kDegrees && maxLon <= g.east * kDegrees;
}

// TKY2JGD moves a point by some 20 seconds of arc at most; the margin is twice that.
constexpr double kTohokuMargin = 0.012;

bool GridPath::insideTohoku(double minLat, double maxLat, double minLon, double maxLon) const {
  const Grid& g = tohoku_;
  return minLat > g.south * kDegrees + kTohokuMargin &&
         maxLat < g.north * kDegrees - kTohokuMargin &&
         minLon > g.west * kDegrees + kTohokuMargin && maxLon < g.east * kDegrees - kTohokuMargin;
}

bool GridPath::clearOfTohokuEdge(double minLat, double maxLat, double minLon, double maxLon) const {
  const Grid& g = tohoku_;
  const bool outside =
      maxLat < g.south * kDegrees - kTohokuMargin || minLat > g.north * kDegrees + kTohokuMargin ||
      maxLon < g.west * kDegrees - kTohokuMargin || minLon > g.east * kDegrees + kTohokuMargin;
  return outside || insideTohoku(minLat, maxLat, minLon, maxLon);
}

// Shifts the points listed (indices into latitude and longitude, degrees) by the grid: from the
// kept nodes where it can, the rest through PROJ in one batch. Returns how many it placed; those
// PROJ cannot place either stay as they were, listed in unplaced when it is given.
std::size_t GridPath::shiftListed(const Grid& grid, std::vector<std::size_t>& listed,
                                  double* latitude, double* longitude,
                                  std::vector<std::size_t>* unplaced) {
  std::size_t placedCount = 0;
  std::size_t byProj = 0;
  work_.resize(listed.size());
  work2_.resize(listed.size());
  for (const std::size_t i : listed) {
    double lon = longitude[i] * kRadians;
    double lat = latitude[i] * kRadians;
    const double fromLon = lon, fromLat = lat;
    if (shiftByNodes(grid, lat, lon)) {
      longitude[i] = lon * kDegrees;
      latitude[i] = lat * kDegrees;
      ++placedCount;
      continue;
    }
    work_[byProj] = fromLon;
    work2_[byProj] = fromLat;
    listed[byProj] = i;  // never ahead of the loop
    ++byProj;
  }
  if (byProj == 0) return placedCount;
  constexpr std::size_t kStride = sizeof(double);
  proj_.trans_generic(grid.transform, PJ_FWD, work_.data(), kStride, byProj, work2_.data(), kStride,
                      byProj, nullptr, 0, 0, nullptr, 0, 0);
  proj_.errno_reset(grid.transform);
  for (std::size_t k = 0; k < byProj; ++k) {
    checkPlaced(grid, work_[k], work2_[k], longitude[listed[k]] * kRadians,
                latitude[listed[k]] * kRadians);
    if (!placed(work_[k], work2_[k])) {
      if (unplaced != nullptr) unplaced->push_back(listed[k]);
      continue;
    }
    longitude[listed[k]] = work_[k] * kDegrees;
    latitude[listed[k]] = work2_[k] * kDegrees;
    ++placedCount;
  }
  return placedCount;
}

void GridPath::toJgd2011(double* latitude, double* longitude, const double* height,
                         std::size_t count, DatumTransform& threeShifts, ShiftCounts& counts) {
  if (count == 0) return;
  cellsOf(latitude, longitude, count);

  // TKY2JGD, for every point whose cell holds data at its four corners; the others, and those
  // PROJ cannot place after all, take the three shifts.
  fallback_.clear();
  index_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    (cellHasData(cells_[i], needed_[i]) ? index_ : fallback_).push_back(i);
  }
  counts.grid += shiftListed(tky2jgd_, index_, latitude, longitude, &fallback_);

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

  // The Tohoku grid, where it covers the point; elsewhere the point stays. The nodes of the
  // points' cells not yet known are asked first, together.
  Grid& t = tohoku_;
  GridNodes& tn = *t.nodes;
  const double margin = t.step_lon;  // PROJ decides at the edge
  const std::size_t columns = static_cast<std::size_t>(t.columns);
  index_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const double lon = longitude[i] * kRadians;
    const double lat = latitude[i] * kRadians;
    if (!(lon >= t.west - margin && lon <= t.east + margin && lat >= t.south - margin &&
          lat <= t.north + margin)) {
      continue;
    }
    index_.push_back(i);
    const double x = (lon - t.west) / t.step_lon;
    const double y = (lat - t.south) / t.step_lat;
    if (!(x >= 1 && y >= 1 && x < t.columns - 2 && y < t.rows - 2)) continue;
    const std::size_t first = tn.index(static_cast<int>(x), static_cast<int>(y));
    for (const std::size_t corner : {first, first + 1, first + columns, first + columns + 1}) {
      if (tn.want(corner)) unknown_.push_back(corner);
    }
  }
  askInOrder(t, unknown_);
  counts.tohoku += shiftListed(t, index_, latitude, longitude, nullptr);
}

}  // namespace trkexport
