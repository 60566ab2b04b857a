// GPX 1.1: metadata with the bounds of all points, one trk per track, one trkseg per segment.
#pragma once

#include <string>

#include "export/format_writer.h"
#include "export/xml_output.h"

namespace trkexport {

class GpxWriter : public FormatWriter {
 public:
  GpxWriter(OutputFile& out, std::string creator);

  bool needsSurvey() const override { return true; }  // the bounds come before the tracks
  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void end() override;

 private:
  XmlOutput xml_;
  std::string creator_;
  std::string points_;  // a piece's points as markup
  bool segmentHasPoints_ = false;
};

}  // namespace trkexport
