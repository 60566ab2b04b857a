#include "export/geojson_writer.h"

#include <rapidjson/writer.h>

#include "export/number_format.h"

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
  Stream stream;
  rapidjson::Writer<Stream> writer;

  void number(double value) {
    char text[kNumberSize];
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
  auto& w = json_->writer;
  w.StartObject();
  w.Key("type");
  w.String("Feature");
  w.Key("properties");
  w.StartObject();
  w.Key("name");
  w.String(track.name.c_str(), static_cast<rapidjson::SizeType>(track.name.size()));
  w.Key("route_code");
  if (track.routeCode.empty()) {
    w.Null();
  } else {
    w.String(track.routeCode.c_str(), static_cast<rapidjson::SizeType>(track.routeCode.size()));
  }
  w.EndObject();
  w.Key("geometry");
  w.StartObject();
  w.Key("type");
  w.String("MultiLineString");
  w.Key("coordinates");
  w.StartArray();
}

void GeoJsonWriter::writePoints(const PointPiece& piece) {
  auto& w = json_->writer;
  lines_.add(
      piece, [&w] { w.StartArray(); },
      [this, &w](const Position& p) {
        w.StartArray();
        json_->number(p.longitude);
        json_->number(p.latitude);
        if (p.hasHeight) w.Double(p.height);
        w.EndArray();
      },
      [&w] { w.EndArray(); });
}

void GeoJsonWriter::endTrack() {
  auto& w = json_->writer;
  w.EndArray();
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
  json_->stream.Put('\n');
}

}  // namespace trkexport
