// A library opened at run time, as PROJ's and GDAL's are on Linux: a run that needs neither
// never pays their loading (export/proj_library.h says why), and its functions are taken by
// name. A library that cannot be opened, or lacks a function, is one line of "WHAT cannot start"
// with status 5.
#pragma once

namespace trkexport {

// The library `file`, opened with its symbols kept to itself; `what` names it in a failure.
void* openLibrary(const char* file, const char* what);

// The address of `name` in `library`, or none.
void* libraryFunction(void* library, const char* name);

// The function `name` of `library` (opened from `file`) into `function`; throws ExportError
// (system) when the library has none of that name.
[[noreturn]] void failMissingFunction(const char* what, const char* name, const char* file);
template <typename Function>
void takeFunction(void* library, const char* name, Function& function, const char* what,
                  const char* file) {
  function = reinterpret_cast<Function>(libraryFunction(library, name));
  if (function == nullptr) failMissingFunction(what, name, file);
}

}  // namespace trkexport
