#include "export/datum.h"

#include <proj.h>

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
  appendParameter(s, "+a", kWgs84A - shift.da);
  const double f = kWgs84F - shift.df;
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
  appendParameter(s, "+da", shift.da);
  appendParameter(s, "+df", shift.df);
  appendParameter(s, "+dx", shift.dx);
  appendParameter(s, "+dy", shift.dy);
  appendParameter(s, "+dz", shift.dz);
  return s;
}

}  // namespace

DatumTransform::DatumTransform(const DatumShift& shift)
    : context_(proj_context_create()), definition_(molodensky(shift)) {
  if (context_ == nullptr) throw std::runtime_error("PROJ cannot start");
  // Failures are reported by the caller, not on the console.
  proj_log_level(context_, PJ_LOG_NONE);
  proj_log_func(context_, nullptr, [](void*, int, const char*) {});
  // The transformation is made of numbers alone and needs none of PROJ's data files. Pointed at
  // a folder that cannot exist (nothing lies under /dev/null), PROJ leaves its database unopened,
  // which saves some 4 MB of memory and the time to open it.
  const char* const noData[] = {"/dev/null"};
  proj_context_set_search_paths(context_, 1, noData);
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
  proj_errno_reset(transform_);
  std::size_t done =
      proj_trans_generic(transform_, PJ_FWD, longitude, kStride, count, latitude, kStride, count,
                         heights_.data(), kStride, count, nullptr, 0, 0);
  if (done != count || proj_errno(transform_) != 0) {
    throw std::runtime_error(std::string("PROJ cannot shift the datum: ") +
                             proj_context_errno_string(context_, proj_errno(transform_)));
  }
  for (std::size_t i = 0; i < count; ++i) {
    latitude[i] *= kDegrees;
    longitude[i] *= kDegrees;
  }
}

}  // namespace trkexport
