/*
 * Holds the choice of tracks by route code, by text in the name and by a box of degrees. The
 * choose methods check an option's whole text before they store it, and throw an ExportError on
 * bad text. keepsTrack() then tests code and name: a filter that was set must pass, an unset one
 * is skipped. The box is tested apart, piece by piece, because it needs the points.
 */
#include "export/track_selection.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "export/export_error.h"
#include "export/platform.h"
#include "recordio/code_page.h"

namespace trkexport {

namespace {

constexpr std::uint32_t kLargestCode = 99999;  // roadtrk writes a code in five digits

[[noreturn]] void refuse(const std::string& what) {
  throw ExportError(ExitStatus::usage, what);
}

// A code of the list: one to five digits, nothing else.
std::uint32_t codeOf(std::string_view text, std::string_view list) {
  std::uint32_t code = 0;
  // An unsigned target refuses a minus sign, and the check of end refuses leftovers: "300-399-5"
  // fails at its second half, "399-5".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    refuse("option --route takes route codes and ranges such as 20,246,300-399, not '" +
           std::string(list) + "'");
  }
  if (code > kLargestCode) {
    refuse("a route code has at most five digits, not '" + std::string(text) + "'");
  }
  return code;
}

bool validUtf8(std::string_view text) {
  std::string out;
  return roadtrk::CodePageConverter("UTF-8", "UTF-8").convert(text, out);
}

}  // namespace

void TrackSelection::chooseRoutes(std::string_view list) {
  // Collected apart from routes_, so that a list refused halfway leaves the earlier choice as it
  // was. An empty list or a trailing comma gives an empty item, which codeOf() refuses.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> routes;
  for (std::string_view rest = list;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t dash = item.find('-');
    const std::uint32_t first = codeOf(item.substr(0, dash), list);
    const std::uint32_t last =
        dash == std::string_view::npos ? first : codeOf(item.substr(dash + 1), list);
    if (last < first) {
      refuse("the route range " + std::string(item) +
             " runs backwards (its start is above its end)");
    }
    routes.emplace_back(first, last);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  routes_ = std::move(routes);
}

void TrackSelection::chooseName(std::string_view text, const std::string& charset) {
  if (text.empty()) refuse("the text of --name is empty");
  std::string utf8;
  bool converted = false;
  if (charset.empty()) {
    converted = validUtf8(text);
    if (converted) utf8 = text;
  } else {
    try {
      converted = roadtrk::CodePageConverter("UTF-8", charset.c_str()).convert(text, utf8);
    } catch (const std::runtime_error& e) {
      throw ExportError(ExitStatus::system, e.what());
    }
  }
  if (!converted) {
    refuse("the text of --name is not valid in the locale's character set (" +
           (charset.empty() ? std::string("ASCII, or UTF-8") : charset) + ")");
  }
  name_ = std::move(utf8);
  hasName_ = true;
}

void TrackSelection::chooseBox(std::string_view text) {
  const std::string shown(text);
  double value[4] = {};
  const char* p = text.data();
  const char* const end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // A missing comma sets p to null, which must not reach from_chars; the conditional below
      // gives the same error as an unreadable number.
      if (p == end || *p != ',') p = nullptr;
      if (p != nullptr) ++p;
    }
    // from_chars takes no '+', no blanks and no hexadecimal without asking: the four numbers
    // are plain decimals.
    const auto [next, error] = p == nullptr
                                   ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                                   : std::from_chars(p, end, value[i]);
    // from_chars also reads "inf" and "nan", which the finite test refuses.
    if (error != std::errc() || !std::isfinite(value[i])) {
      refuse("option --bbox takes MINLON,MINLAT,MAXLON,MAXLAT in degrees, not '" + shown + "'");
    }
    p = next;
  }
  if (p != end) {
    refuse("option --bbox takes MINLON,MINLAT,MAXLON,MAXLAT in degrees, not '" + shown + "'");
  }
  const double minLon = value[0], minLat = value[1], maxLon = value[2], maxLat = value[3];
  if (minLon < -180 || maxLon > 180 || minLat < -90 || maxLat > 90) {
    refuse("the box " + shown +
           " lies outside the earth's degrees (longitudes -180 to 180, latitudes -90 to 90)");
  }
  // Equal bounds pass, so a box may be a line or a point; one across the 180th meridian, such as
  // 170 to -170, is refused.
  if (minLon > maxLon || minLat > maxLat) {
    refuse("the box " + shown + " has a minimum above its maximum");
  }
  box_ = Bounds{minLat, minLon, maxLat, maxLon};
  hasBox_ = true;
}

bool TrackSelection::keepsTrack(const TrackInfo& track) const {
  if (!routes_.empty()) {
    if (track.routeCode.empty()) return false;
    // Compared as numbers, so the code "00020" meets a listed 20. stoul finds digits here, as
    // TrackReader sets a code only from five of them.
    const std::uint32_t code = static_cast<std::uint32_t>(std::stoul(track.routeCode));
    bool listed = false;
    for (const auto& [first, last] : routes_) listed = listed || (code >= first && code <= last);
    if (!listed) return false;
  }
  if (hasName_) {
    // The code is cut off before the search, so that "20" does not match a track merely for its
    // code "00020". Bytes are compared, so case counts.
    const std::string_view name =
        std::string_view(track.name).substr(track.routeCode.empty() ? 0 : track.routeCode.size());
    if (name.find(name_) == std::string_view::npos) return false;
  }
  return true;
}

// True once a point lies inside the box by at least margin, the piece then left whole. Otherwise
// points more than margin outside are dropped, and false means undecided while points remain: for
// longitudes 10 to 20 and margin 0.1, latitudes aside, 10.05 stays and 9.8 goes.
bool TrackSelection::surelyMeetsBox(PointPiece& piece, double margin) const {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const double lat = piece.latitude[i];
    const double lon = piece.longitude[i];
    if (lat >= box_.minLatitude + margin && lat <= box_.maxLatitude - margin &&
        lon >= box_.minLongitude + margin && lon <= box_.maxLongitude - margin) {
      return true;
    }
  }
  piece.keepPointsWhere([&](double lat, double lon) {
    return lat >= box_.minLatitude - margin && lat <= box_.maxLatitude + margin &&
           lon >= box_.minLongitude - margin && lon <= box_.maxLongitude + margin;
  });
  return false;
}

std::string TrackSelection::localeCharset() {
  return platform::localeCharset();
}

}  // namespace trkexport
