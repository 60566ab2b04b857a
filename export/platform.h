// What roadtrk-export asks of the system beyond its file calls (recordio/platform_calls.h's
// `sys`): the process's set-up, the program's own path, the temporary folder, how paths are
// written, and the console's events (signal_cleanup.h). One implementation per system:
// platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <string>
#include <string_view>

namespace trkexport::platform {

// The separator a path is joined with, and every byte that separates a path's parts ('\' too on
// Windows, in a track file's name, -o and the temporary file's folder alike).
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kSeparators = "/\\";
inline constexpr char kSearchPathSeparator = ';';  // in PROJ's search path
#else
inline constexpr char kSeparator = '/';
inline constexpr std::string_view kSeparators = "/";
inline constexpr char kSearchPathSeparator = ':';
#endif

inline std::size_t lastSeparator(std::string_view path) {
  return path.find_last_of(kSeparators);
}

bool isAbsolutePath(std::string_view path);

// Made first in main, before any file is opened or thread started.
void prepareProcess();

// The program's own file, or "" where the system cannot say.
std::string programPath();

// Whether the shipped grids lie in the program's own folder (a Windows install) as well as in
// PREFIX/share/roadtrk.
#if defined(_WIN32)
inline constexpr bool kGridsBesideProgram = true;
#else
inline constexpr bool kGridsBesideProgram = false;
#endif

// The folder of temporary files, without a separator at its end.
std::string temporaryFolder();

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), by the name the code page
// converter takes, "" for the C locale; takes the locale's character classes for the process. On
// Windows the ANSI code page, which the command line comes in.
std::string localeCharset();

// A path as PROJ takes it: UTF-8 on Windows, where the program's paths are the ANSI code page's.
std::string pathForProj(const std::string& path);

}  // namespace trkexport::platform
