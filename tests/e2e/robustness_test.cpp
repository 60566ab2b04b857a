// Robustness of whole runs: track file writes that the system refuses, console events in the
// middle of a long conversion, node-link files cut short at every byte, and hostile inputs (huge
// counts, repeat counts and lines, bytes that have no place in a field, names that are no plain
// file names), each with its outcome, within a time limit and a memory limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/road_network.h"

namespace {

using roads::Link;
using roads::Point;
using roads::Route;
using Files = std::map<std::string, std::string>;

const std::string kLedgerName = "ledger.txt";
const std::string kNodesName = "nodes.txt";
// "無名": the name of a route that the ledger does not list.
const std::string kUnnamed = "\x96\xB3\x96\xBC";
constexpr int kFirstUnnamedSlot = 3529;

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWithRecordEnd(const std::string& s) {
  return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0;
}

// A track file as a run may leave it: nothing yet (created, no record handed over), or whole
// records only.
bool wholeRecords(const std::string& s) {
  return s.empty() || endsWithRecordEnd(s);
}

// The five-digit code that starts a title.
std::string code5(long long code) {
  std::string digits = std::to_string(code);
  return std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// The track file of a route whose name segments hold no blank.
std::string trackName(const Route& r) {
  return code5(r.code) + r.name1 + r.name2 + r.name3 + ".trk";
}

Route unnamedRoute(int code) {
  return Route{.code = code, .name1 = kUnnamed, .name2 = "", .name3 = ""};
}

// Distinct points around Tokyo; `link` and `i` vary them so that no two track lines are alike.
std::vector<Point> pointsFor(int link, int n) {
  std::vector<Point> p;
  for (int i = 0; i < n; ++i) p.push_back({5022001 + 97 * i + 13 * link, 1283456 + 53 * i + link});
  return p;
}

e2e::Run conversionRun(const std::string& ledger, const std::string& nodeLink) {
  e2e::Run run;
  run.files = {{kLedgerName, ledger}, {kNodesName, nodeLink}};
  run.input = e2e::typed(kLedgerName, kNodesName);
  return run;
}

const std::string& dialogue() {
  static const std::string d = e2e::dialogue(kLedgerName, kNodesName);
  return d;
}

// A directory of the test's own, for files that the run directory only links to.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/rtk-robust-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~ScratchDir() { rmdir(path_.c_str()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file of `head`, a hole of `hole` bytes (read as NUL bytes, taking no disk space) and `tail`.
class SparseFile {
 public:
  SparseFile(const std::string& head, long long hole, const std::string& tail)
      : path_(dir_.path() + "/big.txt") {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path_);
    const off_t end = static_cast<off_t>(head.size()) + static_cast<off_t>(hole);
    bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ftruncate(fd, end) == 0 && lseek(fd, end, SEEK_SET) == end &&
              write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path_);
  }
  ~SparseFile() { unlink(path_.c_str()); }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  ScratchDir dir_;
  std::string path_;
};

// A named pipe that a thread of the test fills with `text` once the program has opened it, then
// holds open without writing more: the program waits for the rest of its input.
class StalledPipe {
 public:
  explicit StalledPipe(std::string text) : path_(dir_.path() + "/pipe") {
    if (mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this, t = std::move(text)] { feed(t); });
  }
  ~StalledPipe() {
    done_ = true;
    writer_.join();
    unlink(path_.c_str());
  }
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  void feed(const std::string& text) {
    int fd = -1;
    while (!done_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) usleep(1000);
    if (fd < 0) return;
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!whole) std::fprintf(stderr, "the pipe took only part of the text\n");
    while (!done_) usleep(1000);
    close(fd);
  }
  ScratchDir dir_;
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

const Route kAbc;  // 123, "ABC", "DEF": track file 00123ABCDEF.trk

std::string roadsHead(const std::string& counts) {
  return "NODELINK\r\n" + counts + "\r\nN01     1     5\r\n";
}

// The link record of nodeLinkText, then its point lines, without the last line end: what follows
// the title line, the counts line and the node record.
std::string linkBlock(const Link& l) {
  const std::string text = roads::nodeLinkText({l});
  std::size_t start = 0;
  for (int line = 0; line < 3; ++line) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.size() - 2 - start);
}

// =================================================================================================
// A write that the system refuses: the file size limit of the process makes a track file write
// fail with "file too large" once a file would grow past it.

// Four listed routes and an unlisted one, their links interleaved, with 0 to 12 points; the fifth
// link is inactive.
const std::vector<Route> kRefusalRoutes = {
    {.code = 101, .name1 = "ALPHA", .name2 = "ONE", .name3 = ""},
    {.code = 202, .name1 = "BRAVO", .name2 = "", .name3 = ""},
    {.code = 303, .name1 = "CHARLIE", .name2 = "X", .name3 = "Y"},
    {.code = 404, .name1 = "DELTA", .name2 = "", .name3 = ""}};
constexpr int kRefusalUnlisted = 555;

struct RefusalNetwork {
  e2e::Run run;
  std::vector<std::string> writes;  // the track file of every active link, in file order
  std::map<std::string, std::string> announcements;  // file -> its console line, count left out
};

RefusalNetwork refusalNetwork() {
  const int codes[] = {101, 202, 101, 303, 202, 555, 101, 404, 202, 303, 555, 404, 101, 303};
  const int counts[] = {3, 7, 0, 12, 2, 4, 5, 1, 11, 2, 1, 6, 9, 5};
  RefusalNetwork n;
  std::map<long long, std::pair<Route, int>> routes;  // code -> route, slot
  for (std::size_t s = 0; s < kRefusalRoutes.size(); ++s) {
    routes[kRefusalRoutes[s].code] = {kRefusalRoutes[s], static_cast<int>(s) + 1};
  }
  routes[kRefusalUnlisted] = {unnamedRoute(kRefusalUnlisted), kFirstUnnamedSlot};
  std::vector<Link> links;
  for (int i = 0; i < 14; ++i) {
    const int active = i == 4 ? 0 : 1;
    links.push_back(Link{.code = codes[i], .active = active, .points = pointsFor(i, counts[i])});
    const auto& [route, slot] = routes.at(codes[i]);
    if (active == 0) continue;
    n.writes.push_back(trackName(route));
    n.announcements[trackName(route)] = roads::announcement(0, slot, route).substr(4);
  }
  n.run = conversionRun(roads::ledgerText(kRefusalRoutes), roads::nodeLinkText(links));
  return n;
}

