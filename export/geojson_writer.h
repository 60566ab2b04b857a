// GeoJSON (RFC 7946): a FeatureCollection, one Feature per track with a MultiLineString geometry
// (longitude first) and, after it, the properties of every format with attributes
// (track_attributes.h), whose figures are the lines'. A segment of fewer than two points is
// no line and is left out; a track left with no line has an empty MultiLineString, which RFC 7946
// lets readers take as a null geometry.
#pragma once

#include <memory>
#include <string>

#include "export/format_writer.h"
#include "export/output_file.h"
#include "export/segment_lines.h"
#include "export/track_attributes.h"

namespace trkexport {

class GeoJsonWriter : public FormatWriter {
 public:
  explicit GeoJsonWriter(OutputFile& out);
  ~GeoJsonWriter() override;

  bool measuresLines() const override { return true; }
  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void datumMethod(const std::string& text) override;
  void end() override;

 private:
  std::string method_;
  struct Json;  // RapidJSON's writer, kept out of this header
  std::unique_ptr<Json> json_;
  SegmentLines lines_;
  TrackFigures figures_;
  TrackInfo track_;
};

}  // namespace trkexport
