#include "export/exporter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "export/export_error.h"
#include "export/input_file.h"
#include "export/number_format.h"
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

Exporter::Exporter(DatumShiftMode mode) : names_(makeNameConverter()), mode_(mode) {}

Exporter::~Exporter() = default;

void Exporter::run(const std::vector<std::string>& inputs, FormatWriter& writer) {
  Survey survey;
  Spools spools(inputs.size());
  if (writer.needsSurvey()) {
    counts_ = {};
    gridBox_ = {};
    surveyPass(inputs, writer, survey, spools);
    survey.method = counts_.method(false);
    if (gridPath_ != nullptr) gridPath_->learnWanted();
  }
  counts_ = {};
  writer.begin(survey);
  write(inputs, writer, spools);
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

// What the reading thread hands the writing one: a piece of points in WGS84, the end of a file
// or of all inputs, or the failure that stopped the reading.
struct Exporter::Batch {
  enum class Kind { points, endOfFile, end, failure };
  Kind kind = Kind::points;
  PointPiece piece;
  TrackInfo track;                     // when piece.startsTrack
  const std::string* input = nullptr;  // the file's name, for messages
  // The first pass's copy of the piece's datum: the reader's own may change, or go with its file,
  // before the piece is surveyed.
  DatumShift datum;
  std::exception_ptr failure;
};

// A ring of batches between one reading and one writing thread. The batches are made once and go
// round, so that memory stays flat and the threads allocate nothing per piece. A slot belongs to
// the reader from acquire() until publish(), then to the writer from front() until release();
// only the counts are shared under the lock. The reader is the faster side: once the ring is
// full it sleeps until half of it is free, then refills it in one go, so that the threads wake
// each other a few times per ring rather than per piece, which matters on a loaded machine where
// every wake-up may wait for a processor.
class Exporter::BatchQueue {
 public:
  BatchQueue() : slots_(kSlots) {}

  // The slot to fill (the same until it is published), or nullptr when the writer has stopped.
  Batch* acquire() {
    std::unique_lock lock(mutex_);
    if (count_ == kSlots) {
      readerWaits_ = true;
      space_.wait(lock, [this] { return count_ <= kSlots / 2 || stopped_; });
      readerWaits_ = false;
    }
    if (stopped_) return nullptr;
    return &slots_[(head_ + count_) % kSlots];
  }
  void publish() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      ++count_;
      wake = writerWaits_;
    }
    if (wake) filled_.notify_one();
  }
  Batch& front() {
    std::unique_lock lock(mutex_);
    if (count_ == 0) {
      writerWaits_ = true;
      filled_.wait(lock, [this] { return count_ > 0; });
      writerWaits_ = false;
    }
    return slots_[head_];
  }
  void release() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      head_ = (head_ + 1) % kSlots;
      --count_;
      wake = readerWaits_ && count_ <= kSlots / 2;
    }
    if (wake) space_.notify_one();
  }
  // The writer gives up (it failed): the reader stops at its next acquire().
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    space_.notify_one();
  }

 private:
  // Each slot holds at most PointPiece::kPieceSize points (some 25 KB).
  static constexpr std::size_t kSlots = 4;
  std::vector<Batch> slots_;
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable filled_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool readerWaits_ = false;
  bool writerWaits_ = false;
  bool stopped_ = false;
};

// Reads the inputs in a second thread, a few pieces ahead, and hands each piece to onPoints and
// each file's end to onEndOfFile, here, in order. The order of everything, failures too, stays
// that of one thread: the reader stops at its first failure and hands it on in its place.
template <class OnPoints, class OnEndOfFile>
void Exporter::readAhead(const std::vector<std::string>& inputs, Spools& spools, bool firstPass,
                         OnPoints onPoints, OnEndOfFile onEndOfFile) {
  BatchQueue queue;
  std::thread reader;
  try {
    reader = std::thread(
        [this, &inputs, &queue, &spools, firstPass] { read(inputs, queue, spools, firstPass); });
  } catch (const std::system_error& e) {
    // Its stack (as large as the stack limit, ulimit -s, says) is what a memory limit refuses.
    throw ExportError(ExitStatus::system, std::string("cannot start the reading thread: ") +
                                              std::strerror(e.code().value()));
  }
  try {
    for (bool more = true; more; queue.release()) {
      Batch& batch = queue.front();
      switch (batch.kind) {
        case Batch::Kind::points:
          onPoints(batch);
          break;
        case Batch::Kind::endOfFile:
          onEndOfFile();
          break;
        case Batch::Kind::end:
          more = false;
          break;
        case Batch::Kind::failure:
          std::rethrow_exception(batch.failure);
      }
    }
  } catch (...) {
    queue.stop();
    reader.join();
    throw;
  }
  reader.join();
}

