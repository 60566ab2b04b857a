// Every system call of a small run refused in turn. The run is made once undisturbed, with the
// seam of the platform layer logging every call; then, for each call of a kind and each error of
// this system's list, it is made again with that one call refused (in a process of its own: the
// run ends the process). A refusal must end the run with the catalog's status and one diagnostic
// naming the unit and the file, leave the console and every track file as they were when the call
// came (the files closed before it complete, the one being written cut at a whole record), or,
// where the system's error allows another way (EINTR, a read-only second try of an input file),
// leave the run as it was undisturbed. A transfer that moves fewer bytes than asked changes
// nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "faults/call_log.h"
#include "support/road_network.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using roads::Link;
using roads::Route;
using Files = std::map<std::string, std::string>;

// What a refusal of an open becomes.
enum class AsOpen { retried, readOnly, fails };

struct SystemError {
  const char* name;
  int code;
  AsOpen asOpen;
  int openStatus;    // with AsOpen::fails
  int folderStatus;  // of the output folder's check; 0: retried
};

#ifdef _WIN32
const std::vector<SystemError> kErrors = {
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, AsOpen::fails, 30, 30},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, AsOpen::readOnly, 0, 9},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, AsOpen::readOnly, 0, 30},
    {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, AsOpen::fails, 43, 43},
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, AsOpen::fails, 29, 29},
    {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, AsOpen::fails, 30, 30},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, AsOpen::fails, 30, 30},
};
#else
const std::vector<SystemError> kErrors = {
    {"EIO", EIO, AsOpen::fails, 30, 30},
    {"ENOSPC", ENOSPC, AsOpen::fails, 30, 30},
    {"EFBIG", EFBIG, AsOpen::fails, 30, 30},
    {"EACCES", EACCES, AsOpen::readOnly, 0, 9},
    {"EMFILE", EMFILE, AsOpen::fails, 30, 30},
    {"ENOENT", ENOENT, AsOpen::fails, 29, 29},
    {"ENAMETOOLONG", ENAMETOOLONG, AsOpen::fails, 43, 43},
    {"ENXIO", ENXIO, AsOpen::fails, 42, 42},
    // Every call the program makes is retried or taken as done after an interruption.
    {"EINTR", EINTR, AsOpen::retried, 0, 0},
};
#endif

// The refusal of a write that a full disk gives.
#ifdef _WIN32
const SystemError kDiskFull = kErrors[0];
#else
const SystemError kDiskFull = kErrors[1];
#endif

// The catalog's texts, as the manual page lists them.
std::string catalogText(int status) {
  static const std::map<int, std::string> texts = {
      {28, "CLOSE error"},        {29, "file not found"},        {30, "open failure"},
      {38, "error during write"}, {39, "error during read"},     {42, "no such device"},
      {43, e2e::kNameErrorText},  {47, "write to READONLY file"}};
  if (status == 9) return "permission to access file denied";
  return texts.at(status);
}

// Failures that put the system's own text on a line of its own before the diagnostic.
bool withSystemText(int status) {
  return status == 28 || status == 30 || status == 38 || status == 39;
}

// ---- the run -----------------------------------------------------------------------------------

const std::string kLedgerName = "ledger.txt";
const std::string kNodesName = "nodes.txt";
constexpr int kUnlisted = 777;

// Two listed routes and an unlisted one: ALPHA is created, appended to later, BRAVO comes after
// an inactive link of its own, and the unlisted code gets a console line of its own and a file.
e2e::Run smallRun() {
  const std::vector<Route> routes = {{.code = 101, .name1 = "ALPHA", .name2 = "", .name3 = ""},
                                     {.code = 202, .name1 = "BRAVO", .name2 = "", .name3 = ""}};
  auto points = [](int link, int n) {
    std::vector<roads::Point> p;
    for (int i = 0; i < n; ++i) p.push_back({5022001 + 97 * i + 13 * link, 1283456 + 53 * i});
    return p;
  };
  const std::vector<Link> links = {
      {.code = 101, .active = 1, .points = points(0, 7)},
      {.code = 202, .active = 0, .aux = 9, .points = points(1, 2)},
      {.code = 202, .active = 1, .points = points(2, 3)},
      {.code = 101, .active = 1, .points = points(3, 12)},
      {.code = kUnlisted, .active = 1, .points = points(4, 1)},
  };
  e2e::Run run;
  run.files = {{kLedgerName, roads::ledgerText(routes)},
               {kNodesName, roads::nodeLinkText(links)},
               {"faults.plan", ""}};
  run.input = e2e::typed(kLedgerName, kNodesName);
  return run;
}

