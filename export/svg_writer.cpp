#include "export/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "export/number_format.h"

namespace trkexport {

namespace {

constexpr double kMargin = 20;
constexpr double kMapSize = 1200;  // the longer side of the map, in pixels
constexpr double kLegendRow = 18;
constexpr double kLegendWidth = 320;
constexpr double kScaleBarSpace = 40;
constexpr double kCaptionSpace = 20;  // the datum shift, under the scale bar
constexpr double kMetresPerDegree = std::numbers::pi * 6371008.8 / 180;  // mean Earth radius

// Colours that stay apart on white and from each other.
constexpr const char* kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf",
                                    "#7f7f7f", "#bcbd22", "#393b79", "#ad494a"};
constexpr std::size_t kColours = sizeof kPalette / sizeof kPalette[0];

std::string pixels(double value) {
  char number[kNumberSize];
  return std::string(number, formatFixed(value, 1, number));
}

long pixel(double value) {
  return std::lround(value);
}

void appendInteger(std::string& s, long value) {
  char number[kNumberSize];
  auto result = std::to_chars(number, number + sizeof number, value);
  s.append(number, result.ptr);
}

// A number after another in path data: a minus sign parts them well enough, else a blank.
void appendCoordinate(std::string& s, long value) {
  if (value >= 0) s += ' ';
  appendInteger(s, value);
}

void appendPixels(std::string& s, double value) {
  char number[kNumberSize];
  s.append(number, formatFixed(value, 1, number));
}

}  // namespace

SvgWriter::SvgWriter(OutputFile& out) : xml_(out, true) {}

std::string SvgWriter::routeKey(const TrackInfo& track) {
  return track.routeCode.empty() ? "name:" + track.name : "code:" + track.routeCode;
}

void SvgWriter::begin(const Survey& survey) {
  const Bounds& b = survey.bounds;
  if (b.empty()) {
    mapWidth_ = mapHeight_ = kMapSize / 4;
  } else {
    const double middle = (b.minLatitude + b.maxLatitude) / 2 * std::numbers::pi / 180;
    const double width = (b.maxLongitude - b.minLongitude) * std::cos(middle);
    const double height = b.maxLatitude - b.minLatitude;
    const double longer = std::max(width, height);
    const double scale = longer > 0 ? kMapSize / longer : 1;  // pixels per degree of latitude
    xScale_ = scale * std::cos(middle);
    yScale_ = scale;
    mapWidth_ = std::max(width * scale, 1.0);
    mapHeight_ = std::max(height * scale, 1.0);
    minLongitude_ = b.minLongitude;
    maxLatitude_ = b.maxLatitude;
  }
  for (const TrackInfo& track : survey.tracks) {
    colourOfRoute_.emplace(routeKey(track), colourOfRoute_.size() % kColours);
  }
  const double legendHeight = static_cast<double>(colourOfRoute_.size()) * kLegendRow;
  const double width = kMargin + mapWidth_ + 2 * kMargin + kLegendWidth;
  pictureHeight_ =
      kMargin + std::max(mapHeight_ + kScaleBarSpace + kCaptionSpace, legendHeight) + kMargin;

  xml_.startDocument();
  xml_.start("svg");
  xml_.attribute("xmlns", "http://www.w3.org/2000/svg");
  xml_.attribute("width", pixels(width));
  xml_.attribute("height", pixels(pictureHeight_));
  xml_.attribute("viewBox", "0 0 " + pixels(width) + ' ' + pixels(pictureHeight_));
  xml_.attribute("font-family", "sans-serif");
  xml_.attribute("font-size", "12");
  xml_.element("title", "tracks");
  xml_.start("rect");
  xml_.attribute("width", "100%");
  xml_.attribute("height", "100%");
  xml_.attribute("fill", "white");
  xml_.end();
  legend(survey);
  scaleBar();
  xml_.start("text");
  xml_.attribute("x", pixels(kMargin));
  xml_.attribute("y", pixels(kMargin + mapHeight_ + kScaleBarSpace + kCaptionSpace - 4));
  xml_.attribute("font-size", "10");
  xml_.text("Datum: " + survey.method);
  xml_.end();
  xml_.start("g");
  xml_.attribute("fill", "none");
  xml_.attribute("stroke-width", "1.5");
  xml_.attribute("stroke-linecap", "round");
  xml_.attribute("stroke-linejoin", "round");
}

