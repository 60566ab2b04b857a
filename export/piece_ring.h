// The hand-off between the export's reading thread and its writing one: a ring of batches of
// points, and the run of a pass over it (readAhead).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "export/track_reader.h"

namespace trkexport {

// What the reading thread hands the writing one: a piece of points, the end of a file or of all
// inputs, or the failure that stopped the reading.
struct PieceBatch {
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
class PieceRing {
 public:
  // Each slot holds at most PointPiece::kPieceSize points (some 25 KB).
  static constexpr std::size_t kSlots = 4;

  PieceRing() : slots_(kSlots) {}

  // The reader's side. The slot to fill (the same until it is published), or nullptr once the
  // writer has stopped.
  PieceBatch* acquire();
  void publish();

  // The writer's side. The oldest batch published, waited for.
  PieceBatch& front();
  void release();
  // The writer gives up (it failed): the reader stops at its next acquire().
  void stop();

 private:
  std::vector<PieceBatch> slots_;
  std::mutex mutex_;
  std::condition_variable spaceFreed_;
  std::condition_variable batchPublished_;
  std::size_t head_ = 0;  // the writer's slot
  std::size_t published_ = 0;
  bool readerWaits_ = false;
  bool writerWaits_ = false;
  bool stopped_ = false;
};

// One pass over the inputs with the reading a few pieces ahead: readInputs runs in a second thread
// and fills the ring with points and ends of files; here, in order, each piece goes to onPoints
// and each file's end to onEndOfFile. The order of everything, failures too, stays that of one
// thread: what readInputs throws ends its reading and is thrown here in its place, after the
// batches before it. What onPoints or onEndOfFile throws stops the reading and is thrown once the
// reading thread has ended. Throws ExportError (system) when the thread cannot start.
void readAhead(const std::function<void(PieceRing&)>& readInputs,
               const std::function<void(PieceBatch&)>& onPoints,
               const std::function<void()>& onEndOfFile);

}  // namespace trkexport