// Where each segment of a track file ends. A later segment begins with the empty line in front of
// its header line, which is the line before the empty line before its column header.
std::vector<std::size_t> segmentEnds(const std::string& file) {
  static const std::string kColumns = "\r\n\r\nH  LATITUDE    LONGITUDE\r\n";
  std::vector<std::size_t> ends;
  std::size_t at = file.find(kColumns);
  while (at != std::string::npos && (at = file.find(kColumns, at + 1)) != std::string::npos) {
    std::size_t headerLine = file.rfind("\r\n", at - 1) + 2;
    ends.push_back(headerLine - 2);
  }
  ends.push_back(file.size());
  return ends;
}

// What a run under a file size limit leaves, worked out from the run without it: the links are
// written in order, each one's text handed to the system when its file is closed; the first text
// that would take its file past the limit is refused, and that file keeps the records that fit.
struct UnderLimit {
  std::string failing;  // empty: every write fits
  Files made;
};

UnderLimit underLimit(const Files& full, const std::vector<std::string>& writes, long limit) {
  std::map<std::string, std::vector<std::size_t>> ends;
  std::map<std::string, std::size_t> written;
  for (const auto& [name, text] : full) ends[name] = segmentEnds(text);
  UnderLimit u;
  const std::size_t max = static_cast<std::size_t>(limit);
  for (const std::string& name : writes) {
    const std::string& text = full.at(name);
    std::size_t end = ends.at(name).at(written[name]++);
    if (end > max) {
      std::size_t lastLf = max == 0 ? std::string::npos : text.rfind('\n', max - 1);
      u.failing = name;
      u.made[name] = text.substr(0, lastLf == std::string::npos ? 0 : lastLf + 1);
      break;
    }
    u.made[name] = text.substr(0, end);
  }
  return u;
}

struct RefusalReference {
  RefusalNetwork network;
  e2e::Result full;
  std::size_t firstSegment;  // the bytes of the first active link's text
  std::size_t smallestFile;
  std::size_t largestFile;
};

const RefusalReference& refusalReference() {
  static const RefusalReference ref = [] {
    RefusalReference r{refusalNetwork(), {}, 0, 0, 0};
    r.full = e2e::runRoadtrk(r.network.run);
    if (r.full.status != 0 || r.full.made.size() != 5) {
      throw std::runtime_error("the run without a limit failed: " + r.full.err);
    }
    r.firstSegment = segmentEnds(r.full.made.at(r.network.writes.front())).front();
    r.smallestFile = r.largestFile = r.full.made.begin()->second.size();
    for (const auto& [name, text] : r.full.made) {
      r.smallestFile = std::min(r.smallestFile, text.size());
      r.largestFile = std::max(r.largestFile, text.size());
    }
    return r;
  }();
  return ref;
}

struct LimitCase {
  const char* what;
  std::function<long(const RefusalReference&)> limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.what;
}

long sized(std::size_t n, long plus = 0) {
  return static_cast<long>(n) + plus;
}

class RobustWriteRefused : public testing::TestWithParam<LimitCase> {};

TEST_P(RobustWriteRefused, Failure38KeepsWholeRecords) {
  const RefusalReference& ref = refusalReference();
  const long limit = GetParam().limit(ref);
  const UnderLimit expected = underLimit(ref.full.made, ref.network.writes, limit);
  e2e::Run run = ref.network.run;
  run.fileSizeLimit = limit;
  e2e::Result r = e2e::runRoadtrk(run);
  SCOPED_TRACE("file size limit " + std::to_string(limit));

  // Every file: closed before the failure and the same as without the limit, or the failing one
  // cut back to its last whole record, which is a prefix of the file without the limit.
  EXPECT_EQ(r.made, expected.made);
  for (const auto& [name, text] : r.made) {
    EXPECT_TRUE(wholeRecords(text)) << name;
    EXPECT_TRUE(startsWith(ref.full.made.at(name), text)) << name;
  }
  // The console shows the announcement of every file made and of no other.
  EXPECT_TRUE(startsWith(ref.full.out, r.out));
  for (const auto& [name, line] : ref.network.announcements) {
    EXPECT_EQ(r.out.find(line) != std::string::npos, r.made.count(name) == 1) << name;
  }
  EXPECT_EQ(r.endedBySignal, 0);
  if (expected.failing.empty()) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ref.full.out);
    return;
  }
  EXPECT_EQ(r.status, 38);
  const std::string lines = "roadtrk: " + std::string(std::strerror(EFBIG)) +
                            "\nroadtrk: severe (38): error during write, unit 20, file " +
                            r.directory + "/" + expected.failing + "\n";
  EXPECT_TRUE(startsWith(r.err, lines)) << r.err;
  EXPECT_GT(r.err.size(), lines.size()) << "no traceback";
}

INSTANTIATE_TEST_SUITE_P(
    RobustLimits, RobustWriteRefused,
    testing::Values(
        LimitCase{"no byte at all", [](const RefusalReference&) { return 0L; }},
        LimitCase{"one byte", [](const RefusalReference&) { return 1L; }},
        LimitCase{"inside the file header", [](const RefusalReference&) { return 50L; }},
        LimitCase{"inside the datum block", [](const RefusalReference&) { return 200L; }},
        LimitCase{"first segment less a byte",
                  [](const RefusalReference& r) { return sized(r.firstSegment, -1); }},
        // The first link fits exactly; its route's next link is refused before any byte.
        LimitCase{"first segment exactly",
                  [](const RefusalReference& r) { return sized(r.firstSegment); }},
        LimitCase{"first segment and a byte",
                  [](const RefusalReference& r) { return sized(r.firstSegment, 1); }},
        LimitCase{"smallest file exactly",
                  [](const RefusalReference& r) { return sized(r.smallestFile); }},
        LimitCase{"largest file less a byte",
                  [](const RefusalReference& r) { return sized(r.largestFile, -1); }},
        LimitCase{"largest file exactly",
                  [](const RefusalReference& r) { return sized(r.largestFile); }}),
    e2e::CaseName());

