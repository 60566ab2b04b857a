// The one file an interrupted run removes on its way out: the temporary file of the document
// being written (with the files named after it, when the document is several). The signals that end
// a run (those the caller had not set to be ignored) first remove it, then take their course; once
// the document is in place they no longer end the run.
#pragma once

#include <signal.h>

#include <cstddef>
#include <span>
#include <string>

namespace trkexport {

// The room for the name, its NUL included.
inline constexpr std::size_t kCleanupNameSize = 4096;

// Sets the handlers, with nothing to remove yet: a signal then ends the run as it would have
// without them. Made before the temporary file exists, so that no moment is left between its
// making and its handlers.
void handleSignals();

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
  sigset_t before_;
};

// From now on a signal that ends the run removes `name` (shorter than kCleanupNameSize) first,
// and `name` with each of `endings` after it (a document of several files, output_file.h).
void removeOnSignals(const char* name, std::span<const std::string> endings = {});

// The file is gone: a signal has nothing to remove.
void keepOnSignals();

// The document is in place, and the run has succeeded: the signals that would end it are ignored
// from now on, and one held off meanwhile is dropped.
void ignoreSignals();

}  // namespace trkexport
