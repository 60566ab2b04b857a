// Douglas–Peucker simplification for a page that must stay under a number of points: a first pass
// finds, for each point, the largest tolerance at which the simplification still keeps it (its
// significance); a histogram of those gives the smallest tolerance that brings the whole
// document under the limit; the second pass keeps the points more significant than it. Both
// passes see the same points in the same chunks, so they agree point for point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace trkexport {

// A line in whole micro-degrees, cut into chunks of at most kChunk points (the last point of a
// chunk is the first of the next), so that memory stays flat however long a segment is.
class LineSimplifier {
 public:
  static constexpr std::size_t kChunk = 16384;
  // Random walks, the benchmark's road networks and the tests' lines weigh at most 1.2 distances
  // per point and level (a random walk's full chunk some 18 per point): 8 leaves a margin of more
  // than six times, while a line past it costs at most some 140 distances per point of a full
  // chunk, against thousands in the plain recursion.
  static constexpr std::uint64_t kWorkPerPointAndLevel = 8;

  // The significance in metres of each point of the line: infinite at its ends, else the
  // distance from the chord Douglas–Peucker splits it off, capped by that of the chord's own
  // split point. A tolerance t keeps exactly the points whose significance exceeds t.
  // Points repeating the one before (a receiver standing still) and chords every point lies on
  // get 0 without being weighed again and again, which a line of such points would make
  // quadratic; every significance stays what the plain recursion gives.
  // Other lines still make the plain recursion quadratic: a fix jittering among a few places
  // (ties at a distance, the first of them split off, one point a time), a zigzag whose swings
  // shrink (the farthest point always the first). So the work has a budget, kWorkPerPointAndLevel
  // distances per weighed point and per level of a balanced recursion (m·bit_width(m) for m
  // points): past it, every span still to split is split at its middle point instead, which takes
  // the farthest distance in its span (capped as above). The chunk then costs at most
  // (kWorkPerPointAndLevel + 1)·m·bit_width(m) + m distances, whatever its points, and a
  // tolerance still drops a span's interior only where every point is within it of the chord.
  // Lines that stay within the budget, the usual ones by far, get exactly the plain recursion.
  void significance(const std::vector<std::int32_t>& latitude,
                    const std::vector<std::int32_t>& longitude, std::vector<double>& out);

  // How many distances from a chord the last call weighed: the work it did, whatever the clock.
  std::uint64_t evaluations() const { return evaluations_; }

 private:
  struct Span {
    std::size_t first;  // positions in weighed_
    std::size_t last;
    double cap;
  };
  std::vector<Span> stack_;
  std::vector<std::size_t> weighed_;  // the points not repeating a neighbour, in order
  std::uint64_t evaluations_ = 0;
};

// What the second pass keeps: every point (metres 0), or the points whose significance falls in
// the bin of metres or above, so that it agrees with the histogram's count to the point.
struct Tolerance {
  double metres = 0;
  std::size_t bin = 0;
  bool keeps(double significance) const;
};

// How many points have a significance in each of a fine series of bins (100 per decade, from a
// millimetre to 10,000 km), so that the tolerance found is within 2.4 % of the smallest that
// fits.
class ToleranceHistogram {
 public:
  void add(double significance);
  // The smallest bin edge at which at most maxPoints points are kept, or none when every point
  // fits. When even the line ends alone exceed maxPoints, every point between ends is dropped,
  // with the smallest tolerance that drops them all (none when there are only ends).
  Tolerance smallestFitting(std::uint64_t maxPoints) const;
  // The number of points a tolerance keeps.
  std::uint64_t kept(const Tolerance& tolerance) const;
  std::uint64_t total() const { return total_; }

  // The bin of a significance under the ends' and above the millimetre: bin 0 holds what is
  // under a millimetre, bin i + 1 [edge(i), edge(i + 1)), the last the ends.
  static std::size_t binOf(double significance);

 private:
  static constexpr int kPerDecade = 100;
  static constexpr int kDecades = 10;  // 1e-3 m .. 1e7 m
  static constexpr std::size_t kBins = kPerDecade * kDecades;
  static double edge(std::size_t i);
  friend struct Tolerance;

  std::array<std::uint64_t, kBins + 2> bins_{};
  std::uint64_t total_ = 0;
};

}  // namespace trkexport
