#include "export/piece_ring.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "export/export_error.h"

namespace trkexport {

PieceBatch* PieceRing::acquire() {
  std::unique_lock lock(mutex_);
  if (published_ == kSlots) {
    readerWaits_ = true;
    spaceFreed_.wait(lock, [this] { return published_ <= kSlots / 2 || stopped_; });
    readerWaits_ = false;
  }
  if (stopped_) return nullptr;
  return &slots_[(head_ + published_) % kSlots];
}

void PieceRing::publish() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++published_;
    wake = writerWaits_;
  }
  if (wake) batchPublished_.notify_one();
}

PieceBatch& PieceRing::front() {
  std::unique_lock lock(mutex_);
  if (published_ == 0) {
    writerWaits_ = true;
    batchPublished_.wait(lock, [this] { return published_ > 0; });
    writerWaits_ = false;
  }
  return slots_[head_];
}

void PieceRing::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    head_ = (head_ + 1) % kSlots;
    --published_;
    wake = readerWaits_ && published_ <= kSlots / 2;
  }
  if (wake) spaceFreed_.notify_one();
}

void PieceRing::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  spaceFreed_.notify_one();
}

namespace {

// The reading thread: the inputs, then the end of all of them, or the failure in place of the
// rest. A stopped ring takes neither.
void readAll(const std::function<void(PieceRing&)>& readInputs, PieceRing& ring) {
  PieceBatch::Kind last = PieceBatch::Kind::end;
  std::exception_ptr failure;
  try {
    readInputs(ring);
  } catch (...) {
    last = PieceBatch::Kind::failure;
    failure = std::current_exception();
  }
  PieceBatch* batch = ring.acquire();  // after a failure, the slot it was filling, if any
  if (batch == nullptr) return;
  batch->kind = last;
  batch->failure = failure;
  ring.publish();
}

}  // namespace

void readAhead(const std::function<void(PieceRing&)>& readInputs,
               const std::function<void(PieceBatch&)>& onPoints,
               const std::function<void()>& onEndOfFile) {
  PieceRing ring;
  std::thread reader;
  try {
    reader = std::thread([&readInputs, &ring] { readAll(readInputs, ring); });
  } catch (const std::system_error& e) {
    // Its stack (as large as the stack limit, ulimit -s, says) is what a memory limit refuses.
    throw ExportError(ExitStatus::system, std::string("cannot start the reading thread: ") +
                                              std::strerror(e.code().value()));
  }
  try {
    for (bool more = true; more; ring.release()) {
      PieceBatch& batch = ring.front();
      switch (batch.kind) {
        case PieceBatch::Kind::points:
          onPoints(batch);
          break;
        case PieceBatch::Kind::endOfFile:
          onEndOfFile();
          break;
        case PieceBatch::Kind::end:
          more = false;
          break;
        case PieceBatch::Kind::failure:
          std::rethrow_exception(batch.failure);
      }
    }
  } catch (...) {
    ring.stop();
    reader.join();
    throw;
  }
  reader.join();
}

}  // namespace trkexport
