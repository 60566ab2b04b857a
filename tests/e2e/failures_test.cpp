// The ways a run ends other than the normal one: files that cannot be opened, a ledger that ends
// too early, a track file that is already there, and the program's own stops. Every diagnostic is
// checked as a whole line, and the console must show nothing after the point of failure.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/road_network.h"

namespace {

using roads::Link;
using roads::Route;

const Route kRoute;  // 123, "ABC", "DEF": track file 00123ABCDEF.trk

const std::string kLedger = roads::ledgerText({kRoute});
const std::string kNodeLink = roads::nodeLinkText({Link{.points = {roads::kTokyoPoint}}});

const std::string kTrack =
    roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine});

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string diagnosticLine(int number, const std::string& text, int unit, const std::string& file) {
  return "roadtrk: severe (" + std::to_string(number) + "): " + text + ", unit " +
         std::to_string(unit) + ", file " + file;
}

// The diagnostic is the first line on standard error (a traceback follows it) and its number is
// the exit status.
void expectFailure(const e2e::Result& r, int number, const std::string& text, int unit,
                   const std::string& file) {
  EXPECT_EQ(firstLine(r.err), diagnosticLine(number, text, unit, file));
  EXPECT_GT(r.err.size(), firstLine(r.err).size() + 1) << "no traceback after the diagnostic";
  EXPECT_EQ(r.status, number);
  EXPECT_EQ(r.endedBySignal, 0);
}

// Opens of the two input files on unit 10 that fail. Nothing is written after the dialogue, and
// no file is created. Every run has the directories "sub" and "data" and, but on Windows, the
// symbolic link "loop" pointing to itself.
struct OpenCase {
  const char* what;
  std::map<std::string, std::string> files;
  std::string ledgerTyped;
  std::string nodeLinkTyped;
  int number;
  std::string shown;  // the absolute name in the diagnostic, after the run directory
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.what;
}

class InputOpen : public testing::TestWithParam<OpenCase> {};

std::string failureText(int number) {
  switch (number) {
    case 9:
      return "permission to access file denied";
    case 29:
      return "file not found";
    case 43:
      return e2e::kNameErrorText;
  }
  return "?";
}

TEST_P(InputOpen, FailsWithTheWholeDiagnostic) {
  const OpenCase& c = GetParam();
  e2e::Run run;
  run.files = c.files;
  run.directories = {"sub", "data"};
  if (!e2e::kWindows) run.symlinks = {{"loop", "loop"}};
  run.input = e2e::typed(c.ledgerTyped, c.nodeLinkTyped);
  e2e::Result r = e2e::runRoadtrk(run);
  expectFailure(r, c.number, failureText(c.number), 10, r.inDirectory(c.shown));
  EXPECT_EQ(r.out, e2e::dialogue(c.ledgerTyped, c.nodeLinkTyped));
  EXPECT_TRUE(r.made.empty());
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(r.files.at(name), bytes) << name;
}

const std::map<std::string, std::string> kLedgerOnly{{"ledger.txt", kLedger}};
const std::map<std::string, std::string> kNodeLinkOnly{{"nodes.txt", kNodeLink}};
const std::map<std::string, std::string> kBoth{{"ledger.txt", kLedger}, {"nodes.txt", kNodeLink}};
const std::string kNulName("led\0ger.txt", 11);

// Names that only one kind of system refuses, or that only one can make.
std::vector<OpenCase> systemOpenCases() {
  if (!e2e::kWindows) return {{"symbolic link loop", kBoth, "loop", "nodes.txt", 43, "/loop"}};
  return {
      {"character Windows refuses", kBoth, "led?er.txt", "nodes.txt", 43, "/led?er.txt"},
      {"character Windows refuses in the node-link name", kBoth, "ledger.txt", "nodes|.txt", 43,
       "/nodes|.txt"},
      {"backslashes and dot segments", kBoth, "sub\\..\\missing.txt", "nodes.txt", 29,
       "/missing.txt"},
      {"missing directory written with a backslash", kBoth, "nodir\\ledger.txt", "nodes.txt", 29,
       "/nodir/ledger.txt"},
  };
}

