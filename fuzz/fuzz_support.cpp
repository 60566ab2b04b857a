#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "recordio/platform.h"
#include "recordio/units.h"

namespace fuzzing {
namespace {

[[noreturn]] void throwRunEnded(int status) {
  throw RunEnded{status};
}

}  // namespace

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  roadtrk::setExitHook(throwRunEnded);
  char dir[] = "/tmp/roadtrk-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
}

void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  DIR* d = opendir(".");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink(e->d_name);
  }
  closedir(d);
}

void closeUnitsLeftOpen() {
  roadtrk::closeAllUnits(/*wholeRecordsOnly=*/false);
}

}  // namespace fuzzing
