#include "export/datum.h"

#include <proj.h>

#include <charconv>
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
  appendParameter(s, "+a", kWgs84A - shift.da);
  const double f = kWgs84F - shift.df;
  if (f > 0) {
    appendParameter(s, "+rf", 1.0 / f);
  } else {
    appendParameter(s, "+f", f);  // no inverse: PROJ says what is wrong with it
  }
  return s;
}

std::string pipeline(const DatumShift& shift) {
  // The heights go round the shift untouched (push and pop), as PROJ's own datum shifts do: a
  // track's heights are heights above the ground's reference, not above either ellipsoid.
  std::string s =
      "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=push +v_3"
      " +step +proj=molodensky";
  s += localEllipsoid(shift);
  appendParameter(s, "+da", shift.da);
  appendParameter(s, "+df", shift.df);
  appendParameter(s, "+dx", shift.dx);
  appendParameter(s, "+dy", shift.dy);
  appendParameter(s, "+dz", shift.dz);
  s += " +step +proj=pop +v_3 +step +proj=unitconvert +xy_in=rad +xy_out=deg";
  return s;
}

}  // namespace

DatumTransform::DatumTransform(const DatumShift& shift)
    : context_(proj_context_create()), definition_(pipeline(shift)) {
  if (context_ == nullptr) throw std::runtime_error("PROJ cannot start");
  proj_log_level(context_, PJ_LOG_NONE);  // failures are reported here, not on the console
  transform_ = proj_create(context_, definition_.c_str());
  if (transform_ == nullptr) {
    std::string reason = proj_context_errno_string(context_, proj_context_errno(context_));
    proj_context_destroy(context_);
    throw std::runtime_error("the datum cannot be used: " + reason);
  }
}

DatumTransform::~DatumTransform() {
  proj_destroy(transform_);
  proj_context_destroy(context_);
}

void DatumTransform::toWgs84(double* latitude, double* longitude, double* height,
                             std::size_t count) {
  if (count == 0) return;
  constexpr std::size_t kStride = sizeof(double);
  proj_errno_reset(transform_);
  std::size_t done = proj_trans_generic(transform_, PJ_FWD, longitude, kStride, count, latitude,
                                        kStride, count, height, kStride, count, nullptr, 0, 0);
  if (done != count || proj_errno(transform_) != 0) {
    throw std::runtime_error(std::string("PROJ cannot shift the datum: ") +
                             proj_context_errno_string(context_, proj_errno(transform_)));
  }
}

}  // namespace trkexport
