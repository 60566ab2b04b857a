// One self-contained HTML page of all tracks over map tiles: Leaflet, geojson-vt, their notices,
// the page's style and scripts are inside it, and the tracks a JSON block (pageData below). The
// page slices them into tiles in a worker and draws those. Every point is drawn up to
// maxPoints, a ceiling for inputs larger than a page can hold: past it, each line is simplified
// (Douglas–Peucker) with the smallest tolerance that brings the page under it, which the page
// states.
//
// A track's points are its "data": a string of base64 (RFC 4648, padded) over a run of unsigned
// LEB128 varints. Each segment starts with a 0; then each point is zigzag(dlat) + 1 and
// zigzag(dlon), the differences in whole micro-degrees from the point before in the track (the
// first from 0, 0), where zigzag(d) = 2d for d >= 0 and -2d - 1 below. So a segment of one
// point is 0 and two varints, a track without points "".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/format_writer.h"
#include "export/line_simplifier.h"
#include "export/output_file.h"
#include "export/route_style.h"

namespace trkexport {

class HtmlWriter : public FormatWriter {
 public:
  // generator names the program; the page states the survey's datum method. maxPoints is the
  // format's --max-points; title the page's, or empty for its first track's name.
  HtmlWriter(OutputFile& out, std::string generator, std::uint64_t maxPoints,
             std::string title = {});
  ~HtmlWriter() override;

  // The first pass weighs every point, in the WGS84 degrees the page gets.
  bool needsSurvey() const override { return true; }
  bool surveysInWgs84() const override { return true; }
  // The page's title is its first track's name, unless given.
  void surveyTrack(const TrackInfo& track) override;
  void surveyPoints(const PointPiece& piece) override;

  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void end() override;

 private:
  struct Json;  // RapidJSON's writer, kept out of this header

  // Takes a piece into the segment's chunk; hands on full chunks, and the last at the segment's
  // end.
  template <typename Chunk>
  void collect(const PointPiece& piece, Chunk&& chunk);
  void writeChunk(bool first);
  void putVarint(std::uint64_t value);
  void flushBase64();

  OutputFile& out_;
  std::string generator_;
  std::uint64_t maxPoints_;
  std::unique_ptr<Json> json_;
  std::string title_ = "Tracks";  // when there is no track
  bool haveTitle_ = false;

  LineSimplifier simplifier_;
  ToleranceHistogram histogram_;
  Tolerance tolerance_;
  std::vector<std::int32_t> latitude_;  // the chunk of the segment in hand, micro-degrees
  std::vector<std::int32_t> longitude_;
  std::vector<double> significance_;
  bool chunkContinues_ = false;    // its first point ended the chunk before
  std::int32_t lastLatitude_ = 0;  // the last point written, for the differences
  std::int32_t lastLongitude_ = 0;
  bool segmentOpen_ = false;
  unsigned char pending_[3] = {};  // bytes of the data not yet in base64, at most two between
  std::size_t pendingSize_ = 0;    // calls
  std::string base64_;             // the data's text, written out a piece at a time
  RoutePalette palette_;
  double trackMetres_ = 0;
  std::uint64_t trackPoints_ = 0;
};

}  // namespace trkexport
