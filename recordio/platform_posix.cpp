// The operating system on POSIX systems. Every system call of the program is in this file.
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "recordio/file_names.h"
#include "recordio/platform.h"
#include "recordio/platform_calls.h"

namespace roadtrk::platform {

// The system calls, through the seam of platform_calls.h: in the fault variant, each asks the table
// first. Without it they are the system's own, declared there.
#if defined(ROADTRK_FAULT_INJECTION)
namespace sys {
namespace {
// A call refused by the table: the error in errno, and the failure value of the call.
template <class T>
T refused(int error, T value) {
  errno = error;
  return value;
}
// A call made: its result, after the stop a test may have asked for at this point.
template <class T>
T made(T result) {
  if (faults::stopsAfterCall()) {
    const int error = errno;
    ::raise(SIGSTOP);
    errno = error;
  }
  return result;
}
}  // namespace

int open(const char* name, int flags, mode_t mode) {
  if (int e = faults::beforeNamed(Call::open, name)) return refused(e, -1);
  int h = made(::open(name, flags, mode));
  if (h >= 0) faults::opened(h, name);
  return h;
}
int mkstemp(char* pattern) {
  if (int e = faults::beforeNamed(Call::open, pattern)) return refused(e, -1);
  int h = made(::mkstemp(pattern));
  if (h >= 0) faults::opened(h, pattern);
  return h;
}
ssize_t read(int h, void* data, std::size_t size) {
  if (int e = faults::before(Call::read, h, &size)) return refused<ssize_t>(e, -1);
  return made(::read(h, data, size));
}
ssize_t write(int h, const void* data, std::size_t size) {
  if (int e = faults::before(Call::write, h, &size)) return refused<ssize_t>(e, -1);
  return made(::write(h, data, size));
}
int close(int h) {
  int e = faults::before(Call::close, h);
  faults::closing(h);
  int r = made(::close(h));
  return e != 0 ? refused(e, -1) : r;
}
int fstat(int h, struct stat* st) {
  if (int e = faults::before(Call::status, h)) return refused(e, -1);
  return made(::fstat(h, st));
}
off_t lseek(int h, off_t offset, int whence) {
  if (int e = faults::before(Call::seek, h)) return refused<off_t>(e, -1);
  return made(::lseek(h, offset, whence));
}
int ftruncate(int h, off_t size) {
  if (int e = faults::before(Call::truncate, h)) return refused(e, -1);
  return made(::ftruncate(h, size));
}
int stat(const char* name, struct stat* st) {
  if (int e = faults::beforeNamed(Call::status, name)) return refused(e, -1);
  return made(::stat(name, st));
}
int lstat(const char* name, struct stat* st) {
  if (int e = faults::beforeNamed(Call::status, name)) return refused(e, -1);
  return made(::lstat(name, st));
}
ssize_t readlink(const char* name, char* buffer, std::size_t size) {
  if (int e = faults::beforeNamed(Call::status, name)) return refused<ssize_t>(e, -1);
  return made(::readlink(name, buffer, size));
}
int access(const char* name, int mode) {
  if (int e = faults::beforeNamed(Call::status, name)) return refused(e, -1);
  return made(::access(name, mode));
}
char* getcwd(char* buffer, std::size_t size) {
  if (int e = faults::beforeNamed(Call::currentDirectory, "")) return refused<char*>(e, nullptr);
  return made(::getcwd(buffer, size));
}
int fsync(int h) {
  if (int e = faults::before(Call::sync, h)) return refused(e, -1);
  return made(::fsync(h));
}
int rename(const char* from, const char* to) {
  if (int e = faults::beforeNamed(Call::rename, from)) return refused(e, -1);
  return made(::rename(from, to));
}
int unlink(const char* name) {
  if (int e = faults::beforeNamed(Call::remove, name)) return refused(e, -1);
  return made(::unlink(name));
}
int fchmod(int h, mode_t mode) {
  if (int e = faults::before(Call::permissions, h)) return refused(e, -1);
  return made(::fchmod(h, mode));
}
int fchown(int h, uid_t owner, gid_t group) {
  if (int e = faults::before(Call::permissions, h)) return refused(e, -1);
  return made(::fchown(h, owner, group));
}
int sync_file_range(int h, off_t from, off_t size, unsigned int flags) {
  if (int e = faults::before(Call::writeBack, h)) return refused(e, -1);
  return made(::sync_file_range(h, from, size, flags));
}
int windowSize(int h, struct winsize* size) {
  if (int e = faults::before(Call::terminalSize, h)) return refused(e, -1);
  return ::ioctl(h, TIOCGWINSZ, size);
}
}  // namespace sys
#endif

Handle standardInput() {
  return STDIN_FILENO;
}
Handle standardOutput() {
  return STDOUT_FILENO;
}

int folderRefusal(const char* absoluteName) {
  struct stat st;
  int r;
  do {
    r = sys::stat(absoluteName, &st);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  do {
    r = sys::access(absoluteName, W_OK | X_OK);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

namespace {
int fd(Handle h) {
  return static_cast<int>(h);
}

const FileState& currentDirectory(FileState& cwd) {
  if (!cwd.asked) {
    cwd.asked = true;
    if (sys::getcwd(cwd.path, sizeof cwd.path) != nullptr) {
      cwd.known = true;
      cwd.pathSize = std::strlen(cwd.path);
      // getcwd gives no "." or "..", but a name's resolution is done the same way.
      cwd.resolvedSize = joinPathText(std::string_view(cwd.path, cwd.pathSize), "", cwd.resolved,
                                      sizeof cwd.resolved) -
                         1;
    }
  }
  return cwd;
}

}  // namespace

OpenResult openFile(FileState& current, const char* absoluteName, Presence presence,
                    bool readOnly) {
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (presence == Presence::mustNotExist) flags |= O_CREAT | O_EXCL;
  if (presence == Presence::createIfMissing) flags |= O_CREAT | O_APPEND;
  // A file of the current directory is opened by its own name: the system then looks up one name
  // instead of walking the whole path again for every link.
  const char* name = absoluteName;
  const FileState& cwd = currentDirectory(current);
  if (cwd.known && std::strncmp(absoluteName, cwd.resolved, cwd.resolvedSize) == 0 &&
      absoluteName[cwd.resolvedSize] == '/' &&
      std::strchr(absoluteName + cwd.resolvedSize + 1, '/') == nullptr &&
      absoluteName[cwd.resolvedSize + 1] != '\0') {
    name = absoluteName + cwd.resolvedSize + 1;
  }
  int h;
  do {
    h = sys::open(name, flags, 0666);
  } while (h < 0 && errno == EINTR);
  if (h < 0) return {kNoHandle, errno};
  return {h, 0};
}

// The open table on POSIX. A missing file or directory is "not found"; a name the system cannot
// take is a name error; refusals of access get one more try for reading only, except for a
// directory, which is no file at all; everything else is an open failure with the system's text.
Failure openFailureFor(int error, bool& retryReadOnly) {
  retryReadOnly = false;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Failure::fileNotFound;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
    case EILSEQ:
      return Failure::fileNameError;
    case EEXIST:
      return Failure::cannotOverwrite;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      retryReadOnly = true;
      return Failure::permissionDenied;
    case EISDIR:
      return Failure::permissionDenied;
    case ENXIO:
    case ENODEV:
      return Failure::noSuchDevice;
    default:
      return Failure::openFailure;
  }
}

bool leavesCurrentDirectory(const char* name, std::size_t size) {
  return std::memchr(name, '/', size) != nullptr || std::memchr(name, '\0', size) != nullptr;
}

std::size_t absoluteName(FileState& current, const char* name, std::size_t size, char* out,
                         std::size_t capacity) {
  const FileState& cwd = currentDirectory(current);
  const std::string_view given(name, size);
  // A plain name (one segment, no "." or "..") needs only the resolved directory, "/" and itself.
  if (cwd.known && size != 0 && given != "." && given != ".." &&
      std::memchr(name, '/', size) == nullptr) {
    const std::size_t length = cwd.resolvedSize + 1 + size;
    if (length <= capacity) {
      std::memcpy(out, cwd.resolved, cwd.resolvedSize);
      out[cwd.resolvedSize] = '/';
      std::memcpy(out + cwd.resolvedSize + 1, name, size);
      return length;
    }
  }
  const bool relative = size == 0 || name[0] != '/';
  if (relative && !cwd.known) {
    // The system refused the directory's name (deeper than the buffer, removed meanwhile, a parent
    // not searchable): joined to nothing, a relative name would name a file at the root, so it is
    // left relative, and the system finds it where it is.
    std::memcpy(out, name, size < capacity ? size : capacity);
    return size;
  }
  std::string_view dir;
  if (relative) dir = std::string_view(cwd.path, cwd.pathSize);
  return joinPathText(dir, given, out, capacity);
}

namespace {
// The process's only writable data: what the console-event handler must reach, which a signal
// handler can only find in static storage. The terminal's modes before a line editor took it,
// which the handler puts back, and the editor's redraw after a stop.
struct termios gTerminalModes;
volatile sig_atomic_t gTerminalModesKept = 0;
void (*volatile gRedraw)(void* context) = nullptr;
void* volatile gRedrawContext = nullptr;

void handleStops(void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
}

// control-Z while a line editor holds the terminal: the shell gets the terminal as it gave it, the
// process stops by the signal's own action, and on `fg` the editor gets its modes and its line
// back. A read of the terminal in progress goes on (SA_RESTART).
extern "C" void onStop(int) {
  const int error = errno;
  struct termios editing;
  const bool restore = gTerminalModesKept != 0 && ::tcgetattr(STDIN_FILENO, &editing) == 0;
  if (restore) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gTerminalModes);
  handleStops(SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  handleStops(onStop);
  if (restore) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing);
    if (gRedraw != nullptr) gRedraw(gRedrawContext);
  }
  errno = error;
}
}  // namespace

void keepTerminalModes(bool keep, void (*redraw)(void* context), void* context) {
  gRedraw = nullptr;
  gTerminalModesKept = keep && ::tcgetattr(STDIN_FILENO, &gTerminalModes) == 0;
  // A stop ignored at the start (a shell without job control) stays ignored.
  struct sigaction previous;
  if (::sigaction(SIGTSTP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  if (gTerminalModesKept == 0) {
    handleStops(SIG_DFL);
    return;
  }
  gRedrawContext = context;
  gRedraw = redraw;
  handleStops(onStop);
}

std::int64_t readSome(Handle h, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = sys::read(fd(h), data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::int64_t writeSome(Handle h, const char* data, std::size_t size) {
  ssize_t n;
  do {
    n = sys::write(fd(h), data, size);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    errno = EIO;  // nothing written and no reason given: never loop on it
    return -1;
  }
  return n;
}

namespace {
bool namesUtf8(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
}
}  // namespace

bool localeIsUtf8() {
  if (::setlocale(LC_CTYPE, "") != nullptr) return namesUtf8(::nl_langinfo(CODESET));
  // A locale the system lacks (not generated, say) still tells the user's character set by its
  // name, "language_TERRITORY.charset@modifier", in the variable that decides it.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  const char* dot = name != nullptr ? std::strchr(name, '.') : nullptr;
  if (dot == nullptr) return false;
  char codeset[16] = {};
  std::size_t n = std::strcspn(dot + 1, "@");
  if (n >= sizeof codeset) return false;
  std::memcpy(codeset, dot + 1, n);
  return namesUtf8(codeset);
}

bool systemNamesFollowRun() {
  return true;
}

bool isTerminal(StandardStream stream) {
  switch (stream) {
    case StandardStream::input:
      return ::isatty(STDIN_FILENO) == 1;
    case StandardStream::output:
      return ::isatty(STDOUT_FILENO) == 1;
    case StandardStream::error:
      return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

std::size_t terminalColumns(StandardStream stream) {
  const int h = stream == StandardStream::input    ? STDIN_FILENO
                : stream == StandardStream::output ? STDOUT_FILENO
                                                   : STDERR_FILENO;
  struct winsize size;
  if (sys::windowSize(h, &size) != 0) return 0;
  return size.ws_col;
}

bool isNonFolder(const char* name) {
  struct stat st;
  return sys::stat(name, &st) == 0 && !S_ISDIR(st.st_mode);
}

int lastError() {
  return errno;
}

bool closeFile(Handle h) {
  // POSIX leaves the descriptor closed after EINTR on Linux; retrying could close another file.
  return sys::close(fd(h)) == 0 || errno == EINTR;
}

bool isDirectory(Handle h) {
  struct stat st;
  return sys::fstat(fd(h), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t fileSize(Handle h) {
  struct stat st;
  return sys::fstat(fd(h), &st) == 0 ? st.st_size : -1;
}

bool truncateFile(Handle h, std::int64_t size) {
  return sys::ftruncate(fd(h), size) == 0;
}

const char* errorText(int error) {
  return ::strerror(error);
}

const char* textLineEnd() {
  return "\n";
}

void writeDiagnostic(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = sys::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

namespace {

// Signal state: a signal handler finds nothing but static storage, so the event handler, its
// context (the run's record layer) and the hold that the run's every unit change takes live here,
// with the terminal's modes above, as the one exception to state owned by the run.
void (*gEventHandler)(void* context, ConsoleEvent) = nullptr;
void* gEventContext = nullptr;
volatile sig_atomic_t gHeld = 0;
volatile sig_atomic_t gPending = 0;  // signal number of an event that came while held

ConsoleEvent eventFor(int signal) {
  switch (signal) {
    case SIGQUIT:
      return ConsoleEvent::controlBreak;
    case SIGHUP:
      return ConsoleEvent::windowClose;
    case SIGTERM:
      return ConsoleEvent::termination;
    default:
      return ConsoleEvent::controlC;
  }
}

extern "C" void onSignal(int signal) {
  if (gHeld > 0) {
    if (gPending == 0) gPending = signal;
    return;
  }
  gHeld = 1;  // a second event during the handling waits for the exit
  if (gTerminalModesKept != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalModes);
  gEventHandler(gEventContext, eventFor(signal));
}

}  // namespace

void holdStandardDescriptors() {
  // The null device is opened the other way round, so that a use of the stream still fails as it
  // would have without it.
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    int h = sys::open("/dev/null", (standard == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (h >= 0 && h != standard) {
      ::dup2(h, standard);
      sys::close(h);
    }
  }
}

void installConsoleEvents(void (*handler)(void* context, ConsoleEvent), void* context) {
  holdStandardDescriptors();
  gEventHandler = handler;
  gEventContext = context;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_RESTART;
  sigfillset(&sa.sa_mask);
  // A signal ignored at the start was ignored on purpose: nohup for SIGHUP, the shell for SIGINT
  // and SIGQUIT in a background job. Taking it back would end a run its caller meant to survive.
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &sa, nullptr);
  }
  // A write beyond a file size limit then fails with EFBIG, and a write to a closed pipe with
  // EPIPE: both become failure 38 for their unit instead of killing the process unannounced.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

void holdConsoleEvents() {
  gHeld = gHeld + 1;
}

void releaseConsoleEvents() {
  gHeld = gHeld - 1;
  if (gHeld == 0 && gPending != 0 && gEventHandler != nullptr) {
    int signal = gPending;
    gHeld = 1;
    gEventHandler(gEventContext, eventFor(signal));
  }
}

void endByEvent(ConsoleEvent event, ExitStatus status) {
  int signal = event == ConsoleEvent::controlC      ? SIGINT
               : event == ConsoleEvent::termination ? SIGTERM
                                                    : 0;
  if (signal != 0) {
    // The handler runs with every signal blocked: the default action comes back, the signal is
    // unblocked and sent again, and the process ends by it.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signal, &sa, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
  }
  // The status the shell would show, should the signal not end the process.
  ::_exit(static_cast<int>(status));
}

}  // namespace roadtrk::platform
