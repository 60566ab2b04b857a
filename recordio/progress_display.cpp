#include "recordio/progress_display.h"

#include <cstdlib>

#include "recordio/platform.h"
#include "recordio/progress_line.h"

namespace roadtrk {
namespace {

// The tagged text of at most 256 bytes twice, and blanks over an older line of as many.
constexpr std::size_t kRedrawBytes = 1024;
constexpr std::size_t kTextBytes = 256;

}  // namespace

void drawProgress(ProgressDisplay& display, std::string_view tag, std::string_view text) {
  char tagged[kTextBytes];
  std::size_t size = 0;
  for (std::string_view part : {tag, std::string_view(": "), text}) {
    for (char c : part) {
      if (size < sizeof tagged) tagged[size++] = c;
    }
  }
  const ProgressTerminal terminal = progressTerminal(
      platform::terminalColumns(platform::StandardStream::error), std::getenv("TERM"));
  const std::size_t before = display.shown != 0 ? static_cast<std::size_t>(display.columns) : 0;
  char buf[kRedrawBytes];
  std::size_t shown = 0;
  const std::size_t n =
      progressRedraw(std::string_view(tagged, size), terminal, before, buf, sizeof buf, shown);
  // Meanwhile a handler that clears the line blanks the wider of the two.
  display.plain = terminal.plain ? 1 : 0;
  display.columns = static_cast<sig_atomic_t>(before > shown ? before : shown);
  display.shown = 1;
  platform::writeDiagnostic(buf, n);
  display.columns = static_cast<sig_atomic_t>(shown);
}

void clearProgress(ProgressDisplay& display) {
  if (display.shown == 0) return;
  display.shown = 0;
  char buf[kRedrawBytes];
  const std::size_t n = progressClear({0, display.plain != 0},
                                      static_cast<std::size_t>(display.columns), buf, sizeof buf);
  platform::writeDiagnostic(buf, n);
}

}  // namespace roadtrk
