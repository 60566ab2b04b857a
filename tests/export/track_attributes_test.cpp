// The attributes every format with them writes: the route code as a number and the name after it,
// and a track's lines counted and measured on the WGS84 ellipsoid.
#include "export/track_attributes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/track_totals.h"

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

TEST(TrackAttributes, LinesAreMeasuredOnTheEllipsoidAndNotAcrossTheirGaps) {
  trkexport::Geodesic geodesic;
  TrackFigures figures(geodesic);
  figures.startTrack();
  // A degree of the meridian from the equator: 110574.389 m on WGS84 (110574.3886 by
  // GeographicLib).
  figures.startLine();
  figures.position(0, 0);
  figures.position(0, 1);
  EXPECT_EQ(figures.lengthText(), "110574.389");
  // A second line far away adds its own length only, not the way from the first.
  figures.startLine();
  figures.position(139, 35);
  figures.position(139, 35);
  EXPECT_EQ(figures.lengthText(), "110574.389");
  EXPECT_EQ(figures.segments(), 2u);
  EXPECT_EQ(figures.points(), 4u);
  EXPECT_EQ(figures.lengthMetres(), 110574.389);
  figures.startTrack();
  EXPECT_EQ(figures.lengthText(), "0.000");
  EXPECT_EQ(figures.segments(), 0u);
}

TEST(TrackAttributes, TheSumOfManyStepsIsTheSameWhateverTheThreads) {
  // Steps of lengths from centimetres to kilometres, so that a sum's last bits follow the order in
  // which its parts are added: 10,277 steps, ten full blocks and a part of one.
  std::vector<trkexport::GeodesicStep> steps;
  double latitude = 35, longitude = 139;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < 10 * trkexport::Geodesic::kBlockSteps + 37; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double reach = (seed >> 8) % 2 ? 1e-7 * (seed % 1000) : 1e-2 * (seed % 10 + 1);
    const double lat = latitude + ((seed >> 3) % 2 ? reach : -reach);
    const double lon = longitude + ((seed >> 5) % 2 ? reach : -reach / 3);
    steps.push_back({latitude, longitude, lat, lon});
    latitude = lat;
    longitude = lon;
  }
  trkexport::Geodesic geodesic;
  const double one = geodesic.total(steps, 1);
  EXPECT_GT(one, 1000.0);
  for (const unsigned threads : {2u, 3u, 4u, 7u, 8u, 15u, 0u}) {
    SCOPED_TRACE(threads);
    const double shared = geodesic.total(steps, threads);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shared), std::bit_cast<std::uint64_t>(one));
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

namespace {

// The survey's figures come back in their order, exactly, across the log's blocks.
TEST(TrackTotalsLog, FiguresComeBackInOrderAcrossBlocks) {
  trkexport::TrackTotalsLog log;
  const TrackFigures::Totals some[] = {
      {0, 0, 0.0},
      {1, 2, 91.2164999},
      {127, 128, 1e-300},
      {16384, 1u << 31, 6.02e23},
      {SIZE_MAX, SIZE_MAX - 1, -0.0},
  };
  constexpr std::size_t kTracks = 30000;  // some ten bytes each: several blocks of 64 KB
  for (std::size_t i = 0; i < kTracks; ++i) log.add(some[i % std::size(some)]);
  for (std::size_t i = 0; i < kTracks; ++i) {
    const TrackFigures::Totals want = some[i % std::size(some)];
    const TrackFigures::Totals got = log.next();
    ASSERT_EQ(got.segments, want.segments) << i;
    ASSERT_EQ(got.points, want.points) << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.metres), std::bit_cast<std::uint64_t>(want.metres))
        << i;
  }
  const TrackFigures::Totals past = log.next();
  EXPECT_EQ(past.segments + past.points, 0u);
}

}  // namespace
