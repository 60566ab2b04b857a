// A progress line redrawn in place on a terminal, fitted to one row of it. Kept apart from what the
// line says and where it is written, so that every program of the tree draws its line the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace roadtrk {

struct ProgressTerminal {
  std::size_t columns;  // the terminal's width; 0 when the terminal did not tell
  bool plain;           // takes no control sequences (TERM unset, empty or "dumb")
};

// What a terminal of `columns` (0: not known) and of type `term` (TERM; null when unset) is.
ProgressTerminal progressTerminal(std::size_t columns, const char* term);

// The longest line shown: the width less its last column, where some terminals wrap at once and
// the next "\r" would go to the row below; 79 when the width is not known.
std::size_t progressColumns(const ProgressTerminal& terminal);

// The line's text fitted to `columns`, one column a byte (the line is ASCII): as many of its
// items, separated by ", ", as fit whole, else the first item cut.
// ("roadtrk: 10 of 28 links, 3 routes, 2 files", 39) -> "roadtrk: 10 of 28 links, 3 routes"
std::string_view fitProgress(std::string_view text, std::size_t columns);

// The bytes that redraw the line in place, at most `capacity` of them: "\r", the fitted text, then
// "\x1b[K" to clear the rest of the row, or on a plain terminal blanks over what the last redraw
// showed beyond it (`shownBefore` columns). `shown` gets the columns the line now takes.
std::size_t progressRedraw(std::string_view text, const ProgressTerminal& terminal,
                           std::size_t shownBefore, char* out, std::size_t capacity,
                           std::size_t& shown);

// The bytes that clear a line of `shown` columns and leave the cursor at the left margin:
// "\r\x1b[K", or on a plain terminal "\r", blanks over the line, "\r".
std::size_t progressClear(const ProgressTerminal& terminal, std::size_t shown, char* out,
                          std::size_t capacity);

// Whether the line is due for a redraw at `now`: a redraw costs a write to the terminal, and ten a
// second read as continuous. When it is, `now` becomes `lastDrawn`, which starts at the clock's
// epoch.
bool progressDue(std::chrono::steady_clock::time_point& lastDrawn,
                 std::chrono::steady_clock::time_point now);

// A run's length as a summary line gives it: whole seconds, a point, hundredths cut (not rounded).
// 1999 ms -> "1.99"
struct SecondsText {
  char data[24];
  std::size_t size;
  std::string_view view() const { return {data, size}; }
};
SecondsText secondsText(std::chrono::steady_clock::duration elapsed);

}  // namespace roadtrk
