// An input track file, opened for one pass of the run. The formats that survey their inputs first
// read each one twice, which a pipe or a terminal cannot give: such an input is copied, block by
// block as its first reading takes it, to an unnamed temporary file, which the next pass reads
// instead. The copy holds only what was read: a reading that stops at a bad line copies no more
// (an endless source, /dev/zero, fails at its first block). Having no name, the copy goes with its
// descriptor however the run ends. Standard input, named "-", is such an input whatever it is: a
// file given as standard input may be read from its middle, and has no name to open again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "export/byte_source.h"

namespace trkexport {

// The input name that stands for standard input, as the command line gives it.
inline constexpr std::string_view kStandardInputName = "-";

// An input's name in messages: its path, or "standard input".
std::string inputShownAs(const std::string& path);

class InputFile : public ByteSource {
 public:
  // Throws ExportError (ExitStatus::unreadable) when path cannot be opened. "-" reads standard
  // input, which stays open for the process when this is done with it.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // Closes the file if close() has not: the run is failing then, and says so already.
  ~InputFile() override;

  // One read of the system, made again when interrupted: a big block comes in one call. While a
  // copy is kept, what is read is written to it before it is given. Throws ExportError
  // (ExitStatus::unreadable) when the input cannot be read or the copy cannot be written.
  std::size_t read(char* data, std::size_t size) override;

  // Whether opening the path again gives the same bytes again (a regular file, not standard
  // input). Throws
  // ExportError (ExitStatus::unreadable) when the system cannot tell.
  bool rereadable() const;

  // Whether path names a regular file, seen without opening it: opening a named pipe to look
  // ahead would take its writer's bytes, or its writer, from the pass that reads it. False when
  // the system cannot tell; the pass that opens it says why.
  static bool isRegularFile(const std::string& path);

  // Keeps a copy of what is read from here on in an unnamed temporary file. Throws ExportError
  // (ExitStatus::unreadable) when the copy cannot be made.
  void keepCopy();

  // Reads the copy from its start: the input is closed (as close() does) the first time, and the
  // copy takes its place.
  void rewind();

  // Closes the file once it has been read. An error the system gives at the close may be one of
  // the reading it kept for then: it throws ExportError (ExitStatus::unreadable) like a refused
  // read.
  void close();

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string path_;
  bool standardInput_;
  int fd_;
  int copy_ = -1;  // the copy being made, until rewind() takes it
};

}  // namespace trkexport
