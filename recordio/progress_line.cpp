/*
 * Builds the bytes that draw and clear a one-row progress line in the caller's buffer; writing
 * them to the terminal is left to the caller. The ProgressTerminal value settles both the width
 * the text is cut to and whether old text is erased by a control sequence or by blanks. Nothing is
 * remembered between calls, so the column count one redraw reports must be handed to the next
 * redraw or clear.
 */
#include "recordio/progress_line.h"

#include <charconv>
#include <cstring>

namespace roadtrk {
namespace {

constexpr std::string_view kClearToEnd = "\x1b[K";
constexpr std::string_view kSeparator = ", ";
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Where a terminal does not tell its width, the width terminals have had since the first ones.
constexpr std::size_t kUsualColumns = 80;

struct Out {
  char* data;
  std::size_t capacity;
  std::size_t size = 0;
  // Bytes beyond the capacity are dropped silently, so a short buffer loses the tail of the
  // sequence, which is the clearing part.
  void add(std::string_view s) {
    for (char c : s) {
      if (size < capacity) data[size++] = c;
    }
  }
  void blanks(std::size_t n) {
    for (; n > 0; --n) add(" ");
  }
};

}  // namespace

ProgressTerminal progressTerminal(std::size_t columns, const char* term) {
  return {columns, term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0};
}

std::size_t progressColumns(const ProgressTerminal& terminal) {
  const std::size_t width = terminal.columns != 0 ? terminal.columns : kUsualColumns;
  return width - 1;
}

std::string_view fitProgress(std::string_view text, std::size_t columns) {
  if (text.size() <= columns) return text;
  std::size_t end = text.find(kSeparator);
  if (end == std::string_view::npos || end > columns) return text.substr(0, columns);
  for (;;) {
    const std::size_t next = text.find(kSeparator, end + kSeparator.size());
    // A separator starting exactly at `columns` still counts: "ab, cd, ef" in 6 columns gives "ab,
    // cd".
    if (next == std::string_view::npos || next > columns) break;
    end = next;
  }
  return text.substr(0, end);
}

std::size_t progressRedraw(std::string_view text, const ProgressTerminal& terminal,
                           std::size_t shownBefore, char* out, std::size_t capacity,
                           std::size_t& shown) {
  const std::string_view line = fitProgress(text, progressColumns(terminal));
  Out o{out, capacity};
  o.add("\r");
  o.add(line);
  if (terminal.plain) {
    if (shownBefore > line.size()) {
      // With 30 columns before and 20 now, 10 blanks follow; the line is then written again to
      // bring the cursor back to its end.
      o.blanks(shownBefore - line.size());
      o.add("\r");
      o.add(line);
    }
  } else {
    o.add(kClearToEnd);
  }
  shown = line.size();
  return o.size;
}

std::size_t progressClear(const ProgressTerminal& terminal, std::size_t shown, char* out,
                          std::size_t capacity) {
  Out o{out, capacity};
  o.add("\r");
  if (terminal.plain) {
    o.blanks(shown);
    o.add("\r");
  } else {
    o.add(kClearToEnd);
  }
  return o.size;
}

bool progressDue(std::chrono::steady_clock::time_point& lastDrawn,
                 std::chrono::steady_clock::time_point now) {
  // A refused call leaves `lastDrawn` alone, or frequent calls would postpone the redraw forever.
  if (now - lastDrawn < kRedrawInterval) return false;
  lastDrawn = now;
  return true;
}

SecondsText secondsText(std::chrono::steady_clock::duration elapsed) {
  const long long centiseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
  SecondsText t{};
  char* end = t.data + sizeof t.data;
  char* p = std::to_chars(t.data, end, centiseconds / 100).ptr;
  *p++ = '.';
  // to_chars writes no leading zero: 1050 ms is 105 hundredths, and needs this one to read "1.05".
  if (centiseconds % 100 < 10) *p++ = '0';
  p = std::to_chars(p, end, centiseconds % 100).ptr;
  t.size = static_cast<std::size_t>(p - t.data);
  return t;
}

}  // namespace roadtrk
