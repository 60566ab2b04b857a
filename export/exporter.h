// The run: every input read in order, its points taken to WGS84 and handed to the writer; a first
// pass over all inputs when the writer needs the survey. The writing pass reads in a second
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/datum_policy.h"
#include "export/export_error.h"
#include "export/format_writer.h"
#include "export/geodesic.h"
#include "export/input_file.h"
#include "export/run_report.h"
#include "export/track_selection.h"
#include "recordio/code_page.h"

namespace trkexport {

class PieceRing;

class Exporter {
 public:
  explicit Exporter(DatumShiftMode mode = DatumShiftMode::automatic, TrackSelection selection = {});
  ~Exporter();

  // Throws ExportError on the first failure; badInput, before anything is written, when a
  // selection keeps no track. The passes' pieces and files are counted in `report`; a run without
  // one says nothing of its progress.
  void run(const std::vector<std::string>& inputs, FormatWriter& writer, RunReport& report);
  void run(const std::vector<std::string>& inputs, FormatWriter& writer);

  // For a run of one document per input: a selection that keeps none of a run's tracks is no
  // failure of that run (its document is left out), and the caller says whether any run kept one.
  void allowRunsThatKeepNothing() { runsMayKeepNothing_ = true; }
  // The tracks the last run wrote, and whether a selection chose them.
  std::size_t tracksKept() const { return tracksKept_; }
  bool selects() const { return selection_.active(); }
  // The failure of a selection that keeps no track (badInput).
  static ExportError nothingKept();
  // The grid nodes asked of PROJ so far (DatumPolicy::gridNodesAsked).
  std::size_t gridNodesAsked() const { return datum_.gridNodesAsked(); }

 private:
  // The copies of inputs that cannot be read twice, made by the survey for the writing pass, by
  // the input's place in the list; empty where the writing pass opens the file again.
  using Spools = std::vector<std::unique_ptr<InputFile>>;

  // The reading thread's part of a pass: each input's pieces into the ring, in order, as read.
  void readInputs(const std::vector<std::string>& inputs, PieceRing& ring, Spools& spools,
                  bool firstPass);
  void writingPass(const std::vector<std::string>& inputs, FormatWriter& writer, Spools& spools,
                   RunReport& report);
  // The first pass: the bounds into `survey`, each track and its points to the writer's survey.
  void surveyPass(const std::vector<std::string>& inputs, FormatWriter& writer, Survey& survey,
                  Spools& spools, RunReport& report);

  // Whether a writer that reads once gains by a marking pass: an input's first datum is one the
  // grids take, or an input cannot be seen ahead.
  bool marksPay(const std::vector<std::string>& inputs);
  // A pass before the others, with a box chosen or `marksNodes`: the marks of the tracks with a
  // point in the box; the grid nodes the points need, asked of PROJ after it, when `marksNodes`.
  void markingPass(const std::vector<std::string>& inputs, Spools& spools, bool marksNodes,
                   RunReport& report);

  std::vector<std::string> shownNames_;       // the inputs' names in messages, for the run
  roadtrk::CodePageConverter nameConverter_;  // the tracks' names, CP932 to UTF-8
  DatumPolicy datum_;
  TrackSelection selection_;
  TrackMarks marks_;
  bool marked_ = false;  // the marking pass is over: the passes after it take only marked tracks
  std::size_t tracksKept_ = 0;  // by the writing pass
  bool runsMayKeepNothing_ = false;
  Geodesic geodesic_;  // loaded for a writer that measures its lines
};

}  // namespace trkexport
