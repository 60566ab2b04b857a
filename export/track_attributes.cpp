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

TrackFigures::TrackFigures(Geodesic& geodesic) : geodesic_(geodesic) {
  steps_.reserve(kSteps);
  measuring_.reserve(kSteps);
}

TrackFigures::~TrackFigures() {
  if (measured_.valid()) measured_.wait();
}

void TrackFigures::startTrack() {
  if (measured_.valid()) measured_.wait();
  measured_ = {};
  segments_ = 0;
  points_ = 0;
  metres_ = 0;
  steps_.clear();
}

void TrackFigures::settle() {
  if (measured_.valid()) metres_ += measured_.get();
}

void TrackFigures::measureAside() {
  settle();
  std::swap(steps_, measuring_);
  steps_.clear();
  measured_ = std::async(std::launch::async, [this] { return geodesic_.total(measuring_); });
}

TrackFigures::Totals TrackFigures::totals() {
  settle();
  metres_ += geodesic_.total(steps_);
  steps_.clear();
  return {segments_, points_, metres_};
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
