// The numbers of a track file's datum line, as the reader gives them: no PROJ here, so that the
// reader and the writers build and test without it.
#pragma once

#include <string>

namespace trkexport {

// The local datum's ellipsoid against WGS84's: the differences WGS84 minus the local one of the
// semi-major axis (metres) and of the flattening.
struct EllipsoidDifference {
  double da = 0;
  double df = 0;

  bool operator==(const EllipsoidDifference&) const = default;
};

// A datum line: the datum's name, its ellipsoid, and the shifts of its centre to WGS84's
// (metres).
struct DatumShift {
  std::string name;
  EllipsoidDifference ellipsoid;
  double dx = 0;
  double dy = 0;
  double dz = 0;

  bool operator==(const DatumShift&) const = default;
};

}  // namespace trkexport
