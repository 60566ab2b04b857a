// A system call made again for as long as the system says it was interrupted (EINTR) before it
// did anything.
#pragma once

#include <cerrno>

namespace trkexport {

template <class SystemCall>
auto uninterrupted(SystemCall call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace trkexport
