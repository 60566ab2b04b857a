#include "export/kml_writer.h"

#include <utility>

#include "export/number_format.h"

namespace trkexport {

KmlWriter::KmlWriter(OutputFile& out, std::string creator)
    : xml_(out, true), creator_(std::move(creator)), figures_(geodesic_) {}

void KmlWriter::surveyTrack(const TrackInfo&) {
  figures_.startTrack();
}

void KmlWriter::surveyPoints(const PointPiece& piece) {
  lines_.add(
      piece, [this] { figures_.startLine(); },
      [this](const Position& p) {
        figures_.position(printedDegrees(p.longitude), printedDegrees(p.latitude));
      },
      [] {});
}

void KmlWriter::surveyEndTrack() {
  totals_.add(figures_.totals());
}

void KmlWriter::begin(const Survey& survey) {
  xml_.startDocument();
  xml_.start("kml");
  xml_.attribute("xmlns", "http://www.opengis.net/kml/2.2");
  xml_.start("Document");
  xml_.element("name", "tracks");
  xml_.element("description", "written by " + creator_ + ". Datum: " + survey.datumMethod);
}

void KmlWriter::beginTrack(const TrackInfo& track) {
  xml_.start("Placemark");
  xml_.element("name", track.name);
  const TrackFigures::Totals totals = totals_.next();
  xml_.start("ExtendedData");
  const auto data = [this](const char* name, const std::string& value) {
    xml_.start("Data");
    xml_.attribute("name", name);
    xml_.element("value", value);
    xml_.end();
  };
  // A track without a route code has none, as a null in the other formats.
  if (const auto number = routeNumber(track)) data("route_code", std::to_string(*number));
  data("route_name", std::string(routeName(track)));
  data("segments", std::to_string(totals.segments));
  data("points", std::to_string(totals.points));
  data("length_m", TrackFigures::lengthTextOf(totals.metres));
  data("source", track.source);
  xml_.end();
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
