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

  // The steps are summed in blocks of kBlockSteps, counted from the first step: each block in
  // order, then the blocks' sums in order. The sum of the same steps is then the same bits
  // whatever the machine's cores and the threads that measure the pieces.
  static constexpr std::size_t kBlockSteps = 1024;

  // Loads PROJ, once (throws ExportError, system, when it cannot be loaded), so that threads may
  // then share sumInOrder().
  void load() { proj(); }
  // The metres of the steps, summed as above, in this thread; PROJ loaded. A step costs some 0.3
  // microseconds, as long as reading, shifting and writing a point together: the writing pass
  // measures in threads of its own (TrackFigures::measure).
  double sumInOrder(std::span<const GeodesicStep> steps) const;

 private:
  const Proj& proj();
  double sum(std::span<const GeodesicStep> steps) const;

  std::unique_ptr<Proj> proj_;
  geod_geodesic ellipsoid_{};
};

}  // namespace trkexport
