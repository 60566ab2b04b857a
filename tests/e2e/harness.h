// Runs the built roadtrk in a fresh temporary directory and captures everything it leaves:
// standard output, standard error, the exit status and the files of the directory, byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Whether the file system takes `name` as a file name: Windows refuses * ? " < > | and the
// control characters in names.
inline bool fileNameAllowed(const std::string& name) {
  if (!kWindows) return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string("*?\"<>|").find(c) != std::string::npos) {
      return false;
    }
  }
  return true;
}

// The text of failure 43, the program's own diagnostic.
inline const std::string kNameErrorText = "file name specification error";

struct Run {
  std::map<std::string, std::string> files;     // placed in the directory before the run
  std::vector<std::string> directories;         // created in the directory before the run
  std::map<std::string, std::string> symlinks;  // name -> target, made before the run
  // The run's current directory, relative to the run directory (one of `directories`); empty for
  // the run directory itself.
  std::string workingDirectory;
  std::vector<std::string> arguments;  // after the program's name
  std::string input;                   // standard input, then end of input
  // Standard descriptors (0, 1, 2) that the program is started without.
  std::vector<int> closedDescriptors;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE for the run, in bytes
  // The run's environment over the test's own. LC_ALL is C unless set here, so that the console's
  // code does not depend on the machine's locale.
  std::map<std::string, std::string> environment;
  // Signals the program is started with ignored, as nohup and a shell's background job do.
  std::vector<int> ignoredSignals;
  // Send this signal `signalAfterMilliseconds` after standard output first holds
  // `signalAfterOutput` bytes; standard input stays open until then.
  int signal = 0;
  std::size_t signalAfterOutput = 0;
  long signalAfterMilliseconds = 0;
  // And only once the program waits in a read, after all of `input` has been written (Linux, by
  // /proc): the state a test means by "while the program waits for its input", not a time that
  // stands for it.
  bool signalOnceReading = false;
  int timeoutSeconds = 60;
  // Start the program from a fresh small process, so that `peakRssKiB` is the program's own (a
  // process forked from the test process counts the test's pages as its own until it starts the
  // program). Such a run takes no signal.
  bool measureMemory = false;
};

struct Result {
  std::string directory;  // absolute; removed after the run
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + the signal's number when ended by one, as a shell shows it
  int endedBySignal = 0;
  // The peak resident set of the run's process, as the system accounts it (wait4). Without
  // `measureMemory` it includes the pages copied from the test process at the fork.
  long peakRssKiB = -1;
  long milliseconds = 0;                     // from the start to the end of the process
  std::map<std::string, std::string> files;  // every regular file left in the directory
  // The diagnostic line on standard error (the line of "severe" or "error"), without its LF.
  std::string diagnostic() const;
  // The files that the run made: those not placed before it.
  std::map<std::string, std::string> made;
  // The absolute name the program shows for a name in the run directory: `suffix` ("" or
  // starting with "/") after the directory, with Windows' backslashes on Windows.
  std::string inDirectory(std::string suffix) const {
    if (kWindows) {
      for (char& c : suffix) {
        if (c == '/') c = '\\';
      }
    }
    return directory + suffix;
  }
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

// Names parameterised cases after their `what`, with every byte that a test name cannot hold
// turned into an underscore.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.what;
    for (char& c : name) {
      bool letterOrDigit =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit) c = '_';
    }
    return name;
  }
};

}  // namespace e2e
