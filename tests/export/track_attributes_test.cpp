// The attributes every format with them writes: the route code as a number and the name after it,
// and a track's lines counted and measured on the WGS84 ellipsoid.
#include "export/track_attributes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/piece_ring.h"

namespace {

using trkexport::TrackFigures;
using trkexport::TrackInfo;

TEST(TrackAttributes, RouteCodeAndRouteName) {
  struct Case {
    TrackInfo track;  // the route code as the reader finds it: five leading digits
    std::optional<std::int32_t> number;
    std::string routeName;
  };
  const Case cases[] = {
      {{"00020国道20号甲州街道", "00020", ""}, 20, "国道20号甲州街道"},
      {{"12345 <Main> & Road", "12345", ""}, 12345, "<Main> & Road"},
      {{"00000X", "00000", ""}, 0, "X"},
      {{"99999", "99999", ""}, 99999, ""},
      {{"無名", "", ""}, std::nullopt, "無名"},
      {{"1234 short", "", ""}, std::nullopt, "1234 short"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trkexport::routeNumber(c.track), c.number) << c.track.name;
    EXPECT_EQ(std::string(trkexport::routeName(c.track)), c.routeName) << c.track.name;
  }
}

// A piece of a track: its points (longitude, latitude) and where it stands in its segment.
struct Piece {
  std::vector<std::pair<double, double>> points;
  bool startsTrack = false;
  bool startsSegment = true;
  bool endsSegment = true;
};

// The length of each track of `pieces` as the writing pass measures it, its measuring stage of
// `threads` threads between the shifting and the writer.
std::vector<double> measured(const std::vector<Piece>& pieces, unsigned threads) {
  trkexport::Geodesic geodesic;
  geodesic.load();
  const trkexport::Measuring measuring{
      [&geodesic](trkexport::PieceBatch& batch) { TrackFigures::measure(batch, geodesic); },
      threads};
  std::vector<double> lengths;
  TrackFigures figures;
  trkexport::readAhead(
      [&pieces](trkexport::PieceRing& ring) {
        const TrackInfo track;
        const std::string input = "in.trk";
        trkexport::PointPiece piece;
        for (const Piece& p : pieces) {
          piece.clearPoints();
          piece.startsTrack = p.startsTrack;
          piece.startsSegment = p.startsSegment;
          piece.endsSegment = p.endsSegment;
          for (const auto& [longitude, latitude] : p.points) {
            piece.longitude.push_back(longitude);
            piece.latitude.push_back(latitude);
            piece.height.push_back(0);
            piece.hasHeight.push_back(0);
          }
          if (!ring.add(piece, track, input)) return;
        }
        ring.addEndOfFile();
      },
      [](trkexport::PointPiece&, const std::string&) {},
      [&](trkexport::PointPiece& piece, const TrackInfo&, const std::string&) {
        if (piece.startsTrack) {
          if (!lengths.empty()) lengths.back() = figures.metres();
          figures.startTrack();
          lengths.push_back(0);
        }
        figures.piece(piece);
      },
      [&] {
        if (!lengths.empty()) lengths.back() = figures.metres();
      },
      &measuring);
  return lengths;
}

TEST(TrackAttributes, LinesAreMeasuredOnTheEllipsoidAndNotAcrossTheirGaps) {
  // A degree of the meridian from the equator: 110574.389 m on WGS84 (110574.3886 by
  // GeographicLib). A second segment far away adds its own length only, not the way from the
  // first; a segment in two pieces has the step between them.
  const std::vector<Piece> tracks = {
      {{{0, 0}, {0, 1}}, true},
      {{{139, 35}, {139, 35}}},
      {{{0, 0}}, true, true, false},
      {{{0, 1}}, false, false, true},
      // A segment of one point has no length, nor a step to the next segment.
      {{{10, 10}}, true},
      {{{0, 0}}},
      {{}, true},
  };
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    const std::vector<double> lengths = measured(tracks, threads);
    ASSERT_EQ(lengths.size(), 4u);
    EXPECT_EQ(TrackFigures::lengthTextOf(lengths[0]), "110574.389");
    EXPECT_EQ(TrackFigures::lengthTextOf(lengths[1]), "110574.389");
    EXPECT_EQ(TrackFigures::lengthTextOf(lengths[2]), "0.000");
    EXPECT_EQ(TrackFigures::lengthTextOf(lengths[3]), "0.000");
  }
  TrackFigures figures;
  figures.startLine();
  figures.position();
  figures.position();
  EXPECT_EQ(figures.segments(), 1u);
  EXPECT_EQ(figures.points(), 2u);
  figures.startTrack();
  EXPECT_EQ(figures.lengthText(), "0.000");
  EXPECT_EQ(figures.segments(), 0u);
}

TEST(TrackAttributes, ATracksLengthIsTheSameWhateverTheMeasuringThreads) {
  // Tracks of many pieces, over many batches of the ring, in segments across pieces, and steps
  // from centimetres to kilometres, so that a sum's last bits follow the order of its parts.
  std::vector<Piece> pieces;
  std::uint32_t seed = 99;
  double longitude = 139, latitude = 35;
  for (int track = 0; track < 6; ++track) {
    for (int k = 0; k < 40; ++k) {
      Piece p;
      p.startsTrack = k == 0;
      p.startsSegment = k % 4 == 0;
      p.endsSegment = k % 4 == 3;
      const int count = (k * 37 + track * 11) % 1024 + 1;
      for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double reach = (seed >> 8) % 2 ? 1e-7 * (seed % 1000) : 1e-3 * (seed % 10 + 1);
        latitude += (seed >> 3) % 2 ? reach : -reach;
        longitude += (seed >> 5) % 2 ? reach : -reach / 3;
        p.points.emplace_back(longitude, latitude);
      }
      pieces.push_back(std::move(p));
    }
  }
  const std::vector<double> one = measured(pieces, 1);
  ASSERT_EQ(one.size(), 6u);
  for (const unsigned threads : {2u, 4u, 8u, 15u}) {
    SCOPED_TRACE(threads);
    const std::vector<double> shared = measured(pieces, threads);
    ASSERT_EQ(shared.size(), one.size());
    for (std::size_t t = 0; t < one.size(); ++t) {
      EXPECT_GT(one[t], 1000.0);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(shared[t]), std::bit_cast<std::uint64_t>(one[t]));
    }
  }
}

TEST(TrackAttributes, LengthsAreWrittenToTheMillimetre) {
  EXPECT_EQ(TrackFigures::lengthTextOf(0), "0.000");
  EXPECT_EQ(TrackFigures::lengthTextOf(27791.63949), "27791.639");
  EXPECT_EQ(TrackFigures::lengthTextOf(27791.6395001), "27791.640");
  EXPECT_EQ(TrackFigures::lengthTextOf(1e9), "1000000000.000");
  EXPECT_EQ(TrackFigures::lengthMetresOf(27791.63949), 27791.639);
}

}  // namespace