// The limits above, as the files of the run without a limit give them, are what they claim to be.
TEST(RobustWriteRefused, LimitsFallWhereTheyAreMeant) {
  const RefusalReference& ref = refusalReference();
  EXPECT_EQ(ref.full.made.size(), 5u);
  EXPECT_GT(ref.firstSegment, 277u);  // file header and datum block, then a segment
  EXPECT_LT(ref.smallestFile, ref.largestFile);
  // Only the largest file is refused at its own size less a byte; at its size nothing is.
  EXPECT_FALSE(
      underLimit(ref.full.made, ref.network.writes, sized(ref.largestFile, -1)).failing.empty());
  EXPECT_TRUE(
      underLimit(ref.full.made, ref.network.writes, sized(ref.largestFile)).failing.empty());
}

// =================================================================================================
// Console events in the middle of a long conversion.

// 300 listed routes and 6000 links of 1 to 9 points. A new route starts every 20 links, so the
// console and the set of track files grow through the whole run; every 13th link is inactive,
// and ten links carry unlisted codes.
struct LongNetwork {
  e2e::Run run;
  std::vector<std::string> announcements;  // in the order the console shows them
  std::vector<std::string> files;          // the track file each announcement creates
};

LongNetwork longNetwork() {
  constexpr int kRoutes = 300;
  constexpr int kLinks = 6000;
  std::vector<Route> routes;
  for (int r = 0; r < kRoutes; ++r) {
    routes.push_back(Route{.code = 10000 + 7 * r,
                           .name1 = "R" + std::to_string(r),
                           .name2 = r % 3 == 0 ? "EAST" : "",
                           .name3 = ""});
  }
  LongNetwork n;
  std::vector<Link> links;
  std::set<long long> opened;
  int unnamed = 0;
  for (int i = 0; i < kLinks; ++i) {
    const int newest = std::min(i / 20, kRoutes - 1);
    const int r = i % 20 == 0 ? newest : (i * 7919 + 3) % (newest + 1);
    Route route = routes[static_cast<std::size_t>(r)];
    int slot = r + 1;
    if (i % 600 == 300) {
      route = unnamedRoute(90000 + i / 600);
      slot = kFirstUnnamedSlot + unnamed++;
    }
    const int active = i % 13 == 5 ? 0 : 1;
    links.push_back(Link{.code = route.code,
                         .active = active,
                         .aux = i % 1000,
                         .points = pointsFor(i, 1 + (i * 31) % 9)});
    if (active == 1 && opened.insert(route.code).second) {
      n.announcements.push_back(
          roads::announcement(static_cast<int>(opened.size()) - 1, slot, route));
      n.files.push_back(trackName(route));
    }
  }
  n.run = conversionRun(roads::ledgerText(routes), roads::nodeLinkText(links));
  return n;
}

struct LongReference {
  LongNetwork network;
  e2e::Result full;
};

const LongReference& longReference() {
  static const LongReference ref = [] {
    LongReference r{longNetwork(), {}};
    r.full = e2e::runRoadtrk(r.network.run);
    if (r.full.status != 0 || r.full.made.size() != r.network.files.size()) {
      throw std::runtime_error("the uninterrupted run failed: " + r.full.err);
    }
    return r;
  }();
  return ref;
}

struct EventCase {
  const char* what;  // the event's name in the line
  int signal;
  int status;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.what;
}

struct AfterEvent {
  bool interrupted = false;  // the event came before the run's end
  bool partial = false;      // some track file was left shorter than at the run's end
};

// What an event may leave: its line and its exit status; the console as far as it got; the track
// files announced on it (the last one possibly not yet created), each a prefix of the file of the
// uninterrupted run made of whole records. Only the file of the link being written may end
// inside a segment.
testing::AssertionResult consistentAfterEvent(const e2e::Result& r, const EventCase& c,
                                              const LongReference& ref, AfterEvent& seen) {
  const e2e::Result& full = ref.full;
  const LongNetwork& net = ref.network;
  // control-C and SIGTERM end by their own signal (status 128 + its number), no other way.
  if (r.endedBySignal != 0 && 128 + r.endedBySignal != c.status) {
    return testing::AssertionFailure() << "ended by signal " << r.endedBySignal;
  }
  if (r.err.empty() && r.status == 0 && r.out == full.out && r.made == full.made) {
    return testing::AssertionSuccess();  // the run ended before the event
  }
  seen.interrupted = true;
  const std::string line =
      std::string("roadtrk: error (200): program aborting due to ") + c.what + " event\n";
  if (r.err != line) return testing::AssertionFailure() << "standard error: " << r.err;
  if (r.status != c.status) return testing::AssertionFailure() << "exit status " << r.status;
  if (!startsWith(full.out, r.out)) {
    return testing::AssertionFailure() << "console is no prefix of the uninterrupted one";
  }
  std::size_t announced = 0;
  while (announced < net.announcements.size() &&
         r.out.find(net.announcements[announced]) != std::string::npos) {
    ++announced;
  }
  std::size_t insideSegment = 0;
  for (std::size_t k = 0; k < net.files.size(); ++k) {
    const bool made = r.made.count(net.files[k]) == 1;
    if (k + 1 < announced && !made) {
      return testing::AssertionFailure() << "announced " << net.files[k] << " missing";
    }
    if (k >= announced && made) {
      return testing::AssertionFailure() << net.files[k] << " made but not announced";
    }
  }
  if (r.made.size() > announced) return testing::AssertionFailure() << "unknown files made";
  for (const auto& [name, text] : r.made) {
    const std::string& whole = full.made.at(name);
    if (!startsWith(whole, text) || !wholeRecords(text)) {
      return testing::AssertionFailure() << name << " is no prefix of whole records";
    }
    if (text.size() < whole.size()) seen.partial = true;
    const bool atSegmentEnd = text.size() == whole.size() ||
                              (!text.empty() && whole.compare(text.size(), 5, "\r\nH  ") == 0);
    if (!atSegmentEnd) ++insideSegment;
  }
  if (insideSegment > 1) {
    return testing::AssertionFailure() << insideSegment << " files end inside a segment";
  }
  return testing::AssertionSuccess();
}

class RobustInterrupt : public testing::TestWithParam<EventCase> {};

