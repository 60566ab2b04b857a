// The failures of roadtrk-export and the exit status each one ends the program with.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace trkexport {

enum class ExitStatus : int {
  badInput = 1,    // an input file is not track text the program can use
  usage = 2,       // the command line is wrong
  unreadable = 3,  // an input file cannot be opened or read
  unwritable = 4,  // the output cannot be written
  system = 5,      // the C library or PROJ cannot do what is needed
  noGrids = 6,     // --datum-shift=grid, and GSI's datum grids are not found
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