// Input is read in pieces of this size, so that reads of the node-link file also come while a
// track file is open.
const std::string kReadSize = "read-size 256\n";

using faults::CallLine;
using faults::lastPart;

struct Outcome {
  e2e::Result result;
  std::vector<CallLine> calls;
};

// The run with `plan`; the driver's log of calls is taken out of the files it made.
Outcome runWith(const std::string& plan) {
  e2e::Run run = smallRun();
  run.files["faults.plan"] = kReadSize + plan;
  Outcome o{e2e::runRoadtrk(run), {}};
  auto log = o.result.made.find("calls.log");
  if (log == o.result.made.end()) return o;
  o.calls = faults::readCallLog(log->second);
  o.result.made.erase(log);
  o.result.files.erase("calls.log");
  return o;
}

const Outcome& undisturbed() {
  static const Outcome o = [] {
    Outcome r = runWith("");
    if (r.result.status != 0 || r.result.made.size() != 3 || r.calls.empty()) {
      throw std::runtime_error("the undisturbed run failed: " + r.result.err);
    }
    return r;
  }();
  return o;
}

// ---- the points of the run ---------------------------------------------------------------------

// One call of the undisturbed run: its place among all calls and among those of its kind.
struct Point {
  std::size_t index;
  unsigned nth;
  const CallLine* call;
};

std::vector<Point> pointsOf(const std::string& kind) {
  std::vector<Point> points;
  unsigned nth = 0;
  const std::vector<CallLine>& calls = undisturbed().calls;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == kind) points.push_back({i, ++nth, &calls[i]});
  }
  return points;
}

bool isConsole(const std::string& file) {
  return file == "CONIN$" || file == "CONOUT$";
}
bool isInput(const std::string& file) {
  return file == kLedgerName || file == kNodesName;
}

int unitOf(const std::string& file) {
  if (file == "CONIN$") return -4;
  if (file == "CONOUT$") return -1;
  return isInput(file) ? 10 : 20;
}

// The state of the track files and the console when the call at `index` comes.
struct Before {
  Files done;                        // each file opened so far: the bytes handed to the system
  std::map<std::string, bool> open;  // whether its unit is connected
  std::map<std::string, std::size_t> nextWrite;  // the size of its next write
  std::size_t consoleBytes = 0;
};

Before before(std::size_t index) {
  const Outcome& ref = undisturbed();
  Before b;
  for (std::size_t i = 0; i < ref.calls.size(); ++i) {
    const CallLine& c = ref.calls[i];
    if (isInput(c.file) || c.file == "CONIN$" || c.file == "stderr") continue;
    if (i >= index) {
      if (c.call == "write" && b.open[c.file] && b.nextWrite.count(c.file) == 0) {
        b.nextWrite[c.file] = c.size;
      }
      continue;
    }
    if (c.file == "CONOUT$") {
      if (c.call == "write") b.consoleBytes += c.size;
      continue;
    }
    if (c.call == "open") {
      b.done[c.file];
      b.open[c.file] = true;
    }
    if (c.call == "write") {
      b.done[c.file] += ref.result.made.at(c.file).substr(b.done[c.file].size(), c.size);
    }
    if (c.call == "close") b.open[c.file] = false;
  }
  return b;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ---- checks ------------------------------------------------------------------------------------

// The refused (or shortened) call is where the plan put it, after the same calls as undisturbed.
void expectLanded(const Outcome& o, const Point& p, bool shortened) {
  const std::vector<CallLine>& ref = undisturbed().calls;
  ASSERT_GT(o.calls.size(), p.index) << "the run ended before the call";
  for (std::size_t i = 0; i < p.index; ++i) {
    EXPECT_EQ(o.calls[i].call + " " + o.calls[i].file, ref[i].call + " " + ref[i].file) << i;
  }
  EXPECT_EQ(o.calls[p.index].call, p.call->call);
  EXPECT_EQ(o.calls[p.index].file, p.call->file);
  EXPECT_EQ(o.calls[p.index].shortened, shortened);
  EXPECT_EQ(o.calls[p.index].refusedWith != 0, !shortened);
}

void expectUndisturbed(const e2e::Result& r) {
  const e2e::Result& ref = undisturbed().result;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ref.out);
  EXPECT_EQ(r.made, ref.made);
}