INSTANTIATE_TEST_SUITE_P(System, InputOpen, testing::ValuesIn(systemOpenCases()), e2e::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Names, InputOpen,
    testing::Values(
        OpenCase{"missing ledger", kNodeLinkOnly, "ledger.txt", "nodes.txt", 29, "/ledger.txt"},
        OpenCase{"missing node-link file after a good ledger", kLedgerOnly, "ledger.txt",
                 "nodes.txt", 29, "/nodes.txt"},
        OpenCase{"missing directory", kBoth, "nodir/ledger.txt", "nodes.txt", 29,
                 "/nodir/ledger.txt"},
        OpenCase{"missing directory of the node-link file", kBoth, "ledger.txt", "nodir/nodes.txt",
                 29, "/nodir/nodes.txt"},
        OpenCase{"a file used as a directory", kBoth, "nodes.txt/ledger.txt", "nodes.txt", 29,
                 "/nodes.txt/ledger.txt"},
        OpenCase{"empty name", kBoth, "", "nodes.txt", 29, "/"},
        OpenCase{"name of blanks only", kBoth, "      ", "nodes.txt", 29, "/"},
        OpenCase{"blank node-link name", kBoth, "ledger.txt", "   ", 29, "/"},
        OpenCase{"dot segments resolved as text in the name shown", kBoth, "./sub//../missing.txt",
                 "nodes.txt", 29, "/missing.txt"},
        OpenCase{"ledger name of a directory", kBoth, "data", "nodes.txt", 9, "/data"},
        OpenCase{"node-link name of a directory", kBoth, "ledger.txt", "data/", 9, "/data/"},
        OpenCase{"the run directory itself", kBoth, ".", "nodes.txt", 9, ""},
        OpenCase{"NUL byte in the name", kBoth, kNulName, "nodes.txt", 43, "/" + kNulName}),
    e2e::CaseName());

// Names that reach the same existing file open it: the run is the same as with the plain name.
TEST(InputOpen, NameFormsOfTheSameFile) {
  e2e::Run plain;
  plain.files = kBoth;
  plain.directories = {"sub"};
  plain.input = e2e::typed("ledger.txt", "nodes.txt");
  e2e::Result expected = e2e::runRoadtrk(plain);
  ASSERT_EQ(expected.status, 0);
  ASSERT_EQ(expected.made, (std::map<std::string, std::string>{{"00123ABCDEF.trk", kTrack}}));

  for (const auto& [ledger, nodeLink] : std::vector<std::pair<std::string, std::string>>{
           {"   ledger.txt", "  nodes.txt"},
           {"./ledger.txt", "sub/../nodes.txt"},
           {"nodir/../ledger.txt", ".//sub/./..//nodes.txt"}}) {
    SCOPED_TRACE(ledger + " / " + nodeLink);
    e2e::Run run = plain;
    run.input = e2e::typed(ledger, nodeLink);
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.out, e2e::dialogue(ledger, nodeLink) + roads::kMaxSeqLine +
                         roads::announcement(0, 1, kRoute));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made, expected.made);
  }
}

// Absolute names up to 256 bytes are accepted, longer ones are failure 43 showing the whole name.
// A typed name has at most 40 bytes, so the run takes place in a directory deep enough that a
// short name crosses the limit.
struct LongNameCase {
  const char* what;
  std::size_t workingSize;  // bytes of the absolute name of the run's current directory
  std::string ledgerTyped;
  std::string ledgerFile;  // its file, in the current directory
  int failingUnit;         // 0: the run ends normally
  std::string shown;       // the name in the diagnostic, after the current directory's
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
  *os << c.what;
}

class LongNames : public testing::TestWithParam<LongNameCase> {};

// Directories below the run directory, the deepest of which has an absolute name of `size` bytes.
std::vector<std::string> directoriesOfSize(std::size_t size) {
  std::vector<std::string> dirs;
  std::size_t have = e2e::runDirectorySize();
  std::string path;
  while (have < size) {
    std::size_t remaining = size - have;  // 2 or more: a segment adds "/" and a byte at least
    std::size_t segment = std::min<std::size_t>(remaining - 1, 200);
    if (remaining - (segment + 1) == 1) --segment;
    path += (path.empty() ? "" : "/") + std::string(segment, 'd');
    have += segment + 1;
    dirs.push_back(path);
  }
  return dirs;
}

