#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fuzzing {

void setUp() {
  static const bool done = [] {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    return true;
  }();
  (void)done;
}

const std::string& scratchFolder() {
  // Never destroyed: the exit handler below still needs it after static objects are gone.
  static const std::string& folder = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/roadtrk-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    // libFuzzer ends a run without findings through exit(): the folder goes with it. (A finding
    // or a timeout ends the process at once; `make fuzz` then removes its temporary folder.)
    std::atexit([] {
      clearScratch();
      rmdir(scratchFolder().c_str());
    });
    return pattern;
  }());
  return folder;
}

void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratchFolder() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

void clearScratch() {
  DIR* d = opendir(scratchFolder().c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
  }
  closedir(d);
}

}  // namespace fuzzing
