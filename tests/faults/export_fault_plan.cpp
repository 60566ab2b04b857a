// roadtrk-export's main with refused system calls: before main starts, the plan in the file
// "faults.plan" of the current directory (lines "<call> <nth> <error code>") goes into the seam's
// table, and every call the run makes is written to "calls.log" as it is made, one line each:
// "<call>\t<refused with>\t<shortened>\t<bytes asked>\t<file>". The log is written call by call
// because the program leaves with _Exit, which runs no exit handler. The temporary folder is the
// run directory's "tmp", where the test sees whatever a run would leave there.
#include <cstdio>
#include <cstdlib>

#include "faults/fault_plan.h"
#include "recordio/platform_calls.h"

namespace {

namespace faults = roadtrk::platform::faults;

std::FILE* gLog = nullptr;

void logCall(const faults::CallRecord& c) {
  std::fputs(driver::callLine(c).c_str(), gLog);
  std::fflush(gLog);
}

struct Plan {
  Plan() {
    faults::nameHandle(1, "stdout");
    faults::nameHandle(2, "stderr");
    setenv("TMPDIR", "tmp", 1);
    driver::loadPlan();
    gLog = std::fopen("calls.log", "w");
    if (gLog == nullptr) std::abort();
    faults::reportEachCall(logCall);
  }
};

const Plan gPlan;

}  // namespace
