/*
 * Starts the program under test in a fresh directory, with its standard streams on pipes, and
 * turns what it leaves into a Result. runRoadtrk has placeFiles fill the directory, forks, serves
 * the pipes from one poll loop, reaps the process, and lets takeFiles collect the files last. The
 * platform functions are the file calls behind those two steps. In a run that measures memory the
 * child executes this test binary again, and the initializer of gLauncher diverts that copy into
 * launchAndReport before main. Argument and environment arrays are built before the fork because
 * the child uses them as they stand.
 */
#include "e2e/harness.h"
#include "e2e/harness_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace {

// Whether the process sleeps in a read: its state in /proc/PID/stat is S, and the call it is in,
// where the system lets it be seen (/proc/PID/syscall), is read. Elsewhere than on Linux it is
// taken as so.
bool waitsInARead(pid_t pid) {
#if defined(__linux__)
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks and parentheses: the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  // In "123 (a b) S 1" the last ')' is at index 8 and the state at 8 + 2 = 10. A process already
  // gone gives an empty text, no ')' and so false.
  if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'S') {
    return false;
  }
  std::ifstream call(dir + "/syscall");
  long number = -1;
  // If the call cannot be read as a number, the sleeping state alone decides.
  if (!(call >> number)) return true;
  return number == SYS_read;
#else
  (void)pid;
  return true;
#endif
}

}  // namespace

namespace platform {

std::string pathIn(const std::string& root, const std::string& relative) {
  return relative.empty() ? root : root + "/" + relative;
}

void makeDirectory(const std::string& path) {
  mkdir(path.c_str(), 0755);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void forEachEntry(const std::string& directory,
                  const std::function<void(const std::string& name, EntryKind kind)>& visit) {
  DIR* d = opendir(directory.c_str());
  // A directory that cannot be opened counts as empty, so removeTree goes straight on to rmdir.
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat does not follow links: a symbolic link to a directory is reported as other, so
    // removeTree unlinks the link and never descends into its target.
    if (lstat((directory + "/" + name).c_str(), &st) != 0) continue;
    visit(name, S_ISDIR(st.st_mode)   ? EntryKind::directory
                : S_ISREG(st.st_mode) ? EntryKind::file
                                      : EntryKind::other);
  }
  closedir(d);
}

void removeTree(const std::string& path) {
  forEachEntry(path, [&](const std::string& name, EntryKind kind) {
    const std::string p = path + "/" + name;
    if (kind == EntryKind::directory) {
      // A run may leave a directory without read or search permission; its entries could then be
      // neither listed nor unlinked.
      chmod(p.c_str(), 0700);
      removeTree(p);
    } else {
      unlink(p.c_str());
    }
  });
  // rmdir takes only an empty directory, hence the entries go first.
  rmdir(path.c_str());
}

}  // namespace platform

namespace {

// The directory for the runs, without symbolic links, so that it reads as the program's own
// current directory does.
std::string temporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string root = tmp != nullptr && *tmp ? tmp : "/tmp";
  // With a null second argument realpath allocates the result, which is freed here. If it fails,
  // the unresolved name is kept.
  if (char* real = realpath(root.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  return root;
}

// mkdtemp needs the six X at the end and replaces them in place, so the length never changes;
// runDirectorySize relies on that.
constexpr char kRunDirectoryPattern[] = "/roadtrk-e2e-XXXXXX";

// A run with `measureMemory` starts this test binary again with this variable set to a descriptor
// number. Before any test runs, it then starts the program as its own child, waits for it, writes
// the child's peak resident set (a long, in KiB) to that descriptor and ends as the program did.
// Started from a fresh image, the launcher is small, so the child's peak is the program's own.
constexpr char kLauncherVariable[] = "ROADTRK_E2E_REPORT_FD";

[[noreturn]] void launchAndReport(int reportFd) {
  unsetenv(kLauncherVariable);
  // Taken before the fork, so that the child can tell whether its parent is still the launcher.
  pid_t launcher = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    close(reportFd);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the harness's timeout kills the launcher
#endif
    // A launcher that died before the prctl call would send no death signal; the changed parent
    // shows it.
    if (getppid() != launcher) _exit(127);
    execl(ROADTRK_BINARY, ROADTRK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, and a wait cut short by a signal is repeated.
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) _exit(127);
  }
  long kib = usage.ru_maxrss;
  // The pipe holds these few bytes until the harness reads them, which it does after the launcher
  // has ended.
  if (write(reportFd, &kib, sizeof kib) != static_cast<ssize_t>(sizeof kib)) _exit(127);
  if (WIFEXITED(wstatus)) _exit(WEXITSTATUS(wstatus));
  int sig = WTERMSIG(wstatus);
  ::signal(sig, SIG_DFL);
  // Dying of the same signal lets the harness see WIFSIGNALED, as it would in a direct run. The
  // default action is restored first, since an ignored signal would not end the launcher. Should
  // raise return, signal 11 gives status 139.
  raise(sig);
  _exit(128 + sig);
}

// As a namespace-scope initializer this runs before main. In an ordinary test process the variable
// is unset and the value is just false.
[[maybe_unused]] const bool gLauncher = [] {
  if (const char* fd = std::getenv(kLauncherVariable)) launchAndReport(std::atoi(fd));
  return false;
}();

}  // namespace

