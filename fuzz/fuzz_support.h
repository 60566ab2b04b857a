// Shared by the fuzz targets: whole runs inside one process. The end of a run (normal end, stop,
// failure) becomes an exception instead of the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

struct RunEnded {
  int status;
};

// Called from LLVMFuzzerInitialize, before libFuzzer reads its arguments: makes every relative
// path among them absolute (corpus folders, inputs, findings; findings go to the folder the target
// was started in when no prefix is given), then makes a fresh scratch folder the current
// directory, where the runs put their files.
void enterScratchDirectory(int* argc, char*** argv);

// Once per process: the exit hook, the console output sent to /dev/null.
void setUp();

// Writes `size` bytes to a file of the scratch directory.
void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

// Removes every file of the scratch directory.
void clearScratch();

// Closes the units an ended run left connected (the unit table outlives a run in one process).
void closeUnitsLeftOpen();

}  // namespace fuzzing
