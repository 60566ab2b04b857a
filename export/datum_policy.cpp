/*
 * Takes pieces of track points to WGS84 in place, choosing for each piece between the grid chain
 * and the three shifts of its datum line. toWgs84() drives the work: shift() asks chainFor() for
 * the chain and transformFor() for the three shifts, then runs the points through one or the
 * other. PROJ, the grids and the chain are made at first need and kept across passes, while the
 * counts start afresh with startPass(). In a run of two passes, betweenPasses() belongs after the
 * marking pass and before the writing one.
 */
#include "export/datum_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "export/datum_chain.h"
#include "export/datum_grid_files.h"
#include "export/datum_transform.h"
#include "export/export_error.h"
#include "export/number_format.h"
#include "export/pole_check.h"
#include "export/proj_library.h"
#include "export/run_report.h"
#include "recordio/shown_bytes.h"

namespace trkexport {

namespace {

// Whether a datum line names the Tokyo datum (as PCX5 and roadtrk write it, "Tokyo").
bool isTokyoDatum(const DatumShift& shift) {
  const std::string& n = shift.name;
  // The length test comes first, so the first character and the four after it exist. Only the
  // first letter may vary in case: "tokyo" matches, "TOKYO" does not.
  return n.size() == 5 && std::tolower(static_cast<unsigned char>(n[0])) == 't' &&
         std::strncmp(n.c_str() + 1, "okyo", 4) == 0;
}

}  // namespace

DatumPolicy::DatumPolicy(DatumShiftMode mode) : mode_(mode) {}

DatumPolicy::~DatumPolicy() = default;

const Proj& DatumPolicy::proj() {
  if (!proj_) proj_ = std::make_unique<Proj>(Proj::load());
  return *proj_;
}

void DatumPolicy::startPass() {
  counts_ = {};
}

void DatumPolicy::betweenPasses() {
  if (chain_ != nullptr) chain_->fetchMarked();
}

std::size_t DatumPolicy::gridNodesAsked() const {
  return chain_ != nullptr ? chain_->nodesAsked() : 0;
}

void DatumPolicy::say(const std::string& line) const {
  if (report_ != nullptr) {
    report_->warn(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void DatumPolicy::reportFallbacks() const {
  const std::string notice = counts_.fallbackNotice();
  if (!notice.empty()) say(notice);
}

DatumTransform& DatumPolicy::transformFor(const std::string& input, const PointPiece& piece) {
  for (auto it = transforms_.begin(); it != transforms_.end(); ++it) {
    if (it->first == *piece.datum) {
      // With transforms A, B, C and a hit on C, the order becomes C, A, B, so the back of the list
      // is the one unused longest.
      std::rotate(transforms_.begin(), it, it + 1);  // the most recent first
      return *transforms_.front().second;
    }
  }
  std::unique_ptr<DatumTransform> made;
  try {
    made = std::make_unique<DatumTransform>(proj(), *piece.datum);
  } catch (const ExportError&) {
    throw;  // PROJ cannot start: not the input's fault
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::badInput, input, piece.datumLine, e.what());
  }
  // Dropped only once the new transform exists, so a datum line that fails leaves the list as it
  // was. A reference returned earlier may die here.
  if (transforms_.size() == kTransformsKept) transforms_.pop_back();  // the least recent
  transforms_.emplace(transforms_.begin(), *piece.datum, std::move(made));
  return *transforms_.front().second;
}

bool DatumPolicy::gridsFound() {
  if (!gridsLookedFor_) {
    // A search that finds nothing is remembered too, so the folders are gone through once.
    gridsLookedFor_ = true;
    grids_ = findGrids(proj(), kTokyoToJgd2011Steps);
  }
  return grids_.has_value();
}

bool DatumPolicy::marksPay(const DatumShift& firstDatum) {
  // The cheap tests stand first: block mode or another datum neither loads PROJ nor searches
  // folders.
  return mode_ != DatumShiftMode::block && isTokyoDatum(firstDatum) && gridsFound();
}

bool DatumPolicy::marksPayUnseen() {
  return mode_ != DatumShiftMode::block && gridsFound();
}

TokyoToJgd2011* DatumPolicy::chainFor(const PointPiece& piece) {
  if (mode_ == DatumShiftMode::block || !isTokyoDatum(*piece.datum)) return nullptr;
  // Entered once per policy, so the notice below is said once; later Tokyo pieces get the chain,
  // or null when the grids were absent.
  if (!gridsNeeded_) {
    gridsNeeded_ = true;
    if (gridsFound()) {
      chain_ = std::make_unique<TokyoToJgd2011>(proj(), *grids_);
    } else if (mode_ == DatumShiftMode::grid) {
      throw ExportError(ExitStatus::noGrids,
                        "--datum-shift=grid: GSI's datum grids are not found (looked for " +
                            gridFolders(proj(), kTokyoToJgd2011Steps) + ")");
    } else {
      say("roadtrk-export: GSI's datum grids are not found, so the Tokyo datum takes the datum "
          "line's three shifts, metres off GSI's transformation (5 m in Sapporo, 15 m in Naha, "
          "over 200 m in Ishigaki); the grids go in " +
          roadtrk::withControlsEscaped(gridFolders(proj(), kTokyoToJgd2011Steps)) + "\n");
    }
  }
  return chain_.get();
}

void DatumPolicy::shift(const std::string& input, const PointPiece& piece, double* latitude,
                        double* longitude, const double* height, std::size_t count) {
  TokyoToJgd2011* chain = chainFor(piece);
  // Needed even with a chain, which falls back on it for points without grid data.
  DatumTransform& threeShifts = transformFor(input, piece);
  if (chain != nullptr) {
    chain->toJgd2011(latitude, longitude, height, count, threeShifts, counts_);
  } else {
    threeShifts.toWgs84(latitude, longitude, height, count);
    // The chain adds to the counts itself; here every point took the three shifts.
    counts_.threeShifts += count;
  }
}

void DatumPolicy::toWgs84(const std::string& input, PointPiece& piece) {
  const std::size_t n = piece.size();
  // An empty piece returns before its datum is looked at.
  if (n == 0) return;
  if (piece.datum == nullptr) {  // WGS84 already
    counts_.unshifted += n;
  } else {
    // The shift overwrites the piece, and the check after it needs the positions as read.
    rawLatitude_.assign(piece.latitude.begin(), piece.latitude.end());
    rawLongitude_.assign(piece.longitude.begin(), piece.longitude.end());
    try {
      shift(input, piece, piece.latitude.data(), piece.longitude.data(), piece.height.data(), n);
    } catch (const ExportError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw ExportError(ExitStatus::badInput, input, piece.firstLine, e.what());
    }
    refuseUnplaceable(input, piece, rawLatitude_, rawLongitude_);
  }
  // WGS84 pieces pass through here too, their longitudes being brought into range like the shifted
  // ones.
  for (std::size_t i = 0; i < n; ++i) {
    piece.longitude[i] = normaliseLongitude(piece.longitude[i]);
  }
}

}  // namespace trkexport
