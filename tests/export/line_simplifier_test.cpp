// The significance of points against Douglas–Peucker run at one tolerance, and the choice of the
// smallest tolerance that fits.
#include "export/line_simplifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "export/earth.h"

namespace trkexport {
namespace {

// Douglas–Peucker at one tolerance, recursively, on the same local plane.
void reference(const std::vector<std::int32_t>& lat, const std::vector<std::int32_t>& lon,
               std::size_t first, std::size_t last, double tolerance, std::vector<bool>& keep) {
  const double xs = earth::kMetresPerMicroDegree * std::cos(lat[0] * 1e-6 * std::numbers::pi / 180);
  auto x = [&](std::size_t i) { return (lon[i] - lon[0]) * xs; };
  auto y = [&](std::size_t i) { return (lat[i] - lat[0]) * earth::kMetresPerMicroDegree; };
  double farthest = -1;
  std::size_t split = first;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double dx = x(last) - x(first), dy = y(last) - y(first);
    double px = x(i) - x(first), py = y(i) - y(first);
    const double l2 = dx * dx + dy * dy;
    if (l2 > 0) {
      double t = (px * dx + py * dy) / l2;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      px -= t * dx;
      py -= t * dy;
    }
    const double d = std::hypot(px, py);
    if (d > farthest) {
      farthest = d;
      split = i;
    }
  }
  if (farthest > tolerance) {
    keep[split] = true;
    reference(lat, lon, first, split, tolerance, keep);
    reference(lat, lon, split, last, tolerance, keep);
  }
}

TEST(LineSimplifier, SignificanceIsTheDistanceFromTheChordCappedByTheSplitAbove) {
  // From (0, 0) to (0, 10000) micro-degrees: X 500 off the chord, Y beyond X on the other side,
  // 905 from the chord A-X, but kept only as long as X is.
  std::vector<std::int32_t> lat = {0, 500, -400, 0};
  std::vector<std::int32_t> lon = {0, 2000, 2100, 10000};
  LineSimplifier simplifier;
  std::vector<double> s;
  simplifier.significance(lat, lon, s);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_TRUE(std::isinf(s[0]));
  EXPECT_TRUE(std::isinf(s[3]));
  EXPECT_NEAR(s[1], 500 * earth::kMetresPerMicroDegree, 0.01);
  EXPECT_NEAR(s[2], 500 * earth::kMetresPerMicroDegree, 0.01);
}

TEST(LineSimplifier, AToleranceKeepsWhatDouglasPeuckerKeeps) {
  unsigned seed = 7;
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % 2001) - 1000;
  };
  LineSimplifier simplifier;
  for (int line = 0; line < 20; ++line) {
    std::vector<std::int32_t> lat = {35000000}, lon = {139000000};
    for (int i = 1; i < 300; ++i) {
      lat.push_back(lat.back() + random());
      lon.push_back(lon.back() + 300 + random());
    }
    std::vector<double> s;
    simplifier.significance(lat, lon, s);
    for (double tolerance : {1.0, 10.0, 40.0, 150.0}) {
      std::vector<bool> keep(lat.size(), false);
      keep.front() = keep.back() = true;
      reference(lat, lon, 0, lat.size() - 1, tolerance, keep);
      for (std::size_t i = 0; i < lat.size(); ++i) {
        EXPECT_EQ(s[i] > tolerance, keep[i])
            << "line " << line << ", point " << i << " at " << tolerance << " m: " << s[i];
      }
    }
  }
}

