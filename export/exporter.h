// The run: every input read in order, its points taken to WGS84 and handed to the writer; a first
// pass over all inputs when the writer needs the survey. The writing pass reads in a second
// thread.
#ifndef EXPORT_EXPORTER_H
#define EXPORT_EXPORTER_H

#include <memory>
#include <string>
#include <vector>

#include "export/datum.h"
#include "export/input_file.h"
#include "export/track_writer.h"
#include "recordio/code_page.h"

namespace trkexport {

class Exporter {
 public:
  Exporter();

  // Throws ExportError on the first failure.
  void run(const std::vector<std::string>& inputs, TrackWriter& writer);

  // What a pass hands its tracks to.
  class Visitor;

 private:
  struct Batch;
  class BatchQueue;

  // The copies of inputs that cannot be read twice, made by the survey for the writing pass, by
  // the input's place in the list; empty where the writing pass opens the file again.
  using Spools = std::vector<std::unique_ptr<InputFile>>;

  void write(const std::vector<std::string>& inputs, TrackWriter& writer, Spools& spools);
  void read(const std::vector<std::string>& inputs, BatchQueue& queue, Spools& spools);
  // The first pass; with onlyExtremes, points that cannot lie on the bounds are dropped before
  // the shift.
  void pass(const std::vector<std::string>& inputs, Visitor& visitor, bool onlyExtremes,
            Spools& spools);
  DatumTransform& transformFor(const std::string& input, const PointPiece& piece);
  void keepPossibleExtremes(const std::string& input, PointPiece& piece);
  void toWgs84(const std::string& input, PointPiece& piece);

  roadtrk::CodePageConverter names_;
  std::vector<std::unique_ptr<DatumTransform>> transforms_;
  std::vector<DatumShift> shifts_;  // the datum of each transform
};

}  // namespace trkexport

#endif  // EXPORT_EXPORTER_H
