#include "export/exporter.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "export/bounds_survey.h"
#include "export/datum_chain.h"
#include "export/export_error.h"
#include "export/input_file.h"
#include "export/piece_ring.h"
#include "export/track_attributes.h"

namespace trkexport {

namespace {

roadtrk::CodePageConverter makeNameConverter() {
  try {
    return roadtrk::CodePageConverter::cp932ToUtf8();
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::system, e.what());
  }
}

}  // namespace

Exporter::Exporter(DatumShiftMode mode, TrackSelection selection)
    : nameConverter_(makeNameConverter()), datum_(mode), selection_(std::move(selection)) {}

Exporter::~Exporter() = default;

ExportError Exporter::nothingKept() {
  return ExportError(ExitStatus::badInput,
                     "no track matches the selection (--route, --name, --bbox)");
}

void Exporter::run(const std::vector<std::string>& inputs, FormatWriter& writer) {
  RunReport silent(false, inputs.size());
  run(inputs, writer, silent);
}

void Exporter::run(const std::vector<std::string>& inputs, FormatWriter& writer,
                   RunReport& report) {
  // The datum's words go through the report while the run lasts, its line cleared first.
  struct Speaking {
    DatumPolicy& datum;
    ~Speaking() { datum.speakThrough(nullptr); }
  } speaking{datum_};
  datum_.speakThrough(&report);
  // A run's own: the tracks it marks and keeps are those of its inputs.
  marks_ = {};
  marked_ = false;
  tracksKept_ = 0;
  shownNames_.clear();
  for (const std::string& input : inputs) shownNames_.push_back(inputShownAs(input));
  Survey survey;
  Spools spools(inputs.size());
  // A writer that reads once would have PROJ read the grids' tiles in the order of the roads,
  // over and over: a first pass that only marks the nodes costs a parse and saves several. So
  // would a survey of every point in WGS84 (surveysInWgs84: the page's, KML's), which shifts them
  // all, and which comes after the marking pass then.
  const bool marksNodes = (!writer.needsSurvey() || writer.surveysInWgs84()) && marksPay(inputs);
  if (selection_.hasBox() || marksNodes) {
    // With a box the pass's points make no total for the line: only the tracks it keeps are read
    // again.
    if (!selection_.hasBox()) report.startPass("marking");
    markingPass(inputs, spools, marksNodes, report);
    if (marksNodes) datum_.betweenPasses();
  }
  if (writer.needsSurvey()) {
    datum_.startPass();
    report.startPass("survey");
    surveyPass(inputs, writer, survey, spools, report);
    survey.datumMethod = datum_.counts().inWords(false);
    datum_.betweenPasses();
  }
  datum_.startPass();
  report.startPass("writing");
  // A writer may speak as it begins (the page, of its --max-points): not on the line's row.
  report.clearLine();
  writer.begin(survey);
  writingPass(inputs, writer, spools, report);
  if (selection_.active() && tracksKept_ == 0 && !runsMayKeepNothing_) throw nothingKept();
  writer.datumCounts(datum_.counts());
  writer.datumMethod(datum_.counts().inWords());
  writer.end();
  report.endPasses(datum_.counts().fallback);
  datum_.reportFallbacks();
}

void Exporter::writingPass(const std::vector<std::string>& inputs, FormatWriter& writer,
                           Spools& spools, RunReport& report) {
  // Reading and parsing, shifting the datum and writing the document take about as long each on
  // a road network's links: a thread each.
  bool inTrack = false;
  // Measuring a track's lines (some 0.3 microseconds a step) takes threads of its own, between the
  // shifting and the writing.
  std::optional<Measuring> measuring;
  std::size_t segmentPoints = 0;  // of the segment under way, in the shifting thread
  if (writer.measuresLines()) {
    measuring = Measuring{[this](PieceBatch& batch) { TrackFigures::measure(batch, geodesic_); },
                          TrackFigures::measuringThreads()};
  }
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, false); },
            [&](PointPiece& piece, const std::string& input) {
              datum_.toWgs84(input, piece);
              // PROJ, loaded for the first step, before the measuring threads see it: a run with
              // nothing to measure does without, and a failure to load it comes in its place.
              if (piece.startsSegment) segmentPoints = 0;
              segmentPoints += piece.size();
              if (measuring && segmentPoints >= 2) geodesic_.load();
            },
            [&](PointPiece& piece, const TrackInfo& track, const std::string&) {
              if (piece.startsTrack) {
                ++tracksKept_;
                if (inTrack) writer.endTrack();
                writer.beginTrack(track);
                inTrack = true;
              }
              writer.writePoints(piece);
              report.countPiece(piece);
            },
            [&] {
              if (inTrack) writer.endTrack();
              inTrack = false;
              report.endFile();
            },
            measuring ? &*measuring : nullptr);
}

void Exporter::readInputs(const std::vector<std::string>& inputs, PieceRing& ring, Spools& spools,
                          bool firstPass) {
  TrackChooser chooser(selection_, marked_ ? &marks_ : nullptr);
  bool kept = true;
  PointPiece piece;  // each in turn, copied into the ring
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = shownNames_[i];
    // A copy the marking pass made serves the survey too.
    const bool spooled = spools[i] != nullptr;
    std::unique_ptr<InputFile> file =
        spools[i] ? std::move(spools[i]) : std::make_unique<InputFile>(inputs[i]);
    // An input that cannot be read twice (a pipe) is copied as the first pass reads it, so that
    // a failure stops the copy too; the second pass reads the copy.
    const bool copiedAsRead = firstPass && !file->rereadable();
    if (copiedAsRead) file->keepCopy();
    TrackReader reader(*file, input, nameConverter_);
    while (reader.next(piece)) {
      // A track not chosen is neither handed over nor shifted.
      if (piece.startsTrack) kept = chooser.keeps(reader.track());
      if (!kept) continue;
      if (!ring.add(piece, reader.track(), input)) return;
    }
    if (copiedAsRead || (spooled && firstPass)) {
      file->rewind();
      spools[i] = std::move(file);
    } else {
      file->close();
    }
    if (!ring.addEndOfFile()) return;
  }
}

