#include "export/gdal_library.h"

#include <dlfcn.h>

#include <string>

#include "export/export_error.h"

#ifndef ROADTRK_GDAL_LIBRARY
#error "the build gives ROADTRK_GDAL_LIBRARY, the file name of the GDAL library built against"
#endif

namespace trkexport {

namespace {

template <typename Function>
void take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) {
    throw ExportError(ExitStatus::system,
                      std::string("GDAL cannot start: no ") + name + " in " + ROADTRK_GDAL_LIBRARY);
  }
}

}  // namespace

Gdal Gdal::load() {
  void* library = ::dlopen(ROADTRK_GDAL_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw ExportError(ExitStatus::system,
                      std::string("GDAL cannot start: ") + (reason != nullptr ? reason : "?"));
  }
  Gdal g{};
  g.library = library;
#define ROADTRK_TAKE(member, symbol) take(library, #symbol, g.member);
  ROADTRK_GDAL_FUNCTIONS(ROADTRK_TAKE)
#undef ROADTRK_TAKE
  return g;
}

GDALDriverH Gdal::driver(const char* name, const char* registration) const {
  if (GDALDriverH d = driver_by_name(name)) return d;
  // GDAL's registering functions of its own drivers: void(void), in ogrsf_frmts.h, C++ that the
  // program does not include.
  using Register = void (*)();
  if (auto r = reinterpret_cast<Register>(::dlsym(library, registration))) r();
  return driver_by_name(name);
}

}  // namespace trkexport
