// peak_rss: runs a command and writes its peak resident memory, in KiB, to a file.
//
//   peak_rss OUTPUT_FILE COMMAND [ARGUMENT...]
//
// run_bench.sh builds and uses it when /usr/bin/time is missing. The exit status is the
// command's (128 + the signal number when a signal ended it). Kept small on purpose: the child
// starts as a copy of this process, and the kernel counts that copy in the command's peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss OUTPUT_FILE COMMAND [ARGUMENT...]\n");
    return 2;
  }
  pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "peak_rss: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[2], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "peak_rss: wait: %s\n", std::strerror(errno));
      return 2;
    }
  }
  if (std::FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);  // KiB on Linux
    std::fclose(out);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
