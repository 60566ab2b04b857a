// Distances on the WGS84 ellipsoid by PROJ's geodesics (Karney's algorithms in libproj), loaded
// from PROJ's library when first measured: a run that measures nothing (a GPX document) does not
// load it for this.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "export/proj_library.h"

namespace trkexport {

// Two points, degrees: a step along a line.
struct GeodesicStep {
  double latitude1, longitude1, latitude2, longitude2;
};

class Geodesic {
 public:
  Geodesic();
  ~Geodesic();
  Geodesic(const Geodesic&) = delete;
  Geodesic& operator=(const Geodesic&) = delete;

  // The metres of all the steps; throws ExportError (system) when PROJ cannot be loaded. A step
  // costs some 0.3 microseconds, as long as reading, shifting and writing a point together: many
  // steps are parted among a few threads, each summing its share in order, and the shares are added
  // in order, so that the same steps always give the same sum.
  double total(std::span<const GeodesicStep> steps);

 private:
  const Proj& proj();
  double sum(std::span<const GeodesicStep> steps) const;

  std::unique_ptr<Proj> proj_;
  geod_geodesic ellipsoid_{};
};

}  // namespace trkexport
