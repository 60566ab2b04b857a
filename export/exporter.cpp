#include "export/exporter.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "export/export_error.h"
#include "export/input_file.h"

namespace trkexport {

namespace {

roadtrk::CodePageConverter makeNameConverter() {
  try {
    return roadtrk::CodePageConverter::cp932ToUtf8();
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kSystem, e.what());
  }
}

}  // namespace

class Exporter::Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void beginTrack(const TrackInfo& track) = 0;
  virtual void points(const PointPiece& piece) = 0;
  // The piece in the input's datum, before points that cannot be extremes are dropped.
  virtual void rawPoints(const PointPiece&) {}
  virtual void endTrack() = 0;
};

namespace {

class SurveyVisitor : public Exporter::Visitor {
 public:
  SurveyVisitor(Survey& survey, TrackWriter& writer) : survey_(survey), writer_(writer) {}
  void beginTrack(const TrackInfo& track) override { writer_.surveyTrack(track); }
  void points(const PointPiece& piece) override {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      survey_.bounds.add(piece.latitude[i], piece.longitude[i]);
    }
    if (writer_.surveysInWgs84()) writer_.surveyPoints(piece);
  }
  void rawPoints(const PointPiece& piece) override {
    if (!writer_.surveysInWgs84()) writer_.surveyPoints(piece);
  }
  void endTrack() override { writer_.surveyEndTrack(); }

 private:
  Survey& survey_;
  TrackWriter& writer_;
};

}  // namespace

Exporter::Exporter() : names_(makeNameConverter()) {}

void Exporter::run(const std::vector<std::string>& inputs, TrackWriter& writer) {
  Survey survey;
  Spools spools(inputs.size());
  if (writer.needsSurvey()) {
    SurveyVisitor surveyor(survey, writer);
    pass(inputs, surveyor, !writer.surveysInWgs84(), spools);
  }
  writer.begin(survey);
  write(inputs, writer, spools);
  writer.end();
}

