/*
 * Turns a route's place in the order of first appearance into a colour and a dash, the place being
 * found by a linear search over at most 80 key hashes.
 */
#include "export/route_style.h"

#include <algorithm>
#include <cstdio>

#include "export/fnv1a.h"

namespace trkexport {

namespace {

constexpr unsigned kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                 0x8c564b, 0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22,
                                 0x393b79, 0xad494a, 0x637939, 0xe6550d, 0x7b4173,
                                 0x3182bd, 0x31a354, 0x843c39, 0xd6616b, 0x8c6d31};
constexpr std::size_t kCount = sizeof kColours / sizeof kColours[0];

}  // namespace

RouteStyle routeStyle(std::size_t index) {
  index %= kRouteStyles;
  unsigned rgb = kColours[index % kCount];
  // Index 47 takes colour 7 in round 2: dashed, its colour unchanged.
  const std::size_t round = index / kCount;  // 0 as is, 1 darker, 2 dashed, 3 darker and dashed
  if (round % 2 == 1) {
    unsigned darker = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      // Each channel is scaled by itself, so that none spills into the next: 0x1f77b4 becomes
      // 0x12476c.
      darker |= (((rgb >> shift) & 0xffu) * 3 / 5) << shift;
    }
    rgb = darker;
  }
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06x", rgb);
  return {colour, round >= 2 ? "6 3" : ""};
}

std::string routeKey(const TrackInfo& track) {
  // The prefixes keep a route with code 7 apart from one named 7.
  return track.routeCode.empty() ? "name:" + track.name : "code:" + track.routeCode;
}

std::size_t RoutePalette::styleOf(const TrackInfo& track) {
  const std::uint64_t hash = fnv1a(routeKey(track));
  const auto at = std::find(first_.begin(), first_.end(), hash);
  if (at != first_.end()) return static_cast<std::size_t>(at - first_.begin());
  if (first_.size() < kRouteStyles) {
    first_.push_back(hash);
    return first_.size() - 1;
  }
  // Not stored, so the list stops at 80 entries; an earlier route already has this style.
  return static_cast<std::size_t>(hash % kRouteStyles);
}

}  // namespace trkexport
