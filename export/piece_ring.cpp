/*
 * Moves pieces of points between threads in batches, so that reading, shifting, measuring and
 * writing overlap while the input's order is kept. The filling side copies pieces into a batch and
 * publishes it when the next does not fit; drain() takes the batches oldest first and hands out
 * their items. With a shift there are two rings, one drained by the shifting thread and one by the
 * caller. A ring's mutex guards its counts, while a batch's contents are touched outside it by
 * whoever holds the slot. The last batch carries a tail, on which the threads end.
 */
#include "export/piece_ring.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "export/export_error.h"

namespace trkexport {

PieceBatch::PieceBatch() {
  items_.reserve(kItems);
  latitude_.reserve(kPoints);
  longitude_.reserve(kPoints);
  height_.reserve(kPoints);
  hasHeight_.reserve(kPoints);
}

bool PieceBatch::fits(const PointPiece& piece) const {
  // Both limits match the room the constructor reserves, so filling within them never reallocates.
  // With 10 places left, a piece of 10 points fits and one of 11 does not.
  return items_.size() < kItems && latitude_.size() + piece.size() <= kPoints;
}

void PieceBatch::addPiece(const PointPiece& piece, const TrackInfo& track, const std::string& input,
                          const double (*joint)[2]) {
  Item item;
  if (joint != nullptr) {
    item.joined = true;
    item.joint[0] = (*joint)[0];
    item.joint[1] = (*joint)[1];
  }
  item.startsTrack = piece.startsTrack;
  item.startsSegment = piece.startsSegment;
  item.endsSegment = piece.endsSegment;
  item.firstLine = piece.firstLine;
  item.datumLine = piece.datumLine;
  // Only the address is kept, so the caller's string must outlive the batch; the shifting thread
  // passes the same address on to the second ring.
  item.input = &input;
  item.begin = latitude_.size();
  item.count = piece.size();
  if (piece.startsTrack) {
    if (tracksUsed_ == tracks_.size()) tracks_.emplace_back();
    tracks_[tracksUsed_].name.assign(track.name);
    tracks_[tracksUsed_].routeCode.assign(track.routeCode);
    tracks_[tracksUsed_].source.assign(track.source);
    item.track = tracksUsed_++;
  }
  if (piece.datum != nullptr) {
    // A file's pieces share its datum, mostly: one copy for a run of them.
    if (datumsUsed_ == 0 || !(datums_[datumsUsed_ - 1] == *piece.datum)) {
      if (datumsUsed_ == datums_.size()) datums_.emplace_back();
      datums_[datumsUsed_++] = *piece.datum;
    }
    // An index, as growth of datums_ moves the copies. Only the last copy is compared: datums A,
    // A, B, A are stored as A, B, A and get 0, 0, 1, 2.
    item.datum = datumsUsed_ - 1;
  }
  latitude_.insert(latitude_.end(), piece.latitude.begin(), piece.latitude.end());
  longitude_.insert(longitude_.end(), piece.longitude.begin(), piece.longitude.end());
  height_.insert(height_.end(), piece.height.begin(), piece.height.end());
  hasHeight_.insert(hasHeight_.end(), piece.hasHeight.begin(), piece.hasHeight.end());
  items_.push_back(item);
}

void PieceBatch::addEndOfFile() {
  Item item;
  // The item's input pointer stays null, so isEndOfFile() must be asked before input(), as drain()
  // does.
  item.endOfFile = true;
  items_.push_back(item);
}

void PieceBatch::setTail(Tail tail, std::exception_ptr failure) {
  tail_ = tail;
  failure_ = std::move(failure);
}

void PieceBatch::clear() {
  items_.clear();
  latitude_.clear();
  longitude_.clear();
  height_.clear();
  hasHeight_.clear();
  tracksUsed_ = 0;
  datumsUsed_ = 0;
  tail_ = Tail::none;
  failure_ = nullptr;
}

void PieceBatch::takePiece(std::size_t index, PointPiece& piece) const {
  const Item& item = items_[index];
  piece.startsTrack = item.startsTrack;
  piece.startsSegment = item.startsSegment;
  piece.endsSegment = item.endsSegment;
  piece.firstLine = item.firstLine;
  piece.datumLine = item.datumLine;
  piece.datum = item.datum == kNone ? nullptr : &datums_[item.datum];
  const auto from = static_cast<std::ptrdiff_t>(item.begin);
  const auto to = static_cast<std::ptrdiff_t>(item.begin + item.count);
  piece.latitude.assign(latitude_.begin() + from, latitude_.begin() + to);
  piece.longitude.assign(longitude_.begin() + from, longitude_.begin() + to);
  piece.height.assign(height_.begin() + from, height_.begin() + to);
  piece.hasHeight.assign(hasHeight_.begin() + from, hasHeight_.begin() + to);
  piece.metres = item.metres;
}

// A joined item gives count + 1 positions, so a length over them includes the step from the piece
// before: after points 1 to 3, a piece of 4 and 5 gives 3, 4, 5.
void PieceBatch::positionsOf(std::size_t index, std::vector<double>& longitude,
                             std::vector<double>& latitude) const {
  const Item& item = items_[index];
  longitude.clear();
  latitude.clear();
  if (item.joined) {
    latitude.push_back(item.joint[0]);
    longitude.push_back(item.joint[1]);
  }
  const auto from = static_cast<std::ptrdiff_t>(item.begin);
  const auto to = static_cast<std::ptrdiff_t>(item.begin + item.count);
  latitude.insert(latitude.end(), latitude_.begin() + from, latitude_.begin() + to);
  longitude.insert(longitude.end(), longitude_.begin() + from, longitude_.begin() + to);
}

PieceBatch* PieceRing::acquire() {
  std::unique_lock lock(mutex_);
  const std::size_t slots = slots_.size();
  if (published_ == slots) {
    readerWaits_ = true;
    spaceFreed_.wait(lock, [this, slots] { return published_ <= slots / 2 || stopped_; });
    readerWaits_ = false;
  }
  if (stopped_) return nullptr;
  // The first slot past the published ones: with 4 slots, head_ 3 and 2 published, (3 + 2) % 4 is
  // slot 1.
  return &slots_[(head_ + published_) % slots];
}

void PieceRing::publish() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++published_;
    // With measuring, a batch just published is not ready for the writer, so measure() wakes it
    // instead. The flag is read under the lock that front() sets it under, so a writer about to
    // sleep is not missed.
    wake = writerWaits_ && !measures_;
  }
  if (measures_) toMeasure_.notify_one();
  if (wake) batchPublished_.notify_one();
}