void Exporter::write(const std::vector<std::string>& inputs, FormatWriter& writer, Spools& spools) {
  // Reading, parsing and shifting the datum take about as long as writing the document: the
  // reading thread does them.
  bool inTrack = false;
  readAhead(
      inputs, spools, false,
      [&](Batch& batch) {
        if (batch.piece.startsTrack) {
          if (inTrack) writer.endTrack();
          writer.beginTrack(batch.track);
          inTrack = true;
        }
        writer.writePoints(batch.piece);
      },
      [&] {
        if (inTrack) writer.endTrack();
        inTrack = false;
      });
}

void Exporter::read(const std::vector<std::string>& inputs, BatchQueue& queue, Spools& spools,
                    bool firstPass) {
  try {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string& input = inputs[i];
      std::unique_ptr<InputFile> file =
          spools[i] ? std::move(spools[i]) : std::make_unique<InputFile>(input);
      // An input that cannot be read twice (a pipe) is copied as the first pass reads it, so that
      // a failure stops the copy too; the second pass reads the copy.
      const bool once = firstPass && !file->rereadable();
      if (once) file->keepCopy();
      TrackReader reader(*file, input, names_);
      for (;;) {
        Batch* batch = queue.acquire();
        if (batch == nullptr) return;
        if (!reader.next(batch->piece)) {
          if (once) {
            file->rewind();
            spools[i] = std::move(file);
          } else {
            file->close();
          }
          batch->kind = Batch::Kind::endOfFile;
          queue.publish();
          break;
        }
        batch->kind = Batch::Kind::points;
        batch->input = &input;
        if (batch->piece.startsTrack) batch->track = reader.track();
        if (!firstPass) {
          toWgs84(input, batch->piece);
        } else if (batch->piece.datum != nullptr) {
          batch->datum = *batch->piece.datum;
          batch->piece.datum = &batch->datum;
        }
        queue.publish();
      }
    }
    Batch* batch = queue.acquire();
    if (batch == nullptr) return;
    batch->kind = Batch::Kind::end;
    queue.publish();
  } catch (...) {
    Batch* batch = queue.acquire();  // the slot being filled, if any
    if (batch == nullptr) return;
    batch->kind = Batch::Kind::failure;
    batch->failure = std::current_exception();
    queue.publish();
  }
}