// What the reading thread hands the writing one: a piece of points in WGS84, the end of a file
// or of all inputs, or the failure that stopped the reading.
struct Exporter::Batch {
  enum class Kind { kPoints, kEndOfFile, kEnd, kFailure };
  Kind kind = Kind::kPoints;
  PointPiece piece;
  TrackInfo track;  // when piece.startsTrack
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

void Exporter::write(const std::vector<std::string>& inputs, TrackWriter& writer, Spools& spools) {
  // Reading, parsing and shifting the datum take about as long as writing the document: a second
  // thread does them, a few pieces ahead of the writer. The order of everything, failures too,
  // stays that of one thread: the reader stops at its first failure and hands it on in its place.
  BatchQueue queue;
  std::thread reader([this, &inputs, &queue, &spools] { read(inputs, queue, spools); });
  try {
    bool inTrack = false;
    for (bool more = true; more; queue.release()) {
      Batch& batch = queue.front();
      switch (batch.kind) {
        case Batch::Kind::kPoints:
          if (batch.piece.startsTrack) {
            if (inTrack) writer.endTrack();
            writer.beginTrack(batch.track);
            inTrack = true;
          }
          writer.writePoints(batch.piece);
          break;
        case Batch::Kind::kEndOfFile:
          if (inTrack) writer.endTrack();
          inTrack = false;
          break;
        case Batch::Kind::kEnd:
          more = false;
          break;
        case Batch::Kind::kFailure:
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

void Exporter::read(const std::vector<std::string>& inputs, BatchQueue& queue, Spools& spools) {
  try {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string& input = inputs[i];
      std::unique_ptr<InputFile> file =
          spools[i] ? std::move(spools[i]) : std::make_unique<InputFile>(input);
      TrackReader reader(*file, input, names_);
      for (;;) {
        Batch* batch = queue.acquire();
        if (batch == nullptr) return;
        if (!reader.next(batch->piece)) {
          file->close();
          batch->kind = Batch::Kind::kEndOfFile;
          queue.publish();
          break;
        }
        batch->kind = Batch::Kind::kPoints;
        if (batch->piece.startsTrack) batch->track = reader.track();
        toWgs84(input, batch->piece);
        queue.publish();
      }
    }
    Batch* batch = queue.acquire();
    if (batch == nullptr) return;
    batch->kind = Batch::Kind::kEnd;
    queue.publish();
  } catch (...) {
    Batch* batch = queue.acquire();  // the slot being filled, if any
    if (batch == nullptr) return;
    batch->kind = Batch::Kind::kFailure;
    batch->failure = std::current_exception();
    queue.publish();
  }
}

void Exporter::pass(const std::vector<std::string>& inputs, Visitor& visitor, bool onlyExtremes,
                    Spools& spools) {
  PointPiece piece;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    auto file = std::make_unique<InputFile>(input);
    const bool once = !file->rereadable();  // the writing pass reads the copy
    if (once) file->spool();
    TrackReader reader(*file, input, names_);
    bool inTrack = false;
    while (reader.next(piece)) {
      if (piece.startsTrack) {
        if (inTrack) visitor.endTrack();
        visitor.beginTrack(reader.track());
        inTrack = true;
      }
      visitor.rawPoints(piece);
      if (onlyExtremes) keepPossibleExtremes(input, piece);
      toWgs84(input, piece);
      visitor.points(piece);
    }
    if (inTrack) visitor.endTrack();
    if (once) {
      file->rewind();
      spools[i] = std::move(file);
    } else {
      file->close();
    }
  }
}

DatumTransform& Exporter::transformFor(const std::string& input, const PointPiece& piece) {
  for (std::size_t i = 0; i < shifts_.size(); ++i) {
    if (shifts_[i] == *piece.datum) return *transforms_[i];
  }
  try {
    transforms_.push_back(std::make_unique<DatumTransform>(*piece.datum));
  } catch (const ExportError&) {
    throw;  // PROJ cannot start: not the input's fault
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kBadInput, input, piece.datumLine, e.what());
  }
  shifts_.push_back(*piece.datum);
  return *transforms_.back();
}

void Exporter::keepPossibleExtremes(const std::string& input, PointPiece& piece) {
  // The bounds need only the points that can lie on them after the shift. The shift changes
  // little across a piece (a link's points, mostly): a point farther inside the piece's box than
  // the shift varies across the box cannot become an extreme. The variation is measured at the
  // box's corners and centre at its lowest and highest heights, with a wide margin for the
  // shift's curvature; the survey then shifts a few points of a piece instead of all of them.
  constexpr std::size_t kWorthIt = 32;
  if (piece.datum == nullptr || piece.size() < kWorthIt) return;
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
  const double midLat = (minLat + maxLat) / 2;
  const double midLon = (minLon + maxLon) / 2;
  double lat[10] = {minLat, minLat, maxLat, maxLat, midLat};
  double lon[10] = {minLon, maxLon, minLon, maxLon, midLon};
  double h[10] = {minH, minH, minH, minH, minH};
  for (std::size_t i = 5; i < 10; ++i) {
    lat[i] = lat[i - 5];
    lon[i] = lon[i - 5];
    h[i] = maxH;
  }
  double rawLat[10];
  double rawLon[10];
  std::copy(std::begin(lat), std::end(lat), rawLat);
  std::copy(std::begin(lon), std::end(lon), rawLon);
  try {
    transformFor(input, piece).toWgs84(lat, lon, h, 10);
  } catch (const std::runtime_error&) {
    return;  // the full shift of the piece reports it
  }
  double minShiftLat = lat[0] - rawLat[0], maxShiftLat = minShiftLat;
  double minShiftLon = lon[0] - rawLon[0], maxShiftLon = minShiftLon;
  for (std::size_t i = 1; i < 10; ++i) {
    minShiftLat = std::min(minShiftLat, lat[i] - rawLat[i]);
    maxShiftLat = std::max(maxShiftLat, lat[i] - rawLat[i]);
    minShiftLon = std::min(minShiftLon, lon[i] - rawLon[i]);
    maxShiftLon = std::max(maxShiftLon, lon[i] - rawLon[i]);
  }
  const double marginLat = 4 * (maxShiftLat - minShiftLat) + 1e-9;
  const double marginLon = 4 * (maxShiftLon - minShiftLon) + 1e-9;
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

void Exporter::toWgs84(const std::string& input, PointPiece& piece) {
  if (piece.datum == nullptr || piece.size() == 0) return;  // WGS84 already
  DatumTransform* transform = &transformFor(input, piece);
  try {
    transform->toWgs84(piece.latitude.data(), piece.longitude.data(), piece.height.data(),
                       piece.size());
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kBadInput, input, piece.firstLine, e.what());
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // A shift can carry a point over the antimeridian or, in theory, past a pole.
    double& lon = piece.longitude[i];
    if (lon > 180) lon -= 360;
    if (lon < -180) lon += 360;
    double& lat = piece.latitude[i];
    if (lat > 90) lat = 90;
    if (lat < -90) lat = -90;
  }
}

}  // namespace trkexport
