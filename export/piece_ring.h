// The hand-off between the export's reading thread and its writing one: a ring of batches of
// pieces of points, and the run of a pass over it (readAhead).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "export/track_reader.h"

namespace trkexport {

// What the reading thread hands the writing one in one go: pieces of points and ends of files in
// the order read, then perhaps the end of all inputs or the failure that stopped the reading. A
// road network's links are a few points each: a batch of one piece would wake the other thread
// per link, so a batch holds as many pieces as its points allow. The points of all its pieces lie
// end to end in one set of arrays, made once: memory stays flat and nothing is allocated per
// piece, whatever the pieces' lengths.
class PieceBatch {
 public:
  // Room for two whole pieces of the reader; at most kItems pieces and ends of files.
  static constexpr std::size_t kPoints = 2 * PointPiece::kPieceSize;
  static constexpr std::size_t kItems = 512;

  enum class Tail { none, end, failure };

  PieceBatch();

  // Whether the piece and one more item fit.
  bool fits(const PointPiece& piece) const;
  // A copy of the piece, with its track when it starts one, and of its datum: the reader's own may
  // change, or go with its file, before the piece is taken.
  // joint: the segment's point before the piece's first, when the piece continues a segment.
  void addPiece(const PointPiece& piece, const TrackInfo& track, const std::string& input,
                const double (*joint)[2] = nullptr);
  void addEndOfFile();
  void setTail(Tail tail, std::exception_ptr failure = nullptr);
  void clear();

  // The writer's side: item by item, in order.
  std::size_t items() const { return items_.size(); }
  bool isEndOfFile(std::size_t item) const { return items_[item].endOfFile; }
  // Fills piece with item's points and marks; its datum stays valid while the batch is held.
  void takePiece(std::size_t item, PointPiece& piece) const;
  // The track the item's piece starts (startsTrack).
  const TrackInfo& track(std::size_t item) const { return tracks_[items_[item].track]; }
  const std::string& input(std::size_t item) const { return *items_[item].input; }
  Tail tail() const { return tail_; }
  const std::exception_ptr& failure() const { return failure_; }

  // The measuring stage's side (PieceRing::measure): an item's positions, longitudes and
  // latitudes, with the segment's position before them first when the piece continues a segment;
  // and the metres measured of them, which takePiece() gives the piece.
  void positionsOf(std::size_t item, std::vector<double>& longitude,
                   std::vector<double>& latitude) const;
  void setMetres(std::size_t item, double metres) { items_[item].metres = metres; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Item {
    bool endOfFile = false;
    bool startsTrack = false;
    bool startsSegment = false;
    bool endsSegment = false;
    std::size_t firstLine = 0;
    std::size_t datumLine = 0;
    std::size_t datum = kNone;  // in datums_
    std::size_t track = 0;      // in tracks_, when the piece starts one
    std::size_t begin = 0;      // the first point in the arrays
    std::size_t count = 0;
    const std::string* input = nullptr;
    bool joined = false;
    double joint[2] = {0, 0};  // latitude, longitude
    double metres = 0;
  };

  std::vector<Item> items_;
  std::vector<double> latitude_, longitude_, height_;
  std::vector<std::uint8_t> hasHeight_;
  // The tracks started and the datums met in the batch, the first tracksUsed_ and datumsUsed_;
  // the others are kept for their strings' room.
  std::vector<TrackInfo> tracks_;
  std::size_t tracksUsed_ = 0;
  std::vector<DatumShift> datums_;
  std::size_t datumsUsed_ = 0;
  Tail tail_ = Tail::none;
  std::exception_ptr failure_;
};

// A ring of batches between one reading and one writing thread, with perhaps a few measuring
// threads between them (measure()) that work on the batches published, each on its own, in place,
// before the writer may take them. The batches are made once and go round. A slot belongs to the
// reader from acquire() until publish(), then to the writer from front() until release(); only the
// counts are shared under the lock. The reader is the faster side: once the ring is full it sleeps
// until half of it is free, then refills it in one go, so that the threads wake each other a few
// times per ring rather than per batch, which matters on a loaded machine where every wake-up may
// wait for a processor.
class PieceRing {
 public:
  // Each slot holds at most PieceBatch::kPoints points (some 50 KB).
  static constexpr std::size_t kSlots = 4;

