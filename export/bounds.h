// A box of latitudes and longitudes (degrees), the one box type of the export: the bounds the
// first pass finds for the writers, and the boxes the bounds survey prunes against.
#pragma once

#include <algorithm>

namespace trkexport {

struct Bounds {
  double minLatitude = 90;
  double minLongitude = 180;
  double maxLatitude = -90;
  double maxLongitude = -180;

  // The box of one point.
  static Bounds at(double latitude, double longitude) {
    return {latitude, longitude, latitude, longitude};
  }

  bool empty() const { return minLatitude > maxLatitude; }
  void add(double latitude, double longitude) {
    minLatitude = std::min(minLatitude, latitude);
    maxLatitude = std::max(maxLatitude, latitude);
    minLongitude = std::min(minLongitude, longitude);
    maxLongitude = std::max(maxLongitude, longitude);
  }
  void add(const Bounds& box) {
    minLatitude = std::min(minLatitude, box.minLatitude);
    maxLatitude = std::max(maxLatitude, box.maxLatitude);
    minLongitude = std::min(minLongitude, box.minLongitude);
    maxLongitude = std::max(maxLongitude, box.maxLongitude);
  }
};

}  // namespace trkexport
