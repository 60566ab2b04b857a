#include "export/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/export_error.h"

namespace trkexport {

namespace {

// A file with no name in the temporary folder, open for reading and writing, or -1 with errno.
int openUnnamedTemporary() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without unnamed files: a named one, its name removed at once.
  std::string name = folder + "/roadtrk-export-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
  if (file_ == nullptr) fail("cannot open", errno);
}

InputFile::~InputFile() {
  std::fclose(file_);
}

void InputFile::fail(const std::string& what, int error) const {
  throw ExportError(ExitStatus::kUnreadable, path_, what + ": " + std::strerror(error));
}

bool InputFile::rereadable() const {
  struct stat st {};
  return ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
}

void InputFile::spool() {
  const int fd = openUnnamedTemporary();
  if (fd < 0) fail("cannot keep a copy to read twice", errno);
  std::FILE* copy = ::fdopen(fd, "w+b");
  if (copy == nullptr) {
    const int error = errno;
    ::close(fd);
    fail("cannot keep a copy to read twice", error);
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
    if (got == 0) {
      if (std::ferror(file_)) {
        const int error = errno;
        std::fclose(copy);
        fail("cannot read", error);
      }
      break;
    }
    if (std::fwrite(buffer.data(), 1, got, copy) != got) {
      const int error = errno;
      std::fclose(copy);
      fail("cannot keep a copy to read twice", error);
    }
  }
  if (std::fflush(copy) != 0) {
    const int error = errno;
    std::fclose(copy);
    fail("cannot keep a copy to read twice", error);
  }
  std::fclose(file_);
  file_ = copy;
  rewind();
}

void InputFile::rewind() {
  std::rewind(file_);
}

}  // namespace trkexport
