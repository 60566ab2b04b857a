// The run: every input read in order, its points taken to WGS84 and handed to the writer; a first
// pass over all inputs when the writer needs the survey. The writing pass reads in a second
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/datum_policy.h"
#include "export/input_file.h"
#include "export/track_writer.h"
#include "recordio/code_page.h"

namespace trkexport {

class Exporter {
 public:
  explicit Exporter(DatumShiftMode mode = DatumShiftMode::automatic);
  ~Exporter();

  // Throws ExportError on the first failure.
  void run(const std::vector<std::string>& inputs, TrackWriter& writer);

 private:
  struct Batch;
  class BatchQueue;

  // The copies of inputs that cannot be read twice, made by the survey for the writing pass, by
  // the input's place in the list; empty where the writing pass opens the file again.
  using Spools = std::vector<std::unique_ptr<InputFile>>;

  template <class OnPoints, class OnEndOfFile>
  void readAhead(const std::vector<std::string>& inputs, Spools& spools, bool firstPass,
                 OnPoints onPoints, OnEndOfFile onEndOfFile);
  void write(const std::vector<std::string>& inputs, TrackWriter& writer, Spools& spools);
  void read(const std::vector<std::string>& inputs, BatchQueue& queue, Spools& spools,
            bool firstPass);
  // The first pass: the bounds into `survey`, each track and its points to the writer's survey.
  void surveyPass(const std::vector<std::string>& inputs, TrackWriter& writer, Survey& survey,
                  Spools& spools);
  void keepPossibleExtremes(const std::string& input, PointPiece& piece);
  // Keeps the points of the piece within the margins (degrees) of a box's edges.
  static void keepNearEdges(PointPiece& piece, double minLat, double maxLat, double minLon,
                            double maxLon, double marginLat, double marginLon);

  roadtrk::CodePageConverter names_;
  DatumPolicy datum_;
  // The first pass's box of the points, as read, that take GSI's path inside TKY2JGD's extent.
  struct RawBox {
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
  };
  RawBox gridBox_;
};

}  // namespace trkexport
