// PROJ's functions, taken from its library when a track file first needs them.
#pragma once

#include <geodesic.h>
#include <proj.h>

namespace trkexport {

// The functions the program calls, each once: the member that holds it and PROJ's name for it.
// proj_errno is held as errno_of, errno being the C library's macro; geod_init and geod_inverse
// (PROJ's geodesics) as geodesic_init and geodesic_inverse.
#define ROADTRK_PROJ_FUNCTIONS(X)                                \
  X(context_create, proj_context_create)                         \
  X(context_destroy, proj_context_destroy)                       \
  X(log_level, proj_log_level)                                   \
  X(log_func, proj_log_func)                                     \
  X(context_set_search_paths, proj_context_set_search_paths)     \
  X(context_set_enable_network, proj_context_set_enable_network) \
  X(context_errno, proj_context_errno)                           \
  X(context_errno_string, proj_context_errno_string)             \
  X(create, proj_create)                                         \
  X(destroy, proj_destroy)                                       \
  X(errno_of, proj_errno)                                        \
  X(errno_reset, proj_errno_reset)                               \
  X(trans_generic, proj_trans_generic)                           \
  X(info, proj_info)                                             \
  X(grid_info, proj_grid_info)                                   \
  X(geodesic_init, geod_init)                                    \
  X(geodesic_inverse, geod_inverse)

// PROJ is loaded when a track file first needs it, not with the program: it brings some forty
// libraries (network, TLS, databases, images) whose loading alone is most of the program's memory,
// which a run without a datum block, --help or --version never needs. Its functions are taken
// with the types of proj.h, so that a change there fails the build. The library stays loaded to
// the process's end (its own handlers may run then).
struct Proj {
  // Loads the library; throws ExportError (system) when it cannot.
  static Proj load();

#define ROADTRK_PROJ_MEMBER(member, symbol) decltype(&symbol) member;
  ROADTRK_PROJ_FUNCTIONS(ROADTRK_PROJ_MEMBER)
#undef ROADTRK_PROJ_MEMBER
};

// A PROJ context that says nothing on the console, downloads nothing and opens no database.
// Throws ExportError (system) when PROJ cannot make one.
pj_ctx* quietContext(const Proj& proj);

}  // namespace trkexport
