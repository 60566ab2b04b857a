/*
 * Measures lines on the WGS84 ellipsoid with PROJ's inverse geodesic. The first proj() call loads
 * the library and sets up ellipsoid_; the const summing methods only read both, so load() has to
 * come before sumInOrder().
 */
#include "export/geodesic.h"

#include <algorithm>

namespace trkexport {

namespace {

// WGS84's semi-major axis and flattening (EPSG:7030).
constexpr double kWgs84SemiMajorAxis = 6378137.0;
constexpr double kWgs84Flattening = 1 / 298.257223563;

}  // namespace

Geodesic::Geodesic() = default;
Geodesic::~Geodesic() = default;

const Proj& Geodesic::proj() {
  if (!proj_) {
    proj_ = std::make_unique<Proj>(Proj::load());
    proj_->geodesic_init(&ellipsoid_, kWgs84SemiMajorAxis, kWgs84Flattening);
  }
  return *proj_;
}

double Geodesic::sum(std::span<const GeodesicStep> steps) const {
  double metres = 0;
  for (const GeodesicStep& s : steps) {
    double m = 0;
    proj_->geodesic_inverse(&ellipsoid_, s.latitude1, s.longitude1, s.latitude2, s.longitude2, &m,
                            nullptr, nullptr);
    metres += m;
  }
  return metres;
}

double Geodesic::sumInOrder(std::span<const GeodesicStep> steps) const {
  double metres = 0;
  // Adding doubles in another grouping can change the last bits, so the blocks are fixed: 2500
  // steps give 1024, 1024 and 452. No steps give 0.
  for (std::size_t from = 0; from < steps.size(); from += kBlockSteps) {
    metres += sum(steps.subspan(from, std::min(kBlockSteps, steps.size() - from)));
  }
  return metres;
}

}  // namespace trkexport
