#include "export/kml_writer.h"

#include <string>
#include <utility>

#include "export/number_format.h"

namespace trkexport {

KmlWriter::KmlWriter(OutputFile& out, std::string creator)
    : out_(out), xml_(out, true), creator_(std::move(creator)) {
  // Room for the bound and a piece's markup past it: the markup never moves, and its pages are
  // taken only as a track's lines need them.
  markup_.reserve(kHeldInMemory + (256 << 10));
}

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
  track_ = track;
  figures_.startTrack();
  markup_.clear();
  spooled_ = false;
  hasLines_ = false;
}

void KmlWriter::writeTrack() {
  xml_.start("Placemark");
  xml_.element("name", track_.name);
  xml_.element("styleUrl", "#route" + std::to_string(palette_.styleOf(track_)));
  xml_.start("ExtendedData");
  const auto data = [this](const char* name, const std::string& value) {
    xml_.start("Data");
    xml_.attribute("name", name);
    xml_.element("value", value);
    xml_.end();
  };
  // A track without a route code has none, as a null in the other formats.
  if (const auto number = routeNumber(track_)) data("route_code", std::to_string(*number));
  data("route_name", std::string(routeName(track_)));
  data("segments", std::to_string(figures_.segments()));
  data("points", std::to_string(figures_.points()));
  data("length_m", figures_.lengthText());
  data("source", track_.source);
  xml_.end();
  xml_.start("MultiGeometry");
  if (spooled_) {
    out_.releaseHeld([this](const char* bytes, std::size_t size) { xml_.rawMarkup(bytes, size); });
  }
  if (!markup_.empty()) xml_.rawMarkup(markup_.data(), markup_.size());
}

// The lines are the bulk of the document and hold nothing but numbers: they go out as ready
// markup, a piece at a time, in the bytes libxml2's indenting writer gives them (a line each for
// the LineString's tags and one for its coordinates, a space per level). Element by element, a
// road network's many short lines had libxml2 work more per point than on the numbers.
void KmlWriter::writePoints(const PointPiece& piece) {
  std::string& s = markup_;
  char number[kNumberSize];
  figures_.piece(piece);
  lines_.add(
      piece,
      [this, &s] {
        figures_.startLine();
        // The first line closes the MultiGeometry's start tag, which libxml2 ends without a
        // line break before raw markup.
        if (!hasLines_) s += '\n';
        hasLines_ = true;
        s += "    <LineString>\n     <coordinates>";
        firstInLine_ = true;
      },
      [this, &s, &number](const Position& p) {
        if (!firstInLine_) s += ' ';
        firstInLine_ = false;
        figures_.position();
        s.append(number, formatDegrees(p.longitude, number));
        s += ',';
        s.append(number, formatDegrees(p.latitude, number));
        if (p.hasHeight) {
          s += ',';
          s.append(number, formatHeight(p.height, number));
        }
      },
      [&s] { s += "</coordinates>\n    </LineString>\n"; });
  if (s.size() >= kHeldInMemory) {
    out_.hold(s.data(), s.size());
    s.clear();
    spooled_ = true;
  }
}

void KmlWriter::endTrack() {
  writeTrack();
  // After raw markup libxml2 writes an end tag without its indent.
  if (hasLines_) xml_.rawMarkup("   ", 3);
  xml_.end();
  xml_.end();
}

void KmlWriter::end() {
  xml_.end();
  xml_.end();
  xml_.endDocument();
}

}  // namespace trkexport
