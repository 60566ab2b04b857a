// What every format that has attributes says of a track, under the same names: name, route_code,
// route_name, segments, points, length_m and source. The figures are those of the lines the
// document holds (segments of two points or more, segment_lines.h), measured as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/geodesic.h"
#include "export/segment_lines.h"
#include "export/track_reader.h"

namespace trkexport {

// The route code as a number: "00020国道20号甲州街道" -> 20; none for a name without its five
// digits.
std::optional<std::int32_t> routeNumber(const TrackInfo& track);
// The name after the code and the blanks after it: "00020国道20号甲州街道" -> "国道20号甲州街道",
// "12345 Main Road" -> "Main Road"; the whole name when it has no code.
std::string_view routeName(const TrackInfo& track);

// A track's lines counted and measured as a writer hands their positions on, the length on the
// WGS84 ellipsoid (PROJ's geodesics) from the positions as the documents write them.
class TrackFigures {
 public:
  explicit TrackFigures(Geodesic& geodesic);
  ~TrackFigures();
  TrackFigures(const TrackFigures&) = delete;
  TrackFigures& operator=(const TrackFigures&) = delete;

  void startTrack();
  void startLine() {
    ++segments_;
    inLine_ = false;
  }
  void position(double longitude, double latitude) {
    if (inLine_) {
      steps_.push_back({latitude_, longitude_, latitude, longitude});
      if (steps_.size() == kSteps) measureAside();
    }
    latitude_ = latitude;
    longitude_ = longitude;
    inLine_ = true;
    ++points_;
  }

  // What a track's lines came to, kept by a writer that writes them before its lines.
  struct Totals {
    std::size_t segments = 0;
    std::size_t points = 0;
    double metres = 0;
  };
  // The figures of the track so far.
  Totals totals();

  std::size_t segments() const { return segments_; }
  std::size_t points() const { return points_; }
  // To the millimetre, as the documents write it: "1234.568" -> 1234.568.
  double lengthMetres() { return lengthMetresOf(totals().metres); }
  // The length as the documents write it: "1234.568".
  std::string lengthText() { return lengthTextOf(totals().metres); }
  static double lengthMetresOf(double metres);
  static std::string lengthTextOf(double metres);

 private:
  // The steps are measured many at a time (Geodesic::total), kSteps at most (512 KB): a full
  // batch in another thread while the writer goes on, the last one when the figures are asked.
  // The batches' sums are added in their order, so that the same lines give the same length.
  static constexpr std::size_t kSteps = 16384;
  void measureAside();
  void settle();

  Geodesic& geodesic_;
  std::vector<GeodesicStep> steps_;
  std::vector<GeodesicStep> measuring_;  // the batch being measured aside
  std::future<double> measured_;
  std::size_t segments_ = 0;
  std::size_t points_ = 0;
  double metres_ = 0;
  bool inLine_ = false;
  double latitude_ = 0;
  double longitude_ = 0;
};

}  // namespace trkexport
