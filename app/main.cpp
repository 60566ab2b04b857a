// roadtrk: road network (link ledger and node-link file) to PCX5 track files, one per route.
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "recordio/failure.h"
#include "recordio/platform.h"
#include "recordio/records.h"
#include "recordio/run_end.h"
#include "recordio/utf8_edges.h"

#ifndef ROADTRK_VERSION
#define ROADTRK_VERSION "unknown"
#endif

namespace roadtrk {
namespace {

// The line end is the text's own: no record terminator.
constexpr Layout TextLine = layout(A(), Dollar);

// Help and version go to the console like every console record of the program, but as text for a
// shell or a pager, their lines ended as the system ends them: `v=$(roadtrk --version)` takes no
// CR on POSIX.
void writeLines(RecordIo& io, std::string_view text) {
  const std::string_view lineEnd = platform::textLineEnd();
  std::string line;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    line.assign(text.substr(0, end));
    line += lineEnd;
    writeFields<TextLine>(io, kConsoleOutput, Chars{line.data(), line.size()});
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// The run, up to its normal end or a usage error; a failure or a stop throws past it.
ExitStatus runProgram(RunState& run, int argc, char** argv) {
  RecordIo& io = run.io;
  const CommandLine cl = parseCommandLine(argc, argv);
  switch (cl.action) {
    case CommandLine::Action::usageError:
      reportLine(io, cl.error);
      reportLine(io, kUsage, /*tagged=*/false);
      return ExitStatus::usage;
    case CommandLine::Action::help:
      writeLines(io, kHelp);
      return ExitStatus::success;
    case CommandLine::Action::version:
      writeLines(io, "roadtrk " ROADTRK_VERSION
                     "\nCopyright the roadtrk maintainers. License: MIT (the LICENSE file), no "
                     "warranty.");
      return ExitStatus::success;
    case CommandLine::Action::convert:
      break;
  }
  startRun(io);
  // Asked whatever the options say: it also gives the process the locale's character classes,
  // which the prompts' line editor needs.
  const bool utf8Locale = platform::localeIsUtf8();
  switch (cl.code) {
    case ConsoleCode::utf8:
      if (!io.edges.enable()) {
        reportLine(io, "--utf8 is not available here: this system cannot convert code page 932");
        return ExitStatus::usage;
      }
      break;
    case ConsoleCode::fromLocale:
      if (utf8Locale && !io.edges.enable()) {
        reportLine(
            io,
            "warning: the locale is UTF-8, but this system cannot convert code page 932: the "
            "console stays Shift-JIS (--shift-jis says so without this warning)");
      }
      break;
    case ConsoleCode::shiftJis:
      break;
  }
  if (cl.outputFolder != nullptr && platform::isNonFolder(cl.outputFolder)) {
    reportLine(io, std::string("option -o: ") + cl.outputFolder + " is not a folder");
    reportLine(io, kUsage, /*tagged=*/false);
    return ExitStatus::usage;
  }
  if (cl.outputFolder != nullptr) {
    takeGivenName(io, run.tracks.folder, cl.outputFolder, kTrackUnit);
    checkFolder(io, kTrackUnit, run.tracks.folder.text());
  }
  if (cl.ledger != nullptr) {
    takeGivenName(io, run.ledgerName, cl.ledger, kInputUnit);
    takeGivenName(io, run.nodeLinkName, cl.nodeLink, kInputUnit);
  }
  runConversion(run, cl.ledger != nullptr ? NamesFrom::given : NamesFrom::console, cl.quiet);
  return ExitStatus::success;
}

}  // namespace
}  // namespace roadtrk

int main(int argc, char** argv) {
  // The run's one object, owning all of its state. Static storage: its tables and the units'
  // blocks are large, and made there they cost no allocation that could fail.
  static roadtrk::RunState run;
  return static_cast<int>(
      roadtrk::runToEnd(run.io, [&] { return roadtrk::runProgram(run, argc, argv); }));
}
