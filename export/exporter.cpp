#include "export/exporter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "export/bounds_survey.h"
#include "export/datum_chain.h"
#include "export/export_error.h"
#include "export/input_file.h"
#include "export/piece_ring.h"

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

Exporter::Exporter(DatumShiftMode mode) : nameConverter_(makeNameConverter()), datum_(mode) {}

Exporter::~Exporter() = default;

void Exporter::run(const std::vector<std::string>& inputs, TrackWriter& writer) {
  RunReport silent(false, inputs.size());
  run(inputs, writer, silent);
}

void Exporter::run(const std::vector<std::string>& inputs, TrackWriter& writer, RunReport& report) {
  Survey survey;
  Spools spools(inputs.size());
  if (writer.needsSurvey()) {
    datum_.startPass();
    report.startPass("survey");
    surveyPass(inputs, writer, survey, spools, report);
    survey.method = datum_.counts().method(false);
    datum_.betweenPasses();
  }
  datum_.startPass();
  report.startPass("writing");
  writer.begin(survey);
  writingPass(inputs, writer, spools, report);
  writer.method(datum_.counts().method());
  writer.end();
  report.endPasses(datum_.counts().fallback);
  datum_.reportFallbacks();
}

void Exporter::writingPass(const std::vector<std::string>& inputs, TrackWriter& writer,
                           Spools& spools, RunReport& report) {
  // Reading, parsing and shifting the datum take about as long as writing the document: the
  // reading thread does them.
  bool inTrack = false;
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, false); },
            [&](PieceBatch& batch) {
              if (batch.piece.startsTrack) {
                if (inTrack) writer.endTrack();
                writer.beginTrack(batch.track);
                inTrack = true;
              }
              writer.writePoints(batch.piece);
              report.countPiece(batch.piece);
            },
            [&] {
              if (inTrack) writer.endTrack();
              inTrack = false;
              report.endFile();
            });
}

void Exporter::readInputs(const std::vector<std::string>& inputs, PieceRing& ring, Spools& spools,
                          bool firstPass) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    std::unique_ptr<InputFile> file =
        spools[i] ? std::move(spools[i]) : std::make_unique<InputFile>(input);
    // An input that cannot be read twice (a pipe) is copied as the first pass reads it, so that
    // a failure stops the copy too; the second pass reads the copy.
    const bool copiedAsRead = firstPass && !file->rereadable();
    if (copiedAsRead) file->keepCopy();
    TrackReader reader(*file, input, nameConverter_);
    for (;;) {
      PieceBatch* batch = ring.acquire();
      if (batch == nullptr) return;
      if (!reader.next(batch->piece)) {
        if (copiedAsRead) {
          file->rewind();
          spools[i] = std::move(file);
        } else {
          file->close();
        }
        batch->kind = PieceBatch::Kind::endOfFile;
        ring.publish();
        break;
      }
      batch->kind = PieceBatch::Kind::points;
      batch->input = &input;
      if (batch->piece.startsTrack) batch->track = reader.track();
      if (!firstPass) {
        datum_.toWgs84(input, batch->piece);
      } else if (batch->piece.datum != nullptr) {
        batch->datum = *batch->piece.datum;
        batch->piece.datum = &batch->datum;
      }
      ring.publish();
    }
  }
}

void Exporter::surveyPass(const std::vector<std::string>& inputs, TrackWriter& writer,
                          Survey& survey, Spools& spools, RunReport& report) {
  // A writer that surveys the points as read sees all of them; the bounds need only those that
  // can lie on them, so the others are dropped before the shift. Reading and parsing take the
  // reading thread here too.
  const bool surveyedAsRead = !writer.surveysInWgs84();
  BoundsSurvey bounds;
  bool inTrack = false;
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, true); },
            [&](PieceBatch& batch) {
              const std::string& input = *batch.input;
              PointPiece& piece = batch.piece;
              if (piece.startsTrack) {
                if (inTrack) writer.surveyEndTrack();
                writer.surveyTrack(batch.track);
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
                  auto shiftSamples = [this, &batch](double* latitude, double* longitude,
                                                     const double* height, std::size_t count) {
                    datum_.shift(*batch.input, batch.piece, latitude, longitude, height, count);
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
}

}  // namespace trkexport
