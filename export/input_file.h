// An input track file, opened for one pass of the run. The formats that survey their inputs first
// read each one twice, which a pipe or a terminal cannot give: such an input is copied on its
// first reading to an unnamed temporary file, which the next pass reads instead. Having no name,
// the copy goes with its descriptor however the run ends.
#ifndef EXPORT_INPUT_FILE_H
#define EXPORT_INPUT_FILE_H

#include <cstdio>
#include <string>

namespace trkexport {

class InputFile {
 public:
  // Throws ExportError (kUnreadable) when path cannot be opened.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  std::FILE* get() const { return file_; }

  // Whether opening the path again gives the same bytes again (a regular file).
  bool rereadable() const;

  // Copies what is left of the input to an unnamed temporary file, which takes its place, read
  // from its start. Throws ExportError (kUnreadable) when the input cannot be read or the copy
  // cannot be made.
  void spool();

  // Reads the copy from its start again.
  void rewind();

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string path_;
  std::FILE* file_;
};

}  // namespace trkexport

#endif  // EXPORT_INPUT_FILE_H