void SvgWriter::legend(const Survey& survey) {
  const double x = kMargin + mapWidth_ + 2 * kMargin;
  double y = kMargin;
  std::map<std::string, bool> shown;
  xml_.start("g");
  for (const TrackInfo& track : survey.tracks) {
    const std::string key = routeKey(track);
    if (!shown.emplace(key, true).second) continue;
    xml_.start("line");
    xml_.attribute("x1", pixels(x));
    xml_.attribute("y1", pixels(y + 8));
    xml_.attribute("x2", pixels(x + 24));
    xml_.attribute("y2", pixels(y + 8));
    xml_.attribute("stroke", kPalette[colourOfRoute_[key]]);
    xml_.attribute("stroke-width", "4");
    xml_.end();
    xml_.start("text");
    xml_.attribute("x", pixels(x + 32));
    xml_.attribute("y", pixels(y + 12));
    xml_.text(track.name);
    xml_.end();
    y += kLegendRow;
  }
  xml_.end();
}

void SvgWriter::scaleBar() {
  // The longest length of 1, 2 or 5 times a power of ten that fits a quarter of the map.
  const double metresPerPixel = kMetresPerDegree / yScale_;
  const double wanted = std::max(mapWidth_, 100.0) / 4 * metresPerPixel;
  double metres = std::pow(10.0, std::floor(std::log10(wanted)));
  for (double factor : {5.0, 2.0}) {
    if (metres * factor <= wanted) {
      metres *= factor;
      break;
    }
  }
  const double length = metres / metresPerPixel;
  const double y = kMargin + mapHeight_ + kScaleBarSpace - 10;
  std::string d = "M";
  appendPixels(d, kMargin);
  d += ' ';
  appendPixels(d, y - 6);
  d += "V";
  appendPixels(d, y);
  d += "H";
  appendPixels(d, kMargin + length);
  d += "V";
  appendPixels(d, y - 6);
  xml_.start("path");
  xml_.attribute("d", d);
  xml_.attribute("fill", "none");
  xml_.attribute("stroke", "black");
  xml_.attribute("stroke-width", "1.5");
  xml_.end();
  xml_.start("text");
  xml_.attribute("x", pixels(kMargin + length + 6));
  xml_.attribute("y", pixels(y));
  char number[kNumberSize];
  const bool km = metres >= 1000;
  xml_.text(std::string(number, formatShortest(km ? metres / 1000 : metres, number)) +
            (km ? " km" : " m"));
  xml_.end();
}

void SvgWriter::beginTrack(const TrackInfo& track) {
  xml_.start("g");
  xml_.attribute("stroke", kPalette[colourOfRoute_[routeKey(track)]]);
}

void SvgWriter::writePoints(const PointPiece& piece) {
  // Points go on the grid of whole pixels, as relative moves: a point in the pixel of the last one
  // drawn is merged into it, and most moves are a pixel or two, written in a few characters.
  path_.clear();
  std::size_t i = 0;
  if (piece.startsSegment) {
    if (piece.size() == 0) return;  // an empty segment draws nothing
    xml_.start("path");
    xml_.startAttribute("d");
    lastX_ = pixel(kMargin + (piece.longitude[0] - minLongitude_) * xScale_);
    lastY_ = pixel(kMargin + (maxLatitude_ - piece.latitude[0]) * yScale_);
    path_ += 'M';
    appendInteger(path_, lastX_);
    appendCoordinate(path_, lastY_);
    path_ += 'l';
    movesInSegment_ = 0;
    i = 1;
  }
  for (; i < piece.size(); ++i) {
    const long x = pixel(kMargin + (piece.longitude[i] - minLongitude_) * xScale_);
    const long y = pixel(kMargin + (maxLatitude_ - piece.latitude[i]) * yScale_);
    if (x == lastX_ && y == lastY_) continue;
    if (movesInSegment_ > 0) {
      appendCoordinate(path_, x - lastX_);
    } else {
      appendInteger(path_, x - lastX_);
    }
    appendCoordinate(path_, y - lastY_);
    lastX_ = x;
    lastY_ = y;
    ++movesInSegment_;
  }
  if (piece.endsSegment && movesInSegment_ == 0) {
    path_ += "0 0";  // a lone point: a move of no length shows as a dot with round caps
  }
  xml_.rawText(path_.data(), path_.size());
  if (piece.endsSegment) {
    xml_.endAttribute();
    xml_.end();
  }
}

void SvgWriter::endTrack() {
  xml_.end();
}

void SvgWriter::end() {
  xml_.end();
  xml_.end();
  xml_.endDocument();
}

}  // namespace trkexport
