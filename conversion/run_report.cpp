/*
 * Counts finished links and turns the run's totals into status text. startReport fixes the mode
 * and start time, so it must come before countLink and finishReport. countLink then updates the
 * counters that both the progress text and the closing summary read.
 */
#include "conversion/run_report.h"

#include <charconv>
#include <string_view>

#include "conversion/run_state.h"
#include "recordio/failure.h"
#include "recordio/platform.h"
#include "recordio/progress_line.h"

namespace roadtrk {
namespace {

struct Text {
  char data[256];
  std::size_t size = 0;
  Text& operator<<(std::string_view s) {
    for (char c : s) {
      // Bytes past the 256th are dropped silently, so an overlong line is cut, never overrun.
      if (size < sizeof data) data[size++] = c;
    }
    return *this;
  }
  Text& operator<<(std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits
    // and its error code needs no check.
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    return *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  std::string_view view() const { return {data, size}; }
};

std::int64_t routesKnown(const RunState& run) {
  return std::int64_t{run.routes.ledgerCount} + run.routes.unnamedCount;
}

void drawProgress(RunState& run) {
  Text t;
  // Skipped links count as done: 3 converted and 2 skipped of 10 gives "5 of 10 links".
  t << (run.report.linksConverted + run.report.linksSkipped) << " of "
    << std::int64_t{run.linkCount} << " links, " << routesKnown(run) << " routes, "
    << std::int64_t{run.tracks.created} << " files";
  showProgress(run.io, t.view());
}

}  // namespace

void startReport(RunState& run, bool quiet) {
  run.report.quiet = quiet;
  run.report.progressLine = quiet && platform::isTerminal(platform::StandardStream::error);
  run.report.started = run.report.clock();
}

void countLink(RunState& run, bool converted) {
  RunReport& r = run.report;
  ++(converted ? r.linksConverted : r.linksSkipped);
  // The counters advance before this exit because a quiet run without a terminal still needs them
  // for its summary.
  if (!r.progressLine) return;
  if (progressDue(r.lastDrawn, r.clock())) drawProgress(run);
}

void finishReport(RunState& run) {
  const RunReport& r = run.report;
  if (!r.quiet) return;
  Text t;
  t << routesKnown(run) << " routes, " << r.linksConverted << " links converted, " << r.linksSkipped
    << " links skipped, " << std::int64_t{run.tracks.created} << " track files written, "
    << secondsText(r.clock() - r.started).view() << " seconds";
  reportLine(run.io, t.view());
}

}  // namespace roadtrk