void Exporter::surveyPass(const std::vector<std::string>& inputs, FormatWriter& writer,
                          Survey& survey, Spools& spools) {
  // A writer that surveys the points as read sees all of them; the bounds need only those that
  // can lie on them, so the others are dropped before the shift. Reading and parsing take the
  // reading thread here too.
  const bool asRead = !writer.surveysInWgs84();
  bool inTrack = false;
  readAhead(
      inputs, spools, true,
      [&](Batch& batch) {
        PointPiece& piece = batch.piece;
        if (piece.startsTrack) {
          if (inTrack) writer.surveyEndTrack();
          writer.surveyTrack(batch.track);
          inTrack = true;
        }
        if (asRead) {
          writer.surveyPoints(piece);
          keepPossibleExtremes(*batch.input, piece);
        }
        toWgs84(*batch.input, piece);
        for (std::size_t k = 0; k < piece.size(); ++k) {
          survey.bounds.add(piece.latitude[k], piece.longitude[k]);
        }
        if (!asRead) writer.surveyPoints(piece);
      },
      [&] {
        if (inTrack) writer.surveyEndTrack();
        inTrack = false;
      });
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

void Exporter::keepPossibleExtremes(const std::string& input, PointPiece& piece) {
  // The bounds need only the points that can lie on them after the shift. The shift changes
  // little across a piece (a link's points, mostly): a point farther inside the piece's box than
  // the shift varies across the box cannot become an extreme. The variation is measured at the
  // box's corners and centre at its lowest and highest heights, with a wide margin for the
  // shift's curvature; the survey then shifts a few points of a piece instead of all of them.
  if (piece.datum == nullptr) return;
  GridPath* grid = gridPathFor(piece);
  // The writing pass will shift every point: the grid nodes they need are asked of PROJ between
  // the passes, all together.
  if (grid != nullptr) grid->want(piece.latitude.data(), piece.longitude.data(), piece.size());
  constexpr std::size_t kWorthIt = 32;
  if (piece.size() < kWorthIt) return;
  double minLat = piece.latitude[0], maxLat = minLat;
  double minLon = piece.longitude[0], maxLon = minLon;
  double minH = piece.height[0], maxH = minH;
  for (std::size_t i = 1; i < piece.size(); ++i) {
    minLat = std::min(minLat, piece.latitude[i]);
    maxLat = std::max(maxLat, piece.latitude[i]);
    minLon = std::min(minLon, piece.longitude[i]);
    maxLon = std::max(maxLon, piece.longitude[i]);
    minH = std::min(minH, piece.height[i]);
    maxH = std::max(maxH, piece.height[i]);
  }
  // Near a pole or the antimeridian the shift in longitude is no longer smooth in degrees.
  if (maxLat > 80 || minLat < -80 || maxLon > 179 || minLon < -179) return;
  // GSI's path is smooth where every point takes TKY2JGD, or every point the three shifts, and
  // all lie inside the Tohoku grid or all outside it; not across the edge of a cell without data
  // or of the Tohoku grid: there every point is shifted. The variation is measured at points of
  // the piece itself (the box's corners may lie in cells of the other kind): those at its
  // extremes and five more along it.
  if (grid != nullptr && grid->covers(minLat, maxLat, minLon, maxLon)) {
    // Over TKY2JGD's extent no point moves by more than GridPath::kLargestShift, whichever way it
    // is shifted. A point farther than twice that inside the box of the points of this kind met
    // so far (a box that only grows) is passed by the shifted point at that box's edge: it cannot
    // become an extreme, now or later. So the first pass shifts the few points near the edges of
    // the whole set, not points all over the grids, which would have PROJ read the grids' blocks
    // in the order of the roads, again and again.
    RawBox& box = gridBox_;
    box.minLat = std::min(box.minLat, minLat);
    box.maxLat = std::max(box.maxLat, maxLat);
    box.minLon = std::min(box.minLon, minLon);
    box.maxLon = std::max(box.maxLon, maxLon);
    const std::size_t before = piece.size();
    keepNearEdges(piece, box.minLat, box.maxLat, box.minLon, box.maxLon,
                  2 * GridPath::kLargestShift, 2 * GridPath::kLargestShift);
    // The method named up front says whether the Tohoku grid applied: it does to every point well
    // inside it.
    if (grid->insideTohoku(minLat, maxLat, minLon, maxLon)) counts_.tohoku += before - piece.size();
    return;
  }
  double lat[10];
  double lon[10];
  double h[10];
  if (grid != nullptr) {
    if (!grid->clearOfTohokuEdge(minLat, maxLat, minLon, maxLon) ||
        !grid->uniform(piece.latitude.data(), piece.longitude.data(), piece.size())) {
      return;
    }
    std::size_t at[10] = {0, 0, 0, 0};
    for (std::size_t i = 1; i < piece.size(); ++i) {
      if (piece.latitude[i] < piece.latitude[at[0]]) at[0] = i;
      if (piece.latitude[i] > piece.latitude[at[1]]) at[1] = i;
      if (piece.longitude[i] < piece.longitude[at[2]]) at[2] = i;
      if (piece.longitude[i] > piece.longitude[at[3]]) at[3] = i;
    }
    for (std::size_t k = 4; k < 10; ++k) at[k] = (k - 4) * (piece.size() - 1) / 5;
    for (std::size_t k = 0; k < 10; ++k) {
      lat[k] = piece.latitude[at[k]];
      lon[k] = piece.longitude[at[k]];
      h[k] = piece.height[at[k]];
    }
  } else {
    const double midLat = (minLat + maxLat) / 2;
    const double midLon = (minLon + maxLon) / 2;
    const double boxLat[5] = {minLat, minLat, maxLat, maxLat, midLat};
    const double boxLon[5] = {minLon, maxLon, minLon, maxLon, midLon};
    for (std::size_t i = 0; i < 10; ++i) {
      lat[i] = boxLat[i % 5];
      lon[i] = boxLon[i % 5];
      h[i] = i < 5 ? minH : maxH;
    }
  }
  double rawLat[10];
  double rawLon[10];
  std::copy(std::begin(lat), std::end(lat), rawLat);
  std::copy(std::begin(lon), std::end(lon), rawLon);
  const ShiftCounts counts = counts_;  // the samples are no points of the track
  try {
    shift(input, piece, lat, lon, h, 10);
  } catch (const ExportError&) {
    throw;
  } catch (const std::runtime_error&) {
    counts_ = counts;
    return;  // the full shift of the piece reports it
  }
  counts_ = counts;
  double minShiftLat = lat[0] - rawLat[0], maxShiftLat = minShiftLat;
  double minShiftLon = lon[0] - rawLon[0], maxShiftLon = minShiftLon;
  for (std::size_t i = 1; i < 10; ++i) {
    minShiftLat = std::min(minShiftLat, lat[i] - rawLat[i]);
    maxShiftLat = std::max(maxShiftLat, lat[i] - rawLat[i]);
    minShiftLon = std::min(minShiftLon, lon[i] - rawLon[i]);
    maxShiftLon = std::max(maxShiftLon, lon[i] - rawLon[i]);
  }
  // A grid's shift is bilinear cell by cell, not smooth across cells: a wider fixed margin.
  const double fixed = grid != nullptr ? 1e-6 : 1e-9;
  keepNearEdges(piece, minLat, maxLat, minLon, maxLon, 4 * (maxShiftLat - minShiftLat) + fixed,
                4 * (maxShiftLon - minShiftLon) + fixed);
}

void Exporter::keepNearEdges(PointPiece& piece, double minLat, double maxLat, double minLon,
                             double maxLon, double marginLat, double marginLon) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const double la = piece.latitude[i];
    const double lo = piece.longitude[i];
    if (la <= minLat + marginLat || la >= maxLat - marginLat || lo <= minLon + marginLon ||
        lo >= maxLon - marginLon) {
      piece.latitude[kept] = la;
      piece.longitude[kept] = lo;
      piece.height[kept] = piece.height[i];
      piece.hasHeight[kept] = piece.hasHeight[i];
      ++kept;
    }
  }
  piece.latitude.resize(kept);
  piece.longitude.resize(kept);
  piece.height.resize(kept);
  piece.hasHeight.resize(kept);
}

