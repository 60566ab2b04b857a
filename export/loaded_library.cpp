/*
 * Wraps dlopen and dlsym, turning a library that won't open or a missing function into an
 * ExportError.
 */
#include "export/loaded_library.h"

#include <dlfcn.h>

#include <string>

#include "export/export_error.h"

namespace trkexport {

void* openLibrary(const char* file, const char* what) {
  void* library = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    // Reading dlerror clears it, so one result is kept for both the null test and the text.
    const char* reason = ::dlerror();
    throw ExportError(ExitStatus::system,
                      std::string(what) + " cannot start: " + (reason != nullptr ? reason : "?"));
  }
  return library;
}

void* libraryFunction(void* library, const char* name) {
  // Null is passed back unreported; takeFunction tests for it and calls failMissingFunction.
  return ::dlsym(library, name);
}

void failMissingFunction(const char* what, const char* name, const char* file) {
  throw ExportError(ExitStatus::system,
                    std::string(what) + " cannot start: no " + name + " in " + file);
}

}  // namespace trkexport
