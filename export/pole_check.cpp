/*
 * Compares a shifted piece index by index with the arrays as read, which must be at least as long,
 * and throws at the first point that fails, named by hemisphere letters and unsigned degrees.
 */
#include "export/pole_check.h"

#include <cmath>
#include <cstddef>

#include "export/export_error.h"
#include "export/number_format.h"

namespace trkexport {

namespace {

std::string placeName(double latitude, double longitude) {
  char number[kNumberSize];
  std::string s(1, latitude < 0 ? 'S' : 'N');
  s.append(number, formatDegrees(std::fabs(latitude), number));
  s += longitude < 0 ? " W" : " E";
  s.append(number, formatDegrees(std::fabs(longitude), number));
  return s;
}

}  // namespace

void refuseUnplaceable(const std::string& input, const PointPiece& shifted,
                       const std::vector<double>& rawLatitude,
                       const std::vector<double>& rawLongitude) {
  for (std::size_t i = 0; i < shifted.size(); ++i) {
    const double dLat = shifted.latitude[i] - rawLatitude[i];
    double dLon = std::fabs(shifted.longitude[i] - rawLongitude[i]);
    // A step over the antimeridian shows as almost a full turn: 179.9995 to -179.9995 differ by
    // 359.999, which folds to 0.001. A NaN skips the fold, stays NaN and is refused below.
    if (dLon > 180 && dLon < 540) dLon = std::fabs(dLon - 360);
    // Written so that a NaN fails every test.
    if (!std::isfinite(shifted.latitude[i]) || !std::isfinite(shifted.longitude[i]) ||
        !(std::fabs(dLat) < 0.1) || !(dLon < 1) || std::fabs(shifted.latitude[i]) > 90) {
      throw ExportError(ExitStatus::badInput, input, shifted.firstLine,
                        "the datum shift cannot place the point " +
                            placeName(rawLatitude[i], rawLongitude[i]) +
                            " (in the points from this line on): too near a pole");
    }
  }
}

}  // namespace trkexport
