// roadtrk-export's output with its system calls refused in turn. The export is run once
// undisturbed, with the seam logging every call; then, for each call of a kind and each error of
// the list, again with that one call refused. Into a file (-o), a refusal must end the run with
// status 4 and one line naming the file and the system's reason, leave the old file as it was and
// no temporary file behind; to standard output, the same line and status. An interruption (EINTR)
// is retried or taken as done, and the run ends as undisturbed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

struct SystemError {
  const char* name;
  int code;
};

const std::vector<SystemError> kErrors = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EFBIG", EFBIG},
    {"EACCES", EACCES},
    {"EMFILE", EMFILE},
    {"ENOENT", ENOENT},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ENXIO", ENXIO},
    {"EINTR", EINTR},
};

const std::string kOld = "the old document\n";

// A track long enough for its GPX to take several writes of the output's buffer.
std::string trackText() {
  std::string t =
      "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\n"
      "U  LAT LON DEG\r\n\r\nH  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n";
  char line[64];
  for (int i = 0; i < 4000; ++i) {
    std::snprintf(line, sizeof line, "T  N35.%07d E139.%07d\r\n", 1000000 + 97 * i,
                  2000000 + 53 * i);
    t += line;
  }
  return t;
}

// Where the document goes.
struct Target {
  const char* what;
  std::vector<std::string> arguments;
  std::string shown;  // the name in the message
};

const Target kFile = {"-o", {"-o", "out.gpx", "a.trk"}, "out.gpx"};
const Target kStandardOutput = {"standard output", {"a.trk"}, "standard output"};

struct CallLine {
  std::string call;
  int refusedWith = 0;
  std::string file;  // the last part of the name
};

struct Outcome {
  e2e::Result result;
  std::vector<CallLine> calls;
};

Outcome runWith(const Target& target, const std::string& plan) {
  e2e::Run run;
  run.files = {{"a.trk", trackText()}, {"out.gpx", kOld}, {"faults.plan", plan}};
  run.arguments = target.arguments;
  Outcome o{e2e::runRoadtrk(run), {}};
  auto log = o.result.made.find("calls.log");
  if (log == o.result.made.end()) throw std::runtime_error("no call log: " + o.result.err);
  std::istringstream lines(log->second);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    CallLine c;
    int shortened = 0;
    std::size_t size = 0;
    std::getline(fields, c.call, '\t');
    fields >> c.refusedWith >> shortened >> size;
    fields.get();
    std::getline(fields, c.file);
    c.file = c.file.substr(c.file.find_last_of('/') + 1);
    o.calls.push_back(c);
  }
  o.result.made.erase(log);
  return o;
}

const Outcome& undisturbed(const Target& target) {
  static std::map<std::string, Outcome> done;
  auto found = done.find(target.what);
  if (found == done.end()) {
    Outcome o = runWith(target, "");
    if (o.result.status != 0)
      throw std::runtime_error("the undisturbed run failed: " + o.result.err);
    found = done.emplace(target.what, std::move(o)).first;
  }
  return found->second;
}

bool isTemporary(const std::string& file) {
  return file.rfind(".out.gpx.", 0) == 0;
}

// The document's own calls: those of the temporary file, or the writes to standard output.
bool ofDocument(const CallLine& c) {
  return isTemporary(c.file) || c.file == "stdout" || c.file == "out.gpx";
}

struct Point {
  std::size_t index;
  unsigned nth;  // among the calls of its kind
  CallLine call;
};

std::vector<Point> pointsOf(const Target& target, const std::string& kind) {
  std::vector<Point> points;
  unsigned nth = 0;
  const std::vector<CallLine>& calls = undisturbed(target).calls;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call != kind) continue;
    ++nth;
    if (ofDocument(calls[i])) points.push_back({i, nth, calls[i]});
  }
  return points;
}

std::size_t firstIndexOf(const std::vector<CallLine>& calls, const std::string& kind) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == kind && isTemporary(calls[i].file)) return i;
  }
  return calls.size();
}

void expectUndisturbed(const Target& target, const Outcome& o) {
  const e2e::Result& ref = undisturbed(target).result;
  EXPECT_EQ(o.result.status, 0) << o.result.err;
  EXPECT_EQ(o.result.err, "");
  EXPECT_EQ(o.result.out, ref.out);
  EXPECT_EQ(o.result.files.at("out.gpx"), ref.files.at("out.gpx"));
  EXPECT_TRUE(o.result.made.empty()) << o.result.made.begin()->first;
}

