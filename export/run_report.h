// What a run says of itself on standard error, unless -q: a progress line while the passes go,
// when standard error is a terminal, and one summary line at the end. The line is roadtrk's.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "recordio/progress_display.h"

namespace trkexport {

struct PointPiece;

class RunReport {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();

  // `files`: the inputs of the run. The clock starts here; a test gives a clock of its own for a
  // run of known length.
  RunReport(bool speaks, std::size_t files, Clock clock = &std::chrono::steady_clock::now);
  // A run that fails leaves no line behind its message.
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // A pass over the inputs starts, named for the line ("survey", "writing"). After a first pass
  // the points' total is known; on the first (or only) pass the line gives the points so far.
  void startPass(const char* name);
  // On the thread that takes the pieces, in their order.
  void countPiece(const PointPiece& piece);
  void endFile();
  // The passes are over: the line is cleared, so that the lines after it start at the left margin.
  // `fallbackPoints`: the points of the last pass that took the three shifts for lack of grid data.
  void endPasses(std::size_t fallbackPoints);
  // A line said in the middle of the run, from any of its threads, `line` with its line end: the
  // progress line is cleared first, so that the two do not share a row, and drawn again at the
  // next count. Said with -q too.
  void warn(const std::string& line);
  // Clears the progress line, as between the passes, where a writer may speak as it begins.
  void clearLine();
  // --split: the run of one document is over, `outputBytes` written. Its last pass's counts and
  // its files join those of the documents before, which the line's files and the summary go on
  // from: the documents make one run.
  void endDocument(std::uint64_t outputBytes);
  // The summary line of the last pass (of every document's, with --split): tracks, segments,
  // points, fallbacks, the output's bytes and the run's seconds.
  void finish(std::uint64_t outputBytes);

  // The summary's text, without the program's name and the line end.
  std::string summary(std::uint64_t outputBytes) const;

 private:
  struct Counts {
    std::uint64_t tracks = 0;
    std::uint64_t segments = 0;
    std::uint64_t points = 0;
    std::uint64_t fallbackPoints = 0;
    std::uint64_t outputBytes = 0;
    std::uint64_t files = 0;
  };

  void draw();
  // With the lock held.
  void clearShown();

  bool speaks_;
  bool progressLine_;  // speaks, and standard error is a terminal
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  roadtrk::ProgressDisplay display_;
  const char* pass_ = "";
  std::uint64_t files_;
  std::uint64_t filesDone_ = 0;
  std::uint64_t points_ = 0;
  std::uint64_t pointsTotal_ = 0;  // of the pass before; 0 on the first
  bool totalKnown_ = false;
  std::uint64_t tracks_ = 0;
  std::uint64_t segments_ = 0;
  std::uint64_t fallbackPoints_ = 0;
  Counts documentsDone_;  // --split: of the documents before this one
  // The line is drawn by the thread that counts, a warning may come from another.
  std::mutex lineLock_;
};

}  // namespace trkexport
