// The look of a route on a map, shared by the SVG picture, the HTML page and KML: twenty colours
// that stay apart on white and on a pale map, then the same colours darker, dashed, and darker
// and dashed, so that the first 80 routes never look alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/track_reader.h"

namespace trkexport {

struct RouteStyle {
  std::string colour;  // #rrggbb
  const char* dash;    // an SVG dash array, empty for a solid line
};

inline constexpr std::size_t kRouteStyles = 80;  // then they repeat

RouteStyle routeStyle(std::size_t index);

// A route is its code, or its name when it has none: "code:00020", "name:PLAIN".
std::string routeKey(const TrackInfo& track);

// Which style each route takes, as the tracks come in the order every format writes them: the
// first kRouteStyles routes each their own in turn, any later one by its key's hash, so that a
// route has one colour in every document and memory stays flat however many routes there are.
class RoutePalette {
 public:
  std::size_t styleOf(const TrackInfo& track);

 private:
  std::vector<std::uint64_t> first_;  // the first routes' keys, hashed, in their order
};

}  // namespace trkexport
