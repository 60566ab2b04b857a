#include "conversion/run_report.h"

#include <charconv>
#include <string_view>

#include "conversion/run_state.h"
#include "recordio/failure.h"
#include "recordio/platform.h"

namespace roadtrk {
namespace {

// A redraw costs a write to the terminal; ten a second read as continuous.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

struct Text {
  char data[256];
  std::size_t size = 0;
  Text& operator<<(std::string_view s) {
    for (char c : s) {
      if (size < sizeof data) data[size++] = c;
    }
    return *this;
  }
  Text& operator<<(std::int64_t v) {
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
  if (!r.progressLine) return;
  const auto now = r.clock();
  if (now - r.lastDrawn < kRedrawInterval) return;
  r.lastDrawn = now;
  drawProgress(run);
}

void finishReport(RunState& run) {
  const RunReport& r = run.report;
  if (!r.quiet) return;
  const auto elapsed = r.clock() - r.started;
  const auto centiseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
  Text t;
  t << routesKnown(run) << " routes, " << r.linksConverted << " links converted, " << r.linksSkipped
    << " links skipped, " << std::int64_t{run.tracks.created} << " track files written, "
    << std::int64_t{centiseconds / 100} << "."
    << std::string_view(centiseconds % 100 < 10 ? "0" : "") << std::int64_t{centiseconds % 100}
    << " seconds";
  reportLine(run.io, t.view());
}

}  // namespace roadtrk