// The run ended at the call with `status` for `file`; everything it left is as it was then.
void expectEndedAt(const Outcome& o, const Point& p, int status, const std::string& file,
                   const SystemError& error, bool refusedWriteOfFile) {
  const e2e::Result& r = o.result;
  const e2e::Result& ref = undisturbed().result;
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.endedBySignal, 0);
  const std::string shown = isConsole(file) ? file : r.inDirectory("/" + file);
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (" + std::to_string(status) +
                                "): " + catalogText(status) + ", unit " +
                                std::to_string(unitOf(file)) + ", file " + shown);
  // The system's text first, on a line of its own, where the catalog asks for it.
  std::string lines = r.err;
  if (withSystemText(status)) {
    const std::size_t end = lines.find('\n');
    ASSERT_NE(end, std::string::npos) << r.err;
#ifdef _WIN32
    static_cast<void>(error);  // the system's own wording, which Wine does not share with Windows
    EXPECT_TRUE(startsWith(lines, "roadtrk: ") && end > 9) << r.err;
#else
    EXPECT_EQ(lines.substr(0, end), "roadtrk: " + std::string(std::strerror(error.code)));
#endif
    lines.erase(0, end + 1);
  }
  EXPECT_TRUE(startsWith(lines, r.diagnostic() + "\n")) << r.err;
  EXPECT_EQ(r.err.find("severe", r.err.find("severe") + 1), std::string::npos) << r.err;

  const Before b = before(p.index);
  EXPECT_EQ(r.out, ref.out.substr(0, b.consoleBytes));
  for (const auto& [name, text] : r.made) {
    SCOPED_TRACE(name);
    auto done = b.done.find(name);
    if (done == b.done.end()) {
      // Only a file whose open is the refused call itself may be new: its read-only second try
      // made it, empty.
      EXPECT_EQ(status, 47);
      EXPECT_EQ(name, file);
      EXPECT_EQ(text, "");
      continue;
    }
    if (!b.open.at(name) || refusedWriteOfFile) {
      EXPECT_EQ(text, done->second);
      continue;
    }
    // Being written: what was handed over, then the whole records it held.
    EXPECT_TRUE(startsWith(text, done->second));
    EXPECT_TRUE(startsWith(ref.made.at(name), text));
    EXPECT_TRUE(text.size() == done->second.size() ||
                text.compare(text.size() - 2, 2, "\r\n") == 0);
    auto next = b.nextWrite.find(name);
    EXPECT_LE(text.size(), done->second.size() + (next != b.nextWrite.end() ? next->second : 0));
  }
  for (const auto& [name, text] : b.done) EXPECT_EQ(r.made.count(name), 1u) << name << " is gone";
}

std::string planLine(const Point& p, const std::string& how) {
  return p.call->call + " " + std::to_string(p.nth) + " " + how + "\n";
}

// Every point of `kind`, refused with every error of the list: `expect` checks each outcome.
template <class Expect>
void refuseEach(const std::string& kind, Expect expect) {
  const std::vector<Point> points = pointsOf(kind);
  ASSERT_FALSE(points.empty()) << "the run makes no " << kind << " call";
  for (const Point& p : points) {
    for (const SystemError& e : kErrors) {
      SCOPED_TRACE(kind + " #" + std::to_string(p.nth) + " (" + p.call->file + ") refused with " +
                   e.name);
      const Outcome o = runWith(planLine(p, std::to_string(e.code)));
      expectLanded(o, p, false);
      expect(o, p, e);
    }
  }
}

// Every read or write of more than a byte, moving half of what was asked: nothing changes.
void shortenEach(const std::string& kind) {
  for (const Point& p : pointsOf(kind)) {
    if (p.call->size < 2) continue;
    SCOPED_TRACE(kind + " #" + std::to_string(p.nth) + " (" + p.call->file + ") moving half");
    const Outcome o = runWith(planLine(p, "short"));
    expectLanded(o, p, true);
    expectUndisturbed(o.result);
  }
}

bool interrupted(const SystemError& e) {
  return e.asOpen == AsOpen::retried;
}

// ---- the table ---------------------------------------------------------------------------------

