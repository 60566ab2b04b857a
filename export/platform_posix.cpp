// roadtrk-export's own calls to a POSIX system (export/platform.h), and the removal of the
// temporary file on a signal (export/signal_cleanup.h).
#include <langinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "export/export_error.h"
#include "export/platform.h"
#include "export/signal_cleanup.h"
#include "export/uninterrupted.h"
#include "recordio/platform.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace platform {

bool isAbsolutePath(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

void prepareProcess() {
  // Among the libraries PROJ brings is a TLS library that, once loaded, sets itself up (its
  // configuration, random numbers, ciphers) unless told not to: some 0.7 MB of memory for
  // something this program never does, as it downloads nothing (proj_library.cpp turns PROJ's
  // network off). Told here, before PROJ is loaded (proj_library.cpp) and before any thread; a
  // setting of the user's own is kept.
  ::setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 0);
  // The reading thread would otherwise get a malloc arena of its own, some 3 MB more at the peak
  // of a long run. The threads allocate nothing per piece of points: one arena costs no time.
  ::mallopt(M_ARENA_MAX, 1);
}

std::string programPath() {
  constexpr const char* kSelf = "/proc/self/exe";
  char buffer[PATH_MAX];
  const ssize_t n = uninterrupted([&] { return sys::readlink(kSelf, buffer, sizeof buffer - 1); });
  if (n < 0 && errno != ENOENT && errno != ENOTDIR) {
    throw ExportError(ExitStatus::system, kSelf,
                      std::string("cannot find the program's folder: ") + std::strerror(errno));
  }
  return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string localeCharset() {
  if (roadtrk::platform::localeIsUtf8()) return "UTF-8";
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) {
    return "";
  }
  return ::nl_langinfo(CODESET);
}

std::string pathForProj(const std::string& path) {
  return path;
}

}  // namespace platform

namespace {

// The signals that end a run, and that it takes over.
constexpr std::initializer_list<int> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The names the handler removes (signal_cleanup.h's table). A handler is given nothing but the
// signal's number, so this and
// the progress line's clearing bytes below are the program's state outside the run objects: set
// while the signals are held off, and cleared by its first byte once the file is gone or in place.
char gTemporary[kCleanupNameSize];

// The bytes that clear the progress line standing, and how many: the size is set to 0 while they
// are replaced, so that a handler never writes half of old and new.
char gClearLine[kClearLineBytes];
volatile sig_atomic_t gClearLineSize = 0;

// The only system calls the export makes around the `sys` seam: the seam's test variant keeps a
// table behind a lock, which a handler must not touch.
void unlinkFromHandler(const char* name) {
  ::unlink(name);
}
void writeFromHandler(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

extern "C" void removeTemporaryAndDie(int signal) {
  if (gClearLineSize > 0) writeFromHandler(gClearLine, static_cast<std::size_t>(gClearLineSize));
  removeCleanupNames(gTemporary, unlinkFromHandler);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void handleSignals() {
  // An ignored hang-up (nohup, a background job) must stay ignored.
  for (int s : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = removeTemporaryAndDie;
    sigemptyset(&sa.sa_mask);
    ::sigaction(s, &sa, nullptr);
  }
}

void refuseFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
  const sigset_t held = endingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void removeOnSignals(const char* name, std::span<const std::string> endings) {
  packCleanupNames(gTemporary, name, endings);
}

void keepOnSignals() {
  gTemporary[0] = '\0';
}

void clearLineOnSignals(const char* bytes, std::size_t size) {
  gClearLineSize = 0;
  if (size == 0 || size > sizeof gClearLine) return;
  std::memcpy(gClearLine, bytes, size);
  gClearLineSize = static_cast<sig_atomic_t>(size);
}

void ignoreSignals() {
  gTemporary[0] = '\0';
  // A signal pending when its action becomes "ignore" is dropped (POSIX), held off or not.
  for (int s : kEndingSignals) std::signal(s, SIG_IGN);
}

}  // namespace trkexport