// The significance by the plain recursion, every point of every span weighed: what the
// simplifier must give, to the bit, however it saves work.
std::vector<double> plainSignificance(const std::vector<std::int32_t>& lat,
                                      const std::vector<std::int32_t>& lon,
                                      std::uint64_t* evaluations = nullptr) {
  const std::size_t n = lat.size();
  std::vector<double> out(n, std::numeric_limits<double>::infinity());
  if (n < 3) return out;
  const double xs = earth::kMetresPerMicroDegree * std::cos(lat[0] * 1e-6 * std::numbers::pi / 180);
  auto x = [&](std::size_t i) { return (lon[i] - lon[0]) * xs; };
  auto y = [&](std::size_t i) { return (lat[i] - lat[0]) * earth::kMetresPerMicroDegree; };
  struct Span {
    std::size_t first, last;
    double cap;
  };
  std::vector<Span> spans = {{0, n - 1, std::numeric_limits<double>::infinity()}};
  while (!spans.empty()) {
    const Span s = spans.back();
    spans.pop_back();
    if (s.last - s.first < 2) continue;
    const double dx = x(s.last) - x(s.first), dy = y(s.last) - y(s.first);
    const double l2 = dx * dx + dy * dy;
    double farthest2 = -1;
    std::size_t split = s.first + 1;
    for (std::size_t i = s.first + 1; i < s.last; ++i) {
      double px = x(i) - x(s.first), py = y(i) - y(s.first);
      if (l2 > 0) {
        const double t = std::clamp((px * dx + py * dy) / l2, 0.0, 1.0);
        px -= t * dx;
        py -= t * dy;
      }
      if (px * px + py * py > farthest2) {
        farthest2 = px * px + py * py;
        split = i;
      }
    }
    if (evaluations != nullptr) *evaluations += s.last - s.first - 1;
    out[split] = std::min(s.cap, std::sqrt(farthest2));
    spans.push_back({s.first, split, out[split]});
    spans.push_back({split, s.last, out[split]});
  }
  return out;
}

struct Line {
  const char* name;
  std::vector<std::int32_t> lat, lon;
};

// A line of n points by Tokyo station, the i-th place(i) micro-degrees (north, east) from it.
template <typename Place>
Line lineOf(const char* name, std::size_t n, Place place) {
  Line line{name, {}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const auto [lat, lon] = place(i);
    line.lat.push_back(35681236 + lat);
    line.lon.push_back(139767125 + lon);
  }
  return line;
}

// Lines a receiver standing still or wavering between places gives, within one chunk: the plain
// recursion weighs them in time quadratic in their length.
std::vector<Line> standingLines(std::size_t n) {
  std::vector<Line> lines;
  auto add = [&](const char* name, auto place) { lines.push_back(lineOf(name, n, place)); };
  using P = std::pair<std::int32_t, std::int32_t>;
  add("one place", [](std::size_t) { return P{0, 0}; });
  // Drives of steps up to 10 m each way, as a road goes.
  std::vector<P> drive(n);
  std::uint32_t seed = 5;
  for (std::size_t i = 1; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto step = static_cast<std::int32_t>((seed >> 8) % 181) - 90;
    drive[i] = {drive[i - 1].first + step, drive[i - 1].second + 60 + step / 3};
  }
  add("parked between two drives", [n, &drive](std::size_t i) {
    return drive[i < n / 4 ? i : i < 3 * n / 4 ? n / 4 : i - n / 2];
  });
  add("parked at the start", [n, &drive](std::size_t i) { return drive[i < n / 2 ? 0 : i]; });
  add("parked at the end", [n, &drive](std::size_t i) { return drive[std::min(i, n / 2)]; });
  add("wavering between two places", [](std::size_t i) { return P{0, i % 2 == 1 ? 25 : 0}; });
  return lines;
}

TEST(LineSimplifier, RepeatedPointsGiveWhatThePlainRecursionGives) {
  LineSimplifier simplifier;
  std::vector<double> s;
  std::vector<Line> lines = standingLines(301);
  // A walk that often stands, goes back to where it stood and runs along one meridian.
  unsigned seed = 99;
  auto random = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % range);
  };
  for (int walk = 0; walk < 30; ++walk) {
    Line line{"a walk with stops", {35000000}, {139000000}};
    for (int i = 1; i < 400; ++i) {
      const std::int32_t kind = random(6);
      line.lat.push_back(line.lat.back() + (kind < 3 ? 0 : random(41) - 20));
      line.lon.push_back(kind == 0   ? line.lon.back()
                         : kind == 1 ? line.lon[0]
                                     : line.lon.back() + random(41) - 10);
    }
    lines.push_back(std::move(line));
  }
  lines.push_back({"three points, two the same", {0, 0, 0}, {0, 5, 5}});
  lines.push_back({"there and back", {0, 10, 10, 0}, {0, 0, 0, 0}});
  for (const Line& line : lines) {
    simplifier.significance(line.lat, line.lon, s);
    const std::vector<double> expected = plainSignificance(line.lat, line.lon);
    ASSERT_EQ(s.size(), expected.size()) << line.name;
    for (std::size_t i = 0; i < s.size(); ++i) {
      ASSERT_EQ(s[i], expected[i]) << line.name << ", point " << i;
    }
  }
}

