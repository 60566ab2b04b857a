#include "export/kml_writer.h"

#include <string>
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
  xml_.element("description", "written by " + creator_ + ". Datum: " + survey.datumMethod);
  for (std::size_t i = 0; i < kRouteStyles; ++i) {
    // KML's colours are aabbggrr: opaque, then #rrggbb's bytes the other way round.
    const std::string rgb = routeStyle(i).colour;
    xml_.start("Style");
    xml_.attribute("id", "route" + std::to_string(i));
    xml_.start("LineStyle");
    xml_.element("color", "ff" + rgb.substr(5, 2) + rgb.substr(3, 2) + rgb.substr(1, 2));
    xml_.element("width", "3");
    xml_.end();
    xml_.end();
  }
}

void KmlWriter::beginTrack(const TrackInfo& track) {
  xml_.start("Placemark");
  xml_.element("name", track.name);
  xml_.element("styleUrl", "#route" + std::to_string(palette_.styleOf(track)));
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
  // lon,lat[,height] tuples parted by blanks, written a piece at a time.
  coordinates_.clear();
  char number[kNumberSize];
  lines_.add(
      piece,
      [this] {
        xml_.start("LineString");
        xml_.start("coordinates");
        firstInLine_ = true;
      },
      [this, &number](const Position& p) {
        if (!firstInLine_) coordinates_ += ' ';
        firstInLine_ = false;
        coordinates_.append(number, formatDegrees(p.longitude, number));
        coordinates_ += ',';
        coordinates_.append(number, formatDegrees(p.latitude, number));
        if (p.hasHeight) {
          coordinates_ += ',';
          coordinates_.append(number, formatHeight(p.height, number));
        }
      },
      [this] {
        xml_.rawText(coordinates_.data(), coordinates_.size());
        coordinates_.clear();
        xml_.end();
        xml_.end();
      });
  if (!coordinates_.empty()) xml_.rawText(coordinates_.data(), coordinates_.size());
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
