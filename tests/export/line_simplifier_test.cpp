// The significance of points against Douglas–Peucker run at one tolerance, and the choice of the
// smallest tolerance that fits.
#include "export/line_simplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace trkexport {
namespace {

constexpr double kMetresPerMicroDegree = std::numbers::pi * 6371008.8 / 180 / 1e6;

// Douglas–Peucker at one tolerance, recursively, on the same local plane.
void reference(const std::vector<std::int32_t>& lat, const std::vector<std::int32_t>& lon,
               std::size_t first, std::size_t last, double tolerance, std::vector<bool>& keep) {
  const double xs = kMetresPerMicroDegree * std::cos(lat[0] * 1e-6 * std::numbers::pi / 180);
  auto x = [&](std::size_t i) { return (lon[i] - lon[0]) * xs; };
  auto y = [&](std::size_t i) { return (lat[i] - lat[0]) * kMetresPerMicroDegree; };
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
  EXPECT_NEAR(s[1], 500 * kMetresPerMicroDegree, 0.01);
  EXPECT_NEAR(s[2], 500 * kMetresPerMicroDegree, 0.01);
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

}  // namespace
}  // namespace trkexport
