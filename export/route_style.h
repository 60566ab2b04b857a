// The look of the n-th route on a map, shared by the SVG picture and the HTML page: twenty
// colours that stay apart on white and on a pale map, then the same colours darker, dashed, and
// darker and dashed, so that neighbours in a legend always differ.
#pragma once

#include <cstddef>
#include <string>

namespace trkexport {

struct RouteStyle {
  std::string colour;  // #rrggbb
  const char* dash;    // an SVG dash array, empty for a solid line
};

inline constexpr std::size_t kRouteStyles = 80;  // then they repeat

RouteStyle routeStyle(std::size_t index);

}  // namespace trkexport
