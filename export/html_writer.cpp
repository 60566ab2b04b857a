/*
 * Streams all tracks into one HTML page in two passes over the same points. The survey pass gives
 * each point a significance and counts them in a histogram; begin() then fixes the tolerance,
 * writes the page's head and embedded scripts, and opens the JSON. In the second pass each track
 * becomes a JSON object whose points are packed as varints, then base64, and written out piece by
 * piece. Both passes cut segments into chunks through the same collect(), so a point is weighed
 * alike in each. json_ exists only from begin() on, so the track calls and end() must follow it.
 */
#include "export/html_writer.h"

#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "export/earth.h"
#include "export/number_format.h"
#include "export/page_assets.h"
#include "export/route_style.h"

namespace trkexport {

namespace {

// Leaflet's licence asks that its notice go with it.
constexpr std::string_view kLeafletNotice =
    "<!--\n"
    "The script and style of Leaflet (https://leafletjs.com) are embedded in this page under\n"
    "this licence:\n"
    "\n"
    "Copyright (c) 2010-2019, Vladimir Agafonkin\n"
    "Copyright (c) 2010-2011, CloudMade\n"
    "All rights reserved.\n"
    "\n"
    "Redistribution and use in source and binary forms, with or without modification, are\n"
    "permitted provided that the following conditions are met:\n"
    "\n"
    "   1. Redistributions of source code must retain the above copyright notice, this list of\n"
    "      conditions and the following disclaimer.\n"
    "\n"
    "   2. Redistributions in binary form must reproduce the above copyright notice, this list\n"
    "      of conditions and the following disclaimer in the documentation and/or other materials\n"
    "      provided with the distribution.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY "
    "EXPRESS\n"
    "OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n"
    "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE\n"
    "COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,\n"
    "EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF "
    "SUBSTITUTE\n"
    "GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED\n"
    "AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING\n"
    "NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF\n"
    "ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n"
    "-->\n";

// geojson-vt's ISC licence asks that its notice go with it: the package's own text follows this.
constexpr std::string_view kGeojsonVtNotice =
    "<!--\n"
    "geojson-vt (https://github.com/mapbox/geojson-vt), which slices the tracks into tiles, is\n"
    "embedded in this page under this licence:\n"
    "\n";

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Interleaves the signs so that small differences either way stay short as varints: 3 gives 6, -3
// gives 5. Adding 1 before negating keeps the lowest int64 from overflowing.
std::uint64_t zigzag(std::int64_t d) {
  return d >= 0 ? static_cast<std::uint64_t>(d) * 2 : static_cast<std::uint64_t>(-(d + 1)) * 2 + 1;
}

// The text of <title>: a name's '&' and '<' as references, nothing else needs it there.
std::string titleText(const std::string& name) {
  std::string text;
  for (char c : name) {
    if (c == '&') {
      text += "&amp;";
    } else if (c == '<') {
      text += "&lt;";
    } else {
      text += c;
    }
  }
  return text;
}

// RapidJSON's output stream concept over the OutputFile. The JSON sits inside a script element,
// which a "</script" in a name would end: every '<' (which can stand only inside a string) goes
// out as its escape.
class ScriptStream {
 public:
  using Ch = char;
  explicit ScriptStream(OutputFile& out) : out_(out) {}
  void Put(char c) {
    if (c == '<') {
      out_.write("\\u003c");
    } else {
      out_.put(c);
    }
  }
  // Put() hands each character on at once, so nothing is held here.
  void Flush() {}

 private:
  OutputFile& out_;
};

// Rounds to the nearest micro-degree: 35.6812346 becomes 35681235. Even 180 degrees, 180000000,
// fits well within 32 bits.
std::int32_t microDegrees(double degrees) {
  return static_cast<std::int32_t>(std::lround(degrees * 1e6));
}

// A length in metres to three significant digits, as the page states it.
double roundedMetres(double metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", metres);
  return std::strtod(text, nullptr);
}

}  // namespace

// The stream must stay declared before the writer, which is built on it and keeps pointing to it.
// Direct writes to the OutputFile can be mixed with the writer's, as neither the writer nor the
// stream holds text back.
struct HtmlWriter::Json {
  explicit Json(OutputFile& out) : stream(out), writer(stream) {}
  ScriptStream stream;
  rapidjson::Writer<ScriptStream> writer;

