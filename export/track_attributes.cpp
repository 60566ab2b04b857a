/*
 * Derives a track's route number, its name without the code, and its length. measure() sets the
 * metres of a batch's pieces, which piece() later adds up in a TrackFigures. The numeric length is
 * read back from the printed text, so both forms agree.
 */
#include "export/track_attributes.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <vector>

#include "export/number_format.h"

namespace trkexport {

std::optional<std::int32_t> routeNumber(const TrackInfo& track) {
  if (track.routeCode.empty()) return std::nullopt;
  std::int32_t number = 0;
  std::from_chars(track.routeCode.data(), track.routeCode.data() + track.routeCode.size(), number);
  return number;
}

std::string_view routeName(const TrackInfo& track) {
  std::string_view name = track.name;
  if (track.routeCode.empty()) return name;
  // TrackReader takes the code from the first bytes of the name, so this cut stays within it.
  name.remove_prefix(track.routeCode.size());
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
}

void TrackFigures::measure(PieceBatch& batch, const Geodesic& geodesic) {
  std::vector<double> longitude, latitude;
  std::vector<GeodesicStep> steps;
  for (std::size_t item = 0; item < batch.items(); ++item) {
    if (batch.isEndOfFile(item)) continue;
    batch.positionsOf(item, longitude, latitude);
    steps.clear();
    for (std::size_t i = 1; i < latitude.size(); ++i) {
      steps.push_back({printedDegrees(latitude[i - 1]), printedDegrees(longitude[i - 1]),
                       printedDegrees(latitude[i]), printedDegrees(longitude[i])});
    }
    // A single position makes no step, and setMetres is then not called.
    if (!steps.empty()) batch.setMetres(item, geodesic.sumInOrder(steps));
  }
}

unsigned TrackFigures::measuringThreads() {
  // A step costs some 0.3 microseconds, as long as reading, shifting and writing a point
  // together: up to eight threads keep up with the writer on long lines.
  constexpr unsigned kMost = 8;
  // hardware_concurrency() may give 0, and the test before the subtraction keeps the unsigned
  // value from wrapping: 2 cores give 1 thread, 4 give 2, 16 give 8.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kMost);
}

std::string TrackFigures::lengthTextOf(double metres) {
  char text[kNumberSize];
  const auto end = std::to_chars(text, text + sizeof text, metres, std::chars_format::fixed, 3);
  return std::string(text, end.ptr);
}

double TrackFigures::lengthMetresOf(double metres) {
  const std::string text = lengthTextOf(metres);
  return printedValue(text.data(), text.size());
}

}  // namespace trkexport