TEST(RefusedCalls, UndisturbedRunReachesEveryPoint) {
  const Outcome& ref = undisturbed();
  std::map<std::string, int> opens, writes, closes;
  for (const CallLine& c : ref.calls) {
    if (c.call == "open") ++opens[c.file];
    if (c.call == "write") ++writes[c.file];
    if (c.call == "close") ++closes[c.file];
  }
  const std::string alpha = "00101ALPHA.trk", bravo = "00202BRAVO.trk";
  const std::string unlisted = "00777\x96\xB3\x96\xBC.trk";
  EXPECT_EQ(ref.result.made.size(), 3u);
  for (const std::string& f : {kLedgerName, kNodesName, bravo, unlisted})
    EXPECT_EQ(opens[f], 1) << f;
  EXPECT_EQ(opens[alpha], 2);  // created, then appended to
  EXPECT_EQ(writes[alpha], 2);
  EXPECT_GT(writes["CONOUT$"], 8);
  EXPECT_EQ(closes[alpha] + closes[bravo] + closes[unlisted], 4);
  EXPECT_GT(pointsOf("read").size(), 4u);  // the node-link file in pieces
}

// A refused open, or on Windows a refused move to the end of a file opened for appending, which
// is part of its open.
void expectRefusedOpen(const Outcome& o, const Point& p, const SystemError& e) {
  const std::string& file = p.call->file;
  if (interrupted(e) || (e.asOpen == AsOpen::readOnly && isInput(file))) {
    expectUndisturbed(o.result);
  } else if (e.asOpen == AsOpen::readOnly) {
    // A track file opened for reading only at the second try refuses its first record.
    expectEndedAt(o, p, 47, file, e, true);
  } else {
    expectEndedAt(o, p, e.openStatus, file, e, true);
  }
}

TEST(RefusedCalls, Open) {
  refuseEach("open", expectRefusedOpen);
}

TEST(RefusedCalls, SeekOfAnAppendingOpen) {
  if (pointsOf("seek").empty()) GTEST_SKIP() << "this system's open appends without a seek";
  refuseEach("seek", expectRefusedOpen);
}

// The program asks for the current directory's name (and on Windows has names completed) to show
// absolute names. When the system refuses, a relative name must still open the file of the
// current directory: only a diagnostic could show the difference.
TEST(RefusedCalls, NamesOfTheCurrentDirectory) {
  std::string everyOne;
  bool asked = false;
  for (const char* kind : {"currentDirectory", "fullName"}) {
    for (int nth = 1; nth <= 32; ++nth) {
      everyOne += std::string(kind) + " " + std::to_string(nth) + " " +
                  std::to_string(kErrors.front().code) + "\n";
    }
    if (pointsOf(kind).empty()) continue;
    asked = true;
    refuseEach(kind, [](const Outcome& o, const Point&, const SystemError&) {
      expectUndisturbed(o.result);
    });
  }
  ASSERT_TRUE(asked) << "the run never asks for names";
  SCOPED_TRACE("every such call refused");
  const Outcome o = runWith(everyOne);
  expectUndisturbed(o.result);
  for (const CallLine& c : o.calls) {
    if (c.call == "currentDirectory" || c.call == "fullName") {
      EXPECT_NE(c.refusedWith, 0);
    }
  }
}

bool isTrack(const std::string& file) {
  return file.size() > 4 && file.compare(file.size() - 4, 4, ".trk") == 0;
}

// A track file write that moves only half of its bytes, then a full disk for the rest: the file
// is cut back to its last whole record, for which the program asks the file's size and truncates
// it. With one of those calls refused as well, the run still ends with the write's failure, and
// the file keeps what the system took.
TEST(RefusedCalls, PartialWriteThenFullDisk) {
  const e2e::Result& ref = undisturbed().result;
  for (const Point& p : pointsOf("write")) {
    const std::string& file = p.call->file;
    if (!isTrack(file)) continue;
    SCOPED_TRACE("write #" + std::to_string(p.nth) + " (" + file + ") moving half, then " +
                 kDiskFull.name);
    const std::string plan = planLine(p, "short") + "write " + std::to_string(p.nth + 1) + " " +
                             std::to_string(kDiskFull.code) + "\n";
    const std::string done = before(p.index).done.at(file);
    const std::string half = ref.made.at(file).substr(done.size(), p.call->size / 2);
    const std::size_t lastLf = half.rfind('\n');
    const std::string cut = done + half.substr(0, lastLf == std::string::npos ? 0 : lastLf + 1);
    const std::string diagnostic = "roadtrk: severe (38): " + catalogText(38) + ", unit 20, file ";

    const Outcome o = runWith(plan);
    expectLanded(o, p, true);
    EXPECT_EQ(o.result.status, 38);
    EXPECT_EQ(o.result.diagnostic(), diagnostic + o.result.inDirectory("/" + file));
    EXPECT_EQ(o.result.made.at(file), cut);

    // The calls the cut made, each refused in turn.
    std::map<std::string, unsigned> nth;
    for (std::size_t i = 0; i < o.calls.size(); ++i) {
      const CallLine& c = o.calls[i];
      ++nth[c.call];
      if (i <= p.index + 1 || c.file != file || c.call == "write" || c.call == "close") continue;
      SCOPED_TRACE(c.call + " #" + std::to_string(nth[c.call]) + " refused as well");
      const Outcome also = runWith(plan + c.call + " " + std::to_string(nth[c.call]) + " " +
                                   std::to_string(kDiskFull.code) + "\n");
      EXPECT_EQ(also.calls.at(i).refusedWith, kDiskFull.code);
      EXPECT_EQ(also.result.status, 38);
      EXPECT_EQ(also.result.diagnostic(), diagnostic + also.result.inDirectory("/" + file));
      const std::string& left = also.result.made.at(file);
      EXPECT_TRUE(left == cut || left == done + half) << left.size();
    }
  }
}

