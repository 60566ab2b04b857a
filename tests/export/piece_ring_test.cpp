// The hand-off between the reading and the writing thread, by conditions alone: what arrives, in
// what order and in what batches, how far the reader may run ahead, and where each side's failure
// goes.
#include "export/piece_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trkexport::DatumShift;
using trkexport::PieceBatch;
using trkexport::PieceRing;
using trkexport::PointPiece;
using trkexport::readAhead;
using trkexport::TrackInfo;

// A piece the reader hands over, as the writer must see it again.
struct Sent {
  std::size_t line = 0;  // firstLine, and the seed of its points
  std::size_t points = 0;
  bool startsTrack = false;
  bool startsSegment = false;
  bool endsSegment = false;
  int datum = -1;  // index in datums(), -1: none
  std::string track;
  std::string input;
  bool endOfFile = false;
};

const std::vector<DatumShift>& datums() {
  static const std::vector<DatumShift> all = {{"Tokyo", 739.845, 0.10037483, -128, 481, 664},
                                              {"Other", 1, 0, 2, 3, 4}};
  return all;
}

double latitudeOf(std::size_t line, std::size_t k) {
  return static_cast<double>(line) + static_cast<double>(k) / 4096;
}

// Fills the reader's piece as TrackReader would, and the track it belongs to. The datum is the
// reader's own copy: it is changed after the piece is added, as the next datum line would.
void fill(const Sent& s, PointPiece& piece, TrackInfo& track, DatumShift& readersDatum) {
  piece.clearPoints();
  piece.startsTrack = s.startsTrack;
  piece.startsSegment = s.startsSegment;
  piece.endsSegment = s.endsSegment;
  piece.firstLine = s.line;
  piece.datumLine = s.line + 1;
  if (s.datum >= 0) {
    readersDatum = datums()[static_cast<std::size_t>(s.datum)];
    piece.datum = &readersDatum;
  } else {
    piece.datum = nullptr;
  }
  for (std::size_t k = 0; k < s.points; ++k) {
    piece.latitude.push_back(latitudeOf(s.line, k));
    piece.longitude.push_back(-latitudeOf(s.line, k));
    piece.height.push_back(static_cast<double>(k));
    piece.hasHeight.push_back(k % 2 == 0 ? 1 : 0);
  }
  if (s.startsTrack) track.name = s.track;
}

// What the shifting thread does to each point, when there is one.
constexpr double kShiftedBy = 1000;

// Hands every item of `sent` over, through a shifting thread when `shifted`, and checks that each
// arrives once, in order, whole; `added` counts what the reader has added so far, for the
// caller's checks of how far it runs ahead.
void handOver(const std::vector<Sent>& sent, bool shifted = false,
              const std::function<void(std::size_t taken, std::size_t added)>& onTaken = {}) {
  const double offset = shifted ? kShiftedBy : 0;
  std::function<void(PointPiece&, const std::string&)> shift;
  if (shifted) {
    shift = [](PointPiece& piece, const std::string&) {
      for (double& lat : piece.latitude) lat += kShiftedBy;
    };
  }
  std::atomic<std::size_t> added{0};
  std::size_t taken = 0;
  auto expectNext = [&](const Sent& got) {
    ASSERT_LT(taken, sent.size());
    const Sent& want = sent[taken];
    EXPECT_EQ(got.endOfFile, want.endOfFile) << "item " << taken;
    if (!want.endOfFile) {
      EXPECT_EQ(got.line, want.line) << "item " << taken;
      EXPECT_EQ(got.points, want.points) << "item " << taken;
      EXPECT_EQ(got.startsTrack, want.startsTrack) << "item " << taken;
      EXPECT_EQ(got.startsSegment, want.startsSegment) << "item " << taken;
      EXPECT_EQ(got.endsSegment, want.endsSegment) << "item " << taken;
      EXPECT_EQ(got.datum, want.datum) << "item " << taken;
      if (want.startsTrack) {
        EXPECT_EQ(got.track, want.track) << "item " << taken;
      }
      EXPECT_EQ(got.input, want.input) << "item " << taken;
    }
    ++taken;
    if (onTaken) onTaken(taken, added.load());
  };
  readAhead(
      [&](PieceRing& ring) {
        PointPiece piece;
        TrackInfo track;
        DatumShift readersDatum;
        for (const Sent& s : sent) {
          if (s.endOfFile) {
            if (!ring.addEndOfFile()) return;
          } else {
            fill(s, piece, track, readersDatum);
            if (!ring.add(piece, track, s.input)) return;
            readersDatum = DatumShift{"changed", 9, 9, 9, 9, 9};
          }
          ++added;
        }
      },
      shift,
      [&](PointPiece& piece, const TrackInfo& track, const std::string& input) {
        Sent got;
        got.line = piece.firstLine;
        got.points = piece.size();
        got.startsTrack = piece.startsTrack;
        got.startsSegment = piece.startsSegment;
        got.endsSegment = piece.endsSegment;
        got.track = track.name;
        got.input = input;
        if (piece.datum != nullptr) {
          const auto it = std::find(datums().begin(), datums().end(), *piece.datum);
          got.datum = it == datums().end() ? -2 : static_cast<int>(it - datums().begin());
        }
        EXPECT_EQ(piece.datumLine, piece.firstLine + 1);
        for (std::size_t k = 0; k < piece.size(); ++k) {
          if (piece.latitude[k] != latitudeOf(piece.firstLine, k) + offset ||
              piece.longitude[k] != -latitudeOf(piece.firstLine, k) ||
              piece.height[k] != static_cast<double>(k) || piece.hasHeight[k] != (k % 2 == 0)) {
            ADD_FAILURE() << "point " << k << " of the piece at line " << piece.firstLine;
            break;
          }
        }
        expectNext(got);
      },
      [&] {
        Sent got;
        got.endOfFile = true;
        expectNext(got);
      });
  EXPECT_EQ(taken, sent.size());
}

