// The parts of the end-to-end harness that do not depend on how the program is started.
#include <map>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/harness_platform.h"

namespace e2e {

// Builds the typed input and the expected console bytes of a run, and moves the run's files
// between memory and its directory. placeFiles fills the directory before the program starts;
// takeFiles reads it back into the Result afterwards, sorts out the new files and deletes it. Disk
// access goes through the platform functions, so names here use "/" on every system.
const std::string kLedgerPrompt =
    "\x83\x8A\x83\x93\x83\x4E\x91\xE4\x92\xA0\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC >> ";
const std::string kNodeLinkPrompt =
    "\x83\x6D\x81\x5B\x83\x68\x81\x45\x83\x8A\x83\x93\x83\x4E\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x96\xBC >> ";

std::string typed(const std::string& ledger, const std::string& nodeLink) {
  return ledger + "\n" + nodeLink + "\n";
}

static std::string pad40(const std::string& s) {
  // Counts bytes, not characters: a 10-byte name gets 30 blanks, a 45-byte name loses its last 5
  // bytes.
  std::string r = s.substr(0, 40);
  r.resize(40, ' ');
  return r;
}

std::string dialogue(const std::string& ledger, const std::string& nodeLink) {
  return kLedgerPrompt + pad40(ledger) + "\r\n" + kNodeLinkPrompt + pad40(nodeLink) + "\r\n";
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines) r += l + "\r\n";
  return r;
}

std::string Result::diagnostic() const {
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // Matching at position 0 passes over warnings and the system's error text, which can come
    // before the diagnostic; the first match wins.
    if (line.rfind("roadtrk: severe (", 0) == 0 || line.rfind("roadtrk: error (", 0) == 0) {
      return line;
    }
  }
  return "";
}

namespace {

void collectFiles(const std::string& root, const std::string& prefix,
                  std::map<std::string, std::string>& files) {
  platform::forEachEntry(platform::pathIn(root, prefix),
                         [&](const std::string& name, platform::EntryKind kind) {
                           // Keys stay relative to the root, as in "data/x.txt", so that they
                           // compare equal to the names in Run::files.
                           const std::string relative = prefix.empty() ? name : prefix + "/" + name;
                           if (kind == platform::EntryKind::directory) {
                             collectFiles(root, relative, files);
                           } else if (kind == platform::EntryKind::file) {
                             files[relative] = platform::readFile(platform::pathIn(root, relative));
                           }
                         });
}

}  // namespace

void placeFiles(const Run& run, const std::string& directory) {
  // Directories come first, in the listed order, because files and later directories may lie
  // inside them.
  for (const std::string& d : run.directories)
    platform::makeDirectory(platform::pathIn(directory, d));
  for (const auto& [name, bytes] : run.files)
    platform::writeFile(platform::pathIn(directory, name), bytes);
}

void takeFiles(const Run& run, Result& result) {
  collectFiles(result.directory, "", result.files);
  for (const auto& [name, bytes] : result.files) {
    // Only names are compared: a placed file that the program rewrote shows in `files` but not in
    // `made`.
    if (run.files.count(name) == 0) result.made[name] = bytes;
  }
  platform::removeTree(result.directory);
}

}  // namespace e2e
