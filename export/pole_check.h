// The check of a datum shift's outcome: a point it cannot have placed is refused, not written.
#pragma once

#include <string>
#include <vector>

#include "export/track_reader.h"

namespace trkexport {

// A datum shift moves a point by some hundred metres. Near a pole, where the formulas divide by
// the cosine of the latitude, it can seem to move it by any number of degrees of longitude, or to
// nowhere: such a point cannot be placed. Throws ExportError (badInput), naming the input, the
// piece's first line and the first such point as read, when a point of the shifted piece is not
// finite, lies beyond a pole, or moved by 0.1 degree of latitude or 1 of longitude (across the
// antimeridian too) from where rawLatitude and rawLongitude, the piece as read, had it.
void refuseUnplaceable(const std::string& input, const PointPiece& shifted,
                       const std::vector<double>& rawLatitude,
                       const std::vector<double>& rawLongitude);

}  // namespace trkexport