TEST(RefusedCalls, Read) {
  refuseEach("read", [](const Outcome& o, const Point& p, const SystemError& e) {
    if (interrupted(e)) return expectUndisturbed(o.result);
    expectEndedAt(o, p, 39, p.call->file, e, false);
  });
  shortenEach("read");
}

TEST(RefusedCalls, Write) {
  refuseEach("write", [](const Outcome& o, const Point& p, const SystemError& e) {
    if (interrupted(e)) return expectUndisturbed(o.result);
    expectEndedAt(o, p, 38, p.call->file, e, true);
  });
  shortenEach("write");
}

// The output folder of -o is checked before anything is read: a refusal of the system's answer
// about it ends the run at once, naming the folder, with nothing on the console and no file made.
TEST(RefusedCalls, OutputFolderCheck) {
  e2e::Run withFolder = smallRun();
  withFolder.directories = {"tracks"};
  withFolder.arguments = {"-o", "tracks"};
  auto runIn = [&](const std::string& plan) {
    e2e::Run run = withFolder;
    run.files["faults.plan"] = kReadSize + plan;
    e2e::Result r = e2e::runRoadtrk(run);
    r.made.erase("calls.log");
    return r;
  };
  const e2e::Result ref = runIn("");
  ASSERT_EQ(ref.status, 0) << ref.err;
  ASSERT_EQ(ref.made.size(), 3u);
  for (const auto& [name, text] : ref.made) EXPECT_EQ(name.rfind("tracks/", 0), 0u) << name;

  // The calls that ask about the folder, by their place among the status calls.
  e2e::Run logged = withFolder;
  logged.files["faults.plan"] = kReadSize;
  const e2e::Result withLog = e2e::runRoadtrk(logged);
  std::vector<unsigned> folderCalls;
  {
    std::istringstream lines(withLog.made.at("calls.log"));
    std::string line;
    unsigned nth = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("status\t", 0) != 0) continue;
      ++nth;
      if (lastPart(line.substr(line.rfind('\t') + 1)) == "tracks") folderCalls.push_back(nth);
    }
  }
  ASSERT_FALSE(folderCalls.empty()) << "the folder is never asked about";

  for (unsigned nth : folderCalls) {
    for (const SystemError& e : kErrors) {
      SCOPED_TRACE("status #" + std::to_string(nth) + " (tracks) refused with " + e.name);
      const e2e::Result r =
          runIn("status " + std::to_string(nth) + " " + std::to_string(e.code) + "\n");
      if (e.folderStatus == 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.made, ref.made);
        continue;
      }
      EXPECT_EQ(r.status, e.folderStatus);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.made.empty());
      const std::string diagnostic = "roadtrk: severe (" + std::to_string(e.folderStatus) +
                                     "): " + catalogText(e.folderStatus) + ", unit 20, file " +
                                     r.inDirectory("/tracks");
      EXPECT_EQ(r.diagnostic(), diagnostic);
      const std::string said =
          withSystemText(e.folderStatus) ? r.err.substr(r.err.find('\n') + 1) : r.err;
      EXPECT_TRUE(startsWith(said, diagnostic + "\n")) << r.err;
      EXPECT_EQ(r.err.find("severe", r.err.find("severe") + 1), std::string::npos) << r.err;
    }
  }
}

TEST(RefusedCalls, Close) {
  refuseEach("close", [](const Outcome& o, const Point& p, const SystemError& e) {
    if (interrupted(e)) return expectUndisturbed(o.result);
    expectEndedAt(o, p, 28, p.call->file, e, true);
  });
}

}  // namespace