// Road-shaped input: files of many short segments, one piece each, some empty, tracks changing
// inside a batch, datums changing between pieces; a file of no pieces; segments of several whole
// pieces that cannot share one batch.
std::vector<Sent> roadShaped() {
  std::vector<Sent> sent;
  std::size_t line = 1;
  auto piece = [&](const std::string& input, std::size_t points, bool startsSegment,
                   bool endsSegment, int datum) {
    Sent s;
    s.line = line;
    line += points + 2;
    s.points = points;
    s.startsSegment = startsSegment;
    s.endsSegment = endsSegment;
    s.datum = datum;
    s.input = input;
    sent.push_back(s);
  };
  auto startTrack = [&](const std::string& name) {
    sent.back().startsTrack = true;
    sent.back().track = name;
  };
  auto endOfFile = [&] {
    Sent s;
    s.endOfFile = true;
    sent.push_back(s);
  };
  for (int file = 0; file < 3; ++file) {
    const std::string input = "links-" + std::to_string(file) + ".trk";
    for (std::size_t segment = 0; segment < 3 * PieceBatch::kItems + 5; ++segment) {
      // 0 to 9 points: the empty segment of a header with no points among them.
      piece(input, segment % 10, true, true, file == 1 ? static_cast<int>(segment / 97 % 2) : 0);
      if (segment % 37 == 0) startTrack(input + " track " + std::to_string(segment));
    }
    endOfFile();
  }
  endOfFile();  // a file that held no piece
  const std::string longFile = "long.trk";
  for (std::size_t segment = 0; segment < 4; ++segment) {
    for (std::size_t k = 0; k < 3; ++k) {
      piece(longFile, PointPiece::kPieceSize - (k == 2 ? 7 : 0), k == 0, k == 2, -1);
    }
    if (segment % 2 == 0) sent[sent.size() - 3].startsTrack = true;
  }
  for (Sent& s : sent) {
    if (s.startsTrack && s.track.empty()) s.track = s.input;
  }
  endOfFile();
  return sent;
}

TEST(PieceRing, EveryPieceArrivesOnceInOrderWholeAndTheReaderStaysWithinTheRing) {
  const std::vector<Sent> sent = roadShaped();
  for (bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "through a shifting thread" : "straight to the writer");
    // The writer holds one batch: the reader can have added at most the other slots of the ring
    // or rings beyond it, and one more piece waiting for a slot.
    const std::size_t rings = shifted ? 2 : 1;
    handOver(sent, shifted, [rings](std::size_t taken, std::size_t added) {
      EXPECT_LE(added, taken + rings * PieceRing::kSlots * PieceBatch::kItems + 1);
    });
  }
}

TEST(PieceRing, ShortPiecesGoOverManyInABatch) {
  // The writer sees the first piece only once its batch is full: so many pieces, or so many
  // points, have been added by then: links of 6 points, empty segments, whole pieces. A batch
  // per piece would wake the writer per link.
  for (std::size_t points : {std::size_t{6}, std::size_t{0}, PointPiece::kPieceSize}) {
    SCOPED_TRACE(points);
    const std::size_t addedAtFirst =
        points == 0 ? PieceBatch::kItems
                    : std::min(PieceBatch::kItems, PieceBatch::kPoints / points);
    std::vector<Sent> sent;
    for (std::size_t k = 0; k < 3 * PieceBatch::kItems; ++k) {
      Sent s;
      s.line = 10 * k + 1;
      s.points = points;
      s.startsSegment = s.endsSegment = true;
      s.startsTrack = k == 0;
      s.track = "R";
      s.input = "in.trk";
      sent.push_back(s);
    }
    Sent end;
    end.endOfFile = true;
    sent.push_back(end);
    handOver(sent, false, [addedAtFirst](std::size_t taken, std::size_t added) {
      if (taken == 1) {
        EXPECT_GE(added, addedAtFirst);
      }
    });
  }
}

