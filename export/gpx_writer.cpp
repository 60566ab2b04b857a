#include "export/gpx_writer.h"

#include <utility>

#include "export/number_format.h"

namespace trkexport {

GpxWriter::GpxWriter(OutputFile& out, std::string creator)
    : xml_(out, true), creator_(std::move(creator)) {}

void GpxWriter::begin(const Survey& survey) {
  xml_.startDocument();
  xml_.start("gpx");
  xml_.attribute("version", "1.1");
  xml_.attribute("creator", creator_);
  xml_.attribute("xmlns", "http://www.topografix.com/GPX/1/1");
  xml_.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  xml_.attribute("xsi:schemaLocation",
                 "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd");
  xml_.start("metadata");
  xml_.element("desc", "Datum: " + survey.datumMethod);
  if (!survey.bounds.empty()) {
    xml_.start("bounds");
    char number[kNumberSize];
    xml_.numberAttribute("minlat", number, formatDegrees(survey.bounds.minLatitude, number));
    xml_.numberAttribute("minlon", number, formatDegrees(survey.bounds.minLongitude, number));
    xml_.numberAttribute("maxlat", number, formatDegrees(survey.bounds.maxLatitude, number));
    xml_.numberAttribute("maxlon", number, formatDegrees(survey.bounds.maxLongitude, number));
    xml_.end();
  }
  xml_.end();
}

void GpxWriter::beginTrack(const TrackInfo& track) {
  xml_.start("trk");
  xml_.element("name", track.name);
}

// The points are the bulk of the document and hold nothing but numbers: they go out as ready
// markup, a piece at a time, in the bytes libxml2's indenting writer gives them (one line each for
// trkpt, ele and the closing tag, a space per level). Element by element, the writer's calls took
// a third of the export's time.
void GpxWriter::writePoints(const PointPiece& piece) {
  if (piece.startsSegment) {
    xml_.start("trkseg");
    segmentHasPoints_ = false;
  }
  std::string& s = points_;
  s.clear();
  char number[kNumberSize];
  for (std::size_t i = 0; i < piece.size(); ++i) {
    s += "\n   <trkpt lat=\"";
    s.append(number, formatDegrees(piece.latitude[i], number));
    s += "\" lon=\"";
    s.append(number, formatDegrees(piece.longitude[i], number));
    if (piece.hasHeight[i]) {
      s += "\">\n    <ele>";
      s.append(number, formatHeight(piece.height[i], number));
      s += "</ele>\n   </trkpt>";
    } else {
      s += "\"/>";
    }
  }
  if (piece.size() > 0) segmentHasPoints_ = true;
  if (piece.endsSegment && segmentHasPoints_) s += "\n  ";  // the indent of </trkseg>
  if (!s.empty()) xml_.rawMarkup(s.data(), s.size());
  if (piece.endsSegment) xml_.end();
}

void GpxWriter::endTrack() {
  xml_.end();
}

void GpxWriter::end() {
  xml_.end();
  xml_.endDocument();
}

}  // namespace trkexport