// The work counted, not timed: a whole chunk of such points weighs each point a few times, where
// the plain recursion weighs about half the chunk for each (134 million distances).
TEST(LineSimplifier, AStandingReceiverIsWeighedInLinearWork) {
  LineSimplifier simplifier;
  std::vector<double> s;
  for (const Line& line : standingLines(LineSimplifier::kChunk)) {
    simplifier.significance(line.lat, line.lon, s);
    EXPECT_LE(simplifier.evaluations(), 20 * LineSimplifier::kChunk) << line.name;
  }
}

// Lines on which the plain recursion, even without repeated neighbours and chords every point
// lies on, splits off one point at a time.
std::vector<Line> quadraticLines(std::size_t n) {
  std::vector<Line> lines;
  auto add = [&](const char* name, auto place) { lines.push_back(lineOf(name, n, place)); };
  using P = std::pair<std::int32_t, std::int32_t>;
  // A parked receiver's fix on one of three places a metre apart: from a chord, every point at
  // the third place ties, and the first of them is split off.
  std::vector<std::size_t> place(n);
  std::uint32_t seed = 3;
  for (std::size_t& p : place) {
    seed = seed * 1103515245u + 12345u;
    p = (seed >> 8) % 3;
  }
  add("jitter among three places", [&place](std::size_t i) {
    constexpr P kPlaces[] = {{0, 0}, {4, 6}, {-3, 9}};
    return kPlaces[place[i]];
  });
  // Swings north and south a micro-degree shorter, or longer, each time: the farthest point from
  // a chord is always its first, or its last.
  add("shrinking zigzag", [n](std::size_t i) {
    const auto swing = static_cast<std::int32_t>(20 + n - i);
    return P{i % 2 == 0 ? swing : -swing, static_cast<std::int32_t>(i)};
  });
  add("growing zigzag", [](std::size_t i) {
    const auto swing = static_cast<std::int32_t>(20 + i);
    return P{i % 2 == 0 ? swing : -swing, static_cast<std::int32_t>(3 * i)};
  });
  // Laps of a closed course of 12 points, every lap on the same points.
  add("laps of a course", [](std::size_t i) {
    const double angle = static_cast<double>(i % 12) * std::numbers::pi / 6;
    return P{static_cast<std::int32_t>(std::lround(900 * std::sin(angle))),
             static_cast<std::int32_t>(std::lround(1100 * std::cos(angle)))};
  });
  return lines;
}

// The work of a balanced recursion, to a factor: each point weighed about once per level.
std::uint64_t nLogN(std::size_t n) {
  return n * static_cast<std::uint64_t>(std::bit_width(n));
}

TEST(LineSimplifier, TheQuadraticLinesAreQuadraticInThePlainRecursion) {
  // Otherwise the bound below would hold for want of a hard line: twice the points, four times
  // the work.
  const std::vector<Line> small = quadraticLines(1024), large = quadraticLines(2048);
  for (std::size_t k = 0; k < small.size(); ++k) {
    std::uint64_t smallWork = 0, largeWork = 0;
    plainSignificance(small[k].lat, small[k].lon, &smallWork);
    plainSignificance(large[k].lat, large[k].lon, &largeWork);
    EXPECT_GT(largeWork, 3.5 * static_cast<double>(smallWork)) << large[k].name;
  }
}

// Counted, not timed: a chunk the plain recursion would weigh in some 134 million distances.
TEST(LineSimplifier, EveryLineIsWeighedInWorkOfNLogN) {
  constexpr std::uint64_t kFactor = LineSimplifier::kWorkPerPointAndLevel + 2;
  LineSimplifier simplifier;
  std::vector<double> s;
  for (std::size_t n : {std::size_t{1000}, LineSimplifier::kChunk}) {
    for (const Line& line : quadraticLines(n)) {
      simplifier.significance(line.lat, line.lon, s);
      EXPECT_LE(simplifier.evaluations(), kFactor * nLogN(n)) << line.name << ", " << n;
    }
  }
}

