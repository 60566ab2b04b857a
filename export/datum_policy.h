// How the run takes its points to WGS84: the choice of GSI's grids or a datum line's three shifts,
// the transforms it makes for them, the counts of what each point took and the messages about it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/datum_counts.h"
#include "export/datum_grid_files.h"
#include "export/datum_shift.h"
#include "export/track_reader.h"

namespace trkexport {

class DatumTransform;
class RunReport;
class TokyoToJgd2011;
struct Proj;

// How a Tokyo-datum track file is taken to WGS84: GSI's grids when they are found, else the
// datum line's three shifts (auto); the grids or a failure (grid); the three shifts (block).
enum class DatumShiftMode { automatic, grid, block };

class DatumPolicy {
 public:
  explicit DatumPolicy(DatumShiftMode mode);
  DatumPolicy(const DatumPolicy&) = delete;
  DatumPolicy& operator=(const DatumPolicy&) = delete;
  ~DatumPolicy();

  // Takes a piece's points to WGS84 in place, longitudes within -180 to 180, and counts them.
  // Throws ExportError: badInput, naming input and the piece's line, when its datum cannot be
  // used or a point cannot be placed (too near a pole); system when PROJ or a grid fails.
  void toWgs84(const std::string& input, PointPiece& piece);

  // GSI's path for a piece of the Tokyo datum, when it takes it; nullptr otherwise. The grids are
  // looked for when a piece first needs them: not found, the run fails (grid) or says on
  // standard error that it takes the three shifts (auto).
  TokyoToJgd2011* chainFor(const PointPiece& piece);
  // Whether a pass that marks the grid nodes the points need, before a writing pass that reads
  // the inputs once, pays: the grids take points of `firstDatum` (the Tokyo datum, not --datum-
  // shift=block, the grids found). Only a marking pass asks PROJ for the nodes tile by tile; the
  // writing pass alone asks in the order of the roads. Looks for the grids without a word: what
  // their absence means is said when a piece first needs them.
  bool marksPay(const DatumShift& firstDatum);
  // The same for an input whose datum cannot be seen ahead (a pipe).
  bool marksPayUnseen();

  // Shifts count points (degrees) of the piece's datum as toWgs84() does, without its checks:
  // throws std::runtime_error when PROJ fails, ExportError as toWgs84() for the datum and grids.
  void shift(const std::string& input, const PointPiece& piece, double* latitude, double* longitude,
             const double* height, std::size_t count);

  // The grid nodes asked of PROJ so far: where a run's time goes with the grids.
  std::size_t gridNodesAsked() const;

  // The counts of the pass under way.
  ShiftCounts& counts() { return counts_; }
  // A pass starts: nothing counted yet.
  void startPass();
  // Between the passes: the grid nodes the first pass marked are asked of PROJ, all together.
  void betweenPasses();
  // Says on standard error how many points took the three shifts for lack of grid data, if any.
  void reportFallbacks() const;
  // The run's report, through which the policy's words go to standard error while the run lasts
  // (it clears the progress line first); nullptr: straight there.
  void speakThrough(RunReport* report) { report_ = report; }

 private:
  const Proj& proj();  // loaded when a file first has a datum block
  bool gridsFound();
  DatumTransform& transformFor(const std::string& input, const PointPiece& piece);

  // Says a line on standard error, through the report when there is one.
  void say(const std::string& line) const;

  DatumShiftMode mode_;
  RunReport* report_ = nullptr;
  std::unique_ptr<Proj> proj_;
  // The transforms of the datums met last, most recent first: a few, so that a file of many
  // datum lines neither keeps one per line nor searches a long list; beyond them a transform is
  // made again.
  static constexpr std::size_t kTransformsKept = 4;
  std::vector<std::pair<DatumShift, std::unique_ptr<DatumTransform>>> transforms_;
  std::unique_ptr<TokyoToJgd2011> chain_;
  std::optional<std::vector<FoundGrid>> grids_;
  bool gridsLookedFor_ = false;
  bool gridsNeeded_ = false;  // a piece has needed them: the chain made, or their absence said
  ShiftCounts counts_;
  std::vector<double> rawLatitude_;  // a piece's points before the shift
  std::vector<double> rawLongitude_;
};

}  // namespace trkexport
