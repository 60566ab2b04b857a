// An SVG map of all tracks: longitudes scaled by the cosine of the middle latitude so that shapes
// are true, a colour per route, a legend of the routes' names and a scale bar. Points closer than
// a pixel to the last one drawn are merged, so that the picture's size follows its area, not the
// number of points.
#ifndef EXPORT_SVG_WRITER_H
#define EXPORT_SVG_WRITER_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "export/track_writer.h"
#include "export/xml_output.h"

namespace trkexport {

class SvgWriter : public TrackWriter {
 public:
  explicit SvgWriter(OutputFile& out);

  bool needsSurvey() const override { return true; }  // the scale and the legend come first
  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void end() override;

 private:
  static std::string routeKey(const TrackInfo& track);
  void legend(const Survey& survey);
  void scaleBar();

  XmlOutput xml_;
  // Picture coordinates of a point: x = left_ + (lon - minLon_) * xScale_, y = top_ +
  // (maxLat_ - lat) * yScale_.
  double minLongitude_ = 0;
  double maxLatitude_ = 0;
  double xScale_ = 1;
  double yScale_ = 1;
  double mapWidth_ = 0;
  double mapHeight_ = 0;
  double pictureHeight_ = 0;
  std::map<std::string, std::size_t> colourOfRoute_;
  long lastX_ = 0;  // the last point drawn, in whole pixels
  long lastY_ = 0;
  std::size_t movesInSegment_ = 0;
  std::string path_;
};

}  // namespace trkexport

#endif  // EXPORT_SVG_WRITER_H
