// The page's line simplifier over one long segment, cut into chunks as the HTML writer cuts it:
// a receiver standing still (every point the same), one whose fix jitters among three places, a
// zigzag whose swings shrink steadily, beside a random walk of the same length.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/line_simplifier.h"

namespace trkexport {
namespace {

struct Line {
  std::vector<std::int32_t> latitude;
  std::vector<std::int32_t> longitude;
};

Line standingStill(std::size_t n) {
  return {std::vector<std::int32_t>(n, 35681236), std::vector<std::int32_t>(n, 139767125)};
}

// A parked receiver whose fix lands on one of three places a metre or so apart, at random: the
// same places again and again, but seldom one after another.
Line threePlaces(std::size_t n) {
  static constexpr std::int32_t kLat[] = {35681236, 35681240, 35681233};
  static constexpr std::int32_t kLon[] = {139767125, 139767131, 139767134};
  Line line;
  line.latitude.reserve(n);
  line.longitude.reserve(n);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t place = (seed >> 8) % 3;
    line.latitude.push_back(kLat[place]);
    line.longitude.push_back(kLon[place]);
  }
  return line;
}

// North and south of a line going east, each swing a micro-degree shorter than the one before
// (n + 100 micro-degrees down to 100, 11 m): the farthest point from any chord is the first after
// its start, so the plain recursion splits the points off one at a time.
Line shrinkingZigzag(std::size_t n) {
  Line line;
  line.latitude.reserve(n);
  line.longitude.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto swing = static_cast<std::int32_t>(100 + (n - i));
    line.latitude.push_back(35681236 + (i % 2 == 0 ? swing : -swing));
    line.longitude.push_back(135000000 + static_cast<std::int32_t>(i));
  }
  return line;
}

// Steps of up to 10 m in each direction, drifting east as a road would.
Line randomWalk(std::size_t n) {
  Line line;
  line.latitude.reserve(n);
  line.longitude.reserve(n);
  std::uint32_t seed = 12345;
  auto step = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % 201) - 100;
  };
  std::int32_t lat = 35681236, lon = 139767125;
  for (std::size_t i = 0; i < n; ++i) {
    lat += step();
    lon += 40 + step();
    line.latitude.push_back(lat);
    line.longitude.push_back(lon);
  }
  return line;
}

void simplify(benchmark::State& state, const Line& line) {
  LineSimplifier simplifier;
  std::vector<std::int32_t> lat, lon;
  std::vector<double> significance;
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    evaluations = 0;
    for (std::size_t first = 0; first + 1 < line.latitude.size();
         first += LineSimplifier::kChunk - 1) {
      const std::size_t end = std::min(first + LineSimplifier::kChunk, line.latitude.size());
      lat.assign(line.latitude.begin() + static_cast<std::ptrdiff_t>(first),
                 line.latitude.begin() + static_cast<std::ptrdiff_t>(end));
      lon.assign(line.longitude.begin() + static_cast<std::ptrdiff_t>(first),
                 line.longitude.begin() + static_cast<std::ptrdiff_t>(end));
      simplifier.significance(lat, lon, significance);
      evaluations += simplifier.evaluations();
      benchmark::DoNotOptimize(significance.data());
    }
  }
  state.counters["evaluations_per_point"] =
      static_cast<double>(evaluations) / static_cast<double>(line.latitude.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line.latitude.size()));
}

void BM_SimplifyStandingStill(benchmark::State& state) {
  simplify(state, standingStill(static_cast<std::size_t>(state.range(0))));
}
void BM_SimplifyThreePlaces(benchmark::State& state) {
  simplify(state, threePlaces(static_cast<std::size_t>(state.range(0))));
}
void BM_SimplifyShrinkingZigzag(benchmark::State& state) {
  simplify(state, shrinkingZigzag(static_cast<std::size_t>(state.range(0))));
}
void BM_SimplifyRandomWalk(benchmark::State& state) {
  simplify(state, randomWalk(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_SimplifyStandingStill)
    ->Arg(200000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SimplifyThreePlaces)
    ->Arg(200000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SimplifyShrinkingZigzag)
    ->Arg(200000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SimplifyRandomWalk)
    ->Arg(200000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace trkexport