std::size_t runDirectorySize() {
  // sizeof counts the terminating NUL, hence the 1 taken off: with "/tmp" as root, 4 + 20 - 1 =
  // 23.
  return temporaryRoot().size() + sizeof kRunDirectoryPattern - 1;
}

Result runRoadtrk(const Run& run) {
  std::string pattern = temporaryRoot() + kRunDirectoryPattern;
  // mkdtemp writes the name into its argument, so it gets a writable copy ending in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Result result;
  result.directory = buf.data();
  placeFiles(run, result.directory);
  for (const auto& [name, target] : run.symlinks) {
    if (symlink(target.c_str(), (result.directory + "/" + name).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + name);
    }
  }
  const std::string workingDirectory = platform::pathIn(result.directory, run.workingDirectory);

  // The signal goes to the forked process, which in a measured run is the launcher and not the
  // program.
  if (run.measureMemory && run.signal != 0) {
    throw std::logic_error("a run that measures memory takes no signal");
  }
  int in[2], out[2], err[2], report[2] = {-1, -1};
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

  // The launcher's file, found before the fork (the child only calls what is safe after one).
  // Elsewhere than on Linux the program is started directly, and its peak includes the copy.
  char self[4096] = {};
#if defined(__linux__)
  const bool launch = run.measureMemory;
  // readlink adds no NUL; the zeroed array and the byte held back supply it.
  if (launch && readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    throw std::runtime_error("cannot find the test binary");
  }
#else
  const bool launch = false;
#endif
  if (launch && pipe(report) != 0) throw std::runtime_error("pipe failed");
  const std::string reportFd = std::to_string(report[1]);
  const auto started = std::chrono::steady_clock::now();
  // The argument list is made before the fork: the child only starts the program.
  std::vector<char*> argv = {const_cast<char*>(ROADTRK_BINARY)};
  for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (launch && !run.arguments.empty()) {
    throw std::runtime_error("a run that measures memory takes no arguments");
  }
  // The environment too: the child only starts the program.
  std::map<std::string, std::string> variables = {{"LC_ALL", "C"}};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    // The test's own LC_ALL is passed over so that the C above stands. The run's settings are
    // assigned afterwards and override both.
    if (eq != std::string::npos && entry.compare(0, eq, "LC_ALL") != 0) {
      variables.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  for (const auto& [name, value] : run.environment) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of entries, which must not grow or change from here until
  // the exec.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // execv and execl take the environment from environ.
    environ = envp.data();
    // An ignored signal stays ignored across exec, which is how the program comes to start with
    // it.
    for (int ignored : run.ignoredSignals) signal(ignored, SIG_IGN);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its own standard input from ever reaching
    // the end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : run.closedDescriptors) close(fd);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    if (run.fileSizeLimit >= 0) {
      rlimit r{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    // The harness ignores SIGPIPE from its first run on, and the child would hand that down to the
    // program.
    signal(SIGPIPE, SIG_DFL);
    if (launch) {
      close(report[0]);
      setenv(kLauncherVariable, reportFd.c_str(), 1);
      execl(self, self, static_cast<char*>(nullptr));
      _exit(127);
    }
    execv(ROADTRK_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  // While the harness held a write end itself, the reads below would never see the end of the
  // output.
  close(out[1]);
  close(err[1]);
  if (launch) close(report[1]);
  // Writing to a program that has closed its input then fails with an error instead of killing the
  // test process.
  signal(SIGPIPE, SIG_IGN);

  std::size_t written = 0;
  bool inputOpen = true;
  bool signalled = false;
  auto finishInput = [&] {
    if (inputOpen) {
      close(in[1]);
      inputOpen = false;
    }
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  std::chrono::steady_clock::time_point signalTime{};
  bool outputSeen = false;
  while (outOpen || errOpen) {
    // The upper bound on one wait, so that the deadline and the signal conditions are looked at
    // again even when nothing arrives.
    int waitMilliseconds = 100;
    if (run.signal != 0 && !signalled && result.out.size() >= run.signalAfterOutput) {
      auto now = std::chrono::steady_clock::now();
      // The delay counts from the first pass that finds enough output; later output does not move
      // it.
      if (!outputSeen) {
        outputSeen = true;
        signalTime = now + std::chrono::milliseconds(run.signalAfterMilliseconds);
      }
      // Until all input is written and the program sleeps in a read, the state is looked at again
      // about every millisecond.
      if (now >= signalTime && run.signalOnceReading &&
          !(written == run.input.size() && waitsInARead(pid))) {
        waitMilliseconds = 1;
      } else if (now >= signalTime) {
        kill(pid, run.signal);
        signalled = true;
      } else {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(signalTime - now);
        // The cast drops the fraction, so 2.6 ms left becomes 2, and the added 1 keeps the wait
        // from ending early.
        waitMilliseconds = static_cast<int>(std::min<long>(left.count() + 1, 100));
      }
    }
    // With a signal to send, the input stays open until it is sent, so the program cannot end on
    // end of input first.
    if (inputOpen && written == run.input.size() && (run.signal == 0 || signalled)) finishInput();
    pollfd fds[3];
    int n = 0;
    // An index of -1 marks a stream left out of this round's poll.
    int outAt = -1, errAt = -1, inAt = -1;
    if (outOpen) fds[outAt = n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[errAt = n++] = {err[0], POLLIN, 0};
    if (inputOpen && written < run.input.size()) fds[inAt = n++] = {in[1], POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    // After an interrupted poll the revents are still the zeros set above, so nothing is read and
    // the loop goes round.
    if (poll(fds, static_cast<nfds_t>(n), waitMilliseconds) < 0 && errno != EINTR) break;
    char chunk[65536];
    // A hang-up can come with bytes still in the pipe: reading goes on until read returns 0.
    if (outAt >= 0 && (fds[outAt].revents & (POLLIN | POLLHUP))) {
      ssize_t k = read(out[0], chunk, sizeof chunk);
      if (k <= 0)
        outOpen = false;
      else
        result.out.append(chunk, static_cast<std::size_t>(k));
    }
    if (errAt >= 0 && (fds[errAt].revents & (POLLIN | POLLHUP))) {
      ssize_t k = read(err[0], chunk, sizeof chunk);
      if (k <= 0)
        errOpen = false;
      else
        result.err.append(chunk, static_cast<std::size_t>(k));
    }
    if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(in[1], run.input.data() + written, run.input.size() - written);
      if (k < 0) {
        // Counting the rest as written stops the polling of this end and lets finishInput close
        // it.
        written = run.input.size();  // the program stopped reading
      } else {
        written += static_cast<std::size_t>(k);
      }
    }
  }
  // A program that closed both outputs may still be reading; the end of input lets it finish
  // before the wait.
  finishInput();
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.milliseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count());
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) {
    result.endedBySignal = WTERMSIG(wstatus);
    // A run killed at the deadline therefore reports 128 + 9 = 137.
    result.status = 128 + result.endedBySignal;
  }
  result.peakRssKiB = usage.ru_maxrss;
  if (launch) {
    long kib = -1;
    // The harness closed its own write end, so a launcher that died without reporting gives a
    // short read here, not a hang, and the figure from wait4 stays.
    if (read(report[0], &kib, sizeof kib) == static_cast<ssize_t>(sizeof kib)) {
      result.peakRssKiB = kib;
    }
    close(report[0]);
  }

  // Last, because it also removes the directory.
  takeFiles(run, result);
  return result;
}

}  // namespace e2e
