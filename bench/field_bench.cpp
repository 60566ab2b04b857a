// The two inner loops of a conversion: editing one track point line, and taking apart one point
// line of the node-link file.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>

#include <unistd.h>

#include "recordio/field_reader.h"
#include "recordio/field_writer.h"
#include "recordio/records.h"
#include "recordio/units.h"

namespace roadtrk {
namespace {

constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));

// Points around Tokyo, in 1/36000 degree: latitude, longitude.
constexpr std::array<std::array<std::int32_t, 2>, 8> kPoints = {{
    {1284924, 5021947},
    {1284931, 5021960},
    {1285002, 5022013},
    {1285110, 5022101},
    {1260421, 5004503},
    {1260400, 5004510},
    {1301077, 5040299},
    {1301064, 5040311},
}};

void BM_EditTrackPointLine(benchmark::State& state) {
  char line[TrackPointLine.outputSpan];
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& point = kPoints[k++ % kPoints.size()];
    const double latitude = static_cast<double>(point[0]) / 36000.0;
    const double longitude =
        static_cast<double>(static_cast<float>(static_cast<double>(point[1]) / 36000.0));
    detail::Placed placed = detail::placeFields<TrackPointLine>(line, latitude, longitude);
    benchmark::DoNotOptimize(placed);
    benchmark::DoNotOptimize(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EditTrackPointLine);

// One point line of the node-link file: five points, ten I8 fields, blanks among the digits.
constexpr char kPointLine[] =
    " 5021947 1284924 5021960 1284931 5022013 1285002 5022101 1285110  -22013     -17";

void BM_ParsePointLine(benchmark::State& state) {
  constexpr std::size_t kFields = 10;
  constexpr std::size_t kWidth = 8;
  static_assert(sizeof kPointLine - 1 == kFields * kWidth);
  std::array<std::int32_t, kFields> values{};
  for (auto _ : state) {
    const char* line = kPointLine;
    benchmark::DoNotOptimize(line);
    bool ok = true;
    for (std::size_t i = 0; i < kFields; ++i) {
      ok = convertIntegerField(line + i * kWidth, kWidth, values[i]) && ok;
    }
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ParsePointLine);

// The same kind of line as the program reads it: records cut from blocks of a file on unit 10 and
// taken apart by the point-line layout, a link of 400 points (80 lines) a statement. The counter
// "line" is the time per point line.
constexpr Layout PointLine = layout(5 * group(I(8), I(8)));

void BM_ReadPointLine(benchmark::State& state) {
  constexpr std::int32_t kLinkPoints = 400;
  const std::string path = "/tmp/roadtrk-bench-points-" + std::to_string(::getpid()) + ".txt";
  {
    std::string line =
        " 5021947 1284924 5021960 1284931 5022013 1285002 5022101 1285110 5022188 1285199\r\n";
    std::string text;
    for (int i = 0; i < 100000; ++i) text += line;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  CharField<64> name;
  name.fill(' ');
  path.copy(name.data(), name.size());
  const auto run = std::make_unique<RecordIo>();
  RecordIo& io = *run;
  openUnit(io, 10, name, OpenMode::existingFile);
  std::array<std::int32_t, kLinkPoints + 1> lon{}, lat{};
  for (auto _ : state) {
    const ReadStatus status =
        readFieldsEach<PointLine>(io, 10, OnEndOfFile::branch, kLinkPoints, [&](std::int32_t i) {
          const auto k = static_cast<std::size_t>(i);
          return std::tie(lon[k], lat[k]);
        });
    if (status == ReadStatus::endOfFile) {
      state.PauseTiming();
      openUnit(io, 10, name, OpenMode::existingFile);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(lon);
    benchmark::DoNotOptimize(lat);
  }
  state.counters["line"] = benchmark::Counter(
      kLinkPoints / 5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  closeUnit(io, 10);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadPointLine);

}  // namespace
}  // namespace roadtrk
