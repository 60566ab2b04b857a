// A failure of roadtrk-export: its message and the exit status it ends the program with.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "export/exit_status.h"
#include "recordio/shown_bytes.h"

namespace trkexport {

// A failure as its one line of message, without the program name: "FILE:LINE: what",
// "FILE: what" or just "what". A control character in it (a file name may hold any) is shown
// escaped, as roadtrk shows a name, so that the message cannot command the terminal.
class ExportError : public std::runtime_error {
 public:
  ExportError(ExitStatus status, const std::string& message)
      : std::runtime_error(roadtrk::withControlsEscaped(message)), status_(status) {}
  ExportError(ExitStatus status, const std::string& file, std::size_t line, const std::string& what)
      : ExportError(status, file + ':' + std::to_string(line) + ": " + what) {}
  ExportError(ExitStatus status, const std::string& file, const std::string& what)
      : ExportError(status, file + ": " + what) {}

  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// A usage failure that is no slip of the command line's wording, said in one line without the
// usage reminder: a format this build has not got (no GDAL on Windows).
class NotInThisBuild : public ExportError {
 public:
  explicit NotInThisBuild(const std::string& message) : ExportError(ExitStatus::usage, message) {}
};

}  // namespace trkexport
