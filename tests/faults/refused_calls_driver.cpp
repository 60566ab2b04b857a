// The program's run with refused system calls, its track files in the folder of `-o DIR` when it is
// given (the names are asked for on the console all the same): before the run, the plan in the file
// "faults.plan" of the current directory (lines "<call> <nth> <error code>" or "<call> <nth>
// short", and "read-size <bytes>" for the size of each system read of input) goes into the seam's
// table; when the run ends, however it ends, every call it made goes to "calls.log", one line each:
// "<call>\t<refused with>\t<shortened>\t<bytes asked>\t<file>".
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstddef>
#include <fstream>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "faults/fault_plan.h"
#include "recordio/platform_calls.h"
#include "recordio/record_input.h"
#include "recordio/run_end.h"
#include "recordio/units.h"

namespace {

namespace faults = roadtrk::platform::faults;

void readPlan(roadtrk::RecordIo& io) {
  driver::loadPlan([&io](std::size_t bytes) { roadtrk::setInputReadSizeForTesting(io, bytes); });
}

void writeCallLog() {
  std::ofstream log("calls.log", std::ios::binary);
  for (const faults::CallRecord& c : faults::calls()) log << driver::callLine(c);
}

}  // namespace

int main(int argc, char** argv) {
  const roadtrk::CommandLine cl = roadtrk::parseCommandLine(argc, argv);
#ifdef _WIN32
  faults::nameHandle(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), "CONIN$");
  faults::nameHandle(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)), "CONOUT$");
  faults::nameHandle(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE)), "stderr");
#else
  faults::nameHandle(0, "CONIN$");
  faults::nameHandle(1, "CONOUT$");
  faults::nameHandle(2, "stderr");
#endif
  static roadtrk::RunState run;
  readPlan(run.io);
  const roadtrk::ExitStatus status = roadtrk::runToEnd(run.io, [&] {
    roadtrk::startRun(run.io);
    // The output folder as the program takes it (app/main.cpp).
    if (cl.outputFolder != nullptr) {
      roadtrk::takeGivenName(run.io, run.tracks.folder, cl.outputFolder, roadtrk::kTrackUnit);
      roadtrk::checkFolder(run.io, roadtrk::kTrackUnit, run.tracks.folder.text());
    }
    roadtrk::runConversion(run, roadtrk::NamesFrom::console);
    return roadtrk::ExitStatus::success;
  });
  writeCallLog();
  return static_cast<int>(status);
}
