// Whole conversions on files held in memory: the run's record layer opens, reads, writes and closes
// through the file system it is given, and a failure unwinds to the caller, which ends the run as
// main does. Nothing reaches the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/run_driver.h"
#include "recordio/run_end.h"
#include "support/road_network.h"
#include "tests/conversion/memory_files.h"

namespace roadtrk {
namespace {

using testing_files::MemoryFiles;

const roads::Route kRoute{};  // 123, "ABC", "DEF"
const std::string kTrackName = "00123ABCDEF.trk";
const std::string kTrack = roads::trackFileHead(/*withDatum=*/true) +
                           roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine});

class MemoryRun : public testing::Test {
 protected:
  void SetUp() override {
    run_->io.files = &files_;
    files_.add("ledger.txt", roads::ledgerText({kRoute}));
    files_.add("roads.txt", roads::nodeLinkText({roads::Link{.points = {roads::kTokyoPoint}}}));
    // A link announcing more points than a link may have: the program's stop.
    files_.add("many.txt", roads::nodeLinkText({roads::Link{.points = {roads::kTokyoPoint},
                                                            .pointCount = kMaxLinkPoints + 1}}));
  }

  // The conversion of the two files, ended as main ends a run; standard error is kept in `errors`.
  ExitStatus convert(std::string_view ledger = "ledger.txt", std::string_view roads = "roads.txt") {
    setName(run_->ledgerName, ledger);
    setName(run_->nodeLinkName, roads);
    testing::internal::CaptureStderr();
    const ExitStatus status = runToEnd(run_->io, [&] {
      runConversion(*run_, NamesFrom::given);
      return ExitStatus::success;
    });
    errors = testing::internal::GetCapturedStderr();
    return status;
  }

  static void setName(GivenName& name, std::string_view text) {
    std::memcpy(name.bytes.data(), text.data(), text.size());
    name.size = text.size();
  }

  MemoryFiles files_;
  std::unique_ptr<RunState> run_ = std::make_unique<RunState>();
  std::string errors;
};

TEST_F(MemoryRun, WritesTheTrackFileAndTheConsoleInMemory) {
  ASSERT_EQ(convert(), ExitStatus::success);
  EXPECT_EQ(errors, "");
  ASSERT_NE(files_.find(kTrackName), nullptr);
  EXPECT_EQ(*files_.find(kTrackName), kTrack);
  EXPECT_EQ(files_.consoleOutput, roads::kMaxSeqLine + roads::announcement(0, 1, kRoute));
  EXPECT_EQ(files_.files.size(), 4u);  // the three inputs and the track file
  EXPECT_EQ(files_.openCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(kTrackName));
}

struct FailureCase {
  const char* what;
  const char* ledger;
  const char* roads;
  bool trackThere;  // a track file of the route is there before the run
  ExitStatus status;
  std::string diagnostic;
};

// A failure ends the run where it happens and comes back to the caller with its status, after its
// diagnostic and traceback, and so does the program's stop, quietly; every unit is closed.
TEST_F(MemoryRun, FailureComesBackWithItsStatus) {
  const FailureCase cases[] = {
      {"no node-link file", "ledger.txt", "gone.txt", false, exitStatusFor(Failure::fileNotFound),
       "roadtrk: severe (29): file not found, unit 10, file /memory/gone.txt\n"
       "Traceback, innermost first:\n"
       "  runConversion\n"},
      {"the track file is there", "ledger.txt", "roads.txt", true,
       exitStatusFor(Failure::cannotOverwrite),
       "roadtrk: severe (10): cannot overwrite existing file, unit 20, file /memory/" + kTrackName +
           "\n"
           "Traceback, innermost first:\n"
           "  runLinkLoop\n"
           "  runConversion\n"},
      {"a link of too many points", "ledger.txt", "many.txt", false, ExitStatus::stopped, ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles files = files_;
    run_ = std::make_unique<RunState>();
    run_->io.files = &files;
    if (c.trackThere) files.add(kTrackName, "kept");
    EXPECT_EQ(convert(c.ledger, c.roads), c.status);
#ifndef _WIN32
    // (The Windows platform file writes to the system's handle of standard error, which the
    // capture of its descriptor need not reach.)
    EXPECT_EQ(errors, c.diagnostic);
#endif
    EXPECT_EQ(files.openCount(), 0u);
    if (c.trackThere) {
      EXPECT_EQ(*files.find(kTrackName), "kept");
    }
  }
}

// The summary's seconds are the run's own length, cut (not rounded) to hundredths: the clock the
// run reads is the test's, which moves only by the span given when the run finishes.
std::chrono::milliseconds gRunLength;
bool gRunStarted;
std::chrono::steady_clock::time_point runClock() {
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  if (!gRunStarted) {
    gRunStarted = true;
    return start;
  }
  return start + gRunLength;
}

TEST_F(MemoryRun, QuietSummaryGivesTheRunsLength) {
  const struct {
    long long milliseconds;
    const char* seconds;
  } kLengths[] = {{0, "0.00"},    {9, "0.00"},    {10, "0.01"},     {999, "0.99"},
                  {1234, "1.23"}, {1999, "1.99"}, {61005, "61.00"}, {3600000, "3600.00"}};
  for (const auto& length : kLengths) {
    SCOPED_TRACE(length.milliseconds);
    MemoryFiles files;
    files.add("ledger.txt", roads::ledgerText({kRoute}));
    files.add("roads.txt", roads::nodeLinkText({roads::Link{.points = {roads::kTokyoPoint}}}));
    run_ = std::make_unique<RunState>();
    run_->io.files = &files;
    run_->report.clock = runClock;
    gRunLength = std::chrono::milliseconds(length.milliseconds);
    gRunStarted = false;
    setName(run_->ledgerName, "ledger.txt");
    setName(run_->nodeLinkName, "roads.txt");
    testing::internal::CaptureStderr();
    const ExitStatus status = runToEnd(run_->io, [&] {
      runConversion(*run_, NamesFrom::given, /*quiet=*/true);
      return ExitStatus::success;
    });
    errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, ExitStatus::success);
    EXPECT_EQ(errors, std::string("roadtrk: 1 routes, 1 links converted, 0 links skipped, 1 track "
                                  "files written, ") +
                          length.seconds + " seconds\n");
  }
}

}  // namespace
}  // namespace roadtrk
