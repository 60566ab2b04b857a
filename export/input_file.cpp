#include "export/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export/export_error.h"
#include "export/platform.h"
#include "export/uninterrupted.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

const char* const kCannotCopy = "cannot keep a copy to read twice";

// A file with no name in the temporary folder, open for reading and writing, or -1 with errno.
int openUnnamedTemporary() {
  const std::string folder = platform::temporaryFolder();
  int fd = uninterrupted(
      [&] { return sys::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without unnamed files: a named one, its name removed at once. A name that
  // cannot be removed would outlive the run: no copy then.
  std::string name;
  fd = uninterrupted([&] {
    name = folder + platform::kSeparator +
           "roadtrk-export-XXXXXX";  // a failed try may have changed the Xs
    return sys::mkstemp(name.data());
  });
  if (fd >= 0 && uninterrupted([&] { return sys::unlink(name.c_str()); }) != 0) {
    const int error = errno;
    sys::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string inputShownAs(const std::string& path) {
  return path == kStandardInputName ? "standard input" : path;
}

InputFile::InputFile(const std::string& path)
    : path_(inputShownAs(path)),
      standardInput_(path == kStandardInputName),
      fd_(standardInput_ ? STDIN_FILENO : uninterrupted([&] {
        return sys::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      })) {
  if (fd_ < 0) fail("cannot open", errno);
}

InputFile::~InputFile() {
  if (fd_ >= 0 && !(standardInput_ && fd_ == STDIN_FILENO)) sys::close(fd_);
  if (copy_ >= 0) sys::close(copy_);
}

void InputFile::fail(const std::string& what, int error) const {
  throw ExportError(ExitStatus::unreadable, path_, what + ": " + std::strerror(error));
}

std::size_t InputFile::read(char* data, std::size_t size) {
  const ssize_t got = uninterrupted([&] { return sys::read(fd_, data, size); });
  if (got < 0) fail("cannot read", errno);
  for (const char* p = data; copy_ >= 0 && p < data + got;) {
    const ssize_t n = uninterrupted(
        [&] { return sys::write(copy_, p, static_cast<std::size_t>(data + got - p)); });
    if (n <= 0) fail(kCannotCopy, n < 0 ? errno : ENOSPC);
    p += n;
  }
  return static_cast<std::size_t>(got);
}

bool InputFile::rereadable() const {
  if (standardInput_) return false;
  struct stat st {};
  if (uninterrupted([&] { return sys::fstat(fd_, &st); }) != 0) fail("cannot read", errno);
  return S_ISREG(st.st_mode);
}

bool InputFile::isRegularFile(const std::string& path) {
  if (path == kStandardInputName) return false;
  struct stat st {};
  return uninterrupted([&] { return sys::stat(path.c_str(), &st); }) == 0 && S_ISREG(st.st_mode);
}

void InputFile::keepCopy() {
  copy_ = openUnnamedTemporary();
  if (copy_ < 0) fail(kCannotCopy, errno);
}

void InputFile::rewind() {
  if (copy_ >= 0) {
    close();
    fd_ = copy_;
    copy_ = -1;
  }
  if (uninterrupted([&] { return sys::lseek(fd_, 0, SEEK_SET); }) != 0) fail(kCannotCopy, errno);
}

void InputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  // Closed, standard input's number would go to the next file opened.
  if (standardInput_ && fd == STDIN_FILENO) return;
  // An interrupted close has closed the file all the same.
  if (sys::close(fd) != 0 && errno != EINTR) fail("cannot read", errno);
}

}  // namespace trkexport
