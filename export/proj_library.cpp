#include "export/proj_library.h"

#if defined(ROADTRK_PROJ_LINKED)
#include <tiffio.h>
#else
#include "export/loaded_library.h"
#endif

#include <cstdarg>
#include <string>

#include "export/export_error.h"

#if !defined(ROADTRK_PROJ_LIBRARY) && !defined(ROADTRK_PROJ_LINKED)
#error "the build gives ROADTRK_PROJ_LIBRARY, the file name of the PROJ library linked against"
#endif

namespace trkexport {

#if defined(ROADTRK_PROJ_LINKED)

// The Windows build links PROJ and libtiff statically: there are no libraries to load, and the
// functions are PROJ's own.
Proj Proj::load() {
  Proj p{};
#define ROADTRK_TAKE(member, symbol) p.member = &symbol;
  ROADTRK_PROJ_FUNCTIONS(ROADTRK_TAKE)
#undef ROADTRK_TAKE
  p.log_level(nullptr, PJ_LOG_NONE);
  p.log_func(nullptr, nullptr, [](void*, int, const char*) {});
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return p;
}

#else

namespace {

// A grid that fails is said in one line by the program (datum_grid.cpp), so the libraries must say
// nothing of their own. PROJ's default context, which proj_grid_info() reads the grid's header
// with, logs to standard error; the contexts the program makes are quietened as quietContext()
// makes them. libtiff, through which PROJ reads GeoTIFF grids, writes its warnings and errors (16
// lines for a file cut short) to standard error through handlers of the whole process; it is found
// among PROJ's own libraries, and a PROJ without it reads no GeoTIFF, with nothing to quieten.
void silence(void* library, const Proj& p) {
  p.log_level(nullptr, PJ_LOG_NONE);
  p.log_func(nullptr, nullptr, [](void*, int, const char*) {});
  // libtiff's types (tiffio.h, TIFFErrorHandler), the same since its version 3.
  using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
  using SetTiffHandler = TiffHandler (*)(TiffHandler);
  for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
    if (auto set = reinterpret_cast<SetTiffHandler>(libraryFunction(library, name))) set(nullptr);
  }
}

}  // namespace

Proj Proj::load() {
  void* library = openLibrary(ROADTRK_PROJ_LIBRARY, "PROJ");
  Proj p{};
#define ROADTRK_TAKE(member, symbol) \
  takeFunction(library, #symbol, p.member, "PROJ", ROADTRK_PROJ_LIBRARY);
  ROADTRK_PROJ_FUNCTIONS(ROADTRK_TAKE)
#undef ROADTRK_TAKE
  silence(library, p);
  return p;
}

#endif

pj_ctx* quietContext(const Proj& p) {
  pj_ctx* context = p.context_create();
  if (context == nullptr) throw ExportError(ExitStatus::system, "PROJ cannot start");
  // Failures are reported by the caller, not on the console.
  p.log_level(context, PJ_LOG_NONE);
  p.log_func(context, nullptr, [](void*, int, const char*) {});
  p.context_set_enable_network(context, 0);  // nothing here is downloaded
  // The transformations are made of numbers, or of grids named by their full path, and need
  // none of PROJ's data files. Pointed at a folder that cannot exist (nothing lies under
  // /dev/null), PROJ leaves its database unopened, which saves some 4 MB of memory and the time
  // to open it.
#if defined(_WIN32)
  const char* const noData[] = {"NUL"};
#else
  const char* const noData[] = {"/dev/null"};
#endif
  p.context_set_search_paths(context, 1, noData);
  return context;
}

}  // namespace trkexport