TEST_P(LongNames, LimitIs256Bytes) {
  const LongNameCase& c = GetParam();
  if (e2e::runDirectorySize() + 2 > c.workingSize) GTEST_SKIP() << "temporary directory too deep";
  e2e::Run run;
  run.directories = directoriesOfSize(c.workingSize);
  run.workingDirectory = run.directories.back();
  const std::string here = run.workingDirectory + "/";
  run.files = {{here + c.ledgerFile, kLedger}, {here + "n.txt", kNodeLink}};
  run.input = e2e::typed(c.ledgerTyped, "n.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  const std::string cwd = r.inDirectory("/" + run.workingDirectory);
  ASSERT_EQ(cwd.size(), c.workingSize);

  const std::string dialogue = e2e::dialogue(c.ledgerTyped, "n.txt");
  const std::string track = "00123ABCDEF.trk";
  if (c.failingUnit == 0) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dialogue + roads::kMaxSeqLine + roads::announcement(0, 1, kRoute));
    EXPECT_EQ(r.made, (std::map<std::string, std::string>{{here + track, kTrack}}));
    return;
  }
  const std::string shown = r.inDirectory("/" + run.workingDirectory + "/" + c.shown);
  EXPECT_EQ(shown.size(), 257u);
  expectFailure(r, 43, failureText(43), c.failingUnit, shown);
  std::string out = dialogue;
  if (c.failingUnit == 20) out += roads::kMaxSeqLine + roads::announcement(0, 1, kRoute);
  EXPECT_EQ(r.out, out);
  EXPECT_TRUE(r.made.empty());
}

const std::string kName30 = std::string(26, 'a') + ".txt";
const std::string kName31 = std::string(27, 'a') + ".txt";

INSTANTIATE_TEST_SUITE_P(
    Limit, LongNames,
    testing::Values(
        LongNameCase{"input name of 256 bytes", 225, kName30, kName30, 0, ""},
        LongNameCase{"input name of 257 bytes", 225, kName31, kName31, 10, kName31},
        LongNameCase{"dot segments count after resolving", 225, "x/../" + kName30, kName30, 0, ""},
        // The track file 00123ABCDEF.trk has 15 bytes.
        LongNameCase{"track file name of 256 bytes", 240, "l.txt", "l.txt", 0, ""},
        LongNameCase{"track file name of 257 bytes", 241, "l.txt", "l.txt", 20, "00123ABCDEF.trk"}),
    e2e::CaseName());

