// The sphere the export's lengths are measured on, and a step's length on it, held to the
// great-circle distance worked out here by the haversine.
#include "export/earth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace trkexport {
namespace {

double haversineMetres(double lat1, double lon1, double lat2, double lon2) {
  const double rad = std::numbers::pi / 180;
  const double a =
      std::pow(std::sin((lat2 - lat1) * rad / 2), 2) +
      std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin((lon2 - lon1) * rad / 2), 2);
  return 2 * 6371008.8 * std::asin(std::sqrt(a));
}

TEST(Earth, ADegreeOfLatitudeIsAnArcOfTheMeanRadius) {
  EXPECT_NEAR(earth::kMetresPerDegree, 111195.080, 0.001);
  EXPECT_NEAR(earth::kMetresPerMicroDegree * 1e6, earth::kMetresPerDegree, 1e-9);
}

TEST(Earth, AStepIsItsGreatCircleLengthInEitherUnit) {
  struct Case {
    double lat, lon, north, east;  // degrees: where the step starts, and how far it goes
    double tolerance;              // relative, to the haversine
  };
  const Case cases[] = {
      {0, 0, 1, 0, 1e-12},                   // along a meridian the plane is exact
      {-45, 10, -0.5, 0, 1e-12},             // southward, south of the equator
      {59.99, 139, 0.01, 0.01, 1e-4},        // where a degree east is half a degree north
      {35, 139, 0.009, 0.011, 1e-4},         // a kilometre and a half near Tokyo
      {35.6, 139.7, -0.0001, 0.0002, 1e-6},  // a road's short step, back west and south
      {43, 141.3, 0, -0.002, 1e-9},          // due west in Sapporo
  };
  for (const Case& c : cases) {
    const double endLat = c.lat + c.north;
    const double want = haversineMetres(c.lat, c.lon, endLat, c.lon + c.east);
    const double degrees = earth::stepMetres(c.north, c.east, endLat, earth::kMetresPerDegree);
    EXPECT_NEAR(degrees, want, want * c.tolerance) << c.lat << " " << c.lon;
    const double micro =
        earth::stepMetres(c.north * 1e6, c.east * 1e6, endLat, earth::kMetresPerMicroDegree);
    EXPECT_NEAR(micro, degrees, degrees * 1e-12) << c.lat << " " << c.lon;
  }
  EXPECT_EQ(earth::stepMetres(0, 0, 35, earth::kMetresPerDegree), 0);
  EXPECT_NEAR(earth::stepMetres(0, 1, 60, earth::kMetresPerDegree),
              earth::stepMetres(0.5, 0, 60, earth::kMetresPerDegree), 1e-6);
}

}  // namespace
}  // namespace trkexport
