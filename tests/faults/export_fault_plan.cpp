// roadtrk-export's main with refused system calls: before main starts, the plan in the file
// "faults.plan" of the current directory (lines "<call> <nth> <error code>") goes into the seam's
// table, and every call the run makes is written to "calls.log" as it is made, one line each:
// "<call>\t<refused with>\t<shortened>\t<bytes asked>\t<file>". The log is written call by call
// because the program leaves with _Exit, which runs no exit handler. The temporary folder is the
// run directory's "tmp", where the test sees whatever a run would leave there.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "recordio/platform_calls.h"

namespace {

namespace faults = roadtrk::platform::faults;

std::FILE* g_log = nullptr;

void logCall(const faults::CallRecord& c) {
  std::fprintf(g_log, "%s\t%d\t%d\t%zu\t%s\n", faults::callName(c.call), c.refusedWith,
               c.shortened ? 1 : 0, c.size, c.file.c_str());
  std::fflush(g_log);
}

struct Plan {
  Plan() {
    faults::nameHandle(1, "stdout");
    faults::nameHandle(2, "stderr");
    setenv("TMPDIR", "tmp", 1);
    std::ifstream plan("faults.plan");
    std::string line;
    while (std::getline(plan, line)) {
      std::istringstream words(line);
      std::string what, nth, how;
      words >> what >> nth >> how;
      faults::Fault f;
      if (!faults::callNamed(what, f.call)) std::abort();
      f.nth = static_cast<std::uint32_t>(std::stoul(nth));
      if (how == "short") {
        f.shortTransfer = true;
      } else {
        f.error = std::stoi(how);
      }
      faults::addFault(f);
    }
    g_log = std::fopen("calls.log", "w");
    if (g_log == nullptr) std::abort();
    faults::reportEachCall(logCall);
  }
};

const Plan g_plan;

}  // namespace
