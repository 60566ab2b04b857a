// The one file an interrupted run removes on its way out: the temporary file of the document
// being written (with the files named after it, when the document is several). The signals that
// end a run (those the caller had not set to be ignored; on Windows the console's control-C,
// control-BREAK and closed window) first remove it, then take their course (status 130 on
// Windows); once the document is in place they no longer end the run. Made by the platform file
// (export/platform_posix.cpp, export/platform_windows.cpp).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstring>
#include <span>
#include <string>

namespace trkexport {

// The room for the name, its NUL included.
inline constexpr std::size_t kCleanupNameSize = 4096;

// Sets the handlers, with nothing to remove yet: a signal then ends the run as it would have
// without them. Made before the temporary file exists, so that no moment is left between its
// making and its handlers.
void handleSignals();

// A write past a file size limit fails with EFBIG, reported and cleaned up like any refused
// write, instead of killing the process with the temporary file left behind (POSIX; Windows has
// no such signal).
void refuseFileSizeSignal();

// Holds off the signals that end a run in the calling thread while it lives, so that a file made
// and its name given (removeOnSignals), or a file put in place and the signals given up
// (ignoreSignals), are one step for a signal. One that comes meanwhile is handled when the hold
// ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
#if !defined(_WIN32)  // on Windows a lock (export/platform_windows.cpp)
  sigset_t before_;
#endif
};

// From now on a signal that ends the run removes `name` (shorter than kCleanupNameSize) first,
// and `name` with each of `endings` after it (a document of several files, output_file.h).
void removeOnSignals(const char* name, std::span<const std::string> endings = {});

// The table of names a handler removes, as both platform files keep it: the temporary file's name
// and its NUL, then the endings of the files named after it, each ended by a NUL, and an empty one
// after the last. The caller keeps the name and an ending together below the table's size; the
// endings are a few bytes each, and those that do not fit with the name are left out.
inline void packCleanupNames(char (&table)[kCleanupNameSize], const char* name,
                             std::span<const std::string> endings) {
  std::size_t used = std::strlen(name);
  std::memcpy(table, name, used);
  table[used++] = '\0';
  for (const std::string& ending : endings) {
    if (used + ending.size() + 2 > sizeof table) break;
    std::memcpy(table + used, ending.data(), ending.size());
    used += ending.size();
    table[used++] = '\0';
  }
  table[used] = '\0';
}

// Hands `remove` each name of the table in turn, the temporary file first; in a signal handler
// (strlen and memcpy are async-signal-safe, the names are built on the stack).
template <typename Remove>
void removeCleanupNames(const char (&table)[kCleanupNameSize], Remove remove) {
  if (table[0] == '\0') return;
  remove(table);
  const std::size_t length = std::strlen(table);
  char name[kCleanupNameSize];
  std::memcpy(name, table, length);
  for (const char* ending = table + length + 1; *ending != '\0';
       ending += std::strlen(ending) + 1) {
    std::memcpy(name + length, ending, std::strlen(ending) + 1);
    remove(name);
  }
}

// The file is gone: a signal has nothing to remove.
void keepOnSignals();

// The room for the bytes that clear a progress line.
inline constexpr std::size_t kClearLineBytes = 1024;

// While a progress line stands on standard error, a signal that ends the run first writes there
// the bytes that clear it (`size` of them, at most kClearLineBytes), so that the shell's next line
// starts on a clean row; none once the line is cleared (size 0).
void clearLineOnSignals(const char* bytes, std::size_t size);

// The document is in place, and the run has succeeded: the signals that would end it are ignored
// from now on, and one held off meanwhile is dropped.
void ignoreSignals();

}  // namespace trkexport
