#include "export/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <utility>

#include "export/earth.h"
#include "export/number_format.h"
#include "export/route_style.h"

namespace trkexport {

namespace {

constexpr double kMargin = 20;
constexpr double kMapSize = 1200;  // the longer side of the map, in pixels
constexpr double kLegendRow = 18;
constexpr double kLegendWidth = 340;
constexpr double kLegendTextOffset = 32;  // from the legend's left edge
constexpr double kFontSize = 12;
constexpr double kScaleBarSpace = 40;
constexpr double kMaxAspect = 1.5;  // the picture's height to its width, at most
// A path's own bytes besides its data and title, as the picture's budget counts them, and the
// longest title it gives a track (cut as a legend name is).
constexpr std::size_t kPathOverhead = 100;
constexpr double kTitleWidth = 120 * kFontSize;
constexpr double kCaptionSpace = 20;  // the datum shift, under the scale bar

// The fonts that have the Japanese of the names, before the generic family: without one of them
// a renderer may show boxes.
constexpr const char* kFontFamily =
    "'Noto Sans CJK JP', 'Noto Sans JP', IPAexGothic, IPAGothic, 'Hiragino Sans', "
    "'Yu Gothic', Meiryo, 'DejaVu Sans', sans-serif";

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

// The advance of a character in ems, on the wide side for the fonts named above and for the
// fallbacks a system may take instead: full width for the scripts of East Asia (and for the boxes
// shown without a font for them) and the widest Latin letters, then by the shapes of the rest.
double advance(char32_t c) {
  if (c >= 0x80 || c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@' || c == '%' ||
      c == '&') {
    return 1.0;
  }
  if (c == '<' || c == '>' || c == '=' || c == '+' || c == '~' || c == '^') return 0.84;
  if (c >= 'A' && c <= 'Z') return 0.78;
  if (c >= '0' && c <= '9') return 0.64;
  if (c == ' ' || c == 'i' || c == 'j' || c == 'l' || c == 'I' || c == '\'' || c == '"' ||
      c == '.' || c == ',' || c == ':' || c == ';' || c == '!' || c == '|' || c == '(' ||
      c == ')' || c == '[' || c == ']' || c == '/' || c == '`') {
    return 0.4;
  }
  return 0.64;
}

// Text cut with "…" so that it takes at most width pixels, at a character's boundary.
std::string fitted(const std::string& text, double width) {
  const double ellipsis = 1.0 * kFontSize;
  double used = 0;
  std::size_t fitsWithEllipsis = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7f >> length));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    used += advance(c) * kFontSize;
    if (used > width) return text.substr(0, fitsWithEllipsis) + "…";
    i += length;
    if (used + ellipsis <= width) fitsWithEllipsis = i;
  }
  return text;
}

}  // namespace

SvgWriter::SvgWriter(OutputFile& out) : xml_(out, true) {}

void SvgWriter::surveyTrack(const TrackInfo& track) {
  surveyKey_ = routeKey(track);
  surveyMetres_ = 0;
  routeCount_.add(surveyKey_);
  const std::size_t style = surveyPalette_.styleOf(track);
  if (routes_.find(surveyKey_) == routes_.end()) {
    if (routes_.size() >= 2 * kRouteCandidates) trimCandidates();
    routes_.emplace(surveyKey_, Route{track.name, 0, style});
  }
}

void SvgWriter::surveyPoints(const PointPiece& piece) {
  if (piece.startsSegment) surveyHasLast_ = false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const double lat = piece.latitude[i], lon = piece.longitude[i];
    if (surveyHasLast_) {
      surveyMetres_ += earth::stepMetres(lat - surveyLastLat_, lon - surveyLastLon_, lat,
                                         earth::kMetresPerDegree);
    }
    surveyLastLat_ = lat;
    surveyLastLon_ = lon;
    surveyHasLast_ = true;
  }
}

void SvgWriter::surveyEndTrack() {
  auto found = routes_.find(surveyKey_);
  if (found != routes_.end()) found->second.metres += surveyMetres_;
}