// A fresh batch takes the piece unchecked, so the arrays keep to their reserved room only while no
// piece is longer than kPoints.
PieceBatch* PieceRing::room(const PointPiece* piece) {
  if (filling_ != nullptr &&
      !(piece != nullptr ? filling_->fits(*piece) : filling_->items() < PieceBatch::kItems)) {
    filling_ = nullptr;
    publish();
  }
  if (filling_ == nullptr) {
    filling_ = acquire();
    if (filling_ != nullptr) filling_->clear();
  }
  return filling_;
}

bool PieceRing::add(const PointPiece& piece, const TrackInfo& track, const std::string& input) {
  PieceBatch* batch = room(&piece);
  if (batch == nullptr) return false;
  // Cleared before addPiece(), so that a segment's first piece gets no joint. last_ changes only
  // after it, and an empty piece leaves it alone, so the next piece still joins to the last real
  // point.
  if (piece.startsSegment) lastInSegment_ = false;
  batch->addPiece(piece, track, input, lastInSegment_ ? &last_ : nullptr);
  if (piece.size() > 0) {
    last_[0] = piece.latitude.back();
    last_[1] = piece.longitude.back();
    lastInSegment_ = true;
  }
  if (piece.endsSegment) lastInSegment_ = false;
  return true;
}

bool PieceRing::addEndOfFile() {
  PieceBatch* batch = room(nullptr);
  if (batch == nullptr) return false;
  batch->addEndOfFile();
  return true;
}

void PieceRing::finish(PieceBatch::Tail tail, std::exception_ptr failure) {
  if (filling_ == nullptr) {
    filling_ = acquire();
    // The tail needs a batch even when nothing was added, hence the slot taken here. On a stopped
    // ring nobody takes batches any more, and tail and failure are dropped.
    if (filling_ == nullptr) return;
    filling_->clear();
  }
  filling_->setTail(tail, std::move(failure));
  filling_ = nullptr;
  publish();
}

