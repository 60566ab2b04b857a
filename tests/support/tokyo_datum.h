// The Tokyo datum line of a track file as roadtrk-export reads it: the differences of Tokyo's
// ellipsoid from WGS84's and the three shifts. The same figures as tests/support/track_file.h's
// datum block, for tests that hand a shift to the datum code without a file.
#pragma once

#include "export/datum_shift.h"

namespace testdatum {

inline trkexport::DatumShift tokyo() {
  trkexport::DatumShift s;
  s.name = "Tokyo";
  s.ellipsoid.da = 7.398450e+02;
  s.ellipsoid.df = 1.003748e-05;
  s.dx = -1.464140e+02;
  s.dy = 5.073370e+02;
  s.dz = 6.805070e+02;
  return s;
}

}  // namespace testdatum