// Keeps the longest half of the candidates: a route that comes back later starts again from its
// later tracks, which for the long routes a legend shows changes nothing.
void SvgWriter::trimCandidates() {
  std::vector<std::pair<double, std::string>> byLength;
  byLength.reserve(routes_.size());
  for (const auto& [key, route] : routes_) byLength.emplace_back(route.metres, key);
  std::nth_element(byLength.begin(), byLength.begin() + kRouteCandidates, byLength.end(),
                   std::greater<>());
  for (auto i = byLength.begin() + kRouteCandidates; i != byLength.end(); ++i) {
    routes_.erase(i->second);
  }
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
  gridWidth_ = static_cast<long>(std::ceil(mapWidth_)) + 3;
  gridHeight_ = static_cast<long>(std::ceil(mapHeight_)) + 3;
  drawnPixels_.assign(static_cast<std::size_t>(gridWidth_ * gridHeight_ + 63) / 64, 0);

  // The picture: the map with its scale bar beside the legend, widened where a tall map would
  // make it more than kMaxAspect times as high as wide. The legend takes what rows that height
  // has, the longest routes first, and names the rest by their number.
  const double mapPart = mapHeight_ + kScaleBarSpace + kCaptionSpace;
  pictureWidth_ = std::max(kMargin + mapWidth_ + 2 * kMargin + kLegendWidth,
                           (2 * kMargin + mapPart) / kMaxAspect);
  const std::size_t rowsFit =
      static_cast<std::size_t>(std::floor((kMaxAspect * pictureWidth_ - 2 * kMargin) / kLegendRow));
  const std::size_t routes = routeCount_.count();
  moreRoutesExact_ = routeCount_.exact();
  routeCount_ = DistinctCounter();
  std::vector<std::pair<const std::string*, Route*>> ranked;
  ranked.reserve(routes_.size());
  for (auto& [key, route] : routes_) ranked.emplace_back(&key, &route);
  std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
    if (x.second->metres != y.second->metres) return x.second->metres > y.second->metres;
    return *x.first < *y.first;
  });
  const std::size_t shown = std::min(ranked.size(), routes <= rowsFit ? routes : rowsFit - 1);
  for (std::size_t i = 0; i < shown; ++i) legendRoutes_.push_back(ranked[i].second);
  moreRoutes_ = routes > shown ? routes - shown : 0;
  const double legendRows = static_cast<double>(shown + (moreRoutes_ > 0 ? 1 : 0));
  pictureHeight_ = 2 * kMargin + std::max(mapPart, legendRows * kLegendRow);

  xml_.startDocument();
  xml_.start("svg");
  xml_.attribute("xmlns", "http://www.w3.org/2000/svg");
  xml_.attribute("width", pixels(pictureWidth_));
  xml_.attribute("height", pixels(pictureHeight_));
  xml_.attribute("viewBox", "0 0 " + pixels(pictureWidth_) + ' ' + pixels(pictureHeight_));
  xml_.attribute("font-family", kFontFamily);
  xml_.attribute("font-size", "12");
  xml_.element("title", "tracks");
  xml_.start("rect");
  xml_.attribute("width", "100%");
  xml_.attribute("height", "100%");
  xml_.attribute("fill", "white");
  xml_.end();
  legend();
  scaleBar();
  xml_.start("text");
  xml_.attribute("x", pixels(kMargin));
  xml_.attribute("y", pixels(kMargin + mapHeight_ + kScaleBarSpace + kCaptionSpace - 4));
  xml_.attribute("font-size", "10");
  xml_.text("Datum: " + survey.datumMethod);
  xml_.end();
  xml_.start("g");
  xml_.attribute("fill", "none");
  xml_.attribute("stroke-width", "1.5");
  xml_.attribute("stroke-linecap", "round");
  xml_.attribute("stroke-linejoin", "round");
}

void SvgWriter::legend() {
  const double x = kMargin + mapWidth_ + 2 * kMargin;
  const double textWidth = pictureWidth_ - kMargin - x - kLegendTextOffset;
  double y = kMargin;
  xml_.start("g");
  for (const Route* route : legendRoutes_) {
    const RouteStyle style = routeStyle(route->style);
    xml_.start("line");
    xml_.attribute("x1", pixels(x));
    xml_.attribute("y1", pixels(y + 8));
    xml_.attribute("x2", pixels(x + 24));
    xml_.attribute("y2", pixels(y + 8));
    xml_.attribute("stroke", style.colour);
    if (*style.dash != '\0') xml_.attribute("stroke-dasharray", style.dash);
    xml_.attribute("stroke-width", "4");
    xml_.end();
    xml_.start("text");
    xml_.attribute("x", pixels(x + kLegendTextOffset));
    xml_.attribute("y", pixels(y + 12));
    xml_.text(fitted(route->name, textWidth));
    xml_.end();
    y += kLegendRow;
  }
  if (moreRoutes_ > 0) {
    xml_.start("text");
    xml_.attribute("x", pixels(x + kLegendTextOffset));
    xml_.attribute("y", pixels(y + 12));
    xml_.text((moreRoutesExact_ ? "and " : "and about ") + std::to_string(moreRoutes_) + " more");
    xml_.end();
  }
  xml_.end();
}