// The event comes at several points: once the console has shown a part of what the whole run
// shows, and after a part of the whole run's time.
TEST_P(RobustInterrupt, LeavesWholeRecordsAtAnyPoint) {
  const EventCase& c = GetParam();
  const LongReference& ref = longReference();
  AfterEvent seen;
  for (double part : {0.02, 0.3, 0.6, 0.9}) {
    e2e::Run run = ref.network.run;
    run.signal = c.signal;
    run.signalAfterOutput =
        static_cast<std::size_t>(part * static_cast<double>(ref.full.out.size()));
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_TRUE(consistentAfterEvent(r, c, ref, seen)) << "after console part " << part;
  }
  for (double part : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    e2e::Run run = ref.network.run;
    run.signal = c.signal;
    run.signalAfterOutput = e2e::kLedgerPrompt.size();  // the program is up and listening
    run.signalAfterMilliseconds =
        static_cast<long>(part * static_cast<double>(ref.full.milliseconds));
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_TRUE(consistentAfterEvent(r, c, ref, seen)) << "after time part " << part;
  }
  EXPECT_TRUE(seen.interrupted) << "no event came before the end of a run";
  EXPECT_TRUE(seen.partial) << "no event came in the middle of the track files";
}

// While the program waits for the rest of a link's point lines, the records of its track file
// are still held in the program; the event writes them out: the file holds its header and the
// segment's headers.
TEST_P(RobustInterrupt, WhileWaitingForInputWritesTheHeldRecords) {
  const EventCase& c = GetParam();
  const std::string block = linkBlock(Link{.code = 123, .points = pointsFor(0, 6)});
  StalledPipe pipe(roadsHead("1 1 1 0 0 0 0") + block.substr(0, block.rfind("\r\n") + 2));
  e2e::Run run;
  run.files = {{kLedgerName, roads::ledgerText({kAbc})}};
  run.symlinks = {{kNodesName, pipe.path()}};
  run.input = e2e::typed(kLedgerName, kNodesName);
  const std::string console = dialogue() + roads::kMaxSeqLine + roads::announcement(0, 1, kAbc);
  run.signal = c.signal;
  run.signalAfterOutput = console.size();
  run.signalOnceReading = true;  // the pipe's text read, the program waits for the rest
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, console);
  EXPECT_EQ(r.err,
            std::string("roadtrk: error (200): program aborting due to ") + c.what + " event\n");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.made, (Files{{"00123ABCDEF.trk",
                            roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {})}}));
}

INSTANTIATE_TEST_SUITE_P(RobustEvents, RobustInterrupt,
                         testing::Values(EventCase{"control-C", SIGINT, 130},
                                         EventCase{"control-BREAK", SIGQUIT, 1},
                                         EventCase{"window-CLOSE", SIGHUP, 2},
                                         EventCase{"termination request", SIGTERM, 143}),
                         e2e::CaseName());

// =================================================================================================
// A standard descriptor closed at the start. A file that the program opens must not take its
// number: a diagnostic, or an event's line, would then be written into that file. Each case checks
// that both input files are left as they were.

struct ClosedCase {
  const char* what;
  std::vector<int> closed;
  std::string ledger;
  std::string nodeLink;
  std::string out;  // the whole console
  int status;
  std::string err;  // the start of standard error
  Files made;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
  *os << c.what;
}

class RobustClosedDescriptor : public testing::TestWithParam<ClosedCase> {};

TEST_P(RobustClosedDescriptor, NoTextLandsInAFile) {
  const ClosedCase& c = GetParam();
  e2e::Run run = conversionRun(c.ledger, c.nodeLink);
  run.closedDescriptors = c.closed;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.files.at(kLedgerName), c.ledger);
  EXPECT_EQ(r.files.at(kNodesName), c.nodeLink);
  EXPECT_EQ(r.made, c.made);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
  EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
}

// A ledger record whose route code is no integer, and a node-link file whose second link record's
// route code is none: failure 64, after the ledger or after the first track file.
const std::string kBadLedger = roads::joined({"LEDGER", "1 2 3 4 5 1 7", "L01       12X  1 1ABC"});
std::string badSecondLink() {
  std::string text = roads::nodeLinkText({Link{.code = 123, .points = {roads::kTokyoPoint}},
                                          Link{.code = 456, .points = {roads::kTokyoPoint}}});
  return text.replace(text.find("       456"), 10, "       4X6");
}

INSTANTIATE_TEST_SUITE_P(
    RobustClosed, RobustClosedDescriptor,
    testing::Values(
        ClosedCase{"standard error closed at a ledger failure",
                   {2},
                   kBadLedger,
                   roads::nodeLinkText({}),
                   dialogue(),
                   64,
                   "",
                   {}},
        ClosedCase{"standard error closed at a node-link failure",
                   {2},
                   roads::ledgerText({kAbc}),
                   badSecondLink(),
                   dialogue() + roads::kMaxSeqLine + roads::announcement(0, 1, kAbc),
                   64,
                   "",
                   {{"00123ABCDEF.trk",
                     roads::trackFileHead(true) +
                         roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine})}}},
        // Without standard output or input, their first use fails as before.
        ClosedCase{"standard output closed",
                   {1},
                   roads::ledgerText({kAbc}),
                   roads::nodeLinkText({}),
                   "",
                   38,
                   "roadtrk: " + std::string(std::strerror(EBADF)) +
                       "\nroadtrk: severe (38): error during write, unit -1, file CONOUT$\n",
                   {}},
        ClosedCase{"standard input closed",
                   {0},
                   roads::ledgerText({kAbc}),
                   roads::nodeLinkText({}),
                   e2e::kLedgerPrompt,
                   39,
                   "roadtrk: " + std::string(std::strerror(EBADF)) +
                       "\nroadtrk: severe (39): error during read, unit -4, file CONIN$\n",
                   {}}),
    e2e::CaseName());

// An event in the middle of a long conversion, without standard error: the event's line goes
// nowhere, and above all not into the node-link file that is being read.
TEST(RobustClosedDescriptor, EventWithoutStandardError) {
  const LongReference& ref = longReference();
  e2e::Run run = ref.network.run;
  run.closedDescriptors = {2};
  run.signal = SIGINT;
  run.signalAfterOutput = ref.full.out.size() / 2;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_TRUE(r.files.at(kNodesName) == ref.network.run.files.at(kNodesName))
      << "the node-link file was written to";
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(startsWith(ref.full.out, r.out));
  EXPECT_LT(r.made.size(), ref.full.made.size());
  for (const auto& [name, text] : r.made) {
    EXPECT_TRUE(startsWith(ref.full.made.at(name), text) && wholeRecords(text)) << name;
  }
}

