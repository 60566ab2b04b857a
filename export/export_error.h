// The failures of roadtrk-export and the exit status each one ends the program with.
#ifndef EXPORT_EXPORT_ERROR_H
#define EXPORT_EXPORT_ERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace trkexport {

enum class ExitStatus : int {
  kSuccess = 0,
  kBadInput = 1,    // an input file is not track text the program can use
  kUsage = 2,       // the command line is wrong
  kUnreadable = 3,  // an input file cannot be opened or read
  kUnwritable = 4,  // the output cannot be written
  kSystem = 5,      // the C library or PROJ cannot do what is needed
  kNoGrids = 6,     // --datum-shift=grid, and GSI's datum grids are not found
};

// A failure as its one line of message, without the program name: "FILE:LINE: what",
// "FILE: what" or just "what".
class ExportError : public std::runtime_error {
 public:
  ExportError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExportError(ExitStatus status, const std::string& file, std::size_t line, const std::string& what)
      : ExportError(status, file + ':' + std::to_string(line) + ": " + what) {}
  ExportError(ExitStatus status, const std::string& file, const std::string& what)
      : ExportError(status, file + ": " + what) {}

  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace trkexport

#endif  // EXPORT_EXPORT_ERROR_H
