// Where the exported document goes: standard output, or a named file that appears only when it is
// complete. The file is written under a temporary name beside the target (the file a symbolic link
// points to), flushed to the disk and renamed over the target, whose modes, owner and group it
// takes; on any failure, or when the object goes away uncommitted, the temporary file is removed,
// so a failure never leaves half a document. A target that is no regular file nor folder (a FIFO,
// a device such as /dev/null) is written in place: its reader is the point, and a rename would
// put a file where it was. Its system calls go through roadtrk's `sys` seam.
//
// A writer that cannot write through a stream (a library that makes its file itself, given a
// name) takes the by-path mode: the same temporary file is made, then closed, and its name is the
// writer's to write; whatever the writer leaves there is synced, given the modes and put in place
// by commit(), or removed on a failure or a signal as in the stream mode. When the target is
// standard output, a FIFO or a device, the temporary file is made in the temporary folder instead
// and its bytes are copied to the target by commit(), so that the target still gets the document
// whole or not at all.
//
// A by-path document may be several files named alike (a Shapefile's .shp, .shx, .dbf, ...): the
// writer makes them under one temporary name with each file's ending, which the constructor is
// given, the document's own file first. The temporary name is then a placeholder only, which keeps
// the name the system made unique. commit() puts the other files in place first, each beside the
// target under the target's name with its own ending, and the document's file last; a failure or
// a signal removes every one of them. Such a document goes to a named file only (its files cannot
// be one stream), and a target not ending as the document's file does is refused.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trkexport {

enum class OutputMode {
  stream,  // the writer writes through write() and put()
  byPath,  // the writer makes the file documentPath() names
};

// Whether an output name means standard output: none, or "-" (a file named so is "./-").
inline bool isStandardOutput(std::string_view path) {
  return path.empty() || path == "-";
}

class OutputFile {
 public:
  // An empty path or "-" means standard output. Throws ExportError (ExitStatus::unwritable) when
  // the temporary file cannot be made or the target opened; ExportError (ExitStatus::usage), with
  // nothing made, when the target is one of `inputs` by any name (a link, a hard link).
  // `files`, in the by-path mode, are the endings of the document's files (".shp", ".shx", ...),
  // the document's own first; none for a file of its own name. A document of several files
  // refuses (ExportError, ExitStatus::usage, nothing made) standard output, a FIFO or a device,
  // and a target whose name does not end as its first file does.
  explicit OutputFile(const std::string& path, const std::vector<std::string>& inputs = {},
                      OutputMode mode = OutputMode::stream,
                      std::span<const std::string_view> files = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // In the stream mode: buffered; throws ExportError (ExitStatus::unwritable) when the system
  // refuses the bytes.
  void write(const char* data, std::size_t size) {
    if (size <= buffer_.size() - used_) {
      std::memcpy(buffer_.data() + used_, data, size);
      used_ += size;
    } else {
      writeSlow(data, size);
    }
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  void put(char c) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }

  // Bytes a stream writer holds back from the document for a while (KML's lines, until their
  // track's figures are written before them), more than it keeps in memory: in a scratch file
  // beside the temporary file (its name and ".held"), or in the temporary folder when the document
  // goes to standard output, a FIFO or a device. The file is made when first held and removed by
  // commit(), a failure or a signal, as the temporary file is. Throws ExportError
  // (ExitStatus::unwritable) as write() does.
  void hold(const char* data, std::size_t size);
  // The bytes held, in order, to `take` a buffer at a time; none are held after it.
  void releaseHeld(const std::function<void(const char*, std::size_t)>& take);

  // What a commit means for the run: its end, or one document of several (--split).
  enum class Commit { endsRun, moreToCome };

  // Writes out the buffer, syncs and closes the file and gives it its name. After the run's last
  // document a signal no longer ends the run; after one of several it still does, and removes only
  // the next document's temporary file.
  void commit(Commit after = Commit::endsRun);

  // Throws the usage error the constructor throws when `path` is one of `inputs` or a track file,
  // with nothing made: a run of several documents checks them all before it writes the first.
  static void refuseTrackFile(const std::string& path, const std::vector<std::string>& inputs);

  // The bytes of the document so far; in the by-path mode, those of its files once committed.
  std::uint64_t size() const { return static_cast<std::uint64_t>(written_) + used_; }

  // The name for messages: the path, or "standard output".
  const std::string& displayName() const { return displayName_; }

  // In the by-path mode: the file the writer makes, replacing the empty one there (or, with
  // endings given, beside it under the first ending), and closes before commit().
  const std::string& documentPath() const { return document_; }
  // With endings given: the temporary file of the ending at `part` (0 is documentPath()).
  std::string partPath(std::size_t part) const { return temporary_ + endings_[part]; }
  // With endings given: a file beside the document's own, under its ending, that the writer may
  // make and must rename or remove before commit(); a failure or a signal removes it as it
  // removes the others.
  std::string scratchPath() const { return partPath(parts_); }

 private:
  void writeSlow(const char* data, std::size_t size);
  void flush();
  void writeAll(const char* data, std::size_t size);
  [[noreturn]] void fail(const char* action, int error);
  void discard() noexcept;
  void openInPlace();
  void makeTemporary(const std::string& pattern);
  void giveModes();
  void putInPlace(Commit after);
  void closeInPlace();
  void copyToTarget(Commit after);
  void putPartsInPlace(Commit after);
  void removeParts() noexcept;
  void countWritten();
  void openHeld();
  void removeHeld() noexcept;

  std::string path_;
  std::string displayName_;
  std::string temporary_;
  std::string document_;  // in the by-path mode, the file the writer makes
  // With endings given: the endings of the document's files, then the scratch file's.
  std::vector<std::string> endings_;
  std::size_t parts_ = 0;  // the document's files
  int fd_ = -1;
  bool inPlace_ = false;  // a FIFO or a device, opened by its name
  bool byPath_ = false;
  bool copies_ = false;    // by path to standard output, a FIFO or a device: a copy at commit
  bool replaces_ = false;  // a regular file, whose modes, owner and group the document takes
  struct stat existing_ {};
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  off_t written_ = 0;         // bytes in the file
  off_t writeBackStart_ = 0;  // where the write-back not yet asked for begins
  int heldFd_ = -1;           // the scratch file of the bytes held, once made
  std::string heldName_;
  bool heldInTemporaryFolder_ = false;  // its name is the only one a signal removes
};

}  // namespace trkexport