void SvgWriter::scaleBar() {
  // The longest length of 1, 2 or 5 times a power of ten that fits a quarter of the map.
  const double metresPerPixel = earth::kMetresPerDegree / yScale_;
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
  trackTitle_ = fitted(track.name, kTitleWidth);
  trackStyle_ = palette_.styleOf(track);
  trackOpen_ = false;
}

std::size_t SvgWriter::cellOf(long x, long y) const {
  const long gx = std::clamp(x - static_cast<long>(kMargin) + 1, 0L, gridWidth_ - 1);
  const long gy = std::clamp(y - static_cast<long>(kMargin) + 1, 0L, gridHeight_ - 1);
  return static_cast<std::size_t>((gy >> cellShift_) * gridWidth_ + (gx >> cellShift_));
}

bool SvgWriter::drawn(long x, long y) const {
  const std::size_t bit = cellOf(x, y);
  return (drawnPixels_[bit / 64] >> (bit % 64)) & 1;
}

void SvgWriter::mark(long x, long y) {
  const std::size_t bit = cellOf(x, y);
  drawnPixels_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void SvgWriter::move(long x, long y) {
  if (!trackOpen_) {
    // A track's path starts with its first point drawn: a track that draws nothing new leaves
    // nothing in the picture.
    const RouteStyle style = routeStyle(trackStyle_);
    xml_.start("path");
    xml_.attribute("stroke", style.colour);
    if (*style.dash != '\0') xml_.attribute("stroke-dasharray", style.dash);
    xml_.startAttribute("d");
    trackOpen_ = true;
  } else if (movesInSubpath_ == 0) {
    path_ += "0 0";  // a lone point: a move of no length shows as a dot with round caps
  }
  path_ += 'M';
  appendInteger(path_, x);
  appendCoordinate(path_, y);
  path_ += 'l';
  penX_ = x;
  penY_ = y;
  movesInSubpath_ = 0;
}

void SvgWriter::drawTo(long x, long y) {
  // Relative moves: most are a pixel or two, written in a few characters.
  if (movesInSubpath_ > 0) {
    appendCoordinate(path_, x - penX_);
  } else {
    appendInteger(path_, x - penX_);
  }
  appendCoordinate(path_, y - penY_);
  penX_ = x;
  penY_ = y;
  ++movesInSubpath_;
}

void SvgWriter::writePoints(const PointPiece& piece) {
  // A point on a pixel not drawn yet is drawn, joined to the point before it; a point on a drawn
  // pixel only ends a stretch being drawn (joining it to the drawing there), and the pen stays up
  // until the line reaches a pixel of its own again.
  if (piece.startsSegment) {
    havePoint_ = false;
    penDown_ = false;
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const long x = pixel(kMargin + (piece.longitude[i] - minLongitude_) * xScale_);
    const long y = pixel(kMargin + (maxLatitude_ - piece.latitude[i]) * yScale_);
    if (havePoint_ && x == lastX_ && y == lastY_) continue;
    if (!drawn(x, y)) {
      if (!penDown_) {
        move(havePoint_ ? lastX_ : x, havePoint_ ? lastY_ : y);
        if (havePoint_) drawTo(x, y);
      } else {
        drawTo(x, y);
      }
      mark(x, y);
      penDown_ = true;
    } else if (penDown_) {
      drawTo(x, y);
      penDown_ = false;
    }
    lastX_ = x;
    lastY_ = y;
    havePoint_ = true;
  }
  xml_.rawText(path_.data(), path_.size());
  spend(path_.size());
  path_.clear();
}

// Past each step of the budget, a point merges with the drawing within twice the distance: the
// cells of the grid double, and what they held is forgotten (each coarser grid has a quarter of
// the cells, so the steps can only add less and less).
void SvgWriter::spend(std::size_t bytes) {
  constexpr std::size_t kSteps[] = {3800000, 4100000, 4350000, 4500000, 4600000, 4700000, 4750000};
  written_ += bytes;
  while (static_cast<std::size_t>(cellShift_) < std::size(kSteps) &&
         written_ > kSteps[cellShift_]) {
    ++cellShift_;
    std::fill(drawnPixels_.begin(), drawnPixels_.end(), 0);
  }
}

void SvgWriter::endTrack() {
  if (!trackOpen_) return;
  if (movesInSubpath_ == 0) xml_.rawText("0 0", 3);
  xml_.endAttribute();
  xml_.element("title", trackTitle_);
  spend(kPathOverhead + trackTitle_.size());
  xml_.end();
}

void SvgWriter::end() {
  xml_.end();
  xml_.end();
  xml_.endDocument();
}

}  // namespace trkexport
