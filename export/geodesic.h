// Distances on the WGS84 ellipsoid by PROJ's geodesics (Karney's algorithms in libproj), loaded
// from PROJ's library when first measured: a run that measures nothing (a GPX document) does not
// load it for this.
#pragma once

#include <memory>

#include "export/proj_library.h"

namespace trkexport {

class Geodesic {
 public:
  Geodesic();
  ~Geodesic();
  Geodesic(const Geodesic&) = delete;
  Geodesic& operator=(const Geodesic&) = delete;

  // Metres between two points, degrees. Throws ExportError (system) when PROJ cannot be loaded.
  double distance(double latitude1, double longitude1, double latitude2, double longitude2);

 private:
  std::unique_ptr<Proj> proj_;
  geod_geodesic ellipsoid_{};
};

}  // namespace trkexport
