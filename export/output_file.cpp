#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "export/export_error.h"
#include "export/input_file.h"
#include "export/platform.h"
#include "export/signal_cleanup.h"
#include "export/uninterrupted.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// How much of a file is written before its write-back to the disk is started (see writeAll).
constexpr off_t kWriteBackStep = 8 * 1024 * 1024;

// How many symbolic links a name may pass through, as the system allows when it resolves one.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path) {
  std::size_t slash = platform::lastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a name stands for: the name itself, or the end of the symbolic links it passes through,
// whose content is what the user means to replace. `existing` receives that file's status, or is
// left alone when there is no file there yet (false is returned then).
bool resolve(std::string& path, struct stat& existing, int& error) {
  for (int links = 0;; ++links) {
    if (uninterrupted([&] { return sys::lstat(path.c_str(), &existing); }) != 0) {
      error = errno;
      return false;
    }
    if (!S_ISLNK(existing.st_mode)) return true;
    if (links == kMaxLinks) {
      error = ELOOP;
      return false;
    }
    char target[4096];
    ssize_t n = uninterrupted([&] { return sys::readlink(path.c_str(), target, sizeof target); });
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    std::string next(target, static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : folderOf(path) + next;
  }
}

// ".NAME.XXXXXX" beside NAME, with NAME cut short (at a character's start) where the whole would
// pass the longest name the file system takes.
std::string temporaryPattern(const std::string& path) {
  const std::string folder = folderOf(path);
  std::string base = path.substr(folder.size());
  constexpr std::size_t kAdded = sizeof ".XXXXXX";  // and the leading dot
  if (base.size() + kAdded > NAME_MAX) {
    std::size_t keep = NAME_MAX - kAdded;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  return folder + '.' + base + ".XXXXXX";
}

// The first of `inputs` that is the file `target` (the same device and inode), or null. An input
// the system cannot tell about is left to its own open, which reports it. Standard input is what
// descriptor 0 is, not a file named "-".
const std::string* inputThatIs(const struct stat& target, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat st {};
    if (uninterrupted([&] {
          return input == kStandardInputName ? sys::fstat(STDIN_FILENO, &st)
                                             : sys::stat(input.c_str(), &st);
        }) == 0 &&
        st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      return &input;
    }
  }
  return nullptr;
}

// Whether a name ends with `ending` (lower case), in any case: ".trk" ends "A.TRK".
bool endsWithIgnoringCase(std::string_view path, std::string_view ending) {
  if (path.size() < ending.size()) return false;
  const std::string_view end = path.substr(path.size() - ending.size());
  return std::equal(end.begin(), end.end(), ending.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// Whether a name ends as roadtrk names its track files, in any case: ".trk".
bool hasTrackFileName(const std::string& path) {
  return endsWithIgnoringCase(path, ".trk");
}

// roadtrk never writes over a track file, nor does its second program: "-o *.trk" with the
// output's name forgotten would replace the first track file with a document of the others, which
// are the inputs; the first is none of them. `path` is the file a name resolves to, `existing` its
// status.
void refuseTrackFileAt(const std::string& path, const struct stat& existing,
                       const std::string& shown, const std::vector<std::string>& inputs) {
  if (const std::string* input = inputThatIs(existing, inputs)) {
    throw ExportError(ExitStatus::usage, "the output file " + shown + " is the track file " +
                                             inputShownAs(*input) + ": give -o another name");
  }
  if (S_ISREG(existing.st_mode) && hasTrackFileName(path)) {
    throw ExportError(ExitStatus::usage,
                      "the output file " + shown + " is a track file: give -o another name");
  }
}

// "FOLDER/roadtrk-export.XXXXXX" in the temporary folder, for a document that is copied to its
// target rather than renamed onto it.
std::string temporaryFolderPattern() {
  return platform::temporaryFolder() + platform::kSeparator + "roadtrk-export.XXXXXX";
}

// Closes a descriptor when it goes, whatever way the block ends.
struct Closing {
  int fd;
  explicit Closing(int h) : fd(h) {}
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;
  ~Closing() {
    if (fd >= 0) sys::close(fd);
  }
};

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs,
                       OutputMode mode, std::span<const std::string_view> files)
    : path_(path),
      displayName_(isStandardOutput(path) ? "standard output" : path),
      parts_(mode == OutputMode::byPath ? files.size() : 0),
      byPath_(mode == OutputMode::byPath),
      buffer_(kBufferSize) {
  for (std::size_t k = 0; k < parts_; ++k) endings_.emplace_back(files[k]);
  if (parts_ > 0) endings_.push_back(".scratch" + endings_[0]);
  refuseFileSizeSignal();
  const bool severalFiles = parts_ > 1;
  const auto refuseSeveral = [&](const std::string& why) {
    throw ExportError(ExitStatus::usage, "the document is " + std::to_string(parts_) +
                                             " files named alike (*" + endings_[0] +
                                             " and its side files): " + why);
  };
  if (severalFiles && isStandardOutput(path)) refuseSeveral("give -o NAME" + endings_[0]);
  if (severalFiles && !endsWithIgnoringCase(path, endings_[0])) {
    refuseSeveral("give -o a name ending in " + endings_[0]);
  }
  if (isStandardOutput(path)) {
    fd_ = STDOUT_FILENO;
    if (byPath_) {
      handleSignals();
      copies_ = true;
      makeTemporary(temporaryFolderPattern());
    }
    return;
  }
  handleSignals();
  // Through a symbolic link to its target: the link stays a link, and the temporary file is
  // made in the target's folder, where the rename can put it.
  int error = 0;
  bool replaces = resolve(path_, existing_, error);
  if (!replaces && error != ENOENT) fail("cannot create the file", error);
  if (replaces) {
    refuseTrackFileAt(path_, existing_, displayName_, inputs);
    if (!S_ISREG(existing_.st_mode) && !S_ISDIR(existing_.st_mode)) {
      if (severalFiles) refuseSeveral(displayName_ + " is no regular file");
      openInPlace();
      if (byPath_) {
        copies_ = true;
        makeTemporary(temporaryFolderPattern());
      }
      return;
    }
  }
  replaces_ = replaces && S_ISREG(existing_.st_mode);
  makeTemporary(temporaryPattern(path_));
  // The writer makes the document by name, and it may make the file anew: the modes are given
  // when it is done.
  if (!byPath_) giveModes();
}

void OutputFile::refuseTrackFile(const std::string& path, const std::vector<std::string>& inputs) {
  std::string target = path;
  struct stat existing {};
  int error = 0;
  // A name that cannot be resolved is the constructor's to report, as it does for -o.
  if (resolve(target, existing, error)) refuseTrackFileAt(target, existing, path, inputs);
}

// The temporary file, made from `pattern` and named to the signal handlers in one step: a signal
// between them would leave it. In the stream mode it is the file written; in the by-path mode it
// is closed again at once, empty, its name held for the writer.
void OutputFile::makeTemporary(const std::string& pattern) {
  // The signal handlers' table holds the name and, after it, the endings (signal_cleanup.cpp).
  std::size_t endings = endings_.empty() ? 0 : 1;
  for (const std::string& e : endings_) endings += e.size() + 1;
  if (pattern.size() + endings >= kCleanupNameSize) fail("cannot create the file", ENAMETOOLONG);
  int fd = -1;
  {
    SignalsHeld held;
    fd = uninterrupted([&] {
      temporary_ = pattern;  // a failed try may have changed the Xs
      return sys::mkstemp(temporary_.data());
    });
    if (fd >= 0) removeOnSignals(temporary_.c_str(), endings_);
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    fail("cannot create the file", error);
  }
  document_ = parts_ == 0 ? temporary_ : partPath(0);
  if (byPath_) {
    // Nothing is in it yet that a failed close could lose.
    sys::close(fd);
  } else {
    fd_ = fd;
  }
}

// mkstemp makes the file private. A file replaced keeps its modes, and its owner and group where
// the system lets this user give them (the owner first: a change of owner may clear the set-ID
// modes); a new one gets the modes a new file would have.
void OutputFile::giveModes() {
  mode_t modes;
  if (replaces_) {
    static_cast<void>(sys::fchown(fd_, existing_.st_uid, existing_.st_gid));
    modes = existing_.st_mode & 07777;
  } else {
    const auto mask = static_cast<mode_t>(::umask(0));
    ::umask(mask);
    modes = static_cast<mode_t>(0666 & ~mask);
  }
  if (uninterrupted([&] { return sys::fchmod(fd_, modes); }) != 0) {
    fail("cannot set the file's modes", errno);
  }
}

// The target itself, for writing, as a shell's ">" would open it. A FIFO waits here for its reader.
void OutputFile::openInPlace() {
  fd_ = uninterrupted([&] { return sys::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd_ < 0) fail("cannot open the file", errno);
  inPlace_ = true;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() noexcept {
  removeHeld();
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) sys::close(fd_);
  fd_ = -1;
  inPlace_ = false;
  if (!temporary_.empty()) {
    removeParts();
    sys::unlink(temporary_.c_str());
    temporary_.clear();
    keepOnSignals();
  }
}

void OutputFile::openHeld() {
  // Beside the temporary file it is one more name after it in the signals' table; without one it
  // is the table's only name.
  heldInTemporaryFolder_ = temporary_.empty();
  if (heldInTemporaryFolder_) handleSignals();
  const std::string ending = ".held";
  std::vector<std::string> endings = endings_;
  endings.push_back(ending);
  std::size_t room = 1;
  for (const std::string& e : endings) room += e.size() + 1;
  const std::string pattern = heldInTemporaryFolder_ ? temporaryFolderPattern() : temporary_;
  if (pattern.size() + room >= kCleanupNameSize) fail("cannot create the file", ENAMETOOLONG);
  {
    SignalsHeld held;
    if (heldInTemporaryFolder_) {
      heldFd_ = uninterrupted([&] {
        heldName_ = pattern;
        return sys::mkstemp(heldName_.data());
      });
      if (heldFd_ >= 0) removeOnSignals(heldName_.c_str());
    } else {
      heldName_ = temporary_ + ending;
      heldFd_ = uninterrupted([&] {
        return sys::open(heldName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      });
      if (heldFd_ >= 0) removeOnSignals(temporary_.c_str(), endings);
    }
  }
  if (heldFd_ < 0) {
    const int error = errno;
    heldName_.clear();
    fail("cannot create the file", error);
  }
}

void OutputFile::removeHeld() noexcept {
  if (heldName_.empty()) return;
  if (heldFd_ >= 0) sys::close(heldFd_);
  heldFd_ = -1;
  {
    SignalsHeld held;
    sys::unlink(heldName_.c_str());
    if (heldInTemporaryFolder_) {
      keepOnSignals();
    } else {
      removeOnSignals(temporary_.c_str(), endings_);
    }
  }
  heldName_.clear();
}

void OutputFile::hold(const char* data, std::size_t size) {
  if (heldFd_ < 0) openHeld();
  while (size > 0) {
    const ssize_t done = sys::write(heldFd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

void OutputFile::releaseHeld(const std::function<void(const char*, std::size_t)>& take) {
  if (heldFd_ < 0) return;
  if (uninterrupted([&] { return sys::lseek(heldFd_, 0, SEEK_SET); }) < 0) {
    fail("cannot read", errno);
  }
  std::vector<char> chunk(kBufferSize);
  for (;;) {
    const ssize_t got =
        uninterrupted([&] { return sys::read(heldFd_, chunk.data(), chunk.size()); });
    if (got < 0) fail("cannot read", errno);
    if (got == 0) break;
    take(chunk.data(), static_cast<std::size_t>(got));
  }
  // Empty for the next bytes held, its blocks given back.
  if (uninterrupted([&] { return sys::ftruncate(heldFd_, 0); }) != 0 ||
      uninterrupted([&] { return sys::lseek(heldFd_, 0, SEEK_SET); }) < 0) {
    fail("cannot write", errno);
  }
}

// The by-path document's bytes, for size(): those of the file open as fd_, which the writer made.
void OutputFile::countWritten() {
  struct stat st {};
  if (sys::fstat(fd_, &st) == 0) written_ += st.st_size;
}

// Whatever the writer made under the endings: an ending it has not made is no file.
void OutputFile::removeParts() noexcept {
  for (std::size_t k = 0; k < endings_.size(); ++k) sys::unlink(partPath(k).c_str());
}

void OutputFile::fail(const char* action, int error) {
  discard();
  throw ExportError(ExitStatus::unwritable, displayName_,
                    std::string(action) + ": " + std::strerror(error));
}

void OutputFile::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = sys::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    data += done;
    size -= static_cast<std::size_t>(done);
    written_ += done;
  }
  // The document must be on the disk before it takes the target's name (commit's fsync). Left to
  // that fsync, the write-back of a large document happens all at the end, with nothing else to
  // do meanwhile (close to a second for 340 MB). Started step by step while the rest is still
  // being made, it overlaps the work, and the fsync finds little left. Only a request to start:
  // what it cannot do, or does wrong, the fsync still does and reports.
  if (!temporary_.empty() && written_ - writeBackStart_ >= kWriteBackStep) {
    sys::sync_file_range(fd_, writeBackStart_, written_ - writeBackStart_, SYNC_FILE_RANGE_WRITE);
    writeBackStart_ = written_;
  }
}

void OutputFile::flush() {
  writeAll(buffer_.data(), used_);
  used_ = 0;
}

void OutputFile::writeSlow(const char* data, std::size_t size) {
  flush();
  if (size >= buffer_.size()) {
    writeAll(data, size);
  } else {
    std::memcpy(buffer_.data(), data, size);
    used_ = size;
  }
}

void OutputFile::commit(Commit after) {
  removeHeld();
  if (byPath_) {
    if (copies_) {
      copyToTarget(after);
    } else if (parts_ > 0) {
      putPartsInPlace(after);
    } else {
      fd_ = uninterrupted([&] { return sys::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC); });
      if (fd_ < 0) fail("cannot write", errno);
      giveModes();
      putInPlace(after);
    }
    return;
  }
  flush();
  if (inPlace_) {
    closeInPlace();
    return;
  }
  if (temporary_.empty()) return;  // standard output
  putInPlace(after);
}

// A FIFO or a device keeps nothing a sync could make sure of; its close still reports.
void OutputFile::closeInPlace() {
  int fd = fd_;
  fd_ = -1;
  inPlace_ = false;
  if (sys::close(fd) != 0 && errno != EINTR) fail("cannot write", errno);
}

// The temporary file, open as fd_, synced, closed and renamed onto the target.
void OutputFile::putInPlace(Commit after) {
  if (uninterrupted([&] { return sys::fsync(fd_); }) != 0) fail("cannot write", errno);
  int fd = fd_;
  fd_ = -1;
  // An interrupted close has closed the file all the same (Linux), and the fsync has already
  // reported what the disk did with the bytes.
  if (sys::close(fd) != 0 && errno != EINTR) fail("cannot write", errno);
  int refusal = 0;
  {
    // Once its last document has its name the run has done what it was asked: a signal that
    // comes after the rename must not end it with the status of one that failed. With more
    // documents to come, a signal still ends it, and the one in place stays.
    SignalsHeld held;
    if (uninterrupted([&] { return sys::rename(temporary_.c_str(), path_.c_str()); }) != 0) {
      refusal = errno;
    } else {
      temporary_.clear();
      if (after == Commit::endsRun) {
        ignoreSignals();
      } else {
        keepOnSignals();
      }
    }
  }
  if (refusal != 0) fail("cannot put the file in place", refusal);
}

// The by-path document of standard output, a FIFO or a device, copied to it whole. Its name is
// removed once it is open: from then on nothing is left to clean up, whatever stops the copy.
void OutputFile::copyToTarget(Commit after) {
  Closing from{uninterrupted([&] { return sys::open(document_.c_str(), O_RDONLY | O_CLOEXEC); })};
  if (from.fd < 0) fail("cannot read the document back", errno);
  {
    SignalsHeld held;
    if (document_ != temporary_) sys::unlink(document_.c_str());
    sys::unlink(temporary_.c_str());
    temporary_.clear();
    keepOnSignals();
  }
  for (;;) {
    const ssize_t n =
        uninterrupted([&] { return sys::read(from.fd, buffer_.data(), buffer_.size()); });
    if (n < 0) fail("cannot read the document back", errno);
    if (n == 0) break;
    writeAll(buffer_.data(), static_cast<std::size_t>(n));
  }
  if (inPlace_) closeInPlace();
  if (after == Commit::endsRun) ignoreSignals();
}

// The files of a document made under endings, each synced, given the modes, closed and renamed
// beside the target: the side files first, the document's own file last, so that the document
// is whole when it appears. A side file the writer did not make is left out. A failure removes
// the files already put in place too: without the document's own file they are no document.
void OutputFile::putPartsInPlace(Commit after) {
  const std::string base = path_.substr(0, path_.size() - endings_[0].size());
  std::vector<std::string> placed;
  const auto failHere = [&](const char* action, int error) {
    for (const std::string& name : placed) sys::unlink(name.c_str());
    fail(action, error);
  };
  for (std::size_t i = 1; i <= parts_; ++i) {
    const std::size_t k = i % parts_;  // 1, 2, ..., then 0
    const std::string from = partPath(k);
    const std::string to = k == 0 ? path_ : base + endings_[k];
    fd_ = uninterrupted([&] { return sys::open(from.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd_ < 0) {
      if (errno == ENOENT && k != 0) continue;
      failHere("cannot write", errno);
    }
    countWritten();
    giveModes();
    if (uninterrupted([&] { return sys::fsync(fd_); }) != 0) failHere("cannot write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (sys::close(fd) != 0 && errno != EINTR) failHere("cannot write", errno);
    int refusal = 0;
    {
      // As putInPlace: the document's own file in place ends the run's need of the handlers.
      SignalsHeld held;
      if (uninterrupted([&] { return sys::rename(from.c_str(), to.c_str()); }) != 0) {
        refusal = errno;
      } else if (k == 0) {
        sys::unlink(temporary_.c_str());
        temporary_.clear();
        if (after == Commit::endsRun) {
          ignoreSignals();
        } else {
          keepOnSignals();
        }
      }
    }
    if (refusal != 0) failHere("cannot put the file in place", refusal);
    placed.push_back(to);
  }
}

}  // namespace trkexport
