// What the fault drivers share: the plan a test leaves in the run directory, and the line of the
// call log each call the run made becomes (read back by call_log.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "recordio/platform_calls.h"

namespace driver {

// Puts the plan of the file "faults.plan" in the current directory into the seam's table: lines
// "<call> <nth> <error code>", "<call> <nth> short" or "<call> <nth> stop". A line "read-size
// <bytes>" goes to `readSize`; a driver that takes none aborts on it, as on an unknown call.
template <class ReadSize>
void loadPlan(ReadSize readSize) {
  namespace seam = roadtrk::platform::faults;
  std::ifstream plan("faults.plan");
  std::string line;
  while (std::getline(plan, line)) {
    std::istringstream words(line);
    std::string what, nth, how;
    words >> what >> nth >> how;
    if (what == "read-size") {
      readSize(std::stoul(nth));
      continue;
    }
    seam::Fault f;
    if (!seam::callNamed(what, f.call)) std::abort();
    f.nth = static_cast<std::uint32_t>(std::stoul(nth));
    if (how == "short") {
      f.shortTransfer = true;
    } else if (how == "stop") {
      f.stopAfter = true;
    } else {
      f.error = std::stoi(how);
    }
    seam::addFault(f);
  }
}

inline void loadPlan() {
  loadPlan([](unsigned long) { std::abort(); });
}

// "<call>\t<refused with>\t<shortened>\t<bytes asked>\t<file>\n"
inline std::string callLine(const roadtrk::platform::faults::CallRecord& c) {
  return std::string(roadtrk::platform::faults::callName(c.call)) + '\t' +
         std::to_string(c.refusedWith) + '\t' + (c.shortened ? '1' : '0') + '\t' +
         std::to_string(c.size) + '\t' + c.file + '\n';
}

}  // namespace driver