  explicit PieceRing(std::size_t slots = kSlots) : slots_(slots), measured_(slots, 0) {}

  // A measuring thread's work, until the end of all inputs or a stop: measure(batch) on each batch
  // published that no other measuring thread has taken. Given before the reader's first batch,
  // the writer takes each batch only once it is measured. `measure` throws nothing.
  void measuring() { measures_ = true; }
  void measure(const std::function<void(PieceBatch&)>& measure);

  // The reader's side, piece by piece: each goes into the batch being filled, which is published
  // when the next piece does not fit. False once the writer has stopped.
  bool add(const PointPiece& piece, const TrackInfo& track, const std::string& input);
  bool addEndOfFile();
  // The batch being filled, published with the tail given (Tail::none: only its items), unless
  // the writer has stopped.
  void finish(PieceBatch::Tail tail, std::exception_ptr failure = nullptr);

  // The writer's side. The oldest batch published, waited for.
  PieceBatch& front();
  void release();
  // The writer gives up (it failed): the reader stops at its next acquire().
  void stop();

 private:
  // The slot to fill (the same until it is published), or nullptr once the writer has stopped.
  PieceBatch* acquire();
  void publish();
  // The reader's batch with room for one more item (and the piece, when given), or nullptr.
  PieceBatch* room(const PointPiece* piece);

  std::vector<PieceBatch> slots_;
  std::vector<std::uint8_t> measured_;  // of each slot, when measuring
  std::mutex mutex_;
  std::condition_variable spaceFreed_;
  std::condition_variable batchPublished_;
  std::condition_variable toMeasure_;
  std::size_t head_ = 0;  // the writer's slot
  std::size_t published_ = 0;
  std::size_t claimed_ = 0;  // of the published, from head_: taken by a measuring thread
  bool measures_ = false;
  bool lastClaimed_ = false;  // the batch with the tail is being measured or has been
  bool readerWaits_ = false;
  bool writerWaits_ = false;
  bool stopped_ = false;
  PieceBatch* filling_ = nullptr;  // the reader's own, acquired and not yet published
  // The reader's: the last position added of the segment under way, for the next piece's joint.
  double last_[2] = {0, 0};
  bool lastInSegment_ = false;
};

// The writing pass's measuring stage: `threads` threads that measure the batches (PieceBatch's
// positionsOf, setMetres) between the shifting thread and the writer.
struct Measuring {
  std::function<void(PieceBatch&)> measure;
  unsigned threads = 1;
};

// One pass over the inputs with the reading a few batches ahead: readInputs runs in a second
// thread and adds pieces and ends of files to the ring; here, in order, each piece goes to onPoints
// (with its track and its input's name) and each file's end to onEndOfFile. The order of
// everything, failures too, stays that of one thread: what readInputs throws ends its reading and
// is thrown here in its place, after the pieces before it. What onPoints or onEndOfFile throws
// stops the reading and is thrown once the reading thread has ended. Throws ExportError (system)
// when the thread cannot start.
void readAhead(
    const std::function<void(PieceRing&)>& readInputs,
    const std::function<void(PointPiece&, const TrackInfo&, const std::string&)>& onPoints,
    const std::function<void()>& onEndOfFile);

// The same with shift applied to each piece, in order, in a third thread between the reading and
// onPoints: on a road network's links, reading, shifting and writing take about a third of the
// work each. What shift throws is thrown here in place of its piece and the rest, as a reading
// failure is; the threads have all ended when this returns or throws.
// With `measuring`, its threads measure each shifted batch before onPoints gets its pieces.
void readAhead(
    const std::function<void(PieceRing&)>& readInputs,
    const std::function<void(PointPiece&, const std::string&)>& shift,
    const std::function<void(PointPiece&, const TrackInfo&, const std::string&)>& onPoints,
    const std::function<void()>& onEndOfFile, const Measuring* measuring = nullptr);

}  // namespace trkexport