PieceBatch& PieceRing::front() {
  std::unique_lock lock(mutex_);
  // Batches may be measured out of order, so the head's own mark counts: if slot 2 is done before
  // slot 1, the writer waits for 1, then finds 2 ready. A stop does not end this wait.
  const auto ready = [this] { return published_ > 0 && (!measures_ || measured_[head_] != 0); };
  if (!ready()) {
    writerWaits_ = true;
    batchPublished_.wait(lock, ready);
    writerWaits_ = false;
  }
  return slots_[head_];
}

void PieceRing::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (measures_) {
      // The mark is reset for the slot's next round. claimed_ counts from head_, so both move
      // together: head_ 1 with 2 claimed and head_ 2 with 1 claimed both leave slot 3 next.
      measured_[head_] = 0;
      --claimed_;
    }
    head_ = (head_ + 1) % slots_.size();
    --published_;
    wake = readerWaits_ && published_ <= slots_.size() / 2;
  }
  if (wake) spaceFreed_.notify_one();
}

void PieceRing::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  spaceFreed_.notify_one();
  toMeasure_.notify_all();
}

void PieceRing::measure(const std::function<void(PieceBatch&)>& measure) {
  std::unique_lock lock(mutex_);
  for (;;) {
    toMeasure_.wait(lock, [this] { return stopped_ || lastClaimed_ || claimed_ < published_; });
    if (stopped_ || (lastClaimed_ && claimed_ == published_)) return;
    const std::size_t slot = (head_ + claimed_) % slots_.size();
    ++claimed_;
    PieceBatch& batch = slots_[slot];
    if (batch.tail() != PieceBatch::Tail::none) {
      // No batch follows it: the other measuring threads may end.
      lastClaimed_ = true;
      toMeasure_.notify_all();
    }
    // Measuring runs unlocked so that several threads can work at once. The slot cannot be
    // refilled meanwhile: front() does not give it to the writer until its mark is set.
    lock.unlock();
    measure(batch);
    lock.lock();
    measured_[slot] = 1;
    if (writerWaits_ && slot == head_) batchPublished_.notify_one();
  }
}

namespace {

using Points = std::function<void(PointPiece&, const TrackInfo&, const std::string&)>;
using PassOn = std::function<bool(PointPiece&, const TrackInfo&, const std::string&)>;

// The reading thread: the inputs, then the end of all of them, or the failure in place of the
// rest. A stopped ring takes neither.
void readAll(const std::function<void(PieceRing&)>& readInputs, PieceRing& ring) {
  PieceBatch::Tail last = PieceBatch::Tail::end;
  std::exception_ptr failure;
  try {
    readInputs(ring);
  } catch (...) {
    last = PieceBatch::Tail::failure;
    failure = std::current_exception();
  }
  ring.finish(last, failure);  // after a failure, with the pieces read before it
}

// Takes every batch of the ring in order, each piece into `piece` for onPoints, until the end of
// all inputs (true) or until a callback says no more (false); a reading failure is thrown in its
// place.
bool drain(PieceRing& ring, PointPiece& piece, const PassOn& onPoints,
           const std::function<bool()>& onEndOfFile) {
  // For pieces that start no track: their track index is 0, which may be another piece's track or
  // none.
  const TrackInfo noTrack;
  // Released only once items and tail are done with, as the filling side may then clear the slot.
  // Leaving with false or an exception skips this, and the callers stop the ring instead.
  for (;; ring.release()) {
    const PieceBatch& batch = ring.front();
    for (std::size_t i = 0; i < batch.items(); ++i) {
      if (batch.isEndOfFile(i)) {
        if (!onEndOfFile()) return false;
        continue;
      }
      batch.takePiece(i, piece);
      if (!onPoints(piece, piece.startsTrack ? batch.track(i) : noTrack, batch.input(i))) {
        return false;
      }
    }
    switch (batch.tail()) {
      case PieceBatch::Tail::none:
        break;
      case PieceBatch::Tail::end:
        ring.release();
        return true;
      case PieceBatch::Tail::failure:
        std::rethrow_exception(batch.failure());
    }
  }
}

// The shifting thread: each piece from `from`, shifted, into `to`, in order; a failure, its own
// or the reading's, goes in place of the rest. Once the writer has stopped `to`, it stops `from`.
void shiftAll(const std::function<void(PointPiece&, const std::string&)>& shift, PieceRing& from,
              PieceRing& to) {
  PointPiece piece;
  try {
    const bool toTheEnd = drain(
        from, piece,
        [&](PointPiece& p, const TrackInfo& track, const std::string& input) {
          // add() copies the shifted points and the datum while `from` still holds the batch the
          // datum lies in. The joints in `to` are therefore shifted positions.
          shift(p, input);
          return to.add(p, track, input);
        },
        [&] { return to.addEndOfFile(); });
    if (!toTheEnd) {
      from.stop();
      return;
    }
    to.finish(PieceBatch::Tail::end);
  } catch (...) {
    // Comes before finish(), which may wait for room in `to`, so that the reading thread can end
    // meanwhile.
    from.stop();
    to.finish(PieceBatch::Tail::failure, std::current_exception());
  }
}

// A thread, or ExportError (system) when it cannot start.
template <typename Body>
std::thread start(const char* what, Body body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    // Its stack (as large as the stack limit, ulimit -s, says) is what a memory limit refuses.
    throw ExportError(ExitStatus::system, std::string("cannot start the ") + what +
                                              " thread: " + std::strerror(e.code().value()));
  }
}

}  // namespace

