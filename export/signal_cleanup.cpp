#include "export/signal_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace trkexport {

namespace {

// The name the handler removes. A handler is given nothing but the signal's number, so this is
// the program's one piece of state outside the run objects: set before the handler is installed,
// and cleared by its first byte once the file is gone or in place.
char gTemporary[kCleanupNameSize];

// The only system call the export makes around the `sys` seam: the seam's test variant keeps a
// table behind a lock, which a handler must not touch.
void unlinkFromHandler(const char* name) {
  ::unlink(name);
}

extern "C" void removeTemporaryAndDie(int signal) {
  if (gTemporary[0] != '\0') unlinkFromHandler(gTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void removeOnSignals(const char* name) {
  std::strncpy(gTemporary, name, sizeof gTemporary - 1);
  // An ignored hang-up (nohup, a background job) must stay ignored.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = removeTemporaryAndDie;
    sigemptyset(&sa.sa_mask);
    ::sigaction(s, &sa, nullptr);
  }
}

void keepOnSignals() {
  gTemporary[0] = '\0';
}

}  // namespace trkexport
