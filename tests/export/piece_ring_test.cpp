// The hand-off between the reading and the writing thread, by conditions alone: what arrives, in
// what order, how far the reader may run ahead, and where each side's failure goes.
#include "export/piece_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trkexport::PieceBatch;
using trkexport::PieceRing;
using trkexport::readAhead;

// Publishes one batch of points whose first line is `line`; false once the writer has stopped.
bool publishPoints(PieceRing& ring, std::size_t line) {
  PieceBatch* batch = ring.acquire();
  if (batch == nullptr) return false;
  batch->kind = PieceBatch::Kind::points;
  batch->piece.firstLine = line;
  ring.publish();
  return true;
}

bool publishEndOfFile(PieceRing& ring) {
  PieceBatch* batch = ring.acquire();
  if (batch == nullptr) return false;
  batch->kind = PieceBatch::Kind::endOfFile;
  ring.publish();
  return true;
}

TEST(PieceRing, EveryBatchArrivesOnceInOrderAndTheReaderStaysWithinTheRing) {
  // Files of 0, 1, a ring's worth and many more pieces: the ring goes round many times.
  const std::vector<std::size_t> piecesPerFile = {0, 1, PieceRing::kSlots,
                                                  3 * PieceRing::kSlots + 1, 40};
  std::atomic<std::size_t> published{0};
  std::string got;
  std::size_t taken = 0;
  std::size_t line = 0;
  readAhead(
      [&](PieceRing& ring) {
        std::size_t next = 0;
        for (std::size_t pieces : piecesPerFile) {
          for (std::size_t k = 0; k < pieces; ++k) {
            if (!publishPoints(ring, ++next)) return;
            ++published;
          }
          if (!publishEndOfFile(ring)) return;
          ++published;
        }
      },
      [&](PieceBatch& batch) {
        // The writer holds this batch: the reader can have published at most the ring's other
        // slots beyond it, and cannot have written over it.
        EXPECT_LE(published.load(), taken + PieceRing::kSlots);
        EXPECT_EQ(batch.piece.firstLine, ++line);
        ++taken;
        got += 'p';
      },
      [&] {
        EXPECT_LE(published.load(), taken + PieceRing::kSlots);
        ++taken;
        got += '|';
      });
  std::string want;
  for (std::size_t pieces : piecesPerFile) want += std::string(pieces, 'p') + '|';
  EXPECT_EQ(got, want);
}

TEST(PieceRing, AReadingFailureArrivesAfterTheBatchesBeforeIt) {
  // The reader fails with a slot acquired and half filled, or between batches, or before any.
  struct Row {
    const char* name;
    std::size_t piecesBefore;
    bool midBatch;
  };
  for (const Row& row : {Row{"before any batch", 0, false}, Row{"in a slot it fills", 2, true},
                         Row{"after a ring's worth", 2 * PieceRing::kSlots + 1, false},
                         Row{"in a slot after many", 3 * PieceRing::kSlots, true}}) {
    SCOPED_TRACE(row.name);
    std::size_t seen = 0;
    try {
      readAhead(
          [&](PieceRing& ring) {
            for (std::size_t k = 0; k < row.piecesBefore; ++k) {
              if (!publishPoints(ring, k + 1)) return;
            }
            if (row.midBatch) {
              PieceBatch* batch = ring.acquire();
              if (batch == nullptr) return;
              batch->kind = PieceBatch::Kind::points;
              batch->piece.firstLine = 999;
            }
            throw std::runtime_error("the input cannot be read");
          },
          [&](PieceBatch& batch) { EXPECT_EQ(batch.piece.firstLine, ++seen); },
          [&] { ADD_FAILURE() << "no file ended"; });
      ADD_FAILURE() << "the reading failure did not come through";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the input cannot be read");
    }
    EXPECT_EQ(seen, row.piecesBefore);
  }
}

TEST(PieceRing, AWritingFailureStopsTheReaderAndComesThrough) {
  // A reader with no end: only the writer's stop ends it, waiting for room or between batches.
  for (std::size_t failAt : {std::size_t{1}, PieceRing::kSlots, 5 * PieceRing::kSlots + 2}) {
    SCOPED_TRACE(failAt);
    std::atomic<bool> readerSawTheStop{false};
    std::size_t seen = 0;
    try {
      readAhead(
          [&](PieceRing& ring) {
            for (std::size_t line = 1;; ++line) {
              if (!publishPoints(ring, line)) break;
            }
            readerSawTheStop = true;
          },
          [&](PieceBatch&) {
            if (++seen == failAt) throw std::length_error("the disk is full");
          },
          [] {});
      ADD_FAILURE() << "the writing failure did not come through";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "the disk is full");
    }
    // readAhead returns only once the reading thread has ended.
    EXPECT_TRUE(readerSawTheStop.load());
    EXPECT_EQ(seen, failAt);
  }
}

}  // namespace
