// KML 2.2: a Document with a Placemark per track, its segments the LineStrings of a
// MultiGeometry. A segment of fewer than two points is no LineString and is left out. The
// Document holds a Style per route style (route_style.h), ids "route0" to "route79", and each
// Placemark names its route's: the colours of the SVG picture and the HTML page. (KML has no
// dashes: the dashed styles are their colours alone.) A Placemark's ExtendedData holds the
// attributes of every format that has them (track_attributes.h) but its name, which is the
// Placemark's own. KML puts them before the geometry: a Placemark's lines, as ready markup, are
// held until its track ends, then go out after its ExtendedData, whose figures the writing pass
// has counted and measured on them. They are held in memory up to kHeldInMemory, and beyond it in
// the output's scratch file (OutputFile::hold), so that a long track costs no more memory.
#pragma once

#include <cstddef>
#include <string>

#include "export/format_writer.h"
#include "export/route_style.h"
#include "export/segment_lines.h"
#include "export/track_attributes.h"
#include "export/xml_output.h"

namespace trkexport {

class KmlWriter : public FormatWriter {
 public:
  KmlWriter(OutputFile& out, std::string creator);

#if defined(ROADTRK_FAULT_INJECTION)
  // The refused-calls build runs the program once for each call it refuses: a small bound brings
  // a track of a few thousand points to the scratch file, by the same path.
  static constexpr std::size_t kHeldInMemory = 64 << 10;
#else
  static constexpr std::size_t kHeldInMemory = 4 << 20;
#endif

  // The Document's description names the datum shift, which only a first pass knows.
  bool needsSurvey() const override {
    return true;
  }
  bool measuresLines() const override {
    return true;
  }

  void begin(const Survey& survey) override;
  void beginTrack(const TrackInfo& track) override;
  void writePoints(const PointPiece& piece) override;
  void endTrack() override;
  void end() override;

 private:
  // The Placemark of the track, its lines held so far.
  void writeTrack();

  OutputFile& out_;
  XmlOutput xml_;
  std::string creator_;
  RoutePalette palette_;
  SegmentLines lines_;
  bool firstInLine_ = false;
  bool hasLines_ = false;  // of the open MultiGeometry
  std::string markup_;     // the track's lines so far, after those held in the scratch file
  bool spooled_ = false;   // some are
  TrackFigures figures_;
  TrackInfo track_;
};

}  // namespace trkexport
