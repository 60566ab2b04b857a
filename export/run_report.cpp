#include "export/run_report.h"

#include <cstdio>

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
  roadtrk::clearProgress(display_);
}

void RunReport::startPass(const char* name) {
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
  const std::string files = count(filesDone_) + " of " + count(files_) + " files";
  const std::string text = totalKnown_ ? count(points_) + " of " + count(pointsTotal_) +
                                             " points, " + files + ", " + pass_
                                       : count(points_) + " points, " + files + ", " + pass_;
  roadtrk::drawProgress(display_, kTag, text);
}

void RunReport::endPasses(std::size_t fallbackPoints) {
  fallbackPoints_ = fallbackPoints;
  roadtrk::clearProgress(display_);
}

std::string RunReport::summary(std::uint64_t outputBytes) const {
  return count(tracks_) + " tracks, " + count(segments_) + " segments, " + count(points_) +
         " points, " + count(fallbackPoints_) + " fallback points, " + count(outputBytes) +
         " bytes written, " + std::string(roadtrk::secondsText(clock_() - started_).view()) +
         " seconds";
}

void RunReport::finish(std::uint64_t outputBytes) {
  if (!speaks_) return;
  std::fprintf(stderr, "%s: %s\n", kTag, summary(outputBytes).c_str());
}

}  // namespace trkexport
