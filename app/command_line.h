// The command line: `roadtrk [OPTIONS] [LEDGER NODELINK]`, in the usual POSIX and GNU form.
#pragma once

#include <cstdint>
#include <string>

namespace roadtrk {

// The code of the console and of file names: UTF-8 or code page 932 (Shift-JIS). Track file
// contents are code page 932 either way.
enum class ConsoleCode : std::uint8_t {
  fromLocale,  // UTF-8 when the locale's character set is UTF-8, else Shift-JIS
  utf8,        // -u, --utf8
  shiftJis,    // --shift-jis
};

struct CommandLine {
  enum class Action { convert, help, version, usageError };
  Action action = Action::convert;
  ConsoleCode code = ConsoleCode::fromLocale;  // the last of -u and --shift-jis given wins
  bool quiet = false;                          // -q: a progress line and a summary instead
  const char* outputFolder = nullptr;          // -o: where track files go
  const char* ledger = nullptr;                // the two names, when given; else they are asked for
  const char* nodeLink = nullptr;
  std::string error;  // what is wrong, for a usage error
};

CommandLine parseCommandLine(int argc, char** argv);

// The one-line usage, and the whole help text (English, one screen).
extern const char kUsage[];
extern const char kHelp[];

}  // namespace roadtrk
