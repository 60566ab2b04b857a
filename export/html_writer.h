// One self-contained HTML page of all tracks over map tiles: Leaflet, its style and the page's own
// script are inside it, and the tracks a JSON block of whole micro-degrees, the first point of a
// segment as it is and the others as differences. Past maxPoints, each line is simplified
// (Douglas–Peucker) with the smallest tolerance that brings the page under it, which the page
// states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/format_writer.h"
#include "export/line_simplifier.h"
#include "export/output_file.h"

namespace trkexport {

class HtmlWriter : public FormatWriter {
 public:
  // generator names the program; the page states the survey's datum method. maxPoints is the
  // format's --max-points.
  HtmlWriter(OutputFile& out, std::string generator, std::uint64_t maxPoints);
  ~HtmlWriter() override;

  // The first pass weighs every point, in the WGS84 degrees the page gets.
  bool needsSurvey() const override { return true; }
  bool surveysInWgs84() const override { return true; }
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

  OutputFile& out_;
  std::string generator_;
  std::uint64_t maxPoints_;
  std::unique_ptr<Json> json_;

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
  double trackMetres_ = 0;
  std::uint64_t trackPoints_ = 0;
};

}  // namespace trkexport
