// The failures of the record I/O layer, by catalog number. A header of its own, so that the
// platform file can name the failure a system error code stands for without the ways out of the
// run.
#pragma once

#include <cstdint>

namespace roadtrk {

// The diagnostic catalog. The number is also the process exit status.
enum class Failure : std::uint8_t {
  permissionDenied = 9,  // "permission to access file denied"
  cannotOverwrite = 10,  // "cannot overwrite existing file"
  endOfFileDuringRead = 24,
  closeError = 28,
  fileNotFound = 29,
  openFailure = 30,
  writeError = 38,
  readError = 39,
  noMemory = 41,  // the only one without a unit and file part
  noSuchDevice = 42,
  fileNameError = 43,
  writeToReadOnly = 47,
  valueSyntax = 59,
  inputConversion = 64,
};

}  // namespace roadtrk