namespace {

std::string placeName(double latitude, double longitude) {
  char number[kNumberSize];
  std::string s(1, latitude < 0 ? 'S' : 'N');
  s.append(number, formatDegrees(std::fabs(latitude), number));
  s += longitude < 0 ? " W" : " E";
  s.append(number, formatDegrees(std::fabs(longitude), number));
  return s;
}

}  // namespace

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
    for (std::size_t i = 0; i < n; ++i) {
      // A datum shift moves a point by some hundred metres. Near a pole, where the formulas
      // divide by the cosine of the latitude, it can seem to move it by any number of degrees of
      // longitude, or to nowhere: such a point cannot be placed, and is refused.
      const double dLat = piece.latitude[i] - rawLatitude_[i];
      double dLon = std::fabs(piece.longitude[i] - rawLongitude_[i]);
      if (dLon > 180 && dLon < 540) dLon = std::fabs(dLon - 360);
      if (!std::isfinite(piece.latitude[i]) || !std::isfinite(piece.longitude[i]) ||
          !(std::fabs(dLat) < 0.1) || !(dLon < 1) || std::fabs(piece.latitude[i]) > 90) {
        throw ExportError(ExitStatus::badInput, input, piece.firstLine,
                          "the datum shift cannot place the point " +
                              placeName(rawLatitude_[i], rawLongitude_[i]) +
                              " (in the points from this line on): too near a pole");
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    piece.longitude[i] = normaliseLongitude(piece.longitude[i]);
  }
}

}  // namespace trkexport
