// roadtrk-export's files with their system calls refused in turn. The export is run once
// undisturbed, with the seam logging every call; then, for each call of a kind and each error of
// the list, again with that one call refused. Into a file (-o), a refusal must end the run with
// status 4 and one line naming the file and the system's reason, leave the old file as it was and
// no temporary file behind; to standard output, the same line and status. A refusal on an input,
// a file or a pipe with the copy the survey makes of it, ends the run with status 3 and one line
// naming the input, and leaves no document and no temporary file. An interruption (EINTR) is
// retried or taken as done, and the run ends as undisturbed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "export/export_error.h"
#include "export/output_file.h"
#include "export/track_text.h"
#include "faults/call_log.h"
#include "recordio/platform_calls.h"
#include "support/folder_names.h"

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

// A track of `points` points. 4000 make a file that takes several reads, and a GPX that takes
// several writes of the output's buffer.
std::string trackText(int points = 4000) {
  return exporttest::kTrackHead + exporttest::pointLines(points);
}

// Where the document goes, and where it comes from.
struct Target {
  const char* what;
  std::vector<std::string> arguments;
  std::string shown;  // the name in the message
  std::string piped;  // standard input, when the input is /dev/stdin
  // The input on the Tokyo datum, with GSI's grids in a PROJ folder of the run directory.
  bool tokyo = false;
  std::string text = {};  // a.trk's, when not the usual track's
};

const Target kFile = {"-o", {"-o", "out.gpx", "a.trk"}, "out.gpx", ""};
const Target kStandardOutput = {"standard output", {"a.trk"}, "standard output", ""};
// The inputs' rows write a new file, so that a document left behind shows. A pipe is copied to
// the temporary folder for the survey's second reading; its track is short enough to stand in
// the pipe whole, so that it comes in the same reads in every run.
const Target kInputFile = {"a.trk", {"-o", "new.gpx", "a.trk"}, "a.trk", ""};
const Target kInputPipe = {
    "/dev/stdin", {"-o", "new.gpx", "/dev/stdin"}, "/dev/stdin", trackText(400)};
// The grids are looked for where the program is installed (none beside the driver), then in
// PROJ's folders: "proj" (PROJ_DATA) holds them under PROJ's names.
const Target kGridLookUp = {"the grids' look-up", {"-o", "new.gpx", "a.trk"}, "", "", true};

// 400 points on land in Tokyo, where TKY2JGD and the Tohoku grid both apply.
std::string tokyoTrackText() {
  std::string t = trackfile::kHeader + trackfile::kTokyoDatum + exporttest::kSegmentHead;
  char line[64];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(line, sizeof line, "T  N35.%07d E139.%07d\r\n", 6800000 + 97 * i,
                  7000000 + 53 * i);
    t += line;
  }
  return t;
}