// The run ended at the refusal: one line, status 4, the old file kept and nothing else left.
void expectRefused(const Target& target, const Outcome& o, const std::string& action,
                   const SystemError& e) {
  const e2e::Result& r = o.result;
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.endedBySignal, 0);
  EXPECT_EQ(r.err, "roadtrk-export: " + target.shown + ": " + action + ": " +
                       std::strerror(e.code) + "\n");
  EXPECT_EQ(r.files.at("out.gpx"), kOld);
  EXPECT_TRUE(r.made.empty()) << "left behind: " << r.made.begin()->first;
  const std::string& whole = undisturbed(target).result.out;
  EXPECT_EQ(whole.compare(0, r.out.size(), r.out), 0) << "standard output is no prefix";
  EXPECT_LT(r.out.size(), std::max<std::size_t>(whole.size(), 1));
}

// Every point of `kind` refused with every error; `action` is the message's word for the call,
// `survives` tells whether the run goes on past a refusal with that error.
template <class Survives>
void refuseEach(const Target& target, const std::string& kind, const std::string& action,
                Survives survives) {
  const std::vector<Point> points = pointsOf(target, kind);
  ASSERT_FALSE(points.empty()) << "the export makes no " << kind << " call";
  for (const Point& p : points) {
    for (const SystemError& e : kErrors) {
      SCOPED_TRACE(std::string(target.what) + ": " + kind + " #" + std::to_string(p.nth) + " (" +
                   p.call.file + ") refused with " + e.name);
      const Outcome o =
          runWith(target, kind + " " + std::to_string(p.nth) + " " + std::to_string(e.code) + "\n");
      ASSERT_GT(o.calls.size(), p.index);
      EXPECT_EQ(o.calls[p.index].call, kind);
      EXPECT_EQ(o.calls[p.index].refusedWith, e.code);
      if (survives(p, e)) {
        expectUndisturbed(target, o);
      } else {
        expectRefused(target, o, action, e);
      }
    }
  }
}

bool interrupted(const Point&, const SystemError& e) {
  return e.code == EINTR;
}

// ---- the table ---------------------------------------------------------------------------------

TEST(ExportRefusedCalls, UndisturbedRunWritesBeforeItSyncsAndSyncsBeforeTheRename) {
  const Outcome& file = undisturbed(kFile);
  EXPECT_EQ(file.result.out, "");
  EXPECT_EQ(file.result.files.at("out.gpx"), undisturbed(kStandardOutput).result.out);
  EXPECT_TRUE(file.result.made.empty());

  const std::vector<CallLine>& calls = file.calls;
  const std::size_t open = firstIndexOf(calls, "open"), sync = firstIndexOf(calls, "sync");
  const std::size_t close = firstIndexOf(calls, "close"), rename = firstIndexOf(calls, "rename");
  ASSERT_LT(open, calls.size());
  ASSERT_LT(sync, calls.size()) << "the temporary file is never synced";
  ASSERT_LT(close, calls.size());
  ASSERT_LT(rename, calls.size());
  EXPECT_LT(open, sync);
  EXPECT_LT(sync, close);
  EXPECT_LT(close, rename);
  std::size_t writes = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call != "write" || !isTemporary(calls[i].file)) continue;
    ++writes;
    EXPECT_LT(i, sync) << "a write after the sync";
  }
  EXPECT_GE(writes, 3u);
  EXPECT_GE(pointsOf(kStandardOutput, "write").size(), 3u);
}

TEST(ExportRefusedCalls, OpenOfTheTemporaryFile) {
  refuseEach(kFile, "open", "cannot create the file", interrupted);
}

TEST(ExportRefusedCalls, Write) {
  for (const Target& target : {kFile, kStandardOutput}) {
    refuseEach(target, "write", "cannot write", interrupted);
  }
}

// A refused sync leaves no document: the disk may not hold what was written.
TEST(ExportRefusedCalls, Sync) {
  refuseEach(kFile, "sync", "cannot write", interrupted);
}

// An interrupted close has closed the file all the same, after the sync.
TEST(ExportRefusedCalls, Close) {
  refuseEach(kFile, "close", "cannot write", interrupted);
}

TEST(ExportRefusedCalls, Rename) {
  refuseEach(kFile, "rename", "cannot put the file in place", interrupted);
}

// The owner and group of a file replaced are given where the system allows, and nothing more is
// said when it does not; its modes must be given.
TEST(ExportRefusedCalls, Permissions) {
  const std::vector<Point> points = pointsOf(kFile, "permissions");
  ASSERT_EQ(points.size(), 2u) << "the owner, then the modes";
  refuseEach(kFile, "permissions", "cannot set the file's modes",
             [&](const Point& p, const SystemError& e) {
               return e.code == EINTR || p.nth == points.front().nth;
             });
}

// The old file's status (its modes, whether it is a link): where there is none (ENOENT), the
// document is a new file; any other refusal says the file cannot be made.
TEST(ExportRefusedCalls, StatusOfTheOldFile) {
  refuseEach(kFile, "status", "cannot create the file", [](const Point&, const SystemError& e) {
    return e.code == ENOENT || e.code == EINTR;
  });
}

}  // namespace
