// The datum of a track file and its conversion to WGS84 through PROJ.
#ifndef EXPORT_DATUM_H
#define EXPORT_DATUM_H

#include <cstddef>
#include <string>
#include <vector>

struct pj_ctx;
struct PJconsts;

namespace trkexport {

// The numbers of a datum line: the differences WGS84 minus the local datum of the semi-major
// axis (metres) and of the flattening, and the shifts of the local datum's centre to WGS84's
// (metres).
struct DatumShift {
  std::string name;
  double da = 0;
  double df = 0;
  double dx = 0;
  double dy = 0;
  double dz = 0;

  bool operator==(const DatumShift&) const = default;
};

// A transformation of one datum to WGS84, set up once and applied segment by segment: the
// standard Molodensky formulas with the datum line's own numbers, so that any datum a track file
// declares works. For the Tokyo datum it stays within 5 cm of PROJ's own Tokyo to WGS84 over the
// sample data (a translation of Cartesian coordinates, EPSG:15484).
class DatumTransform {
 public:
  // Throws std::runtime_error with PROJ's reason when the numbers make no usable ellipsoid.
  explicit DatumTransform(const DatumShift& shift);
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
  pj_ctx* context_ = nullptr;
  PJconsts* transform_ = nullptr;
  std::string definition_;
  std::vector<double> heights_;
};

}  // namespace trkexport

#endif  // EXPORT_DATUM_H
