// The progress line fitted to a terminal's row: what is kept of the text, and the bytes of a redraw
// and of the clearing on a terminal with control sequences and on a dumb one.
#include "recordio/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace roadtrk {
namespace {

const std::string kLine = "roadtrk: 10 of 28 links, 3 routes, 2 files";  // 42 columns

TEST(ProgressLine, KeepsTheItemsThatFitWhole) {
  const struct {
    std::size_t columns;
    const char* kept;
  } kCases[] = {
      {42, "roadtrk: 10 of 28 links, 3 routes, 2 files"},  // fits exactly
      {41, "roadtrk: 10 of 28 links, 3 routes"},
      {33, "roadtrk: 10 of 28 links, 3 routes"},  // the separator need not fit
      {32, "roadtrk: 10 of 28 links"},
      {23, "roadtrk: 10 of 28 links"},
      {22, "roadtrk: 10 of 28 link"},  // the first item cut
      {1, "r"},
      {0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(fitProgress(kLine, c.columns), c.kept);
  }
}

TEST(ProgressLine, TheLastColumnStaysFree) {
  EXPECT_EQ(progressColumns({40, false}), 39u);
  EXPECT_EQ(progressColumns({0, false}), 79u);  // a terminal that does not tell
  EXPECT_EQ(progressColumns({44, true}), 43u);
}

TEST(ProgressLine, DumbTerminalsByTheirType) {
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb"}) {
    EXPECT_TRUE(progressTerminal(80, term).plain) << (term != nullptr ? term : "unset");
  }
  for (const char* term : {"xterm", "xterm-256color", "tmux-256color", "vt100", "dumber"}) {
    EXPECT_FALSE(progressTerminal(80, term).plain) << term;
  }
  EXPECT_EQ(progressTerminal(132, "xterm").columns, 132u);
}

std::string redraw(const std::string& text, ProgressTerminal t, std::size_t before,
                   std::size_t& shown) {
  char out[1024];
  return std::string(out, progressRedraw(text, t, before, out, sizeof out, shown));
}

std::string clear(ProgressTerminal t, std::size_t shown) {
  char out[1024];
  return std::string(out, progressClear(t, shown, out, sizeof out));
}

TEST(ProgressLine, RedrawAndClearWithControlSequences) {
  std::size_t shown = 0;
  EXPECT_EQ(redraw(kLine, {40, false}, 0, shown), "\rroadtrk: 10 of 28 links, 3 routes\x1b[K");
  EXPECT_EQ(shown, 33u);
  EXPECT_EQ(redraw(kLine, {80, false}, 33, shown), "\r" + kLine + "\x1b[K");
  EXPECT_EQ(shown, 42u);
  EXPECT_EQ(clear({80, false}, 42), "\r\x1b[K");
}

TEST(ProgressLine, DumbTerminalGetsBlanksAndNoEscape) {
  std::size_t shown = 0;
  EXPECT_EQ(redraw(kLine, {80, true}, 0, shown), "\r" + kLine);
  EXPECT_EQ(shown, 42u);
  // A shorter line blanks out what the longer one left, and the cursor ends after the text.
  EXPECT_EQ(redraw("roadtrk: 9 of 9 links", {80, true}, 42, shown),
            "\rroadtrk: 9 of 9 links" + std::string(21, ' ') + "\rroadtrk: 9 of 9 links");
  EXPECT_EQ(shown, 21u);
  EXPECT_EQ(redraw(kLine, {80, true}, 21, shown), "\r" + kLine);
  EXPECT_EQ(clear({80, true}, 42), "\r" + std::string(42, ' ') + "\r");
  EXPECT_EQ(clear({80, true}, 0), "\r\r");
}

TEST(ProgressLine, NeverWritesPastTheBuffer) {
  char out[8];
  std::size_t shown = 0;
  EXPECT_EQ(progressRedraw(kLine, {80, true}, 0, out, sizeof out, shown), sizeof out);
  EXPECT_EQ(progressClear({80, true}, 42, out, sizeof out), sizeof out);
}

}  // namespace
}  // namespace roadtrk
