#include "export/datum.h"

#include <dlfcn.h>
#include <proj.h>

#include <charconv>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "export/export_error.h"

#ifndef ROADTRK_PROJ_LIBRARY
#error "the build gives ROADTRK_PROJ_LIBRARY, the file name of the PROJ library linked against"
#endif

namespace trkexport {

namespace {

// PROJ is loaded when a track file first needs it, not with the program: it brings some forty
// libraries (network, TLS, databases, images) whose loading alone is most of the program's memory,
// which a run without a datum block, --help or --version never needs. Its functions are taken
// with the types of proj.h, so that a change there fails the build.
struct Proj {
  decltype(&proj_context_create) context_create;
  decltype(&proj_context_destroy) context_destroy;
  decltype(&proj_log_level) log_level;
  decltype(&proj_log_func) log_func;
  decltype(&proj_context_set_search_paths) context_set_search_paths;
  decltype(&proj_context_set_enable_network) context_set_enable_network;
  decltype(&proj_context_errno) context_errno;
  decltype(&proj_context_errno_string) context_errno_string;
  decltype(&proj_create) create;
  decltype(&proj_destroy) destroy;
  decltype(&proj_errno) errno_of;
  decltype(&proj_errno_reset) errno_reset;
  decltype(&proj_trans_generic) trans_generic;
};

template <typename Function>
void take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) {
    throw ExportError(ExitStatus::kSystem,
                      std::string("PROJ cannot start: no ") + name + " in " + ROADTRK_PROJ_LIBRARY);
  }
}

Proj loadProj() {
  void* library = ::dlopen(ROADTRK_PROJ_LIBRARY, RTLD_LAZY | RTLD_LOCAL);  // kept to the end
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw ExportError(ExitStatus::kSystem,
                      std::string("PROJ cannot start: ") + (reason != nullptr ? reason : "?"));
  }
  Proj p{};
  take(library, "proj_context_create", p.context_create);
  take(library, "proj_context_destroy", p.context_destroy);
  take(library, "proj_log_level", p.log_level);
  take(library, "proj_log_func", p.log_func);
  take(library, "proj_context_set_search_paths", p.context_set_search_paths);
  take(library, "proj_context_set_enable_network", p.context_set_enable_network);
  take(library, "proj_context_errno", p.context_errno);
  take(library, "proj_context_errno_string", p.context_errno_string);
  take(library, "proj_create", p.create);
  take(library, "proj_destroy", p.destroy);
  take(library, "proj_errno", p.errno_of);
  take(library, "proj_errno_reset", p.errno_reset);
  take(library, "proj_trans_generic", p.trans_generic);
  return p;
}

// Loaded once, by whichever thread comes first (a failure is thrown again to every caller).
const Proj& proj() {
  static const Proj functions = loadProj();
  return functions;
}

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
    : context_(proj().context_create()), definition_(molodensky(shift)) {
  if (context_ == nullptr) throw ExportError(ExitStatus::kSystem, "PROJ cannot start");
  const Proj& p = proj();
  // Failures are reported by the caller, not on the console.
  p.log_level(context_, PJ_LOG_NONE);
  p.log_func(context_, nullptr, [](void*, int, const char*) {});
  p.context_set_enable_network(context_, 0);  // nothing here is downloaded
  // The transformation is made of numbers alone and needs none of PROJ's data files. Pointed at
  // a folder that cannot exist (nothing lies under /dev/null), PROJ leaves its database unopened,
  // which saves some 4 MB of memory and the time to open it.
  const char* const noData[] = {"/dev/null"};
  p.context_set_search_paths(context_, 1, noData);
  transform_ = p.create(context_, definition_.c_str());
  if (transform_ == nullptr) {
    std::string reason = p.context_errno_string(context_, p.context_errno(context_));
    p.context_destroy(context_);
    throw std::runtime_error("the datum cannot be used: " + reason);
  }
}

DatumTransform::~DatumTransform() {
  proj().destroy(transform_);
  proj().context_destroy(context_);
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
  const Proj& p = proj();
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
