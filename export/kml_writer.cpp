#include "export/kml_writer.h"

#include <utility>

#include "export/number_format.h"

namespace trkexport {

KmlWriter::KmlWriter(OutputFile& out, std::string creator)
    : xml_(out, true), creator_(std::move(creator)) {}

void KmlWriter::begin(const Survey& survey) {
  xml_.startDocument();
  xml_.start("kml");
  xml_.attribute("xmlns", "http://www.opengis.net/kml/2.2");
  xml_.start("Document");
  xml_.element("name", "tracks");
  xml_.element("description", "written by " + creator_ + ". Datum: " + survey.method);
}

void KmlWriter::beginTrack(const TrackInfo& track) {
  xml_.start("Placemark");
  xml_.element("name", track.name);
  if (!track.routeCode.empty()) {
    xml_.start("ExtendedData");
    xml_.start("Data");
    xml_.attribute("name", "route_code");
    xml_.element("value", track.routeCode);
    xml_.end();
    xml_.end();
  }
  xml_.start("MultiGeometry");
}

void KmlWriter::writePoints(const PointPiece& piece) {
  if (piece.startsSegment) {
    // Pieces hold thousands of points, so only a segment's only piece can be this short.
    skipping_ = piece.endsSegment && piece.size() < 2;
    if (skipping_) return;
    xml_.start("LineString");
    xml_.start("coordinates");
  }
  if (skipping_) return;
  // lon,lat[,height] tuples parted by blanks, a line each piece.
  coordinates_.clear();
  char number[kNumberSize];
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (i > 0 || !piece.startsSegment) coordinates_ += ' ';
    coordinates_.append(number, formatDegrees(piece.longitude[i], number));
    coordinates_ += ',';
    coordinates_.append(number, formatDegrees(piece.latitude[i], number));
    if (piece.hasHeight[i]) {
      coordinates_ += ',';
      coordinates_.append(number, formatShortest(piece.height[i], number));
    }
  }
  xml_.rawText(coordinates_.data(), coordinates_.size());
  if (piece.endsSegment) {
    xml_.end();
    xml_.end();
  }
}

void KmlWriter::endTrack() {
  xml_.end();
  xml_.end();
}

void KmlWriter::end() {
  xml_.end();
  xml_.end();
  xml_.endDocument();
}

}  // namespace trkexport