// The distance in metres of point i from the chord a-b as a segment, on the simplifier's plane.
double chordDistance(const Line& line, std::size_t a, std::size_t b, std::size_t i) {
  const double xs =
      earth::kMetresPerMicroDegree * std::cos(line.lat[0] * 1e-6 * std::numbers::pi / 180);
  auto x = [&](std::size_t k) { return (line.lon[k] - line.lon[0]) * xs; };
  auto y = [&](std::size_t k) {
    return (line.lat[k] - line.lat[0]) * earth::kMetresPerMicroDegree;
  };
  const double dx = x(b) - x(a), dy = y(b) - y(a);
  double px = x(i) - x(a), py = y(i) - y(a);
  const double l2 = dx * dx + dy * dy;
  if (l2 > 0) {
    const double t = std::clamp((px * dx + py * dy) / l2, 0.0, 1.0);
    px -= t * dx;
    py -= t * dy;
  }
  return std::sqrt(px * px + py * py);
}

// Past the budget the splits are no longer Douglas–Peucker's, but what a tolerance keeps still
// draws every point it drops within the tolerance of the line drawn.
TEST(LineSimplifier, PastTheBudgetEveryDroppedPointLiesWithinTheTolerance) {
  LineSimplifier simplifier;
  std::vector<double> s;
  for (const Line& line : quadraticLines(LineSimplifier::kChunk)) {
    simplifier.significance(line.lat, line.lon, s);
    std::size_t moves = 1;  // the points the budget counts: those not repeating the one before
    for (std::size_t i = 1; i < line.lat.size(); ++i) {
      moves += line.lat[i] != line.lat[i - 1] || line.lon[i] != line.lon[i - 1];
    }
    ASSERT_GT(simplifier.evaluations(), LineSimplifier::kWorkPerPointAndLevel * nLogN(moves))
        << line.name << " stays within the budget";
    std::vector<double> finite;
    for (double v : s) {
      if (std::isfinite(v)) finite.push_back(v);
    }
    std::sort(finite.begin(), finite.end());
    // Tolerances at the significances themselves, where keeping and dropping meet.
    for (double quantile : {0.0, 0.25, 0.5, 0.9, 0.999, 1.0}) {
      const double tolerance =
          finite[static_cast<std::size_t>(quantile * static_cast<double>(finite.size() - 1))];
      std::size_t before = 0, dropped = 0;
      for (std::size_t i = 1; i < s.size(); ++i) {
        if (!(s[i] > tolerance)) continue;
        for (std::size_t k = before + 1; k < i; ++k, ++dropped) {
          ASSERT_LE(chordDistance(line, before, i, k), tolerance)
              << line.name << " at " << tolerance << " m: point " << k << " between " << before
              << " and " << i;
        }
        before = i;
      }
      if (quantile > 0.5) {
        EXPECT_GT(dropped, 0u) << line.name << " at " << tolerance << " m";
      }
    }
  }
}

// Random walks and roads stay far within the budget: their pages stay as they were, to the bit.
TEST(LineSimplifier, WalksAndRoadsGiveThePlainRecursionOverAWholeChunk) {
  const std::size_t n = LineSimplifier::kChunk;
  std::vector<Line> lines;
  std::uint32_t seed = 12345;
  auto random = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % range);
  };
  for (int walk = 0; walk < 3; ++walk) {
    // Steps of up to 10 m each way drifting east, as the benchmark's long tracks.
    Line line{"a random walk", {35681236}, {139767125}};
    for (std::size_t i = 1; i < n; ++i) {
      line.lat.push_back(line.lat.back() + random(201) - 100);
      line.lon.push_back(line.lon.back() + 40 + random(201) - 100);
    }
    lines.push_back(std::move(line));
  }
  for (int road = 0; road < 3; ++road) {
    // Steps of 25 to 250 m that turn by an eighth of a right angle now and then, whole
    // micro-degrees as the track files give them.
    Line line{"a road", {35681236}, {139767125}};
    int heading = random(32);
    double lat = line.lat[0], lon = line.lon[0];
    for (std::size_t i = 1; i < n; ++i) {
      const std::int32_t turn = random(8);
      heading += turn < 2 ? -1 : turn >= 6 ? 1 : 0;
      const double metres = 25 + random(226), angle = heading * std::numbers::pi / 16;
      lat += metres * std::sin(angle) / earth::kMetresPerMicroDegree;
      lon += metres * std::cos(angle) / earth::kMetresPerMicroDegree /
             std::cos(35.68 * std::numbers::pi / 180);
      line.lat.push_back(static_cast<std::int32_t>(std::lround(lat)));
      line.lon.push_back(static_cast<std::int32_t>(std::lround(lon)));
    }
    lines.push_back(std::move(line));
  }
  LineSimplifier simplifier;
  std::vector<double> s;
  for (const Line& line : lines) {
    simplifier.significance(line.lat, line.lon, s);
    const std::vector<double> expected = plainSignificance(line.lat, line.lon);
    for (std::size_t i = 0; i < s.size(); ++i) {
      ASSERT_EQ(s[i], expected[i]) << line.name << ", point " << i;
    }
  }
}

