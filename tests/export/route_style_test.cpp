// The routes' looks on the SVG picture and the HTML page.
#include "export/route_style.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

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

}  // namespace
}  // namespace trkexport
