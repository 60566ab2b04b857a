#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "export/export_error.h"

namespace trkexport {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// How much of a file is written before its write-back to the disk is started (see writeAll).
constexpr off_t kWriteBackStep = 8 * 1024 * 1024;

// The temporary file of the document being written, for the signal handler: an interrupted run
// must not leave it behind either.
char g_temporary[4096];

extern "C" void removeTemporaryAndDie(int signal) {
  if (g_temporary[0] != '\0') ::unlink(g_temporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

OutputFile::OutputFile(const std::string& path)
    : path_(path), displayName_(path.empty() ? "standard output" : path), buffer_(kBufferSize) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  temporary_ = dir + '.' + base + ".XXXXXX";
  if (temporary_.size() >= sizeof g_temporary) fail("cannot create the file", ENAMETOOLONG);
  fd_ = ::mkstemp(temporary_.data());
  if (fd_ < 0) {
    int error = errno;
    temporary_.clear();
    fail("cannot create the file", error);
  }
  std::memcpy(g_temporary, temporary_.c_str(), temporary_.size() + 1);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, removeTemporaryAndDie);
  // mkstemp makes the file private; the document gets the modes a new file would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) fail("cannot set the file's modes", errno);
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() noexcept {
  if (!temporary_.empty()) {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    g_temporary[0] = '\0';
    fd_ = -1;
  }
}

void OutputFile::fail(const char* action, int error) {
  discard();
  throw ExportError(ExitStatus::kUnwritable, displayName_,
                    std::string(action) + ": " + std::strerror(error));
}

void OutputFile::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd_, data, size);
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
    ::sync_file_range(fd_, writeBackStart_, written_ - writeBackStart_, SYNC_FILE_RANGE_WRITE);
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

void OutputFile::commit() {
  flush();
  if (temporary_.empty()) return;  // standard output
  if (::fsync(fd_) != 0) fail("cannot write", errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot write", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail("cannot put the file in place", errno);
  temporary_.clear();
  g_temporary[0] = '\0';
}

}  // namespace trkexport
