#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recordio/failure.h"
#include "recordio/platform.h"
#include "recordio/units.h"

namespace fuzzing {
namespace {

[[noreturn]] void throwRunEnded(int status) {
  throw RunEnded{status};
}

// libFuzzer's flags whose value names a file or folder; seed_inputs holds a list of them.
constexpr std::string_view kPathFlags[] = {
    "artifact_prefix",      "exact_artifact_path", "dict",
    "merge_control_file",   "features_dir",        "mutation_graph_file",
    "data_flow_trace",      "collect_data_flow",   "seed_inputs",
    "load_coverage_summary"};

bool isPathFlag(std::string_view name) {
  for (std::string_view flag : kPathFlags) {
    if (name == flag) return true;
  }
  return false;
}

std::string absolute(const std::string& start, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return start + "/" + std::string(path);
}

// Each entry of a comma-separated list made absolute; a list read from a file ("@file") keeps its
// entries, only the file's own name changes.
std::string absoluteList(const std::string& start, std::string_view list) {
  if (!list.empty() && list.front() == '@') return "@" + absolute(start, list.substr(1));
  std::string out;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    if (!out.empty()) out += ',';
    if (!entry.empty()) out += absolute(start, entry);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

}  // namespace

void enterScratchDirectory(int* argc, char*** argv) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) abort();
  const std::string start = cwd;
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  bool artifactPrefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i == 0 || arg.empty()) {
      // The program's own name stays as it was started.
    } else if (arg.front() != '-') {
      arg = absolute(start, arg);  // a corpus folder, or an input to run
    } else {
      std::size_t dashes = arg.find_first_not_of('-');
      std::size_t eq = arg.find('=');
      if (dashes != std::string::npos && eq != std::string::npos) {
        std::string_view name(arg.data() + dashes, eq - dashes);
        std::string_view value(arg.data() + eq + 1, arg.size() - eq - 1);
        if (name == "artifact_prefix") artifactPrefix = true;
        if (name == "seed_inputs") {
          arg = arg.substr(0, eq + 1) + absoluteList(start, value);
        } else if (isPathFlag(name)) {
          arg = arg.substr(0, eq + 1) + absolute(start, value);
        }
      }
    }
    args.push_back(arg);
  }
  // Findings would otherwise land in the scratch folder, which nobody looks at.
  if (!artifactPrefix) args.push_back("-artifact_prefix=" + start + "/");
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();

  const char* tmp = std::getenv("TMPDIR");
  static std::string scratch =
      std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/roadtrk-fuzz-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr || chdir(scratch.c_str()) != 0) abort();
  // libFuzzer ends a run without findings through exit(): the folder goes with it. (A finding or
  // a timeout ends the process at once; `make fuzz` then removes its temporary folder.)
  std::atexit([] {
    clearScratch();
    if (chdir("/") == 0) rmdir(scratch.c_str());
  });
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  roadtrk::setExitHook(throwRunEnded);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
}

void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

void clearScratch() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink(e->d_name);
  }
  closedir(d);
}

void closeUnitsLeftOpen() {
  roadtrk::closeAllUnits(/*wholeRecordsOnly=*/false);
}

}  // namespace fuzzing

// libFuzzer calls this before it reads its arguments; every target that shares this file's runs
// gets it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::enterScratchDirectory(argc, argv);
  return 0;
}
