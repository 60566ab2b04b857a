#include "export/geodesic.h"

namespace trkexport {

namespace {

// WGS84's semi-major axis and flattening (EPSG:7030).
constexpr double kWgs84SemiMajorAxis = 6378137.0;
constexpr double kWgs84Flattening = 1 / 298.257223563;

}  // namespace

Geodesic::Geodesic() = default;
Geodesic::~Geodesic() = default;

double Geodesic::distance(double latitude1, double longitude1, double latitude2,
                          double longitude2) {
  if (!proj_) {
    proj_ = std::make_unique<Proj>(Proj::load());
    proj_->geodesic_init(&ellipsoid_, kWgs84SemiMajorAxis, kWgs84Flattening);
  }
  double metres = 0;
  proj_->geodesic_inverse(&ellipsoid_, latitude1, longitude1, latitude2, longitude2, &metres,
                          nullptr, nullptr);
  return metres;
}

}  // namespace trkexport