// =================================================================================================
// Node-link files cut short. The end of the node-link file is the normal end at any read, and a
// record cut short reads as if padded with blanks, so every cut converts with exit status 0 and
// nothing on standard error: a cut inside an integer field leaves fewer digits, never an invalid
// field (the files here hold no sign in the counts line, where a sign alone would be a value
// syntax failure).

// Cut at a record boundary (after a line feed), the run is the first part of the whole file's
// run: its console and every track file are prefixes of those of the whole file, of whole records.
// A cut file ends normally; standard error has nothing but, when links are missing, the one
// warning line that says so.
bool quietOrWarnedOfEarlyEnd(const std::string& err) {
  return err.empty() || (startsWith(err, "roadtrk: warning: the node-link file ended after ") &&
                         err.find('\n') == err.size() - 1);
}

testing::AssertionResult prefixOfWholeRun(const e2e::Result& r, const e2e::Result& whole) {
  if (r.status != 0 || !quietOrWarnedOfEarlyEnd(r.err) || r.endedBySignal != 0) {
    return testing::AssertionFailure() << "status " << r.status << ", " << r.err;
  }
  if (!startsWith(whole.out, r.out)) return testing::AssertionFailure() << "console differs";
  for (const auto& [name, text] : r.made) {
    auto it = whole.made.find(name);
    if (it == whole.made.end()) return testing::AssertionFailure() << "extra file " << name;
    if (!startsWith(it->second, text) || !endsWithRecordEnd(text)) {
      return testing::AssertionFailure() << name << " is no prefix of whole records";
    }
  }
  return testing::AssertionSuccess();
}

