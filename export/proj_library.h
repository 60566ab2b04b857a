// PROJ's functions, taken from its library when a track file first needs them.
#pragma once

#include <proj.h>

namespace trkexport {

// PROJ is loaded when a track file first needs it, not with the program: it brings some forty
// libraries (network, TLS, databases, images) whose loading alone is most of the program's memory,
// which a run without a datum block, --help or --version never needs. Its functions are taken
// with the types of proj.h, so that a change there fails the build. The library stays loaded to
// the process's end (its own handlers may run then).
struct Proj {
  // Loads the library; throws ExportError (system) when it cannot.
  static Proj load();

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
  decltype(&proj_info) info;
  decltype(&proj_grid_info) grid_info;
};

}  // namespace trkexport
