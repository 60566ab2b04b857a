// The routes' looks on the SVG picture, the HTML page and KML.
#include "export/route_style.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "export/fnv1a.h"

namespace trkexport {
namespace {

// Twenty colours, then darker, dashed, and darker and dashed: no two of the 80 alike, so that no
// two routes in a legend of 80 look the same; the 81st starts over.
TEST(RouteStyle, All80Differ) {
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < kRouteStyles; ++i) {
    const RouteStyle style = routeStyle(i);
    EXPECT_EQ(style.colour.size(), 7u) << i;
    EXPECT_TRUE(seen.insert({style.colour, style.dash}).second)
        << "style " << i << " repeats: " << style.colour << " '" << style.dash << "'";
  }
  EXPECT_EQ(seen.size(), 80u);
  EXPECT_EQ(routeStyle(kRouteStyles).colour, routeStyle(0).colour);
  EXPECT_EQ(std::string(routeStyle(kRouteStyles).dash), routeStyle(0).dash);
}

// The first 80 routes take the 80 styles in their order, by code or by name without one; a route
// coming back keeps its style; past 80, a route's style is its key's hash, the same each time.
TEST(RoutePalette, TheFirstRoutesInTurnThenByKey) {
  RoutePalette palette;
  TrackInfo track;
  for (std::size_t i = 0; i < kRouteStyles; ++i) {
    track.routeCode = i % 2 == 0 ? std::to_string(10000 + i) : "";
    track.name = "ROAD " + std::to_string(i);
    EXPECT_EQ(palette.styleOf(track), i);
  }
  track.routeCode = "10000";
  track.name = "another name of 10000";
  EXPECT_EQ(palette.styleOf(track), 0u);
  track.routeCode = "";
  track.name = "ROAD 1";
  EXPECT_EQ(palette.styleOf(track), 1u);
  track.name = "ROAD 80";
  const std::size_t late = palette.styleOf(track);
  EXPECT_EQ(late, fnv1a("name:ROAD 80") % kRouteStyles);
  EXPECT_EQ(palette.styleOf(track), late);
}

}  // namespace
}  // namespace trkexport