// Cut inside a record, the run reads the records before it as the run cut at its start does, then
// the part of the record as a last record: it extends that run's console and files, and may add
// the file of one more route.
testing::AssertionResult extendsRecordRun(const e2e::Result& r, const e2e::Result& before) {
  if (r.status != 0 || !quietOrWarnedOfEarlyEnd(r.err) || r.endedBySignal != 0) {
    return testing::AssertionFailure() << "status " << r.status << ", " << r.err;
  }
  if (!startsWith(r.out, before.out)) return testing::AssertionFailure() << "console differs";
  for (const auto& [name, text] : before.made) {
    auto it = r.made.find(name);
    if (it == r.made.end() || !startsWith(it->second, text)) {
      return testing::AssertionFailure() << name << " lost text";
    }
  }
  if (r.made.size() > before.made.size() + 1) {
    return testing::AssertionFailure() << "more than one file added";
  }
  for (const auto& [name, text] : r.made) {
    if (!endsWithRecordEnd(text)) return testing::AssertionFailure() << name << " ends in a record";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult sameRun(const e2e::Result& a, const e2e::Result& b) {
  if (a.status != b.status || a.err != b.err || a.out != b.out || a.made != b.made) {
    return testing::AssertionFailure() << "the runs differ";
  }
  return testing::AssertionSuccess();
}

e2e::Result convertCut(e2e::Run run, const std::string& nodeLinkName, const std::string& text) {
  run.files[nodeLinkName] = text;
  return e2e::runRoadtrk(run);
}

// Runs `text` cut at the end of every record and, with `everyByte`, after every byte, checking
// each run against the whole run and against the run cut at the start of its record. A cut inside
// a record is also run with a line feed added every `withLineEndEvery` bytes, and always when the
// cut falls between the CR and the LF of a line end: bytes after the last line feed are a record
// as if a line feed followed them, so the line feed must change nothing.
void checkCuts(const e2e::Run& base, const std::string& nodeLinkName, const std::string& text,
               bool everyByte, std::size_t withLineEndEvery) {
  const e2e::Result whole = convertCut(base, nodeLinkName, text);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_FALSE(whole.made.empty());
  e2e::Result atRecordStart = convertCut(base, nodeLinkName, "");
  ASSERT_TRUE(prefixOfWholeRun(atRecordStart, whole));
  for (std::size_t k = 1; k <= text.size(); ++k) {
    const std::string cut = text.substr(0, k);
    if (text[k - 1] == '\n') {
      e2e::Result r = convertCut(base, nodeLinkName, cut);
      ASSERT_TRUE(prefixOfWholeRun(r, whole)) << "cut after byte " << k;
      atRecordStart = std::move(r);
      continue;
    }
    if (!everyByte) continue;
    e2e::Result r = convertCut(base, nodeLinkName, cut);
    ASSERT_TRUE(extendsRecordRun(r, atRecordStart)) << "cut after byte " << k;
    const bool beforeLf = k < text.size() && text[k] == '\n';
    if (beforeLf || k % withLineEndEvery == 0) {
      ASSERT_TRUE(sameRun(r, convertCut(base, nodeLinkName, cut + "\n")))
          << "cut after byte " << k << " and the same with a line feed";
    }
  }
}

// A small network with a link block of each kind, cut after every byte: a written link of two
// points, a skipped link of an unlisted route, then the first route again with six points (two
// point lines), appended to its file.
TEST(RobustTruncatedNodeLink, EveryByteOfASmallFile) {
  const std::vector<Link> links = {
      Link{.code = 7, .points = pointsFor(1, 2)},
      Link{.code = 9, .active = 0, .aux = 3, .points = pointsFor(2, 1)},
      Link{.code = 7, .points = pointsFor(3, 6)},
  };
  const std::string nodeLink = roads::nodeLinkText(links);
  ASSERT_LT(nodeLink.size(), 400u);
  const e2e::Run base = conversionRun(
      roads::ledgerText({Route{.code = 7, .name1 = "SEVEN", .name2 = "", .name3 = ""}}), "");
  checkCuts(base, kNodesName, nodeLink, /*everyByte=*/true, /*withLineEndEvery=*/16);
}

// The bundled sample data, cut at the end of every record.
TEST(RobustTruncatedNodeLink, SampleFileAtEveryRecordEnd) {
  auto read = [](const std::string& name) {
    std::ifstream f(std::string(ROADTRK_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const std::string ledger = read("ledger.txt");
  const std::string roads = read("roads.txt");
  ASSERT_FALSE(ledger.empty());
  ASSERT_FALSE(roads.empty());
  e2e::Run base;
  base.files = {{"ledger.txt", ledger}};
  base.input = e2e::typed("ledger.txt", "roads.txt");
  checkCuts(base, "roads.txt", roads, /*everyByte=*/false, 1);
}

// =================================================================================================
// Hostile inputs. Each run has a time limit and is started so that its peak resident set is the
// program's own; that must stay under kPeakRssLimitKiB, whatever the size of the input. Measured
// peaks: about 2.5 MiB for every case here in the normal build, the 1 GiB lines included, and
// about 12 MiB in the sanitizer build, most of it the sanitizers' own run-time.
constexpr long kPeakRssLimitKiB = 32 * 1024;

e2e::Result runBounded(e2e::Run run, int seconds) {
  run.measureMemory = true;
  run.timeoutSeconds = seconds;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.endedBySignal, 0) << "killed at the time limit of " << seconds << " s";
  EXPECT_GT(r.peakRssKiB, 0);
  EXPECT_LE(r.peakRssKiB, kPeakRssLimitKiB);
  testing::Test::RecordProperty("peakRssKiB", std::to_string(r.peakRssKiB));
  return r;
}

// ---- Node-link files with a line of 1 GiB, made sparse in a directory of the test's own (a hole
// reads as NUL bytes and takes no disk space); the run's node-link file is a link to it. A long
// line changes nothing of the run: the same file without the hole converts the same way.

constexpr long long kGiB = 1024LL * 1024 * 1024;

struct HugeLineCase {
  const char* what;
  std::string head;     // before the hole
  long long hole;       // NUL bytes
  std::string tail;     // after the hole
  std::string console;  // after the dialogue
  std::size_t files;
};

void PrintTo(const HugeLineCase& c, std::ostream* os) {
  *os << c.what;
}

class RobustHugeLine : public testing::TestWithParam<HugeLineCase> {};

TEST_P(RobustHugeLine, ReadsLikeTheShortFile) {
  const HugeLineCase& c = GetParam();
  SparseFile big(c.head, c.hole, c.tail);
  e2e::Run run;
  run.files = {{kLedgerName, roads::ledgerText({kAbc})}};
  run.symlinks = {{kNodesName, big.path()}};
  run.input = e2e::typed(kLedgerName, kNodesName);
  e2e::Result r = runBounded(run, 60);
  e2e::Result shortFile =
      e2e::runRoadtrk(conversionRun(roads::ledgerText({kAbc}), c.head + c.tail));
  EXPECT_EQ(r.status, 0);
  // Nothing on standard error but, where the file holds fewer links than it announces, the
  // warning that says so (which the short file gives too).
  EXPECT_TRUE(r.err.empty() || r.err.rfind("roadtrk: warning: the node-link file ended", 0) == 0)
      << r.err;
  EXPECT_EQ(r.out, dialogue() + c.console);
  EXPECT_EQ(r.made.size(), c.files);
  EXPECT_TRUE(sameRun(r, shortFile));
}

const std::string kPointFields = " 5022001 1283456";

INSTANTIATE_TEST_SUITE_P(
    RobustLines, RobustHugeLine,
    testing::Values(
        // The first word is the value of line 1; the rest of the line is passed over.
        HugeLineCase{"whole file one line of a word and 1 GiB", "NODELINK ", kGiB, "", "", 0},
        // No word at all: 256 MiB only, as every byte is looked at for a value (about 3 s a GiB
        // in the sanitizer build).
        HugeLineCase{"whole file 256 MiB of NUL bytes", "", kGiB / 4, "", "", 0},
        // A node record whose columns after its last field run on for 1 GiB with no line end.
        HugeLineCase{"node record of 1 GiB without line end",
                     "NODELINK\r\n1 1 1 0 0 0 0\r\nN01     1     5" + std::string(60, ' '), kGiB,
                     "", "MAX SEQ OF NODE:      5\r\n", 0},
        // The point line of the first link runs on for 1 GiB; the second link follows it.
        HugeLineCase{"point line of 1 GiB between two links",
                     roadsHead("1 1 2 0 0 0 0") +
                         linkBlock(Link{.code = 123, .points = {roads::kTokyoPoint}}),
                     kGiB,
                     "\r\n" + linkBlock(Link{.code = 123, .points = {{5030000, 1285000}}}) + "\r\n",
                     roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 1}),
    e2e::CaseName());

// ---- Other hostile inputs, with the outcome each must have.

struct HostileCase {
  const char* what;
  std::string ledger;
  std::string nodeLink;
  std::string input;    // the typed names
  std::string console;  // after the dialogue
  int status;
  std::string diagnostic;    // the diagnostic line after "roadtrk: ", "{dir}" for the run directory
  Files made;                // every track file, byte for byte
  std::string warning = "";  // standard error of a run without a diagnostic
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.what;
}

class RobustHostileInput : public testing::TestWithParam<HostileCase> {};

void expectOutcome(const HostileCase& c) {
  e2e::Run run = conversionRun(c.ledger, c.nodeLink);
  run.directories = {"data"};
  if (!c.input.empty()) run.input = c.input;
  e2e::Result r = runBounded(run, 30);
  const std::size_t typedEnd = r.out.find("\r\n", r.out.find("\r\n") + 2);
  ASSERT_NE(typedEnd, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(typedEnd + 2), c.console);
  EXPECT_EQ(r.status, c.status);
  std::string diagnostic = c.diagnostic;
  if (std::size_t at = diagnostic.find("{dir}"); at != std::string::npos) {
    diagnostic.replace(at, 5, r.directory);
  }
  EXPECT_EQ(r.diagnostic(), diagnostic.empty() ? "" : "roadtrk: " + diagnostic);
  if (diagnostic.empty()) {
    EXPECT_EQ(r.err, c.warning);
  }
  EXPECT_EQ(r.made, c.made);
}

TEST_P(RobustHostileInput, HasItsOutcome) {
  expectOutcome(GetParam());
}

// ---- Building the hostile inputs

std::string roads(const std::string& counts, const std::vector<Link>& links) {
  std::string text = roadsHead(counts);
  for (const Link& l : links) text += linkBlock(l) + "\r\n";
  return text;
}

const std::vector<Link> kOneLink = {Link{.code = 123, .points = {roads::kTokyoPoint}}};
const std::string kAbcLedger = roads::ledgerText({kAbc});
const std::string kAbcTrack =
    roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine});
const Files kAbcFiles = {{"00123ABCDEF.trk", kAbcTrack}};

std::string oneRouteFile(const std::string& title) {
  return roads::trackFileHead(true) + roads::firstSegment(title, {roads::kTokyoPointLine});
}

// A ledger record with the raw text of its columns 4-13 (the route code).
std::string ledgerWithCodeText(const std::string& code, const std::string& name) {
  return roads::joined(
      {"LEDGER", "1 2 3 4 5 1 7", "L01" + code + "  1 1" + roads::padded(name, 24)});
}

// The link record of a one-point link of route 123, with columns `at` onwards replaced.
std::string linkRecordWith(std::size_t at, const std::string& bytes) {
  std::string record = linkBlock(kOneLink.front());
  record = record.substr(0, record.find("\r\n"));
  return record.replace(at - 1, bytes.size(), bytes);
}

std::string withLinkRecord(const std::string& record, const std::string& pointLine) {
  return roadsHead("1 1 1 0 0 0 0") + record + "\r\n" + pointLine + "\r\n";
}

std::string conversionError(const std::string& file) {
  return "severe (64): input conversion error, unit 10, file {dir}/" + file;
}

// 100 000 active links of distinct unlisted codes 1 to 100 000, one point each.
std::string manyUnlisted() {
  std::string text = roadsHead("1 1 100000 0 0 0 0");
  for (int code = 1; code <= 100000; ++code) {
    text += linkBlock(Link{.code = code, .points = {roads::kTokyoPoint}}) + "\r\n";
  }
  return text;
}

std::string manyUnlistedConsole() {
  std::string console = roads::kMaxSeqLine;
  for (int code = 1; code <= 72; ++code) {
    console += roads::right(code, 5) + " link has no name\r\n" +
               roads::announcement(code - 1, kFirstUnnamedSlot + code - 1, unnamedRoute(code));
  }
  return console + "unnamed over    72\r\nroute table parameter must be increased\r\n";
}

Files manyUnlistedFiles() {
  Files files;
  for (int code = 1; code <= 72; ++code) {
    files[code5(code) + kUnnamed + ".trk"] = oneRouteFile(code5(code) + kUnnamed);
  }
  return files;
}

std::string ledgerOf(int records, int announced) {
  std::vector<Route> routes;
  for (int i = 1; i <= records; ++i)
    routes.push_back(Route{.code = i, .name1 = "R", .name2 = "", .name3 = ""});
  return roads::ledgerText(routes, announced);
}

const std::string kLedgerStop = "ledger over  3528\r\nroute table parameter must be increased\r\n";

// A route whose name segments are given; its first link is written.
HostileCase namedRoute(const char* what, const Route& route, const std::string& file) {
  const std::string title = file.substr(0, file.size() - 4);
  return HostileCase{
      what,
      roads::ledgerText({route}),
      roads("1 1 1 0 0 0 0", {Link{.code = route.code, .points = {roads::kTokyoPoint}}}),
      "",
      roads::kMaxSeqLine + roads::announcement(0, 1, route),
      0,
      "",
      {{file, oneRouteFile(title)}}};
}

const std::string kNul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    RobustCounts, RobustHostileInput,
    testing::Values(
        // The counts are limits of loops that the end of the file ends.
        HostileCase{"node and link counts of 2147483647 in a short file",
                    kAbcLedger,
                    roads("1 2147483647 2147483647 0 0 0 0", kOneLink),
                    "",
                    "",
                    0,
                    "",
                    {},
                    "roadtrk: warning: the node-link file ended after 0 of 2147483647 links\n"},
        HostileCase{"link count of 2147483647 with one link", kAbcLedger,
                    roads("1 1 2147483647 0 0 0 0", kOneLink), "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles,
                    "roadtrk: warning: the node-link file ended after 1 of 2147483647 links\n"},
        // A repeat count stands for its values one at a time, however many.
        HostileCase{"repeat count of 2147483647 zeros",
                    kAbcLedger,
                    roads("2147483647*0", kOneLink),
                    "",
                    "MAX SEQ OF NODE:      0\r\n",
                    0,
                    "",
                    {},
                    // No link counted, and a link block left unread.
                    "roadtrk: warning: the node-link file " + kNodesName +
                        " yields no link from its lines; is it the ledger? The ledger comes "
                        "first: roadtrk LEDGER NODELINK\n"},
        HostileCase{"repeat count of 2147483647 null values", kAbcLedger,
                    roads("9 2*1 2147483647*", kOneLink), "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles},
        HostileCase{
            "ledger counts by a repeat count of 2147483647",
            roads::joined({"LEDGER", "2147483647*1"}) + kAbcLedger.substr(kAbcLedger.find("L01")),
            roads("1 1 1 0 0 0 0", kOneLink), "",
            roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles},
        HostileCase{"ledger announcing 2147483647 records",
                    ledgerOf(3, 2147483647),
                    roads("1 1 1 0 0 0 0", kOneLink),
                    "",
                    kLedgerStop,
                    1,
                    "",
                    {}}),
    e2e::CaseName());

// Inputs too large to be built for every process of the test binary: built in their test.

TEST(RobustHostileSize, LedgerAnnouncingAndHolding3529Records) {
  expectOutcome(HostileCase{
      "", ledgerOf(3529, 3529), roads("1 1 1 0 0 0 0", kOneLink), "", kLedgerStop, 1, "", {}});
}

// Only 72 unlisted codes fit; the file goes on far beyond the stop.
TEST(RobustHostileSize, HundredThousandDistinctUnlistedCodes) {
  expectOutcome(HostileCase{"", roads::ledgerText({}), manyUnlisted(), "", manyUnlistedConsole(), 1,
                            "", manyUnlistedFiles()});
}

INSTANTIATE_TEST_SUITE_P(
    RobustIntegers, RobustHostileInput,
    testing::Values(
        HostileCase{"route code 2147483647",
                    ledgerWithCodeText("2147483647", "MAX"),
                    withLinkRecord(linkRecordWith(36, "2147483647"), kPointFields),
                    "",
                    roads::kMaxSeqLine + "   0    1 ***** " + roads::padded("MAX", 46) + "\r\n",
                    0,
                    "",
                    {{"*****MAX.trk", oneRouteFile("*****MAX")}}},
        HostileCase{"route code 2147483648 in the ledger",
                    ledgerWithCodeText("2147483648", "MAX"),
                    roads("1 1 1 0 0 0 0", kOneLink),
                    "",
                    "",
                    64,
                    conversionError(kLedgerName),
                    {}},
        HostileCase{"route code 2147483648 in a link record",
                    kAbcLedger,
                    withLinkRecord(linkRecordWith(36, "2147483648"), kPointFields),
                    "",
                    roads::kMaxSeqLine,
                    64,
                    conversionError(kNodesName),
                    {}},
        HostileCase{"counts value -2147483648", kAbcLedger,
                    roads("-2147483648 1 1 0 0 0 0", kOneLink), "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles},
        HostileCase{"counts value 2147483648",
                    kAbcLedger,
                    roads("2147483648 1 1 0 0 0 0", kOneLink),
                    "",
                    "",
                    64,
                    conversionError(kNodesName),
                    {}},
        HostileCase{"counts value -2147483649",
                    kAbcLedger,
                    roads("-2147483649 1 1 0 0 0 0", kOneLink),
                    "",
                    "",
                    64,
                    conversionError(kNodesName),
                    {}}),
    e2e::CaseName());

INSTANTIATE_TEST_SUITE_P(
    RobustBytes, RobustHostileInput,
    testing::Values(
        HostileCase{"NUL in the point count",
                    kAbcLedger,
                    withLinkRecord(linkRecordWith(50, kNul), kPointFields),
                    "",
                    roads::kMaxSeqLine,
                    64,
                    conversionError(kNodesName),
                    {}},
        HostileCase{"tab in a point field",
                    kAbcLedger,
                    withLinkRecord(linkRecordWith(1, "L01"), "  5022\t011283456"),
                    "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc),
                    64,
                    conversionError(kNodesName),
                    {{"00123ABCDEF.trk",
                      roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {})}}},
        HostileCase{"lone CR in the route code",
                    kAbcLedger,
                    withLinkRecord(linkRecordWith(40, "\r"), kPointFields),
                    "",
                    roads::kMaxSeqLine,
                    64,
                    conversionError(kNodesName),
                    {}},
        // Only the carriage return right before the line feed ends the record; one more is data,
        // which is read only where a field lies.
        HostileCase{"CR CR LF after the read fields", kAbcLedger,
                    withLinkRecord(linkRecordWith(1, "L01") + "\r", kPointFields + "\r"), "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles},
        HostileCase{"CR CR LF inside a read field",
                    kAbcLedger,
                    withLinkRecord(linkRecordWith(46, "     2"), kPointFields + "\r"),
                    "",
                    roads::kMaxSeqLine + roads::announcement(0, 1, kAbc),
                    64,
                    conversionError(kNodesName),
                    {{"00123ABCDEF.trk",
                      roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {})}}},
        // In a name segment every byte but the blank is data, in the title, the file name and
        // the console.
        namedRoute("tab and lone CR in name segments",
                   Route{.code = 7, .name1 = "A\tB", .name2 = "C\rD", .name3 = ""},
                   "00007A\tBC\rD.trk"),
        namedRoute("NUL after the blanks of name segments",
                   Route{.code = 7, .name1 = "AB C" + kNul, .name2 = "X " + kNul, .name3 = ""},
                   "00007ABX.trk")),
    e2e::CaseName());

INSTANTIATE_TEST_SUITE_P(
    RobustNames, RobustHostileInput,
    testing::Values(
        namedRoute("dot segments", Route{.code = 7, .name1 = "..", .name2 = "", .name3 = ""},
                   "00007...trk"),
        namedRoute("dots in every segment",
                   Route{.code = 7, .name1 = "A", .name2 = "..", .name3 = "."}, "00007A....trk"),
        // 95 5C is a Shift-JIS character whose second byte is a backslash; a backslash alone is
        // an ordinary byte of a name here.
        namedRoute("Shift-JIS second byte 5C and a backslash",
                   Route{.code = 7, .name1 = "\x95\x5C", .name2 = "\\", .name3 = ""},
                   "00007\x95\x5C\\.trk"),
        HostileCase{
            "slash in the third name segment",
            roads::ledgerText({Route{.code = 7, .name1 = "A", .name2 = "", .name3 = "B/C"}}),
            roads("1 1 1 0 0 0 0", {Link{.code = 7, .points = {roads::kTokyoPoint}}}),
            "",
            roads::kMaxSeqLine +
                roads::announcement(0, 1, Route{.code = 7, .name1 = "A", .name2 = "", .name3 = ""}),
            43,
            "severe (43): " + e2e::kNameErrorText + ", unit 20, file {dir}/00007AB/C.trk",
            {}},
        // Bytes after the 40th are not read: the name is 40 blanks, which is no name.
        HostileCase{"typed name of 40 blanks and then a name",
                    kAbcLedger,
                    roads("1 1 1 0 0 0 0", kOneLink),
                    std::string(40, ' ') + kLedgerName + "\n" + kNodesName + "\n",
                    "",
                    29,
                    "severe (29): file not found, unit 10, file {dir}/",
                    {}},
        HostileCase{"typed name into a missing folder",
                    kAbcLedger,
                    roads("1 1 1 0 0 0 0", kOneLink),
                    e2e::typed(kLedgerName, "data/no/nodes.txt"),
                    "",
                    29,
                    "severe (29): file not found, unit 10, file {dir}/data/no/nodes.txt",
                    {}},
        HostileCase{"typed name of a directory",
                    kAbcLedger,
                    roads("1 1 1 0 0 0 0", kOneLink),
                    e2e::typed(kLedgerName, "data"),
                    "",
                    9,
                    "severe (9): permission to access file denied, unit 10, file {dir}/data",
                    {}},
        // A typed line of 1 MiB: its first 40 bytes are the name.
        HostileCase{
            "typed line of 1 MiB", kAbcLedger, roads("1 1 1 0 0 0 0", kOneLink),
            roads::padded(kLedgerName, 40) + std::string(1 << 20, 'x') + "\n" + kNodesName + "\n",
            roads::kMaxSeqLine + roads::announcement(0, 1, kAbc), 0, "", kAbcFiles}),
    e2e::CaseName());

}  // namespace
