#include "export/track_attributes.h"

#include <charconv>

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
  name.remove_prefix(track.routeCode.size());
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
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