void Exporter::surveyPass(const std::vector<std::string>& inputs, FormatWriter& writer,
                          Survey& survey, Spools& spools, RunReport& report) {
  // A writer that surveys the points as read sees all of them; the bounds need only those that
  // can lie on them, so the others are dropped before the shift. Reading and parsing take the
  // reading thread here too.
  const bool surveyedAsRead = !writer.surveysInWgs84();
  BoundsSurvey bounds;
  bool inTrack = false;
  std::size_t tracks = 0;
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, true); },
            [&](PointPiece& piece, const TrackInfo& track, const std::string& input) {
              if (piece.startsTrack) {
                ++tracks;
                if (inTrack) writer.surveyEndTrack();
                writer.surveyTrack(track);
                inTrack = true;
              }
              if (surveyedAsRead) {
                writer.surveyPoints(piece);
                if (piece.datum != nullptr) {
                  TokyoToJgd2011* chain = datum_.chainFor(piece);
                  // The writing pass will shift every point: the grid nodes they need are asked
                  // of PROJ between the passes, all together.
                  if (chain != nullptr) {
                    chain->markNeeded(piece.latitude.data(), piece.longitude.data(), piece.size());
                  }
                  // Two pointers: small enough for std::function to hold without allocating.
                  const std::pair<const std::string*, const PointPiece*> at{&input, &piece};
                  auto shiftSamples = [this, &at](double* latitude, double* longitude,
                                                  const double* height, std::size_t count) {
                    datum_.shift(*at.first, *at.second, latitude, longitude, height, count);
                  };
                  bounds.keepPossibleExtremes(piece, chain, shiftSamples, datum_.counts());
                }
              }
              datum_.toWgs84(input, piece);
              bounds.add(piece);
              if (!surveyedAsRead) writer.surveyPoints(piece);
              report.countPiece(piece);
            },
            [&] {
              if (inTrack) writer.surveyEndTrack();
              inTrack = false;
              report.endFile();
            });
  survey.bounds = bounds.bounds();
  if (selection_.active() && tracks == 0 && !runsMayKeepNothing_) throw nothingKept();
}

bool Exporter::marksPay(const std::vector<std::string>& inputs) {
  // The datum of an input's first piece stands for the input's: roadtrk writes one datum line, at
  // the top. A wrong guess costs time, never a different document.
  PointPiece piece;
  for (const std::string& path : inputs) {
    if (!InputFile::isRegularFile(path)) return datum_.marksPayUnseen();
    std::optional<DatumShift> first;  // the reader's own is gone with it
    try {
      InputFile file(path);
      TrackReader reader(file, inputShownAs(path), nameConverter_);
      if (!reader.next(piece) || piece.datum == nullptr) continue;
      first = *piece.datum;
    } catch (const ExportError&) {
      // The passes meet it again and fail in their order, the first of them before any document.
      return datum_.marksPayUnseen();
    }
    if (datum_.marksPay(*first)) return true;
  }
  return false;
}

void Exporter::markingPass(const std::vector<std::string>& inputs, Spools& spools, bool marksNodes,
                           RunReport& report) {
  datum_.startPass();
  const bool boxed = selection_.hasBox();
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, true); },
            [&](PointPiece& piece, const TrackInfo&, const std::string& input) {
              if (!boxed) report.countPiece(piece);
              if (marksNodes && piece.datum != nullptr) {
                TokyoToJgd2011* chain = datum_.chainFor(piece);
                if (chain != nullptr) {
                  chain->markNeeded(piece.latitude.data(), piece.longitude.data(), piece.size());
                }
              }
              if (!boxed) return;
              if (piece.startsTrack) marks_.addTrack();
              if (marks_.lastMarked() || piece.size() == 0) return;
              if (piece.datum != nullptr) {
                // No point moves by more than kLargestShift over the first grid's extent: only
                // those near the box's edges need the shift, which keeps PROJ off the grids'
                // blocks in the order of the roads.
                TokyoToJgd2011* chain = datum_.chainFor(piece);
                Bounds read = Bounds::at(piece.latitude[0], piece.longitude[0]);
                for (std::size_t i = 1; i < piece.size(); ++i) {
                  read.add(piece.latitude[i], piece.longitude[i]);
                }
                if (chain != nullptr && chain->covers(read.minLatitude, read.maxLatitude,
                                                      read.minLongitude, read.maxLongitude)) {
                  if (selection_.surelyMeetsBox(piece, TokyoToJgd2011::kLargestShift)) {
                    marks_.markLast();
                    return;
                  }
                  if (piece.size() == 0) return;
                }
                datum_.toWgs84(input, piece);
              }
              for (std::size_t i = 0; i < piece.size(); ++i) {
                if (selection_.inBox(piece.latitude[i], piece.longitude[i])) {
                  marks_.markLast();
                  return;
                }
              }
            },
            [&] {
              if (!boxed) report.endFile();
            });
  if (!boxed) return;
  marked_ = true;
  bool any = false;
  for (std::size_t t = 0; t < marks_.tracks() && !any; ++t) any = marks_.marked(t);
  if (!any && !runsMayKeepNothing_) throw nothingKept();
}

}  // namespace trkexport
