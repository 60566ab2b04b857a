// The first pass's bounds of all points in WGS84, found while shifting only the few points of each
// piece that can lie on them.
#pragma once

#include <cstddef>
#include <functional>

#include "export/bounds.h"
#include "export/datum_counts.h"
#include "export/track_reader.h"

namespace trkexport {

class TokyoToJgd2011;

class BoundsSurvey {
 public:
  // Shifts count points in place, degrees of the piece's datum to WGS84; throws ExportError when
  // the shift cannot go on at all, std::runtime_error when it cannot place these points.
  using Shift = std::function<void(double* latitude, double* longitude, const double* height,
                                   std::size_t count)>;

  // Drops from a piece with a datum, as read, the points that cannot lie on the bounds once
  // shifted, and keeps the others in their order. gsiPath is the piece's way through GSI's grids,
  // or nullptr when it takes the datum line's three shifts. Samples of the shift are taken
  // through shift, uncounted: counts, the pass's, gain only the dropped points the later grids
  // would have moved, which the method named up front must know of.
  void keepPossibleExtremes(PointPiece& piece, TokyoToJgd2011* gsiPath, const Shift& shift,
                            ShiftCounts& counts);

  // Points in WGS84, widening the bounds.
  void add(const PointPiece& piece);
  const Bounds& bounds() const { return bounds_; }

  // Keeps the points of the piece within the margins (degrees) of the box's edges, in order.
  static void keepNearEdges(PointPiece& piece, const Bounds& box, double marginLatitude,
                            double marginLongitude);

 private:
  Bounds bounds_;
  // The box of the points met so far, as read, that take GSI's path inside TKY2JGD's extent.
  Bounds gsiPathBox_;
};

}  // namespace trkexport
