#include "export/gdal_library.h"

#include "export/loaded_library.h"

#ifndef ROADTRK_GDAL_LIBRARY
#error "the build gives ROADTRK_GDAL_LIBRARY, the file name of the GDAL library built against"
#endif

namespace trkexport {

Gdal Gdal::load() {
  void* library = openLibrary(ROADTRK_GDAL_LIBRARY, "GDAL");
  Gdal g{};
  g.library = library;
#define ROADTRK_TAKE(member, symbol) \
  takeFunction(library, #symbol, g.member, "GDAL", ROADTRK_GDAL_LIBRARY);
  ROADTRK_GDAL_FUNCTIONS(ROADTRK_TAKE)
#undef ROADTRK_TAKE
  return g;
}

GDALDriverH Gdal::driver(const char* name, const char* registration) const {
  if (GDALDriverH d = driver_by_name(name)) return d;
  // GDAL's registering functions of its own drivers: void(void), in ogrsf_frmts.h, C++ that the
  // program does not include.
  using Register = void (*)();
  if (auto r = reinterpret_cast<Register>(libraryFunction(library, registration))) r();
  return driver_by_name(name);
}

}  // namespace trkexport
