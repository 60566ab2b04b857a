#include "export/exporter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "export/bounds_survey.h"
#include "export/export_error.h"
#include "export/input_file.h"
#include "export/number_format.h"
#include "export/piece_ring.h"
#include "export/pole_check.h"
#include "recordio/shown_bytes.h"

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

Exporter::Exporter(DatumShiftMode mode) : nameConverter_(makeNameConverter()), mode_(mode) {}

Exporter::~Exporter() = default;

void Exporter::run(const std::vector<std::string>& inputs, TrackWriter& writer) {
  Survey survey;
  Spools spools(inputs.size());
  if (writer.needsSurvey()) {
    counts_ = {};
    surveyPass(inputs, writer, survey, spools);
    survey.method = counts_.method(false);
    if (gridPath_ != nullptr) gridPath_->learnWanted();
  }
  counts_ = {};
  writer.begin(survey);
  writingPass(inputs, writer, spools);
  writer.method(counts_.method());
  writer.end();
  if (counts_.fallback > 0) {
    const bool one = counts_.fallback == 1;
    std::fprintf(stderr,
                 "roadtrk-export: %zu %s where the TKY2JGD grid holds no data (at sea, or no "
                 "value from GSI): %s the datum line's three shifts instead\n",
                 counts_.fallback, one ? "point lies" : "points lie",
                 one ? "it took" : "they took");
  }
}

void Exporter::writingPass(const std::vector<std::string>& inputs, TrackWriter& writer,
                           Spools& spools) {
  // Reading and parsing, shifting the datum and writing the document take about as long each on
  // a road network's links: a thread each.
  bool inTrack = false;
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, false); },
            [&](PointPiece& piece, const std::string& input) { toWgs84(input, piece); },
            [&](PointPiece& piece, const TrackInfo& track, const std::string&) {
              if (piece.startsTrack) {
                if (inTrack) writer.endTrack();
                writer.beginTrack(track);
                inTrack = true;
              }
              writer.writePoints(piece);
            },
            [&] {
              if (inTrack) writer.endTrack();
              inTrack = false;
            });
}

void Exporter::readInputs(const std::vector<std::string>& inputs, PieceRing& ring, Spools& spools,
                          bool firstPass) {
  PointPiece piece;  // each in turn, copied into the ring
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    std::unique_ptr<InputFile> file =
        spools[i] ? std::move(spools[i]) : std::make_unique<InputFile>(input);
    // An input that cannot be read twice (a pipe) is copied as the first pass reads it, so that
    // a failure stops the copy too; the second pass reads the copy.
    const bool copiedAsRead = firstPass && !file->rereadable();
    if (copiedAsRead) file->keepCopy();
    TrackReader reader(*file, input, nameConverter_);
    while (reader.next(piece)) {
      if (!ring.add(piece, reader.track(), input)) return;
    }
    if (copiedAsRead) {
      file->rewind();
      spools[i] = std::move(file);
    } else {
      file->close();
    }
    if (!ring.addEndOfFile()) return;
  }
}

void Exporter::surveyPass(const std::vector<std::string>& inputs, TrackWriter& writer,
                          Survey& survey, Spools& spools) {
  // A writer that surveys the points as read sees all of them; the bounds need only those that
  // can lie on them, so the others are dropped before the shift. Reading and parsing take the
  // reading thread here too.
  const bool surveyedAsRead = !writer.surveysInWgs84();
  BoundsSurvey bounds;
  bool inTrack = false;
  readAhead([&](PieceRing& ring) { readInputs(inputs, ring, spools, true); },
            [&](PointPiece& piece, const TrackInfo& track, const std::string& input) {
              if (piece.startsTrack) {
                if (inTrack) writer.surveyEndTrack();
                writer.surveyTrack(track);
                inTrack = true;
              }
              if (surveyedAsRead) {
                writer.surveyPoints(piece);
                if (piece.datum != nullptr) {
                  GridPath* grid = gridPathFor(piece);
                  // The writing pass will shift every point: the grid nodes they need are asked
                  // of PROJ between the passes, all together.
                  if (grid != nullptr) {
                    grid->want(piece.latitude.data(), piece.longitude.data(), piece.size());
                  }
                  // Two pointers: small enough for std::function to hold without allocating.
                  const std::pair<const std::string*, const PointPiece*> at{&input, &piece};
                  auto shiftSamples = [this, &at](double* latitude, double* longitude,
                                                  const double* height, std::size_t count) {
                    shift(*at.first, *at.second, latitude, longitude, height, count);
                  };
                  bounds.keepPossibleExtremes(piece, grid, shiftSamples, counts_);
                }
              }
              toWgs84(input, piece);
              bounds.add(piece);
              if (!surveyedAsRead) writer.surveyPoints(piece);
            },
            [&] {
              if (inTrack) writer.surveyEndTrack();
              inTrack = false;
            });
  survey.bounds = bounds.bounds();
}

const Proj& Exporter::proj() {
  if (!proj_) proj_ = Proj::load();
  return *proj_;
}

DatumTransform& Exporter::transformFor(const std::string& input, const PointPiece& piece) {
  for (auto it = transforms_.begin(); it != transforms_.end(); ++it) {
    if (it->first == *piece.datum) {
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
  if (transforms_.size() == kTransformsKept) transforms_.pop_back();  // the least recent
  transforms_.emplace(transforms_.begin(), *piece.datum, std::move(made));
  return *transforms_.front().second;
}

GridPath* Exporter::gridPathFor(const PointPiece& piece) {
  if (mode_ == DatumShiftMode::block || !isTokyoDatum(*piece.datum)) return nullptr;
  if (!gridsLookedFor_) {
    gridsLookedFor_ = true;
    std::optional<GridFiles> files = findGrids(proj());
    if (files) {
      gridPath_ = std::make_unique<GridPath>(proj(), *files);
    } else if (mode_ == DatumShiftMode::grid) {
      throw ExportError(ExitStatus::noGrids,
                        "--datum-shift=grid: GSI's datum grids are not found (looked for " +
                            gridFolders(proj()) + ")");
    } else {
      std::fprintf(stderr,
                   "roadtrk-export: GSI's datum grids are not found, so the Tokyo datum takes the "
                   "datum line's three shifts, metres off GSI's transformation (5 m in Sapporo, "
                   "15 m in Naha, over 200 m in Ishigaki); the grids go in %s\n",
                   roadtrk::withControlsEscaped(gridFolders(proj())).c_str());
    }
  }
  return gridPath_.get();
}

void Exporter::shift(const std::string& input, const PointPiece& piece, double* latitude,
                     double* longitude, const double* height, std::size_t count) {
  GridPath* grid = gridPathFor(piece);
  DatumTransform& threeShifts = transformFor(input, piece);
  if (grid != nullptr) {
    grid->toJgd2011(latitude, longitude, height, count, threeShifts, counts_);
  } else {
    threeShifts.toWgs84(latitude, longitude, height, count);
    counts_.threeShifts += count;
  }
}

void Exporter::toWgs84(const std::string& input, PointPiece& piece) {
  const std::size_t n = piece.size();
  if (n == 0) return;
  if (piece.datum == nullptr) {  // WGS84 already
    counts_.unshifted += n;
  } else {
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
  for (std::size_t i = 0; i < n; ++i) {
    piece.longitude[i] = normaliseLongitude(piece.longitude[i]);
  }
}

}  // namespace trkexport
