#include "export/signal_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace trkexport {

namespace {

// The signals that end a run, and that it takes over.
constexpr std::initializer_list<int> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The name the handler removes. A handler is given nothing but the signal's number, so this is
// the program's one piece of state outside the run objects: set while the signals are held off,
// and cleared by its first byte once the file is gone or in place.
// After its NUL come the endings of the files named after it (a document of several files), each
// ended by a NUL, and an empty one after the last.
char gTemporary[kCleanupNameSize];

// The only system call the export makes around the `sys` seam: the seam's test variant keeps a
// table behind a lock, which a handler must not touch.
void unlinkFromHandler(const char* name) {
  ::unlink(name);
}

extern "C" void removeTemporaryAndDie(int signal) {
  if (gTemporary[0] != '\0') {
    unlinkFromHandler(gTemporary);
    const std::size_t length = std::strlen(gTemporary);
    char name[kCleanupNameSize];
    std::memcpy(name, gTemporary, length);
    for (const char* ending = gTemporary + length + 1; *ending != '\0';
         ending += std::strlen(ending) + 1) {
      std::memcpy(name + length, ending, std::strlen(ending) + 1);
      unlinkFromHandler(name);
    }
  }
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

SignalsHeld::SignalsHeld() {
  const sigset_t held = endingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void removeOnSignals(const char* name, std::span<const std::string> endings) {
  // The caller keeps the name and an ending together below kCleanupNameSize; the endings are a
  // few bytes each, and those that do not fit with the name are left out of the table.
  std::size_t used = std::strlen(name);
  std::memcpy(gTemporary, name, used);
  gTemporary[used++] = '\0';
  for (const std::string& ending : endings) {
    if (used + ending.size() + 2 > sizeof gTemporary) break;
    std::memcpy(gTemporary + used, ending.data(), ending.size());
    used += ending.size();
    gTemporary[used++] = '\0';
  }
  gTemporary[used] = '\0';
}

void keepOnSignals() {
  gTemporary[0] = '\0';
}

void ignoreSignals() {
  gTemporary[0] = '\0';
  // A signal pending when its action becomes "ignore" is dropped (POSIX), held off or not.
  for (int s : kEndingSignals) std::signal(s, SIG_IGN);
}

}  // namespace trkexport
