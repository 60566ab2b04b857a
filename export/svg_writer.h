// An SVG map of all tracks: longitudes scaled by the cosine of the middle latitude so that shapes
// are true, a colour per route, a legend of the longest routes' names and a scale bar, in a
// picture at most 1.5 times as high as it is wide. Points are put on the grid of whole pixels,
// and a point on a pixel that any route already drew is not drawn again, so that the picture's
// size follows its area, not the number of points or tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/distinct_counter.h"
#include "export/format_writer.h"
#include "export/route_style.h"
#include "export/xml_output.h"

namespace trkexport {

class SvgWriter : public FormatWriter {
 public:
  explicit SvgWriter(OutputFile& out);

  // The scale and the legend come first. The legend ranks the routes by their length in the
  // inputs' own datums, which is as good as WGS84 for that.
  bool needsSurvey() const override { return true; }
  void surveyTrack(const TrackInfo& track) override;
  void surveyPoints(const PointPiece& piece) override;
  void surveyEndTrack() override;

  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void end() override;

  // The legend's routes are the longest ones, at most this many are weighed at a time.
  static constexpr std::size_t kRouteCandidates = 4096;

 private:
  struct Route {
    std::string name;
    double metres = 0;
    std::size_t style = 0;
  };

  void trimCandidates();
  void legend();
  void scaleBar();
  void move(long x, long y);
  void drawTo(long x, long y);
  std::size_t cellOf(long x, long y) const;
  bool drawn(long x, long y) const;
  void spend(std::size_t bytes);
  void mark(long x, long y);

  XmlOutput xml_;
  // The survey: the routes that may make the legend, and how many routes there are in all.
  std::unordered_map<std::string, Route> routes_;
  std::string surveyKey_;
  double surveyMetres_ = 0;
  bool surveyHasLast_ = false;
  double surveyLastLat_ = 0;
  double surveyLastLon_ = 0;
  DistinctCounter routeCount_;
  RoutePalette surveyPalette_;  // the legend's styles, as the writing pass's palette_ gives them
  RoutePalette palette_;
  bool moreRoutesExact_ = true;
  std::vector<const Route*> legendRoutes_;
  std::size_t moreRoutes_ = 0;

  // Picture coordinates of a point: x = left_ + (lon - minLon_) * xScale_, y = top_ +
  // (maxLat_ - lat) * yScale_.
  double minLongitude_ = 0;
  double maxLatitude_ = 0;
  double xScale_ = 1;
  double yScale_ = 1;
  double mapWidth_ = 0;
  double mapHeight_ = 0;
  double pictureWidth_ = 0;
  double pictureHeight_ = 0;

  // The cells drawn so far, one bit each, over the map and a pixel around it: pixels, or squares
  // of 2^cellShift_ pixels once the picture has spent much of its budget (under 5 MB whatever
  // the input), counted in written_.
  std::vector<std::uint64_t> drawnPixels_;
  long gridWidth_ = 0;
  long gridHeight_ = 0;
  int cellShift_ = 0;
  std::size_t written_ = 0;

  // A track is one path, its segments subpaths, with the track's name as its title. The path
  // data of a piece is gathered, then written; the segment in hand has its last point seen and
  // whether the pen is down (the last point was drawn, or joined a drawing).
  std::string trackTitle_;
  std::size_t trackStyle_ = 0;
  bool trackOpen_ = false;
  std::string path_;
  bool havePoint_ = false;
  long lastX_ = 0;
  long lastY_ = 0;
  bool penDown_ = false;
  long penX_ = 0;  // where the path's pen is, for relative moves
  long penY_ = 0;
  std::size_t movesInSubpath_ = 0;
};

}  // namespace trkexport