TEST(ToleranceHistogram, TheSmallestToleranceThatFits) {
  ToleranceHistogram histogram;
  const double inf = std::numeric_limits<double>::infinity();
  for (double s : {inf, inf, 0.0, 0.5, 2.0, 2.0, 10.0, 30.0, 30.0, 100.0}) histogram.add(s);
  struct Case {
    std::uint64_t max;
    std::uint64_t kept;
    double above;   // the largest significance dropped, which the tolerance must exceed
    double atMost;  // by less than a bin (2.3 %)
  };
  const Case cases[] = {
      {10, 10, -1, 0},           // all fit: no tolerance
      {9, 9, 0, 0.001},          // the 0 goes: the smallest bin edge, a millimetre
      {8, 8, 0.5, 0.5 * 1.024},  // then the 0.5
      {7, 6, 2, 2 * 1.024},      // then both at 2 m
      {4, 3, 30, 30 * 1.024},    // both at 30 m
      {2, 2, 100, 100 * 1.024},  // only the ends
      {1, 2, 100, 1e7},          // the ends stay whatever the limit
  };
  for (const Case& c : cases) {
    const Tolerance t = histogram.smallestFitting(c.max);
    EXPECT_EQ(histogram.kept(t), c.kept) << c.max;
    if (c.above < 0) {
      EXPECT_EQ(t.metres, 0);
    } else {
      EXPECT_GT(t.metres, c.above) << c.max;
      EXPECT_LE(t.metres, c.atMost) << c.max;
    }
    std::uint64_t kept = 0;
    for (double s : {inf, inf, 0.0, 0.5, 2.0, 2.0, 10.0, 30.0, 30.0, 100.0}) kept += t.keeps(s);
    EXPECT_EQ(kept, histogram.kept(t)) << c.max;
  }
}

// When the ends alone exceed the limit, the tolerance stated is the one that drops every point
// between them, just above the most significant, not a far larger one.
TEST(ToleranceHistogram, EndsOverTheLimitTakeTheToleranceThatLeavesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  ToleranceHistogram histogram;
  for (double s : {inf, inf, inf, 0.0004, 3.0, 41.0}) histogram.add(s);
  const Tolerance t = histogram.smallestFitting(1);
  EXPECT_EQ(histogram.kept(t), 3u);
  EXPECT_GT(t.metres, 41.0);
  EXPECT_LE(t.metres, 41.0 * 1.024);

  ToleranceHistogram underAMillimetre;
  for (double s : {inf, inf, inf, 0.0, 0.0004}) underAMillimetre.add(s);
  const Tolerance fine = underAMillimetre.smallestFitting(2);
  EXPECT_EQ(underAMillimetre.kept(fine), 3u);
  EXPECT_EQ(fine.metres, 0.001);

  ToleranceHistogram onlyEnds;
  for (int i = 0; i < 3; ++i) onlyEnds.add(inf);
  const Tolerance none = onlyEnds.smallestFitting(2);
  EXPECT_EQ(none.metres, 0);
  EXPECT_EQ(onlyEnds.kept(none), 3u);
}

}  // namespace
}  // namespace trkexport
