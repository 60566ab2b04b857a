// What every format that has attributes says of a track, under the same names: name, route_code,
// route_name, segments, points, length_m and source. The figures are those of the lines the
// document holds (segments of two points or more, segment_lines.h), measured as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/geodesic.h"
#include "export/piece_ring.h"
#include "export/segment_lines.h"
#include "export/track_reader.h"

namespace trkexport {

// The route code as a number: "00020国道20号甲州街道" -> 20; none for a name without its five
// digits.
std::optional<std::int32_t> routeNumber(const TrackInfo& track);
// The name after the code and the blanks after it: "00020国道20号甲州街道" -> "国道20号甲州街道",
// "12345 Main Road" -> "Main Road"; the whole name when it has no code.
std::string_view routeName(const TrackInfo& track);

// A track's lines counted as a writer hands their positions on, and measured by the pieces' metres
// (PointPiece::metres, which the writing pass's measuring stage gives them, measure() below): the
// length on the WGS84 ellipsoid (PROJ's geodesics) from the positions as the documents write
// them, the pieces' metres added in their order.
class TrackFigures {
 public:
  void startTrack() { *this = TrackFigures(); }
  void startLine() { ++segments_; }
  void position() { ++points_; }
  void piece(const PointPiece& piece) { metres_ += piece.metres; }

  double metres() const { return metres_; }
  std::size_t segments() const { return segments_; }
  std::size_t points() const { return points_; }
  // To the millimetre, as the documents write it: "1234.568" -> 1234.568.
  double lengthMetres() const { return lengthMetresOf(metres_); }
  // The length as the documents write it: "1234.568".
  std::string lengthText() const { return lengthTextOf(metres_); }
  static double lengthMetresOf(double metres);
  static std::string lengthTextOf(double metres);

  // The measuring stage's work on a batch of shifted pieces: each piece's metres, from its
  // positions as printed, the step from the segment's position before it included. A piece's
  // steps are summed in order (a piece holds at most PointPiece::kPieceSize points, a block of
  // Geodesic's), so that a track's length follows from its pieces as read, whichever thread
  // measured them. `geodesic` is loaded (Geodesic::load) before a batch with a step comes.
  static void measure(PieceBatch& batch, const Geodesic& geodesic);
  // The measuring threads that pay, as the machine has cores: the reading, shifting and writing
  // threads keep theirs.
  static unsigned measuringThreads();

 private:
  std::size_t segments_ = 0;
  std::size_t points_ = 0;
  double metres_ = 0;
};

}  // namespace trkexport
