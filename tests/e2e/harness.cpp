#include "e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

const std::string kLedgerPrompt =
    "\x83\x8A\x83\x93\x83\x4E\x91\xE4\x92\xA0\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC >> ";
const std::string kNodeLinkPrompt =
    "\x83\x6D\x81\x5B\x83\x68\x81\x45\x83\x8A\x83\x93\x83\x4E\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x96\xBC >> ";

std::string typed(const std::string& ledger, const std::string& nodeLink) {
  return ledger + "\n" + nodeLink + "\n";
}

static std::string pad40(const std::string& s) {
  std::string r = s.substr(0, 40);
  r.resize(40, ' ');
  return r;
}

std::string dialogue(const std::string& ledger, const std::string& nodeLink) {
  return kLedgerPrompt + pad40(ledger) + "\r\n" + kNodeLinkPrompt + pad40(nodeLink) + "\r\n";
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines) r += l + "\r\n";
  return r;
}

std::string Result::diagnostic() const {
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("roadtrk: severe (", 0) == 0 || line.rfind("roadtrk: error (", 0) == 0) {
      return line;
    }
  }
  return "";
}

namespace {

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

void removeTree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string p = path + "/" + name;
      struct stat st;
      if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        chmod(p.c_str(), 0700);
        removeTree(p);
      } else {
        unlink(p.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

void collectFiles(const std::string& root, const std::string& prefix,
                  std::map<std::string, std::string>& files) {
  DIR* d = opendir((prefix.empty() ? root : root + "/" + prefix).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    std::string p = root + "/" + rel;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectFiles(root, rel, files);
    } else if (S_ISREG(st.st_mode)) {
      files[rel] = readFile(p);
    }
  }
  closedir(d);
}

// The directory for the runs, without symbolic links, so that it reads as the program's own
// current directory does.
std::string temporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp != nullptr && *tmp ? tmp : "/tmp";
  if (char* real = realpath(root.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  return root;
}

constexpr char kRunDirectoryPattern[] = "/roadtrk-e2e-XXXXXX";

}  // namespace

std::size_t runDirectorySize() {
  return temporaryRoot().size() + sizeof kRunDirectoryPattern - 1;
}

Result runRoadtrk(const Run& run) {
  std::string pattern = temporaryRoot() + kRunDirectoryPattern;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Result result;
  result.directory = buf.data();
  for (const std::string& d : run.directories) mkdir((result.directory + "/" + d).c_str(), 0755);
  for (const auto& [name, bytes] : run.files) writeFile(result.directory + "/" + name, bytes);
  for (const auto& [name, target] : run.symlinks) {
    if (symlink(target.c_str(), (result.directory + "/" + name).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + name);
    }
  }
  std::string workingDirectory = result.directory;
  if (!run.workingDirectory.empty()) workingDirectory += "/" + run.workingDirectory;

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    if (run.fileSizeLimit >= 0) {
      rlimit r{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    signal(SIGPIPE, SIG_DFL);
    execl(ROADTRK_BINARY, ROADTRK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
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
  while (outOpen || errOpen) {
    if (run.signal != 0 && !signalled && result.out.size() >= run.signalAfterOutput) {
      kill(pid, run.signal);
      signalled = true;
    }
    if (inputOpen && written == run.input.size() && (run.signal == 0 || signalled)) finishInput();
    pollfd fds[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outOpen) fds[outAt = n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[errAt = n++] = {err[0], POLLIN, 0};
    if (inputOpen && written < run.input.size()) fds[inAt = n++] = {in[1], POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, static_cast<nfds_t>(n), 100) < 0 && errno != EINTR) break;
    char chunk[65536];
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
        written = run.input.size();  // the program stopped reading
      } else {
        written += static_cast<std::size_t>(k);
      }
    }
  }
  finishInput();
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.endedBySignal = WTERMSIG(wstatus);

  collectFiles(result.directory, "", result.files);
  for (const auto& [name, bytes] : result.files) {
    if (run.files.count(name) == 0) result.made[name] = bytes;
  }
  removeTree(result.directory);
  return result;
}

}  // namespace e2e
