// The run's passes with the grids, for a writer that reads the inputs once: the grid nodes its
// points need are asked of PROJ before the writing pass, which then asks nothing more, whether the
// input is a file or a named pipe; and the points written are the same either way.
#include "export/exporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "export/format_writer.h"
#include "export/track_text.h"

namespace {

using trkexport::Exporter;
using trkexport::PointPiece;
using trkexport::Survey;
using trkexport::TrackInfo;

// A writer that reads once, as GeoJSON's does, and notes what the run had asked of PROJ when the
// writing began and when it ended, and the points it was given.
class AskedAtEachEnd : public trkexport::FormatWriter {
 public:
  explicit AskedAtEachEnd(const Exporter& run) : run_(run) {}
  void begin(const Survey&) override { atBegin = run_.gridNodesAsked(); }
  void beginTrack(const TrackInfo& track) override { points += track.name + "\n"; }
  void writePoints(const PointPiece& piece) override {
    char text[64];
    for (std::size_t i = 0; i < piece.size(); ++i) {
      std::snprintf(text, sizeof text, "%.17g %.17g\n", piece.latitude[i], piece.longitude[i]);
      points += text;
    }
  }
  void endTrack() override {}
  void end() override { atEnd = run_.gridNodesAsked(); }

  std::size_t atBegin = 0;
  std::size_t atEnd = 0;
  std::string points;

 protected:
  const Exporter& run() const { return run_; }

 private:
  const Exporter& run_;
};

// A Tokyo-datum file of segments in the regions of both grids, each a line of points going
// north-east over many cells: Tokyo, Sendai (in the Tohoku grid), Osaka, Sapporo.
std::string tokyoDatumFile() {
  std::string text = trackfile::kHeader + trackfile::kTokyoDatum;
  const int starts[][2] = {{35, 139}, {38, 140}, {34, 135}, {43, 141}};
  char line[64];
  for (const auto& start : starts) {
    text += exporttest::kSegmentHead;
    for (int i = 0; i < 300; ++i) {
      std::snprintf(line, sizeof line, "T  N%d.%07d E%d.%07d\r\n", start[0], 1000000 + 9001 * i,
                    start[1], 2000000 + 7013 * i);
      text += line;
    }
  }
  return text;
}

class ExporterPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/exporter_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const char* name : {"/a.trk", "/pipe.trk"}) std::remove((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_;
};

TEST_F(ExporterPasses, AWriterThatReadsOnceHasTheGridNodesAskedBeforeItsPass) {
  const std::string text = tokyoDatumFile();
  const std::string file = dir_ + "/a.trk";
  std::ofstream(file, std::ios::binary) << text;
  const std::string pipe = dir_ + "/pipe.trk";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

  std::string fromFile;
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "a named pipe" : "a file");
    // The pipe's writer waits for the run to open it, gives the text once and closes.
    std::thread feeder;
    if (piped) {
      feeder = std::thread([&] {
        const int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (std::size_t done = 0; done < text.size();) {
          const ssize_t n = write(fd, text.data() + done, text.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fd);
      });
    }
    Exporter run;
    AskedAtEachEnd writer(run);
    try {
      run.run({piped ? pipe : file}, writer);
    } catch (...) {
      // A run that never opened the pipe leaves its writer waiting: a reader lets it go.
      const int release = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      if (feeder.joinable()) feeder.join();
      if (release >= 0) close(release);
      throw;
    }
    if (feeder.joinable()) feeder.join();
    EXPECT_GT(writer.atBegin, 0u) << "no node was asked before the writing pass";
    EXPECT_EQ(writer.atEnd, writer.atBegin) << "the writing pass asked PROJ point by point";
    EXPECT_EQ(std::count(writer.points.begin(), writer.points.end(), '\n'), 1 + 4 * 300);
    if (piped) {
      EXPECT_EQ(writer.points, fromFile);
    } else {
      fromFile = writer.points;
    }
  }
}

// A writer whose survey takes the points in WGS84, as the page's does: the survey shifts every
// point, so the nodes they need are asked before it, tile by tile, and neither it nor the writing
// pass asks PROJ for more.
class SurveysShifted : public AskedAtEachEnd {
 public:
  using AskedAtEachEnd::AskedAtEachEnd;
  bool needsSurvey() const override { return true; }
  bool surveysInWgs84() const override { return true; }
  void surveyPoints(const PointPiece& piece) override {
    if (!surveyed) atSurvey = run().gridNodesAsked();
    surveyed = true;
    surveyedPoints += piece.size();
  }

  bool surveyed = false;
  std::size_t atSurvey = 0;
  std::size_t surveyedPoints = 0;
};

TEST_F(ExporterPasses, ASurveyInWgs84HasTheGridNodesAskedBeforeIt) {
  const std::string file = dir_ + "/a.trk";
  std::ofstream(file, std::ios::binary) << tokyoDatumFile();
  Exporter reference;
  AskedAtEachEnd once(reference);
  reference.run({file}, once);

  Exporter run;
  SurveysShifted writer(run);
  run.run({file}, writer);
  ASSERT_TRUE(writer.surveyed);
  EXPECT_EQ(writer.surveyedPoints, 4u * 300);
  EXPECT_GT(writer.atSurvey, 0u) << "no node was asked before the survey";
  EXPECT_EQ(writer.atBegin, writer.atSurvey) << "the survey asked PROJ point by point";
  EXPECT_EQ(writer.atEnd, writer.atSurvey) << "the writing pass asked PROJ point by point";
  EXPECT_EQ(writer.points, once.points);
}

}  // namespace
