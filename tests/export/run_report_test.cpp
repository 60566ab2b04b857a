// -q's summary line from the report the run holds, timed by a clock the test gives: the seconds are
// the run's length from the report's start to the summary, cut to hundredths; the counts are those
// of the last pass alone.
#include "export/run_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "export/track_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// The run's clock: it reads the start at the report's making, and the start plus the run's length
// at every later reading.
Clock::duration gRunLength{};
bool gStarted = false;
Clock::time_point runClock() {
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  if (!gStarted) {
    gStarted = true;
    return start;
  }
  return start + gRunLength;
}

trkexport::PointPiece pieceOf(std::size_t points, bool startsTrack, bool startsSegment) {
  trkexport::PointPiece piece;
  piece.startsTrack = startsTrack;
  piece.startsSegment = startsSegment;
  piece.latitude.assign(points, 35.0);
  piece.longitude.assign(points, 139.0);
  return piece;
}

TEST(ExportRunReport, SummaryGivesTheRunsLengthAndTheLastPassesCounts) {
  const struct {
    long long milliseconds;
    const char* seconds;
  } kLengths[] = {{0, "0.00"}, {9, "0.00"}, {10, "0.01"}, {1999, "1.99"}, {61005, "61.00"}};
  for (const auto& length : kLengths) {
    SCOPED_TRACE(length.milliseconds);
    gRunLength = std::chrono::milliseconds(length.milliseconds);
    gStarted = false;
    testing::internal::CaptureStderr();
    {
      trkexport::RunReport report(true, 2, runClock);
      // A first pass reads more than the writing pass keeps: its counts are not the document's.
      report.startPass("survey");
      report.countPiece(pieceOf(900, true, true));
      report.endFile();
      report.startPass("writing");
      report.countPiece(pieceOf(1024, true, true));
      report.countPiece(pieceOf(10, false, false));
      report.countPiece(pieceOf(3, false, true));
      report.endFile();
      report.countPiece(pieceOf(1, true, true));
      report.endFile();
      report.endPasses(7);
      report.finish(12345);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("roadtrk-export: 2 tracks, 3 segments, 1038 points, 7 fallback points, "
                          "12345 bytes written, ") +
                  length.seconds + " seconds\n");
  }
}

TEST(ExportRunReport, QuietSaysNothing) {
  testing::internal::CaptureStderr();
  {
    trkexport::RunReport report(false, 1);
    report.startPass("writing");
    report.countPiece(pieceOf(5, true, true));
    report.endFile();
    report.endPasses(0);
    report.finish(100);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