#ifndef _WIN32
// A unit 10 name on a device that is not there: a socket cannot be opened as a file. The name is
// typed absolute, so the socket lives in a short directory of its own.
TEST(InputOpen, SocketIsNoSuchDevice) {
  char dir[] = "/tmp/rtk-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string socketName = std::string(dir) + "/s";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketName.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  e2e::Run run;
  run.files = kBoth;
  run.input = e2e::typed(socketName, "nodes.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  close(fd);
  unlink(socketName.c_str());
  rmdir(dir);

  expectFailure(r, 42, "no such device", 10, socketName);
  EXPECT_EQ(r.out, e2e::dialogue(socketName, "nodes.txt"));
  EXPECT_TRUE(r.made.empty());
}
#endif

// The link ledger has no end-of-file branch: wherever it ends before its last announced record,
// the run ends with failure 24 for unit 10, before the node-link file is opened.
struct LedgerEndCase {
  const char* what;
  std::string ledger;
};

void PrintTo(const LedgerEndCase& c, std::ostream* os) {
  *os << c.what;
}

class LedgerEnd : public testing::TestWithParam<LedgerEndCase> {};

TEST_P(LedgerEnd, IsFailure24OnUnit10) {
  e2e::Run run;
  run.files = {{"ledger.txt", GetParam().ledger}, {"nodes.txt", kNodeLink}};
  run.input = e2e::typed("ledger.txt", "nodes.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  expectFailure(r, 24, "end-of-file during read", 10, r.inDirectory("/ledger.txt"));
  EXPECT_EQ(r.out, e2e::dialogue("ledger.txt", "nodes.txt"));
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.files.at("ledger.txt"), GetParam().ledger);
}

INSTANTIATE_TEST_SUITE_P(
    Ledgers, LedgerEnd,
    testing::Values(LedgerEndCase{"empty file", ""}, LedgerEndCase{"title line only", "LEDGER\r\n"},
                    LedgerEndCase{"counts line incomplete", "LEDGER\r\n1 2 3 4 5\r\n"},
                    LedgerEndCase{"fewer records than announced", roads::ledgerText({kRoute}, 2)},
                    LedgerEndCase{
                        "control-Z before the last record",
                        roads::ledgerText({kRoute}, 2) + "\x1A\r\nL01       456  1 1GHI\r\n"}),
    e2e::CaseName());

// The traceback after the diagnostic: the record count of the failing unit (the title, the counts
// and the one route record read before the announced second is missing), then the work in
// progress, innermost first.
TEST(LedgerEnd, TracebackNamesTheRecordAndTheWork) {
  e2e::Run run;
  run.files = {{"ledger.txt", roads::ledgerText({kRoute}, 2)}, {"nodes.txt", kNodeLink}};
  run.input = e2e::typed("ledger.txt", "nodes.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "Traceback, innermost first:\n"
            "  record 3 of unit 10\n"
            "  readLedger\n"
            "  runConversion\n");
}

// The node-link file's end is the normal end of the run, even before its first line.
TEST(NodeLinkEnd, EmptyFileEndsTheRunNormally) {
  for (const std::string& nodeLink : {std::string(""), std::string("\x1A\r\n")}) {
    e2e::Run run;
    run.files = {{"ledger.txt", kLedger}, {"nodes.txt", nodeLink}};
    run.input = e2e::typed("ledger.txt", "nodes.txt");
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.out, e2e::dialogue("ledger.txt", "nodes.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.made.empty());
  }
}

// A track file that is there before its route's first active link: failure 10 on unit 20 after
// the route's announcement; the track files written before stay complete, the old file untouched.
TEST(TrackOpen, ExistingTrackFileIsNotOverwritten) {
  const Route second{.code = 456, .name1 = "GHI", .name2 = "", .name3 = "JK"};
  const std::string old = "an older run's track\r\n";
  e2e::Run run;
  run.files = {{"ledger.txt", roads::ledgerText({kRoute, second})},
               {"nodes.txt", roads::nodeLinkText({Link{.points = {roads::kTokyoPoint}},
                                                  Link{.code = 456, .points = {{0, 0}}}})},
               {"00456GHIJK.trk", old}};
  run.input = e2e::typed("ledger.txt", "nodes.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  expectFailure(r, 10, "cannot overwrite existing file", 20, r.inDirectory("/00456GHIJK.trk"));
  EXPECT_EQ(r.out, e2e::dialogue("ledger.txt", "nodes.txt") + roads::kMaxSeqLine +
                       roads::announcement(0, 1, kRoute) + roads::announcement(1, 2, second));
  EXPECT_EQ(r.made, (std::map<std::string, std::string>{{"00123ABCDEF.trk", kTrack}}));
  EXPECT_EQ(r.files.at("00456GHIJK.trk"), old);
}

// The program's own stops: a console message, no diagnostic, exit status 1, every file closed.
TEST(Stop, LinkOfMoreThan500Points) {
  // The second link's route is unlisted: the stop comes before its lookup, so no "no name" line.
  const std::vector<roads::Point> points(501, roads::kTokyoPoint);
  e2e::Run run;
  run.files = {{"ledger.txt", kLedger},
               {"nodes.txt", roads::nodeLinkText({Link{.points = {roads::kTokyoPoint}},
                                                  Link{.code = 999, .points = points}})}};
  run.input = e2e::typed("ledger.txt", "nodes.txt");
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, e2e::dialogue("ledger.txt", "nodes.txt") + roads::kMaxSeqLine +
                       roads::announcement(0, 1, kRoute) +
                       "np over   500\r\nNNP parameter must be increased\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.made, (std::map<std::string, std::string>{{"00123ABCDEF.trk", kTrack}}));
}

}  // namespace
