// The file calls each system's harness (harness.cpp, harness_windows.cpp) gives the part they
// share (harness_common.cpp): placing a run's files before it, taking them back after it.
#pragma once

#include <functional>
#include <string>

#include "e2e/harness.h"

namespace e2e {

namespace platform {

enum class EntryKind { directory, file, other };

// `relative`, with "/" between its parts, under `root`, as the system names it.
std::string pathIn(const std::string& root, const std::string& relative);

void makeDirectory(const std::string& path);  // a failure shows when the run uses it
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Calls `visit` for every entry of `directory` but "." and "..".
void forEachEntry(const std::string& directory,
                  const std::function<void(const std::string& name, EntryKind kind)>& visit);
// Removes `path` and everything below it, whatever their modes.
void removeTree(const std::string& path);

}  // namespace platform

// The run's directories and files, placed in `directory` before the run.
void placeFiles(const Run& run, const std::string& directory);

// Every regular file left in the run's directory, and those the run made, into `result`; then
// the directory is removed.
void takeFiles(const Run& run, Result& result);

}  // namespace e2e