std::string shippedGrid(const char* name) {
  std::ifstream f(std::string(ROADTRK_GRID_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error(std::string("no shipped grid ") + name);
  return bytes;
}

using faults::CallLine;

struct Outcome {
  e2e::Result result;
  std::vector<CallLine> calls;
};

Outcome runWith(const Target& target, const std::string& plan) {
  e2e::Run run;
  run.files = {{"a.trk", target.text.empty() ? trackText() : target.text},
               {"out.gpx", kOld},
               {"faults.plan", plan}};
  // Quiet, so that the calls are the document's alone: the summary's are not refused here.
  run.arguments = {"-q"};
  run.arguments.insert(run.arguments.end(), target.arguments.begin(), target.arguments.end());
  if (!target.piped.empty()) run.input = target.piped;
  if (!target.piped.empty() || !target.text.empty()) run.directories = {"tmp"};
  if (target.tokyo) {
    static const std::string tky2jgd = shippedGrid("TKY2JGD.tif");
    static const std::string tohoku = shippedGrid("touhokutaiheiyouoki2011.tif");
    run.files["a.trk"] = tokyoTrackText();
    run.directories = {"proj", "home"};
    run.files["proj/tky2jgd.gsb"] = tky2jgd;
    run.files["proj/touhokutaiheiyouoki2011.gsb"] = tohoku;
    // No grids of the user's own.
    run.environment = {{"PROJ_DATA", "proj"}, {"HOME", "home"}, {"XDG_DATA_HOME", "home"}};
  }
  Outcome o{e2e::runRoadtrk(run), {}};
  auto log = o.result.made.find("calls.log");
  if (log == o.result.made.end()) throw std::runtime_error("no call log: " + o.result.err);
  o.calls = faults::readCallLog(log->second);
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

// The input's own calls: those of the file or the pipe it names.
bool ofInput(const CallLine& c) {
  return c.file == "a.trk" || c.file == "stdin";
}

// The calls of the copy of a piped input, in the temporary folder.
bool ofCopy(const CallLine& c) {
  return c.file == "tmp";
}

struct Point {
  unsigned nth;  // among the calls of its kind
  CallLine call;
};

using CallFilter = bool (*)(const CallLine&);

std::vector<Point> pointsOf(const Target& target, const std::string& kind,
                            CallFilter of = ofDocument) {
  std::vector<Point> points;
  unsigned nth = 0;
  for (const CallLine& c : undisturbed(target).calls) {
    if (c.call != kind) continue;
    ++nth;
    if (of(c)) points.push_back({nth, c});
  }
  return points;
}

// The nth call of a kind in a run. The reading thread's calls and the writing thread's interleave
// differently from run to run; those of one kind come in the same order.
const CallLine* nthCall(const std::vector<CallLine>& calls, const std::string& kind, unsigned nth) {
  for (const CallLine& c : calls) {
    if (c.call == kind && --nth == 0) return &c;
  }
  return nullptr;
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
  EXPECT_EQ(o.result.made, ref.made);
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

// The run ended at the refusal of a call of its input: status 3, one line naming the input, no
// document and nothing left in the temporary folder.
void expectInputRefused(const Target& target, const Outcome& o, const std::string& action,
                        const SystemError& e) {
  const e2e::Result& r = o.result;
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.endedBySignal, 0);
  EXPECT_EQ(r.err, "roadtrk-export: " + target.shown + ": " + action + ": " +
                       std::strerror(e.code) + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.files.at("out.gpx"), kOld);
  EXPECT_TRUE(r.made.empty()) << "left behind: " << r.made.begin()->first;
}

bool interrupted(const Point&, const SystemError& e) {
  return e.code == EINTR;
}

// Every point of `kind` among the calls `of` takes, refused with every error; `survives` tells
// whether the run goes on past a refusal with that error, `expectFailure` checks how it ends when
// it does not.
template <class Survives, class ExpectFailure>
void refuseEachOf(const Target& target, const std::string& kind, CallFilter of, Survives survives,
                  ExpectFailure expectFailure) {
  const std::vector<Point> points = pointsOf(target, kind, of);
  ASSERT_FALSE(points.empty()) << target.what << ": no " << kind << " call";
  for (const Point& p : points) {
    for (const SystemError& e : kErrors) {
      SCOPED_TRACE(std::string(target.what) + ": " + kind + " #" + std::to_string(p.nth) + " (" +
                   p.call.file + ") refused with " + e.name);
      const Outcome o =
          runWith(target, kind + " " + std::to_string(p.nth) + " " + std::to_string(e.code) + "\n");
      const CallLine* refused = nthCall(o.calls, kind, p.nth);
      ASSERT_NE(refused, nullptr);
      EXPECT_TRUE(of(*refused)) << refused->file;
      EXPECT_EQ(refused->refusedWith, e.code);
      if (survives(p, e)) {
        expectUndisturbed(target, o);
      } else {
        expectFailure(o, e);
      }
    }
  }
}

// The document's calls; `action` is the message's word for the call.
template <class Survives>
void refuseEach(const Target& target, const std::string& kind, const std::string& action,
                Survives survives) {
  refuseEachOf(target, kind, ofDocument, survives, [&](const Outcome& o, const SystemError& e) {
    expectRefused(target, o, action, e);
  });
}

// The input's calls, or its copy's.
void refuseEachOfInput(const Target& target, const std::string& kind, CallFilter of,
                       const std::string& action) {
  refuseEachOf(target, kind, of, interrupted, [&](const Outcome& o, const SystemError& e) {
    expectInputRefused(target, o, action, e);
  });
}

// A KML Placemark's lines past the bound of memory (this build's: KmlWriter::kHeldInMemory),
// 8,000 points of some 25 bytes of markup, go to a scratch file: beside the temporary file (its
// name and ".held"), or, for standard output, in the temporary folder.
const Target kHeldBesideTheFile = {"the lines held beside -o",
                                   {"-f", "kml", "-o", "new.kml", "a.trk"},
                                   "new.kml",
                                   "",
                                   false,
                                   trackText(8000)};
const Target kHeldInTheTemporaryFolder = {"the lines held for standard output",
                                          {"-f", "kml", "a.trk"},
                                          "standard output",
                                          "",
                                          false,
                                          trackText(8000)};

bool ofHeldLines(const CallLine& c) {
  const std::string held = ".held";
  return (c.file.size() > held.size() &&
          c.file.compare(c.file.size() - held.size(), held.size(), held) == 0) ||
         c.file.rfind("roadtrk-export.", 0) == 0;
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

// A refusal of the scratch file's making, writing or reading back ends the run as a refusal of the
// document's own does, with no document and neither file left. Of the seeks, the first of a
// track's rewinds the file to read it back, the second, after it is emptied, for the next lines.
TEST(ExportRefusedCalls, TheScratchFileOfKmlsHeldLines) {
  const std::vector<std::pair<const char*, const char*>> calls = {
      {"open", "cannot create the file"},
      {"write", "cannot write"},
      {"read", "cannot read"},
      {"truncate", "cannot write"}};
  for (const Target& target : {kHeldBesideTheFile, kHeldInTheTemporaryFolder}) {
    const Outcome& ok = undisturbed(target);
    EXPECT_EQ(ok.result.made.size(), target.shown == "new.kml" ? 1u : 0u);
    for (const auto& [kind, action] : calls) {
      refuseEachOf(target, kind, ofHeldLines, interrupted,
                   [&, action = action](const Outcome& o, const SystemError& e) {
                     expectRefused(target, o, action, e);
                   });
    }
    const std::vector<Point> seeks = pointsOf(target, "seek", ofHeldLines);
    ASSERT_EQ(seeks.size(), 2u);
    for (std::size_t k = 0; k < seeks.size(); ++k) {
      for (const SystemError& e : kErrors) {
        if (e.code == EINTR) continue;
        SCOPED_TRACE(std::string(target.what) + ": seek #" + std::to_string(k + 1) + " " + e.name);
        const Outcome o = runWith(
            target, "seek " + std::to_string(seeks[k].nth) + " " + std::to_string(e.code) + "\n");
        expectRefused(target, o, k % 2 == 0 ? "cannot read" : "cannot write", e);
      }
    }
  }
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

// ---- signals at the edges of the temporary file's life ----------------------------------------

struct Signalled {
  int exitStatus = -1;  // -1: ended by a signal
  int signal = 0;
  std::string document;           // out.gpx afterwards
  std::vector<std::string> left;  // what else is in the run folder, but the plan and the log
};

// The program run in `dir` with `args`, quiet, with the ending signals at their defaults as an
// interactive shell starts it, whatever this test was started with; its fault plan stops it
// (SIGSTOP) at a call. Once it stands still it is sent `signal` and let go on, and `status` is
// how it ended; false when it ended without stopping. The test waits for the stop, not for a
// time.
bool signalledAtItsStop(const std::string& dir, std::vector<const char*> args, int signal,
                        int& status) {
  args.insert(args.begin(), ROADTRK_BINARY);
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (int ending : {SIGTERM, SIGINT, SIGHUP}) ::signal(ending, SIG_DFL);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execv(ROADTRK_BINARY, const_cast<char* const*>(args.data()));
    _exit(127);
  }
  waitpid(pid, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) return false;
  kill(pid, signal);
  kill(pid, SIGCONT);
  waitpid(pid, &status, 0);
  return true;
}

// A run that stops itself once its `nth` call of `kind` is made, is sent `signal` while it stands
// still, and is let go on. The test waits for the stop, not for a time.
Signalled signalledAfter(const std::string& kind, unsigned nth, int signal) {
  char pattern[] = "/tmp/roadtrk-export-signal.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no run folder");
  const std::string dir = pattern;
  const auto place = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  place("a.trk", trackText());
  place("out.gpx", kOld);
  place("faults.plan", kind + " " + std::to_string(nth) + " stop\n");
  mkdir((dir + "/tmp").c_str(), 0755);
  Signalled s;
  int status = 0;
  if (!signalledAtItsStop(dir, {"-o", "out.gpx", "a.trk"}, signal, status)) {
    throw std::runtime_error("the run did not stop at " + kind);
  }
  s.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  s.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::ifstream in(dir + "/out.gpx", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  s.document = bytes.str();
  for (const std::string& folder : {dir, dir + "/tmp"}) {
    for (const std::string& name : testfolder::namesIn(folder)) {
      if (name != "tmp" && name != "a.trk" && name != "out.gpx" && name != "faults.plan" &&
          name != "calls.log") {
        s.left.push_back(name);
      }
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return s;
}

// The signals that end a run, as a user, a shell or a service manager sends them.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal just after the temporary file is made finds its handler in place: it removes the file,
// and the run ends by that signal with the old document kept.
TEST(ExportRefusedCalls, ASignalJustAfterTheTemporaryFileIsMadeRemovesIt) {
  const std::vector<Point> opens =
      pointsOf(kFile, "open", [](const CallLine& c) { return isTemporary(c.file); });
  ASSERT_EQ(opens.size(), 1u);
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(signal);
    const Signalled s = signalledAfter("open", opens.front().nth, signal);
    EXPECT_EQ(s.signal, signal) << "exit status " << s.exitStatus;
    EXPECT_EQ(s.document, kOld);
    EXPECT_TRUE(s.left.empty()) << "left behind: " << s.left.front();
  }
}

// Once the document has its name the run has done its work: a signal that comes after the rename
// no longer ends it, and it ends with status 0.
TEST(ExportRefusedCalls, ASignalAfterTheRenameEndsTheRunWithStatus0) {
  const std::vector<Point> renames = pointsOf(kFile, "rename");
  ASSERT_EQ(renames.size(), 1u);
  const std::string& doc = undisturbed(kFile).result.files.at("out.gpx");
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(signal);
    const Signalled s = signalledAfter("rename", renames.front().nth, signal);
    EXPECT_EQ(s.signal, 0);
    EXPECT_EQ(s.exitStatus, 0);
    EXPECT_EQ(s.document, doc);
    EXPECT_TRUE(s.left.empty()) << "left behind: " << s.left.front();
  }
}

// ---- the inputs --------------------------------------------------------------------------------

// GPX surveys its inputs, then reads them again to write them: a file is opened twice, its status
// asked, and read in blocks of 64 KiB; a pipe is copied to the temporary folder block by block as
// its first reading takes it, and the copy read for the second.
TEST(ExportRefusedCalls, UndisturbedRunsReadTheirInputsThroughTheSeam) {
  const Outcome& file = undisturbed(kInputFile);
  EXPECT_EQ(file.result.made.at("new.gpx"), undisturbed(kStandardOutput).result.out);
  EXPECT_EQ(pointsOf(kInputFile, "open", ofInput).size(), 2u);
  EXPECT_EQ(pointsOf(kInputFile, "status", ofInput).size(), 1u);
  EXPECT_EQ(pointsOf(kInputFile, "close", ofInput).size(), 2u);
  const std::vector<Point> reads = pointsOf(kInputFile, "read", ofInput);
  ASSERT_GE(reads.size(), 4u);
  EXPECT_EQ(reads.front().call.size, 64u * 1024) << "the first read of a pass takes a whole block";

  const Outcome& pipe = undisturbed(kInputPipe);
  EXPECT_EQ(pipe.result.status, 0) << pipe.result.err;
  EXPECT_EQ(pipe.result.made.size(), 1u) << "only the document";
  EXPECT_EQ(pointsOf(kInputPipe, "open", ofInput).size(), 1u);
  EXPECT_EQ(pointsOf(kInputPipe, "open", ofCopy).size(), 1u);
  EXPECT_EQ(pointsOf(kInputPipe, "write", ofCopy).size(), 1u);
  EXPECT_GE(pointsOf(kInputPipe, "read", ofInput).size(), 2u) << "the track, then its end";
  EXPECT_GE(pointsOf(kInputPipe, "read", ofCopy).size(), 2u);
  EXPECT_EQ(pointsOf(kInputPipe, "close", ofInput).size(), 1u);
  EXPECT_EQ(pointsOf(kInputPipe, "close", ofCopy).size(), 1u);
}

TEST(ExportRefusedCalls, OpenOfAnInput) {
  for (const Target& target : {kInputFile, kInputPipe}) {
    refuseEachOfInput(target, "open", ofInput, "cannot open");
  }
}

TEST(ExportRefusedCalls, ReadOfAnInput) {
  for (const Target& target : {kInputFile, kInputPipe}) {
    refuseEachOfInput(target, "read", ofInput, "cannot read");
  }
}

// Whether the input can be read twice, or must be copied for the second reading.
TEST(ExportRefusedCalls, StatusOfAnInput) {
  for (const Target& target : {kInputFile, kInputPipe}) {
    refuseEachOfInput(target, "status", ofInput, "cannot read");
  }
}

// An input is closed once read; an error kept for the close is one of the reading.
TEST(ExportRefusedCalls, CloseOfAnInput) {
  for (const Target& target : {kInputFile, kInputPipe}) {
    refuseEachOfInput(target, "close", ofInput, "cannot read");
  }
}

// The copy of a pipe: made, written and wound back to its start for each reading, then read like
// the input and closed.
TEST(ExportRefusedCalls, TheCopyOfAPipedInput) {
  for (const char* kind : {"open", "write", "seek"}) {
    refuseEachOfInput(kInputPipe, kind, ofCopy, "cannot keep a copy to read twice");
  }
  for (const char* kind : {"read", "close"}) {
    refuseEachOfInput(kInputPipe, kind, ofCopy, "cannot read");
  }
}

// ---- the datum grids' look-up ------------------------------------------------------------------

bool isGridName(const std::string& file) {
  for (const char* name : {"TKY2JGD.tif", "touhokutaiheiyouoki2011.tif", "tky2jgd.gsb",
                           "touhokutaiheiyouoki2011.gsb"}) {
    if (file == name) return true;
  }
  return false;
}

// The program's own folder (/proc/self/exe), and each place a grid may lie.
bool ofLookUp(const CallLine& c) {
  return c.file == "exe" || isGridName(c.file);
}

// A place asked "not there" sends the look-up on: the run is undisturbed, but where that was the
// grid found (its status and whether it may be read, the last two calls of its name), which is
// then missing, and the run takes the three shifts and says so. Any other refusal ends the run
// with status 5 and one line naming the place, and no document.
TEST(ExportRefusedCalls, TheDatumGridsLookUp) {
  const Outcome& whole = undisturbed(kGridLookUp);
  ASSERT_EQ(whole.result.err, "") << "the grids are not found";
  const std::vector<Point> points = pointsOf(kGridLookUp, "status", ofLookUp);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.front().call.file, "exe");
  auto lastTwoOfItsName = [&](const Point& p) {
    std::size_t after = 0;
    for (const Point& q : points) after += q.nth > p.nth && q.call.file == p.call.file;
    return p.call.file.find(".gsb") != std::string::npos && after < 2;
  };
  for (const Point& p : points) {
    for (const SystemError& e : kErrors) {
      SCOPED_TRACE("status #" + std::to_string(p.nth) + " (" + p.call.file + ") refused with " +
                   e.name);
      const Outcome o = runWith(
          kGridLookUp, "status " + std::to_string(p.nth) + " " + std::to_string(e.code) + "\n");
      const CallLine* refused = nthCall(o.calls, "status", p.nth);
      ASSERT_NE(refused, nullptr);
      EXPECT_EQ(refused->file, p.call.file);
      const e2e::Result& r = o.result;
      if (e.code == EINTR || (e.code == ENOENT && !lastTwoOfItsName(p))) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.made, whole.result.made);
      } else if (e.code == ENOENT) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("roadtrk-export: GSI's datum grids are not found, so the Tokyo datum "
                              "takes the datum line's three shifts",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.made.at("new.gpx"), whole.result.made.at("new.gpx"));
      } else {
        EXPECT_EQ(r.status, 5);
        const std::string reason = std::string(": ") + std::strerror(e.code) + "\n";
        const std::string place = p.call.file == "exe" ? "/proc/self/exe" : "/" + p.call.file;
        const bool named =
            r.err.find(place + ": cannot find the program's folder" + reason) !=
                std::string::npos ||
            r.err.find(place + ": cannot look for the datum grid" + reason) != std::string::npos ||
            r.err.find(place + ": cannot read the datum grid" + reason) != std::string::npos;
        EXPECT_TRUE(named) << r.err;
        EXPECT_EQ(r.err.rfind("roadtrk-export: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.made.empty()) << "left behind: " << r.made.begin()->first;
      }
    }
  }
}

// ---- a writer that makes its file by name, in this process -----------------------------------

// OutputFile's by-path mode over the same table: the test's writer makes the document by the name
// it is given, as a library does, and each call of the commit is refused in turn. A refusal must
// end it with ExportError (status 4) naming the file and the system's reason, leave the old file
// as it was and no temporary file; an interruption, or a refused change of owner (which the
// system may refuse any user), leaves the run as undisturbed.
namespace seam = roadtrk::platform::faults;

unsigned madeSoFar(roadtrk::platform::Call kind) {
  unsigned n = 0;
  for (const seam::CallRecord& c : seam::calls()) n += c.call == kind;
  return n;
}

roadtrk::platform::Call callKind(const std::string& name) {
  roadtrk::platform::Call kind{};
  if (!seam::callNamed(name, kind)) throw std::runtime_error("no call " + name);
  return kind;
}

struct ByPathFolder {
  std::string dir;
  std::string target;
  ByPathFolder() {
    char pattern[] = "/tmp/export-by-path.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    target = dir + "/out.doc";
    std::ofstream(target, std::ios::binary) << kOld;
  }
  ~ByPathFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string content() const {
    std::ifstream f(target, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

const std::string kByPathDocument = "<doc>made by name</doc>\n";

// Made anew, as a library that removes what is there and creates its own file.
void makeByName(const std::string& path) {
  if (unlink(path.c_str()) != 0) throw std::runtime_error("unlink " + path);
  std::ofstream(path, std::ios::binary) << kByPathDocument;
}

struct CommitCall {
  const char* kind;
  unsigned nth;        // among the commit's calls of its kind
  const char* action;  // the message's word for it; null: the commit goes on past a refusal
};

// In the order the commit makes them.
const CommitCall kCommitCalls[] = {
    {"open", 1, "cannot write"},
    {"permissions", 1, nullptr},  // the owner and group
    {"permissions", 2, "cannot set the file's modes"},
    {"sync", 1, "cannot write"},
    {"close", 1, "cannot write"},
    {"rename", 1, "cannot put the file in place"},
};

TEST(ExportRefusedCalls, TheCommitOfADocumentMadeByName) {
  {
    ByPathFolder folder;
    trkexport::OutputFile out(folder.target, {}, trkexport::OutputMode::byPath);
    makeByName(out.documentPath());
    const std::size_t before = seam::calls().size();
    out.commit();
    std::vector<std::string> made;
    for (std::size_t i = before; i < seam::calls().size(); ++i) {
      made.emplace_back(seam::callName(seam::calls()[i].call));
    }
    std::vector<std::string> listed;
    for (const CommitCall& c : kCommitCalls) listed.emplace_back(c.kind);
    ASSERT_EQ(made, listed) << "the commit's calls are not those of the table";
    EXPECT_EQ(folder.content(), kByPathDocument);
  }
  for (const CommitCall& c : kCommitCalls) {
    for (const SystemError& e : {kErrors[0], kErrors[1], kErrors[3], kErrors[8]}) {
      SCOPED_TRACE(std::string(c.kind) + " #" + std::to_string(c.nth) + " refused with " + e.name);
      ByPathFolder folder;
      std::string failure;
      {
        trkexport::OutputFile out(folder.target, {}, trkexport::OutputMode::byPath);
        makeByName(out.documentPath());
        const roadtrk::platform::Call kind = callKind(c.kind);
        seam::addFault({kind, madeSoFar(kind) + c.nth, e.code, false, false});
        try {
          out.commit();
        } catch (const trkexport::ExportError& error) {
          EXPECT_EQ(error.status(), trkexport::ExitStatus::unwritable);
          failure = error.what();
        }
        seam::clearFaults();
      }
      if (c.action == nullptr || e.code == EINTR) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(folder.content(), kByPathDocument);
      } else {
        EXPECT_EQ(failure, folder.target + ": " + c.action + ": " + std::strerror(e.code));
        EXPECT_EQ(folder.content(), kOld);
      }
      EXPECT_EQ(testfolder::namesIn(folder.dir), std::set<std::string>{"out.doc"});
    }
  }
}

// ---- one document per track file
// -----------------------------------------------------------------

// --split into the run folder: a document per track file, each its own temporary file and rename.
e2e::Run splitRun(const std::string& plan) {
  e2e::Run run;
  run.files = {{"a.trk", trackText()},
               {"b.trk", trackText(3000)},
               {"c.trk", trackText(2000)},
               {"faults.plan", plan}};
  run.arguments = {"--split", "-o", ".", "a.trk", "b.trk", "c.trk"};
  return run;
}

// A refusal in the nth document ends the run there: the documents before it stay whole, as the
// undisturbed run made them, and of the nth nothing is left, neither the document nor its
// temporary file. The refused call is the first write of each document, or its rename.
TEST(ExportRefusedCalls, ASplitRunRefusedMidWayKeepsTheDocumentsDoneBefore) {
  const e2e::Result whole = e2e::runRoadtrk(splitRun(""));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<CallLine> calls = faults::readCallLog(whole.made.at("calls.log"));
  const char* const documents[] = {"a.gpx", "b.gpx", "c.gpx"};
  for (const char* d : documents) ASSERT_EQ(whole.made.count(d), 1u) << d;
  // The first write and the rename of each document's temporary file, by their place in the log.
  struct Refusal {
    std::string kind;
    unsigned nth;
    std::size_t document;
  };
  std::vector<Refusal> refusals;
  std::map<std::string, unsigned> nthOfKind;
  std::vector<bool> written(std::size(documents), false);
  for (const CallLine& c : calls) {
    const unsigned nth = ++nthOfKind[c.call];
    for (std::size_t d = 0; d < std::size(documents); ++d) {
      if (c.file.rfind("." + std::string(documents[d]) + ".", 0) != 0) continue;
      if (c.call == "write" && !written[d]) {
        written[d] = true;
        refusals.push_back({"write", nth, d});
      } else if (c.call == "rename") {
        refusals.push_back({"rename", nth, d});
      }
    }
  }
  ASSERT_EQ(refusals.size(), 2 * std::size(documents));
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.kind + " #" + std::to_string(r.nth) + " of " + documents[r.document]);
    e2e::Result o = e2e::runRoadtrk(
        splitRun(r.kind + " " + std::to_string(r.nth) + " " + std::to_string(EIO) + "\n"));
    o.made.erase("calls.log");
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, std::string("roadtrk-export: ./") + documents[r.document] + ": " +
                         (r.kind == "write" ? "cannot write" : "cannot put the file in place") +
                         ": " + std::strerror(EIO) + "\n");
    std::map<std::string, std::string> before;
    for (std::size_t d = 0; d < r.document; ++d) before[documents[d]] = whole.made.at(documents[d]);
    EXPECT_EQ(o.made, before);
  }
}

// A signal once a document of several is in place still ends the run, and removes nothing but the
// next document's temporary file: the first stays whole, the others are not made. (The run's
// last rename alone gives the signals up, ASignalAfterTheRenameEndsTheRunWithStatus0.)
TEST(ExportRefusedCalls, ASignalAfterTheFirstOfSeveralDocumentsEndsTheRun) {
  const e2e::Result whole = e2e::runRoadtrk(splitRun(""));
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(signal);
    char pattern[] = "/tmp/roadtrk-export-signal.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const auto& [name, bytes] : splitRun("rename 1 stop\n").files) {
      std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    int status = 0;
    ASSERT_TRUE(
        signalledAtItsStop(dir, {"--split", "-o", ".", "a.trk", "b.trk", "c.trk"}, signal, status))
        << "the run did not stop at its first rename";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::vector<std::string> made;
    for (const std::string& name : testfolder::namesIn(dir)) {
      if (name.find(".gpx") != std::string::npos) made.push_back(name);
    }
    EXPECT_EQ(made, std::vector<std::string>{"a.gpx"});
    std::ifstream in(dir + "/a.gpx", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), whole.made.at("a.gpx"));
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
