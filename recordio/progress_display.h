// The progress line as it stands on standard error: drawn, redrawn in place and cleared there, the
// same way by every program of the tree. What the line says is the program's; how it is fitted to
// the terminal is progress_line.h's.
#pragma once

#include <csignal>
#include <string_view>

namespace roadtrk {

// Whether a line stands on standard error, waiting to be cleared, on how many columns, and whether
// its terminal takes no control sequences. A console-event handler may clear the line in the
// middle of a redraw, hence sig_atomic_t.
struct ProgressDisplay {
  volatile sig_atomic_t shown = 0;
  volatile sig_atomic_t columns = 0;
  volatile sig_atomic_t plain = 0;
};

// Redraws "TAG: TEXT" (at most 250 bytes) in place, fitted to standard error's terminal as it is
// now: its width and TERM are asked at every redraw, as the window may be resized while the run
// goes.
void drawProgress(ProgressDisplay& display, std::string_view tag, std::string_view text);

// Clears the line, if one stands, so that the next line on standard error starts at the left
// margin. Safe in a console-event handler.
void clearProgress(ProgressDisplay& display);

}  // namespace roadtrk
