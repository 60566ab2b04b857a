// A datum line's own transformation to WGS84, through PROJ.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "export/datum_shift.h"
#include "export/proj_library.h"

namespace trkexport {

// A transformation of one datum to WGS84, set up once and applied segment by segment: the
// standard Molodensky formulas with the datum line's own numbers, so that any datum a track file
// declares works. For the Tokyo datum it stays within 5 cm of PROJ's own Tokyo to WGS84 over the
// sample data (a translation of Cartesian coordinates, EPSG:15484).
class DatumTransform {
 public:
  // Throws std::runtime_error with PROJ's reason when the numbers make no usable ellipsoid.
  DatumTransform(const Proj& proj, const DatumShift& shift);
  DatumTransform(const DatumTransform&) = delete;
  DatumTransform& operator=(const DatumTransform&) = delete;
  ~DatumTransform();

  // Converts count points in place: degrees of latitude and longitude. The heights are read (the
  // shift depends a little on them) and left as they are. Throws std::runtime_error when PROJ
  // fails.
  void toWgs84(double* latitude, double* longitude, const double* height, std::size_t count);

  // The PROJ definition in use, for messages and tests.
  const std::string& definition() const { return definition_; }

 private:
  const Proj& proj_;
  pj_ctx* context_ = nullptr;
  PJ* transform_ = nullptr;
  std::string definition_;
  std::vector<double> heights_;
};

}  // namespace trkexport
