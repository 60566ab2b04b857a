#include "export/datum_grid_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "export/export_error.h"
#include "export/platform.h"
#include "export/proj_library.h"
#include "export/uninterrupted.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

// The answer "not there" (ENOENT, ENOTDIR) sends the look-up on; any other refusal leaves the
// question open, and the run ends rather than take the three shifts where a grid may lie.
[[noreturn]] void lookUpFailed(const std::string& path, const char* what) {
  throw ExportError(ExitStatus::system, path, std::string(what) + ": " + std::strerror(errno));
}

bool notThere() {
  return errno == ENOENT || errno == ENOTDIR;
}

// Whether a grid lies at path: a regular file (a folder of the name is none). One the program may
// not read is a failure, not a grid missing.
bool isGridFile(const std::string& path) {
  struct stat st {};
  if (uninterrupted([&] { return sys::stat(path.c_str(), &st); }) != 0) {
    if (notThere()) return false;
    lookUpFailed(path, "cannot look for the datum grid");
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (uninterrupted([&] { return sys::access(path.c_str(), R_OK); }) != 0) {
    if (notThere()) return false;  // gone since
    lookUpFailed(path, "cannot read the datum grid");
  }
  return true;
}

// The folders of the shipped grids, nearest first: the program's own folder where a Windows
// install puts them, PREFIX/share/roadtrk for PREFIX/bin, then share/roadtrk in the executable's
// own folder (the build tree). None where the system cannot tell the program's path.
std::vector<std::string> shippedFolders() {
  std::vector<std::string> folders;
  const std::string exe = platform::programPath();
  const std::size_t slash = platform::lastSeparator(exe);
  if (slash == std::string::npos) return folders;
  const std::string dir = exe.substr(0, slash);
  const std::size_t parent = platform::lastSeparator(dir);
  const std::string share = std::string("share") + platform::kSeparator + "roadtrk";
  if (platform::kGridsBesideProgram) folders.push_back(dir);
  folders.push_back((parent == std::string::npos ? std::string() : dir.substr(0, parent)) +
                    platform::kSeparator + share);
  folders.push_back(dir + platform::kSeparator + share);
  return folders;
}

std::vector<std::string> projFolders(const Proj& p) {
  std::vector<std::string> folders;
  const char* paths = p.info().searchpath;
  if (paths == nullptr) return folders;
  std::string all(paths);
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(platform::kSearchPathSeparator, start);
    if (end == std::string::npos) end = all.size();
    std::string folder = all.substr(start, end - start);
#if defined(ROADTRK_PROJ_BUILD_DATA_DIR)
    // The data folder PROJ was built with is the build machine's (a folder of PROJ's own there,
    // compiled into the Windows build's PROJ), which no user's machine has.
    if (folder == ROADTRK_PROJ_BUILD_DATA_DIR) folder.clear();
#endif
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

std::string findGrid(const Proj& p, const GridStepRow& grid) {
  for (const std::string& folder : shippedFolders()) {
    std::string path = folder + platform::kSeparator + grid.shippedName;
    if (isGridFile(path)) return path;
  }
  for (const std::string& folder : projFolders(p)) {
    std::string path = folder + platform::kSeparator + grid.projName;
    if (isGridFile(path)) return path;
  }
  return {};
}

// "a, b and c".
template <class Name>
std::string listed(GridSteps steps, Name name) {
  std::string s;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (k > 0) s += k + 1 == steps.size() ? " and " : ", ";
    s += name(steps[k]);
  }
  return s;
}

}  // namespace

std::optional<std::vector<FoundGrid>> findGrids(const Proj& p, GridSteps steps) {
  std::vector<FoundGrid> found;
  for (const GridStepRow& row : steps) found.push_back({&row, findGrid(p, row)});
  for (const FoundGrid& grid : found) {
    if (grid.path.empty()) return std::nullopt;
  }
  return found;
}

std::string gridFolders(const Proj& p, GridSteps steps) {
  std::vector<std::string> shipped = shippedFolders();
  std::string s = listed(steps, [](const GridStepRow& row) { return row.shippedName; }) + " in ";
  s += shipped.empty() ? std::string("PREFIX/share/roadtrk") : shipped.front();
  s += ", or ";
  s += listed(steps, [](const GridStepRow& row) { return row.projName; });
  s += " in one of PROJ's folders (";
  std::vector<std::string> folders = projFolders(p);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) s += ", ";
    s += folders[i];
  }
  s += ')';
  return s;
}

}  // namespace trkexport
