// The Earth as the export measures lengths on it: a sphere of the mean radius, and a step between
// two near points measured on the plane tangent at its end.
#pragma once

#include <cmath>
#include <numbers>

namespace trkexport::earth {

// The mean radius R1 = (2a + b) / 3 of GRS80 (WGS84's is the same to the millimetre), to 0.1 m.
// The ellipsoid's radii of curvature over Japan are within 0.4 % of it, an error the lengths shown
// (the page's, the legend's, the scale bar's) accept; and one sphere keeps the page's, the
// picture's and the simplifier's metres the same.
inline constexpr double kMeanRadius = 6371008.8;

inline constexpr double kMetresPerDegree = std::numbers::pi * kMeanRadius / 180;
inline constexpr double kMetresPerMicroDegree = kMetresPerDegree / 1e6;

// The length of a step `north` and `east` long in an angle whose unit is `metresPerUnit` long on a
// meridian, ending at `latitude` degrees: a degree east at 60° is half a degree north. The cosine
// at the end rather than the middle is off by some 5e-5 of the east part for a step of a km.
inline double stepMetres(double north, double east, double latitude, double metresPerUnit) {
  const double dy = north * metresPerUnit;
  const double dx = east * metresPerUnit * std::cos(latitude * std::numbers::pi / 180);
  return std::hypot(dx, dy);
}

}  // namespace trkexport::earth
