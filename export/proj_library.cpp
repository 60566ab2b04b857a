#include "export/proj_library.h"

#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "export/export_error.h"

#ifndef ROADTRK_PROJ_LIBRARY
#error "the build gives ROADTRK_PROJ_LIBRARY, the file name of the PROJ library linked against"
#endif

namespace trkexport {

namespace {

template <typename Function>
void take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) {
    throw ExportError(ExitStatus::system,
                      std::string("PROJ cannot start: no ") + name + " in " + ROADTRK_PROJ_LIBRARY);
  }
}

// A grid that fails is said in one line by the program (datum.cpp), so the libraries must say
// nothing of their own. PROJ's default context, which proj_grid_info() reads the grid's header
// with, logs to standard error; the contexts the program makes are quietened where they are
// made. libtiff, through which PROJ reads GeoTIFF grids, writes its warnings and errors (16 lines
// for a file cut short) to standard error through handlers of the whole process; it is found
// among PROJ's own libraries, and a PROJ without it reads no GeoTIFF, with nothing to quieten.
void silence(void* library, const Proj& p) {
  p.log_level(nullptr, PJ_LOG_NONE);
  p.log_func(nullptr, nullptr, [](void*, int, const char*) {});
  // libtiff's types (tiffio.h, TIFFErrorHandler), the same since its version 3.
  using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
  using SetTiffHandler = TiffHandler (*)(TiffHandler);
  for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
    if (auto set = reinterpret_cast<SetTiffHandler>(::dlsym(library, name))) set(nullptr);
  }
}

}  // namespace

Proj Proj::load() {
  void* library = ::dlopen(ROADTRK_PROJ_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw ExportError(ExitStatus::system,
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
  take(library, "proj_info", p.info);
  take(library, "proj_grid_info", p.grid_info);
  silence(library, p);
  return p;
}

}  // namespace trkexport
