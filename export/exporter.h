// The run: every input read in order, its points taken to WGS84 and handed to the writer; a first
// pass over all inputs when the writer needs the survey. The writing pass reads in a second
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/datum.h"
#include "export/input_file.h"
#include "export/track_writer.h"
#include "recordio/code_page.h"

namespace trkexport {

class PieceRing;

// How a Tokyo-datum track file is taken to WGS84: GSI's grids when they are found, else the
// datum line's three shifts (auto); the grids or a failure (grid); the three shifts (block).
enum class DatumShiftMode { automatic, grid, block };

class Exporter {
 public:
  explicit Exporter(DatumShiftMode mode = DatumShiftMode::automatic);
  ~Exporter();

  // Throws ExportError on the first failure.
  void run(const std::vector<std::string>& inputs, TrackWriter& writer);

 private:
  // The copies of inputs that cannot be read twice, made by the survey for the writing pass, by
  // the input's place in the list; empty where the writing pass opens the file again.
  using Spools = std::vector<std::unique_ptr<InputFile>>;

  // The reading thread's part of a pass: each input's pieces into the ring, in order, as read.
  void readInputs(const std::vector<std::string>& inputs, PieceRing& ring, Spools& spools,
                  bool firstPass);
  void writingPass(const std::vector<std::string>& inputs, TrackWriter& writer, Spools& spools);
  // The first pass: the bounds into `survey`, each track and its points to the writer's survey.
  void surveyPass(const std::vector<std::string>& inputs, TrackWriter& writer, Survey& survey,
                  Spools& spools);
  // PROJ, loaded when a file first has a datum block.
  const Proj& proj();
  DatumTransform& transformFor(const std::string& input, const PointPiece& piece);
  GridPath* gridPathFor(const PointPiece& piece);
  void shift(const std::string& input, const PointPiece& piece, double* latitude, double* longitude,
             const double* height, std::size_t count);
  void toWgs84(const std::string& input, PointPiece& piece);

  roadtrk::CodePageConverter nameConverter_;  // the tracks' names, CP932 to UTF-8
  DatumShiftMode mode_;
  // The transforms of the datums met last, most recent first: a few, so that a file of many
  // datum lines neither keeps one per line nor searches a long list; beyond them a transform is
  // made again.
  std::optional<Proj> proj_;
  static constexpr std::size_t kTransformsKept = 4;
  std::vector<std::pair<DatumShift, std::unique_ptr<DatumTransform>>> transforms_;
  std::unique_ptr<GridPath> gridPath_;
  bool gridsLookedFor_ = false;
  ShiftCounts counts_;               // of the pass under way
  std::vector<double> rawLatitude_;  // a piece's points before the shift
  std::vector<double> rawLongitude_;
};

}  // namespace trkexport
