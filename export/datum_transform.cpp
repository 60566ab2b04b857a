#include "export/datum_transform.h"

#include <charconv>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace trkexport {

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;

void appendNumber(std::string& s, double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);  // shortest exact form
  if (ec == std::errc()) s.append(buffer, end);
}

void appendParameter(std::string& s, const char* key, double v) {
  s += ' ';
  s += key;
  s += '=';
  appendNumber(s, v);
}

// The local ellipsoid as PROJ parameters, from WGS84's and the differences of the datum line.
std::string localEllipsoid(const DatumShift& shift) {
  std::string s;
  appendParameter(s, "+a", kWgs84A - shift.ellipsoid.da);
  const double f = kWgs84F - shift.ellipsoid.df;
  if (f > 0) {
    appendParameter(s, "+rf", 1.0 / f);
  } else {
    appendParameter(s, "+f", f);  // no inverse: PROJ says what is wrong with it
  }
  return s;
}

// One step and no unit conversions: radians in and out, converted here, keep PROJ's cost per
// point low.
std::string molodensky(const DatumShift& shift) {
  std::string s = "+proj=molodensky";
  s += localEllipsoid(shift);
  appendParameter(s, "+da", shift.ellipsoid.da);
  appendParameter(s, "+df", shift.ellipsoid.df);
  appendParameter(s, "+dx", shift.dx);
  appendParameter(s, "+dy", shift.dy);
  appendParameter(s, "+dz", shift.dz);
  return s;
}

}  // namespace

DatumTransform::DatumTransform(const Proj& proj, const DatumShift& shift)
    : proj_(proj), context_(quietContext(proj)), definition_(molodensky(shift)) {
  const Proj& p = proj_;
  transform_ = p.create(context_, definition_.c_str());
  if (transform_ == nullptr) {
    std::string reason = p.context_errno_string(context_, p.context_errno(context_));
    p.context_destroy(context_);
    throw std::runtime_error("the datum cannot be used: " + reason);
  }
}

DatumTransform::~DatumTransform() {
  proj_.destroy(transform_);
  proj_.context_destroy(context_);
}

void DatumTransform::toWgs84(double* latitude, double* longitude, const double* height,
                             std::size_t count) {
  if (count == 0) return;
  constexpr double kRadians = std::numbers::pi / 180;
  constexpr double kDegrees = 180 / std::numbers::pi;
  // The shift moves the heights too; the track keeps its own (heights above the ground's
  // reference, not above either ellipsoid), so PROJ works on a copy.
  heights_.assign(height, height + count);
  for (std::size_t i = 0; i < count; ++i) {
    latitude[i] *= kRadians;
    longitude[i] *= kRadians;
  }
  constexpr std::size_t kStride = sizeof(double);
  const Proj& p = proj_;
  p.errno_reset(transform_);
  std::size_t done =
      p.trans_generic(transform_, PJ_FWD, longitude, kStride, count, latitude, kStride, count,
                      heights_.data(), kStride, count, nullptr, 0, 0);
  if (done != count || p.errno_of(transform_) != 0) {
    throw std::runtime_error(std::string("PROJ cannot shift the datum: ") +
                             p.context_errno_string(context_, p.errno_of(transform_)));
  }
  for (std::size_t i = 0; i < count; ++i) {
    latitude[i] *= kDegrees;
    longitude[i] *= kDegrees;
  }
}

}  // namespace trkexport
