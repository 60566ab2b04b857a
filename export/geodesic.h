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
  // whatever the machine's cores and the threads that share the blocks.
  static constexpr std::size_t kBlockSteps = 1024;

  // The metres of all the steps; throws ExportError (system) when PROJ cannot be loaded. A step
  // costs some 0.3 microseconds, as long as reading, shifting and writing a point together: many
  // steps have their blocks shared among up to `threads` threads (0: as the machine has cores).
  double total(std::span<const GeodesicStep> steps, unsigned threads = 0);

  // Loads PROJ, once (ExportError as total()), so that threads may then share sumInOrder().
  void load() { proj(); }
  // The metres of the steps as total() sums them, in this thread; PROJ loaded.
  double sumInOrder(std::span<const GeodesicStep> steps) const;

 private:
  const Proj& proj();
  double sum(std::span<const GeodesicStep> steps) const;

  std::unique_ptr<Proj> proj_;
  geod_geodesic ellipsoid_{};
};

}  // namespace trkexport
