// The command line: `roadtrk [OPTIONS] [LEDGER NODELINK]`, in the usual POSIX and GNU form.
#pragma once

#include <string>

namespace roadtrk {

// The exit status of a usage error, which no other outcome of the program has.
inline constexpr int kUsageStatus = 3;

struct CommandLine {
  enum class Action { convert, help, version, usageError };
  Action action = Action::convert;
  bool utf8 = false;
  const char* outputFolder = nullptr;  // -o: where track files go
  const char* ledger = nullptr;        // the two names, when given; else they are asked for
  const char* nodeLink = nullptr;
  std::string error;  // what is wrong, for a usage error
};

CommandLine parseCommandLine(int argc, char** argv);

// The one-line usage, and the whole help text (English, one screen).
extern const char kUsage[];
extern const char kHelp[];

}  // namespace roadtrk
