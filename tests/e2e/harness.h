// Runs the built roadtrk in a fresh temporary directory and captures everything it leaves:
// standard output, standard error, the exit status and the files of the directory, byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  std::map<std::string, std::string> files;     // placed in the directory before the run
  std::vector<std::string> directories;         // created in the directory before the run
  std::map<std::string, std::string> symlinks;  // name -> target, made before the run
  // The run's current directory, relative to the run directory (one of `directories`); empty for
  // the run directory itself.
  std::string workingDirectory;
  std::string input;        // standard input, then end of input
  long fileSizeLimit = -1;  // RLIMIT_FSIZE for the run, in bytes
  // Send this signal once standard output holds `signalAfterOutput` bytes; standard input stays
  // open until then.
  int signal = 0;
  std::size_t signalAfterOutput = 0;
  int timeoutSeconds = 60;
};

struct Result {
  std::string directory;  // absolute; removed after the run
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int endedBySignal = 0;
  std::map<std::string, std::string> files;  // every regular file left in the directory
  // The diagnostic line on standard error (the line of "severe" or "error"), without its LF.
  std::string diagnostic() const;
  // The files that the run made: those not placed before it.
  std::map<std::string, std::string> made;
};

Result runRoadtrk(const Run& run);

// The length of the absolute name of the directory that every run gets (its name has a fixed
// length), so that a test can build names of an exact absolute length.
std::size_t runDirectorySize();

// The two file names as typed at the prompts.
std::string typed(const std::string& ledger, const std::string& nodeLink);

// The console bytes of the dialogue for two names: prompt, echo padded to 40 bytes, CR LF, twice.
std::string dialogue(const std::string& ledger, const std::string& nodeLink);

// Shift-JIS prompts.
extern const std::string kLedgerPrompt;
extern const std::string kNodeLinkPrompt;

// Lines joined with CR LF after each.
std::string crlf(const std::vector<std::string>& lines);

}  // namespace e2e
