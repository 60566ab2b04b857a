// Shared by the fuzz targets: whole runs inside one process, ended as `main` ends them
// (recordio/run_end.h), with their files in a scratch folder named to the run explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace fuzzing {

// A fresh, value-initialised T for a run, made again in the same storage each time: allocating a
// run's megabytes for every input would cost the sanitizer's allocator far more than the run.
template <class T>
T& freshRun() {
  static T* const object = new T();
  object->~T();
  return *new (object) T();
}

// Once per process: the console output sent to /dev/null.
void setUp();

// The process's scratch folder (made on first use under $TMPDIR, removed when the process exits
// normally), where the runs' input and track files go.
const std::string& scratchFolder();

// Writes `size` bytes to the file `name` of the scratch folder.
void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

// Removes every file of the scratch folder.
void clearScratch();

}  // namespace fuzzing