  void string(const std::string& s) {
    writer.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
  }
};

HtmlWriter::HtmlWriter(OutputFile& out, std::string generator, std::uint64_t maxPoints,
                       std::string title)
    : out_(out), generator_(std::move(generator)), maxPoints_(maxPoints) {
  if (!title.empty()) {
    title_ = std::move(title);
    haveTitle_ = true;
  }
  // collect() hands a chunk on as soon as it reaches kChunk points, so these never grow past this
  // size.
  latitude_.reserve(LineSimplifier::kChunk);
  longitude_.reserve(LineSimplifier::kChunk);
  significance_.reserve(LineSimplifier::kChunk);
}

// Defined here because unique_ptr needs the complete Json to delete it.
HtmlWriter::~HtmlWriter() = default;

// Gathers points across pieces and calls chunk() with latitude_ and longitude_ filled.
// Neighbouring chunks share a point: were kChunk 4, the seven points a to g would go as abcd and
// defg. During the call chunkContinues_ tells whether the first point was already handled, so a
// callback must skip index 0 then.
template <typename Chunk>
void HtmlWriter::collect(const PointPiece& piece, Chunk&& chunk) {
  if (piece.startsSegment) {
    latitude_.clear();
    longitude_.clear();
    chunkContinues_ = false;
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    latitude_.push_back(microDegrees(piece.latitude[i]));
    longitude_.push_back(microDegrees(piece.longitude[i]));
    if (latitude_.size() == LineSimplifier::kChunk) {
      chunk();
      // The last point stays as the next chunk's first, so the line between the two is not lost.
      // The flag is set only after chunk(), which must still see the state of its own chunk.
      latitude_.erase(latitude_.begin(), latitude_.end() - 1);
      longitude_.erase(longitude_.begin(), longitude_.end() - 1);
      chunkContinues_ = true;
    }
  }
  if (piece.endsSegment) {
    // After a full chunk one point is always left over, already handled: it alone makes no chunk.
    // In a segment's first chunk a single point does count.
    if (latitude_.size() > (chunkContinues_ ? 1U : 0U)) chunk();
    latitude_.clear();
    longitude_.clear();
  }
}

void HtmlWriter::surveyTrack(const TrackInfo& track) {
  // The first track settles the title even when its name is empty; later tracks never replace it.
  if (!haveTitle_) title_ = track.name;
  haveTitle_ = true;
}

void HtmlWriter::surveyPoints(const PointPiece& piece) {
  collect(piece, [this] {
    simplifier_.significance(latitude_, longitude_, significance_);
    // Skips the point shared with the chunk before, which would otherwise be counted twice.
    for (std::size_t i = chunkContinues_ ? 1 : 0; i < significance_.size(); ++i) {
      histogram_.add(significance_[i]);
    }
  });
}

void HtmlWriter::begin(const Survey& survey) {
  tolerance_ = histogram_.smallestFitting(maxPoints_);
  // The rounded value replaces the exact one, so the counts below, the filter in writeChunk() and
  // the figure the page states all use the same tolerance.
  tolerance_.metres = roundedMetres(tolerance_.metres);
  if (const std::uint64_t kept = histogram_.kept(tolerance_); kept > maxPoints_) {
    std::string drawn = "every point";
    if (tolerance_.metres > 0) {
      // to_chars writes no terminator: one byte is held back for it.
      char metres[kNumberSize];
      *std::to_chars(metres, metres + sizeof metres - 1, tolerance_.metres,
                     std::chars_format::fixed)
           .ptr = '\0';
      drawn = std::string("them alone, with a tolerance of ") + metres + " m";
    }
    std::fprintf(stderr,
                 "roadtrk-export: --max-points=%llu cannot be met: every segment keeps its two "
                 "ends, %llu points at least; the page draws %s\n",
                 static_cast<unsigned long long>(maxPoints_), static_cast<unsigned long long>(kept),
                 drawn.c_str());
  }

  out_.write("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
  out_.write(
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"");
  out_.write(generator_);  // the program's name and version: nothing to escape
  out_.write("\">\n<title>");
  out_.write(titleText(title_));
  out_.write("</title>\n");
  out_.write(kLeafletNotice);
  // This text leaves its HTML comment open; the licence goes inside it and the "-->" after that
  // closes it.
  out_.write(kGeojsonVtNotice);
  out_.write(assets::kGeojsonVtLicence, assets::kGeojsonVtLicence_size);
  out_.write("-->\n");
  out_.write("<style>\n");
  out_.write(assets::kLeafletCss, assets::kLeafletCss_size);
  out_.write("\n</style>\n<style>\n");
  out_.write(assets::kPageCss, assets::kPageCss_size);
  out_.write("</style>\n<script>\n");
  out_.write(assets::kLeafletJs, assets::kLeafletJs_size);
  out_.write(
      "\n</script>\n</head>\n<body>\n<div id=\"map\"></div>\n"
      "<noscript>この地図には JavaScript が要ります。This map needs JavaScript.</noscript>\n"
      "<script type=\"text/plain\" id=\"roadtrk-geojson-vt\">\n");
  // geojson-vt and the worker's own script are text for the worker, which the page makes of them
  // (a Blob URL, which a page opened from file:// may load): never run in the page itself.
  out_.write(assets::kGeojsonVtJs, assets::kGeojsonVtJs_size);
  out_.write("\n</script>\n<script type=\"text/plain\" id=\"roadtrk-tile-worker\">\n");
  out_.write(assets::kTileWorkerJs, assets::kTileWorkerJs_size);
  out_.write("</script>\n<script type=\"application/json\" id=\"roadtrk-tracks\">\n");

  json_ = std::make_unique<Json>(out_);
  auto& w = json_->writer;
  w.StartObject();
  w.Key("datum");
  json_->string(survey.datumMethod);
  w.Key("points");
  w.Uint64(histogram_.total());
  w.Key("drawn_points");
  // Taken from the survey's histogram, since no track has been written yet at this point.
  w.Uint64(histogram_.kept(tolerance_));
  w.Key("tolerance_m");
  w.Double(tolerance_.metres);
  w.Key("max_points");
  w.Uint64(maxPoints_);
  w.Key("bounds");
  const Bounds& b = survey.bounds;
  if (b.empty()) {
    w.Null();
  } else {
    w.StartArray();
    // South-west corner first, then north-east, each as latitude, longitude, rounded to
    // micro-degrees like the points themselves.
    for (auto [lat, lon] :
         {std::pair{b.minLatitude, b.minLongitude}, std::pair{b.maxLatitude, b.maxLongitude}}) {
      w.StartArray();
      w.Double(microDegrees(lat) / 1e6);
      w.Double(microDegrees(lon) / 1e6);
      w.EndArray();
    }
    w.EndArray();
  }
  w.Key("styles");
  w.StartArray();
  for (std::size_t i = 0; i < kRouteStyles; ++i) {
    const RouteStyle style = routeStyle(i);
    w.StartObject();
    w.Key("colour");
    json_->string(style.colour);
    w.Key("dash");
    w.String(style.dash);
    w.EndObject();
  }
  w.EndArray();
  w.Key("tracks");
  // This array and the root object stay open: each track adds one object, and end() closes both.
  w.StartArray();
}

void HtmlWriter::beginTrack(const TrackInfo& track) {
  auto& w = json_->writer;
  w.StartObject();
  w.Key("name");
  json_->string(track.name);
  w.Key("code");
  if (track.routeCode.empty()) {
    w.Null();
  } else {
    json_->string(track.routeCode);
  }
  w.Key("style");
  w.Uint64(palette_.styleOf(track));
  // The data's text goes straight to the file, between the quote RawValue opens and the one
  // endTrack closes: base64 needs no escape, and a track may hold millions of points.
  w.Key("data");
  // The writer takes this lone quote for a whole string value, so the next Key() in endTrack()
  // still puts its comma in the right place.
  w.RawValue("\"", 1, rapidjson::kStringType);
  trackMetres_ = 0;
  trackPoints_ = 0;
  // Reset for each track but not for each segment: a later segment's first point is a difference
  // from the last one written before it.
  lastLatitude_ = lastLongitude_ = 0;
  pendingSize_ = 0;
}

// Seven bits a byte, lowest first, the top bit set while more follow: 300 gives AC 02. The loop
// runs at least once, so 0 still gives a byte. Each three bytes become four characters: a segment
// start and a point with differences 1 and 2 are 00 03 04, "AAME".
void HtmlWriter::putVarint(std::uint64_t value) {
  do {
    const auto low = static_cast<unsigned char>(value & 0x7f);
    value >>= 7;
    pending_[pendingSize_++] = value != 0 ? static_cast<unsigned char>(low | 0x80) : low;
    if (pendingSize_ == 3) {
      const unsigned bits = unsigned{pending_[0]} << 16 | unsigned{pending_[1]} << 8 | pending_[2];
      for (int shift = 18; shift >= 0; shift -= 6) base64_ += kBase64[(bits >> shift) & 0x3f];
      pendingSize_ = 0;
    }
  } while (value != 0);
}

// Leaves the bytes in pending_ alone: padding them here would end the base64 in mid-track.
void HtmlWriter::flushBase64() {
  out_.write(base64_);
  base64_.clear();
}

void HtmlWriter::writeChunk(bool first) {
  simplifier_.significance(latitude_, longitude_, significance_);
  for (std::size_t i = first ? 0 : 1; i < latitude_.size(); ++i) {
    ++trackPoints_;
    if (i > 0) {
      // Measured over every point, before the filter, so simplifying does not shorten the stated
      // length. A segment's first point adds no step, so gaps between segments do not count.
      trackMetres_ +=
          earth::stepMetres(latitude_[i] - latitude_[i - 1], longitude_[i] - longitude_[i - 1],
                            latitude_[i] * 1e-6, earth::kMetresPerMicroDegree);
    }
    if (!tolerance_.keeps(significance_[i])) continue;
    // The segment's 0 waits for its first kept point.
    if (!segmentOpen_) {
      putVarint(0);
      segmentOpen_ = true;
    }
    // The 1 added keeps a latitude from ever being 0, which marks a segment's start. Differences
    // run from the last kept point, so dropped ones leave no trace.
    putVarint(zigzag(std::int64_t{latitude_[i]} - lastLatitude_) + 1);
    putVarint(zigzag(std::int64_t{longitude_[i]} - lastLongitude_));
    lastLatitude_ = latitude_[i];
    lastLongitude_ = longitude_[i];
  }
}

void HtmlWriter::writePoints(const PointPiece& piece) {
  collect(piece, [this] { writeChunk(!chunkContinues_); });
  // Only after collect(), whose last chunk still belongs to the open segment.
  if (piece.endsSegment) segmentOpen_ = false;
  flushBase64();
}

void HtmlWriter::endTrack() {
  // Pads what is left: one byte gives two characters and "==", two bytes give three and "=". A
  // lone 05 becomes "BQ==".
  if (pendingSize_ > 0) {
    const unsigned bits =
        unsigned{pending_[0]} << 16 | (pendingSize_ > 1 ? unsigned{pending_[1]} << 8 : 0U);
    base64_ += kBase64[bits >> 18];
    base64_ += kBase64[(bits >> 12) & 0x3f];
    base64_ += pendingSize_ > 1 ? kBase64[(bits >> 6) & 0x3f] : '=';
    base64_ += '=';
    pendingSize_ = 0;
  }
  base64_ += '"';
  flushBase64();
  auto& w = json_->writer;
  w.Key("points");
  // Counts the dropped points too, unlike "drawn_points" in the page's head data.
  w.Uint64(trackPoints_);
  w.Key("length_m");
  w.Int64(std::llround(trackMetres_));
  w.EndObject();
}

void HtmlWriter::end() {
  auto& w = json_->writer;
  w.EndArray();
  w.EndObject();
  // The page's script comes last, so the map element and the data blocks are already parsed when
  // it runs.
  out_.write("\n</script>\n<script>\n");
  out_.write(assets::kPageJs, assets::kPageJs_size);
  out_.write("</script>\n</body>\n</html>\n");
}

}  // namespace trkexport
