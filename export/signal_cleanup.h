// The one file an interrupted run removes on its way out: the temporary file of the document
// being written. The signals that end a run (those the caller had not set to be ignored; on
// Windows the console's control-C, control-BREAK and closed window) first remove it, then take
// their course (status 130 on Windows); once the document is in place they no longer end the run.
// Made by the platform file (export/platform_posix.cpp, export/platform_windows.cpp).
#pragma once

#include <signal.h>

#include <cstddef>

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

// From now on a signal that ends the run removes `name` (shorter than kCleanupNameSize) first.
void removeOnSignals(const char* name);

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