// A shifting thread that leaves the points as they are, or none.
std::function<void(PointPiece&, const std::string&)> noShift(bool shifted) {
  if (!shifted) return {};
  return [](PointPiece&, const std::string&) {};
}

TEST(PieceRing, AReadingFailureArrivesAfterThePiecesBeforeIt) {
  // The reader fails before any piece, inside the first batch, at a batch's end, or after many;
  // with a shifting thread between, or none.
  for (bool shifted : {false, true}) {
    for (std::size_t piecesBefore : {std::size_t{0}, std::size_t{3}, PieceBatch::kItems,
                                     2 * PieceRing::kSlots * PieceBatch::kItems + 1}) {
      SCOPED_TRACE(std::to_string(piecesBefore) + (shifted ? " shifted" : ""));
      std::size_t seen = 0;
      try {
        readAhead(
            [&](PieceRing& ring) {
              PointPiece piece;
              const TrackInfo track;
              const std::string input = "in.trk";
              for (std::size_t k = 0; k < piecesBefore; ++k) {
                piece.firstLine = k + 1;
                if (!ring.add(piece, track, input)) return;
              }
              throw std::runtime_error("the input cannot be read");
            },
            noShift(shifted),
            [&](PointPiece& piece, const TrackInfo&, const std::string&) {
              EXPECT_EQ(piece.firstLine, ++seen);
            },
            [&] { ADD_FAILURE() << "no file ended"; });
        ADD_FAILURE() << "the reading failure did not come through";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the input cannot be read");
      }
      EXPECT_EQ(seen, piecesBefore);
    }
  }
}

TEST(PieceRing, AShiftingFailureArrivesAfterThePiecesBeforeItAndStopsTheReader) {
  // The shift fails at its first piece, inside a batch, or after many batches; the reader, with
  // no end, only stops once told to.
  for (std::size_t failAt :
       {std::size_t{1}, std::size_t{40}, 3 * PieceRing::kSlots * PieceBatch::kItems + 7}) {
    SCOPED_TRACE(failAt);
    std::atomic<bool> readerSawTheStop{false};
    std::size_t seen = 0;
    try {
      readAhead(
          [&](PieceRing& ring) {
            PointPiece piece;
            const TrackInfo track;
            const std::string input = "in.trk";
            for (std::size_t line = 1;; ++line) {
              piece.firstLine = line;
              if (!ring.add(piece, track, input)) break;
            }
            readerSawTheStop = true;
          },
          [&](PointPiece& piece, const std::string& input) {
            if (piece.firstLine == failAt) throw std::range_error("cannot shift in " + input);
          },
          [&](PointPiece& piece, const TrackInfo&, const std::string&) {
            EXPECT_EQ(piece.firstLine, ++seen);
          },
          [&] { ADD_FAILURE() << "no file ended"; });
      ADD_FAILURE() << "the shifting failure did not come through";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "cannot shift in in.trk");
    }
    EXPECT_TRUE(readerSawTheStop.load());
    EXPECT_EQ(seen, failAt - 1);
  }
}

TEST(PieceRing, AWritingFailureStopsTheReaderAndComesThrough) {
  // A reader with no end: only the writer's stop ends it, waiting for room or between pieces;
  // with a shifting thread between, or none.
  for (bool shifted : {false, true}) {
    for (std::size_t failAt :
         {std::size_t{1}, PieceBatch::kItems, 5 * PieceRing::kSlots * PieceBatch::kItems + 2}) {
      SCOPED_TRACE(std::to_string(failAt) + (shifted ? " shifted" : ""));
      std::atomic<bool> readerSawTheStop{false};
      std::size_t seen = 0;
      try {
        readAhead(
            [&](PieceRing& ring) {
              PointPiece piece;
              const TrackInfo track;
              const std::string input = "in.trk";
              for (std::size_t line = 1;; ++line) {
                piece.firstLine = line;
                if (line % 3 == 0 ? !ring.addEndOfFile() : !ring.add(piece, track, input)) break;
              }
              readerSawTheStop = true;
            },
            noShift(shifted),
            [&](PointPiece&, const TrackInfo&, const std::string&) {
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
}

}  // namespace
