/*
 * Streams the tracks as one GeoJSON object through RapidJSON, straight into the OutputFile. Arrays
 * and objects opened in one call are closed in a later one, so begin, beginTrack, writePoints,
 * endTrack and end must come in that order. The figures gathered while the coordinates go out
 * become the properties in endTrack, and the datum text must be set before end.
 */
#include "export/geojson_writer.h"

#include <rapidjson/writer.h>

#include "export/number_format.h"
#include "export/track_attributes.h"

namespace trkexport {

namespace {

// RapidJSON's output stream concept over the OutputFile, which buffers and reports failures.
class Stream {
 public:
  using Ch = char;
  explicit Stream(OutputFile& out) : out_(out) {}
  void Put(char c) { out_.put(c); }
  void Flush() {}

 private:
  OutputFile& out_;
};

}  // namespace

struct GeoJsonWriter::Json {
  explicit Json(OutputFile& out) : stream(out), writer(stream) {}
  // The writer keeps a pointer to the stream, so the stream is declared first and is constructed
  // before it.
  Stream stream;
  rapidjson::Writer<Stream> writer;

  void degrees(double value) {
    char text[kNumberSize];
    // The formatted digits go out as they are, without quotes; RapidJSON still adds the commas
    // between values.
    writer.RawValue(text, formatDegrees(value, text), rapidjson::kNumberType);
  }
};

GeoJsonWriter::GeoJsonWriter(OutputFile& out) : json_(std::make_unique<Json>(out)) {}

GeoJsonWriter::~GeoJsonWriter() = default;

void GeoJsonWriter::begin(const Survey&) {
  auto& w = json_->writer;
  w.StartObject();
  w.Key("type");
  w.String("FeatureCollection");
  w.Key("features");
  w.StartArray();
}

void GeoJsonWriter::beginTrack(const TrackInfo& track) {
  track_ = track;
  figures_.startTrack();
  auto& w = json_->writer;
  w.StartObject();
  w.Key("type");
  w.String("Feature");
  // The geometry before the properties: the lines' figures are among them.
  w.Key("geometry");
  w.StartObject();
  w.Key("type");
  w.String("MultiLineString");
  w.Key("coordinates");
  w.StartArray();
}

void GeoJsonWriter::writePoints(const PointPiece& piece) {
  auto& w = json_->writer;
  figures_.piece(piece);
  lines_.add(
      piece,
      [this, &w] {
        w.StartArray();
        figures_.startLine();
      },
      [this, &w](const Position& p) {
        w.StartArray();
        json_->degrees(p.longitude);
        json_->degrees(p.latitude);
        figures_.position();
        // The height is an optional third element, so positions of two and three numbers may stand
        // in one line.
        if (p.hasHeight) w.Double(p.height);
        w.EndArray();
      },
      [&w] { w.EndArray(); });
}

void GeoJsonWriter::endTrack() {
  auto& w = json_->writer;
  // Closes the coordinates and then the geometry; the feature stays open for its properties.
  w.EndArray();
  w.EndObject();
  const auto string = [&w](std::string_view text) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  };
  w.Key("properties");
  w.StartObject();
  w.Key("name");
  string(track_.name);
  w.Key("route_code");
  // A track without a route number keeps the key with a null, so each feature has the same
  // properties.
  if (const auto number = routeNumber(track_)) {
    w.Int(*number);
  } else {
    w.Null();
  }
  w.Key("route_name");
  string(routeName(track_));
  w.Key("segments");
  w.Uint64(figures_.segments());
  w.Key("points");
  w.Uint64(figures_.points());
  w.Key("length_m");
  const std::string length = figures_.lengthText();
  w.RawValue(length.data(), length.size(), rapidjson::kNumberType);
  w.Key("source");
  string(track_.source);
  w.EndObject();
  w.EndObject();
}

void GeoJsonWriter::datumMethod(const std::string& text) {
  method_ = text;
}

void GeoJsonWriter::end() {
  auto& w = json_->writer;
  w.EndArray();
  // A foreign member of the collection (RFC 7946, 6.1): known only once every point is shifted.
  w.Key("datum_shift");
  w.String(method_.c_str(), static_cast<rapidjson::SizeType>(method_.size()));
  w.EndObject();
  // The root object is complete, so the last newline goes to the stream past the JSON writer.
  json_->stream.Put('\n');
}

}  // namespace trkexport