void readAhead(const std::function<void(PieceRing&)>& readInputs,
               const std::function<void(PointPiece&, const std::string&)>& shift,
               const Points& onPoints, const std::function<void()>& onEndOfFile,
               const Measuring* measuring) {
  // Measured, the shifted batches wait in the ring for their measuring threads too: room for a
  // couple each.
  const unsigned measurers = shift && measuring != nullptr ? std::max(1u, measuring->threads) : 0;
  PieceRing read, shifted(PieceRing::kSlots + 2 * measurers);
  // Must precede the threads' start, as publish() reads measures_ without the lock.
  if (measurers > 0) shifted.measuring();
  PieceRing& toWrite = shift ? shifted : read;
  std::thread reader = start("reading", [&readInputs, &read] { readAll(readInputs, read); });
  std::thread shifter;
  std::vector<std::thread> measuringThreads;
  // The shifting thread may be waiting in read.front(), which only a published batch ends, so the
  // reading thread must run on until the shifting one is joined. Stopping `read` after that also
  // covers a shifting thread that never started.
  const auto endThreads = [&] {
    for (std::thread& t : measuringThreads) t.join();
    if (shifter.joinable()) shifter.join();
    read.stop();
    reader.join();
  };
  if (shift) {
    try {
      shifter = start("shifting", [&shift, &read, &shifted] { shiftAll(shift, read, shifted); });
      for (unsigned m = 0; m < measurers; ++m) {
        measuringThreads.push_back(
            start("measuring", [measuring, &shifted] { shifted.measure(measuring->measure); }));
      }
    } catch (...) {
      // The threads already running must be joined before the exception leaves, since destroying a
      // joinable std::thread terminates the program.
      shifted.stop();
      endThreads();
      throw;
    }
  }
  PointPiece piece;  // the writer's copy of each piece in turn, which it may change
  try {
    drain(
        toWrite, piece,
        [&onPoints](PointPiece& p, const TrackInfo& track, const std::string& input) {
          onPoints(p, track, input);
          return true;
        },
        [&onEndOfFile] {
          onEndOfFile();
          return true;
        });
  } catch (...) {
    // The shifting thread, stopped, stops the reading one.
    toWrite.stop();
    endThreads();
    throw;
  }
  // No stop is needed here: the tail that ended drain() was the last thing the other threads had
  // to hand on.
  for (std::thread& t : measuringThreads) t.join();
  if (shifter.joinable()) shifter.join();
  reader.join();
}

void readAhead(const std::function<void(PieceRing&)>& readInputs, const Points& onPoints,
               const std::function<void()>& onEndOfFile) {
  readAhead(readInputs, {}, onPoints, onEndOfFile);
}

}  // namespace trkexport
