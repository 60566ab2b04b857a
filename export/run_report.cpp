/*
 * Keeps two sets of counts, those of the pass under way and those of the documents already ended,
 * and builds both the progress line and the summary from their sums. Pieces and file ends raise
 * the pass's counts and redraw the line when it is due. Drawing and clearing the line share one
 * lock with warnings, and each also updates the bytes that an ending signal would write.
 */
#include "export/run_report.h"

#include <cstdio>

#include "export/signal_cleanup.h"
#include "export/track_reader.h"
#include "recordio/platform.h"
#include "recordio/progress_line.h"

namespace trkexport {
namespace {

constexpr const char* kTag = "roadtrk-export";

std::string count(std::uint64_t n) {
  return std::to_string(n);
}

}  // namespace

RunReport::RunReport(bool speaks, std::size_t files, Clock clock)
    : speaks_(speaks),
      progressLine_(speaks &&
                    roadtrk::platform::isTerminal(roadtrk::platform::StandardStream::error)),
      clock_(clock),
      started_(clock()),
      files_(files) {}

RunReport::~RunReport() {
  clearLine();
}

// warn() comes here and not through clearLine(), because one thread cannot lock a std::mutex
// twice. The signal's bytes are withdrawn first, so that a signal cannot clear a row that is
// already clear.
void RunReport::clearShown() {
  clearLineOnSignals(nullptr, 0);
  roadtrk::clearProgress(display_);
}

void RunReport::clearLine() {
  const std::lock_guard<std::mutex> hold(lineLock_);
  clearShown();
}

void RunReport::warn(const std::string& line) {
  const std::lock_guard<std::mutex> hold(lineLock_);
  clearShown();
  std::fputs(line.c_str(), stderr);
  lastDrawn_ = {};  // the line comes back at the next count
}

void RunReport::startPass(const char* name) {
  // The old name and count are read before they are replaced: after a first pass of 500 points,
  // the next one shows its count "of 500".
  totalKnown_ = *pass_ != '\0';
  pointsTotal_ = points_;
  pass_ = name;
  filesDone_ = 0;
  points_ = 0;
  tracks_ = 0;
  segments_ = 0;
}

void RunReport::countPiece(const PointPiece& piece) {
  points_ += piece.size();
  // A track or segment cut into several pieces counts once, at the piece that starts it.
  if (piece.startsTrack) ++tracks_;
  if (piece.startsSegment) ++segments_;
  if (progressLine_ && roadtrk::progressDue(lastDrawn_, clock_())) draw();
}

void RunReport::endFile() {
  ++filesDone_;
  if (progressLine_ && roadtrk::progressDue(lastDrawn_, clock_())) draw();
}

void RunReport::draw() {
  // The finest count first: a narrow terminal keeps the items that fit whole.
  const std::string files =
      count(documentsDone_.files + filesDone_) + " of " + count(files_) + " files";
  const std::string text = totalKnown_ ? count(points_) + " of " + count(pointsTotal_) +
                                             " points, " + files + ", " + pass_
                                       : count(points_) + " points, " + files + ", " + pass_;
  const std::lock_guard<std::mutex> hold(lineLock_);
  roadtrk::drawProgress(display_, kTag, text);
  // A signal that ends the run clears the line on its way out, from these bytes made ready: a
  // handler can do no more than write them.
  char clear[kClearLineBytes];
  const std::size_t n = roadtrk::progressClear(
      {0, display_.plain != 0}, static_cast<std::size_t>(display_.columns), clear, sizeof clear);
  // Still under the lock, so that a warning cannot clear the line in between and leave bytes set
  // for a line that is gone.
  clearLineOnSignals(clear, n);
}

void RunReport::endPasses(std::size_t fallbackPoints) {
  fallbackPoints_ = fallbackPoints;
  clearLine();
}

void RunReport::endDocument(std::uint64_t outputBytes) {
  documentsDone_.tracks += tracks_;
  documentsDone_.segments += segments_;
  documentsDone_.points += points_;
  documentsDone_.fallbackPoints += fallbackPoints_;
  documentsDone_.outputBytes += outputBytes;
  documentsDone_.files += filesDone_;
  // Zeroed once added, since summary() sums both sets: 3 tracks here and 2 in the next document
  // make 5. Bytes given here must not be given to finish() again.
  tracks_ = segments_ = points_ = fallbackPoints_ = 0;
  filesDone_ = 0;
}

std::string RunReport::summary(std::uint64_t outputBytes) const {
  const Counts& d = documentsDone_;
  return count(d.tracks + tracks_) + " tracks, " + count(d.segments + segments_) + " segments, " +
         count(d.points + points_) + " points, " + count(d.fallbackPoints + fallbackPoints_) +
         " fallback points, " + count(d.outputBytes + outputBytes) + " bytes written, " +
         std::string(roadtrk::secondsText(clock_() - started_).view()) + " seconds";
}

// Does not clear the progress line, so endPasses() or clearLine() has to come first.
void RunReport::finish(std::uint64_t outputBytes) {
  if (!speaks_) return;
  std::fprintf(stderr, "%s: %s\n", kTag, summary(outputBytes).c_str());
}

}  // namespace trkexport
