// The one file an interrupted run removes on its way out: the temporary file of the document
// being written. The signals that end a run (those the caller had not set to be ignored) first
// remove it, then take their course.
#pragma once

#include <cstddef>

namespace trkexport {

// The room for the name, its NUL included.
inline constexpr std::size_t kCleanupNameSize = 4096;

// From now on a signal that ends the run removes `name` (shorter than kCleanupNameSize) first.
void removeOnSignals(const char* name);

// The file is gone or in place: a signal has nothing to remove.
void keepOnSignals();

}  // namespace trkexport
