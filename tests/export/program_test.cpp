// roadtrk-export run as a program: its command line, its failures and what it leaves behind, and
// the escaping of names in every format, read back by libxml2 and RapidJSON.
#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export/formats.h"
#include "export/route_style.h"
#include "export/track_text.h"
#include "recordio/code_page.h"
#include "support/folder_names.h"
#include "support/track_file.h"

extern char** environ;

namespace {

using testfolder::namesIn;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::set<std::string> files;  // names in the run folder afterwards
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names of the formats written through a stream, from the program's own table: a test of
// every such format leaves none out. Their documents are text, compared here as they come on
// standard output; those GDAL makes by name are binary files, read back by GDAL's own readers
// (gdalFormats()).
std::vector<std::string> everyFormat() {
  std::vector<std::string> names;
  for (const trkexport::Format& f : trkexport::formats()) {
    if (f.output == trkexport::OutputMode::stream) names.emplace_back(f.name);
  }
  return names;
}

// A document with the value of its track file's name (GeoJSON's "source" member, KML's Data
// "source") taken out: the documents of one track under two file names are otherwise the same.
std::string withoutSource(const std::string& document) {
  static const std::regex json(R"("source":"(?:[^"\\]|\\.)*")");
  static const std::regex kml(R"(<Data name="source">\s*<value>[^<]*</value>)");
  std::string out = std::regex_replace(document, json, R"("source":"")");
  return std::regex_replace(out, kml, R"(<Data name="source"><value></value>)");
}

// The formats the writer makes by name through GDAL.
[[maybe_unused]] std::vector<std::string> gdalFormats() {
  std::vector<std::string> names;
  for (const trkexport::Format& f : trkexport::formats()) {
    if (f.output == trkexport::OutputMode::byPath) names.emplace_back(f.name);
  }
  return names;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/roadtrk-export-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void place(const std::string& name, const std::string& bytes) {
    writeFile(dir_ + "/" + name, bytes);
  }

  // Runs the program in the run folder; stdoutPath replaces the captured standard output; a
  // piped input is written to its standard input through a pipe, and `fed` says how much of it
  // the pipe took before the program closed it. Without a piped input, standard input is the
  // file stdinFile_ names (in the run folder), when it names one.
  Result run(std::vector<std::string> args, const std::string& stdoutPath = "",
             long fileSizeLimit = -1, const std::string* piped = nullptr,
             std::size_t* fed = nullptr) {
    const std::string outPath = stdoutPath.empty() ? dir_ + "/.stdout" : stdoutPath;
    const std::string errPath = dir_ + "/.stderr";
    int pipeEnds[2] = {-1, -1};
    if (piped != nullptr && pipe(pipeEnds) != 0) return Result{};
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (piped != nullptr) {
        dup2(pipeEnds[0], 0);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
      } else if (!stdinFile_.empty()) {
        int in = open(stdinFile_.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        close(in);
      }
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      if (fileSizeLimit >= 0) {
        // As a shell leaves it: the program itself must turn the signal into EFBIG.
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      std::string program = ROADTRK_EXPORT_BINARY;
      argv.push_back(program.data());
      // Without -q a run ends with its summary on standard error: the tests that hold what else
      // standard error says, and the documents, run quietly; those of the summary say so.
      std::string quiet = "-q";
      if (quietRuns_) argv.push_back(quiet.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (piped != nullptr) {
      close(pipeEnds[0]);
      // The program may stop reading early: a write to a closed pipe then fails, with no signal.
      void (*oldHandler)(int) = signal(SIGPIPE, SIG_IGN);
      std::size_t done = 0;
      while (done < piped->size()) {
        ssize_t n = write(pipeEnds[1], piped->data() + done, piped->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (fed != nullptr) *fed = done;
      close(pipeEnds[1]);
      signal(SIGPIPE, oldHandler);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty()) r.out = readFile(outPath);
    r.err = readFile(errPath);
    r.files = namesIn(dir_);
    r.files.erase(".stdout");
    r.files.erase(".stderr");
    return r;
  }

  std::string dir_;
  std::string stdinFile_;
  bool quietRuns_ = true;  // -q before the test's arguments
};

const std::string kTrack =
    exporttest::kTrackHead + "T  N35.6847778 E139.7111969\r\nT  N35.6847500 E139.7101898\r\n";

TEST_F(ProgramTest, HelpAndVersion) {
  Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(
      help.out.find("Usage: roadtrk-export [-f gpx|geojson|kml|svg|html|gpkg|fgb|shp] [-o FILE]"),
      std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_NE(help.out.find("without -f: the format of -o's extension"), std::string::npos);
  EXPECT_NE(help.out.find(".gpx, .geojson, .json, .kml, .svg"), std::string::npos);
  EXPECT_NE(help.out.find("roadtrk(1)"), std::string::npos);
  EXPECT_NE(help.out.find("Example:"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);
  Result version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  // The version, the licence, and the credit GSI's terms ask for the grids the program ships.
  EXPECT_EQ(version.out,
            std::string("roadtrk-export ") + ROADTRK_VERSION +
                "\n"
                "Copyright the roadtrk maintainers. License: MIT (the LICENSE file), no warranty.\n"
                "Datum grids: TKY2JGD and the Tohoku grid, credit: Geospatial Information "
                "Authority of Japan (GSI).\n");
  EXPECT_EQ(run({"--version"}).out, version.out);
}

// "-" reads standard input, a pipe or a file alike, in every format: the document is the one of
// the file given by its name, and the messages say "standard input". A file as standard input is
// read once too, from where the descriptor stands, not opened again by a name it has not got.
TEST_F(ProgramTest, DashReadsStandardInputInEveryFormat) {
  place("a.trk", kTrack);
  // On the Tokyo datum, through GSI's grids where they are found.
  place("b.trk", trackfile::kTokyoDatum + kTrack + "T  N35.6900000 E139.7200000\r\n");
  const std::string track = kTrack;
  const std::string bad = track + "T  N35.68 E139.71 x y z w\r\n";
  for (const std::string& format : everyFormat()) {
    for (const char* name : {"a.trk", "b.trk"}) {
      const Result want = run({"-f", format, "a.trk", name});
      ASSERT_EQ(want.status, 0) << format << ": " << want.err;
      const std::string bytes = readFile(dir_ + "/" + name);
      const Result piped = run({"-f", format, "a.trk", "-"}, "", -1, &bytes);
      EXPECT_EQ(piped.status, 0) << format << ": " << piped.err;
      EXPECT_EQ(withoutSource(piped.out), withoutSource(want.out))
          << format << ", " << name << " piped";
      stdinFile_ = name;
      const Result given = run({"-f", format, "a.trk", "-"});
      stdinFile_.clear();
      EXPECT_EQ(given.status, 0) << format << ": " << given.err;
      EXPECT_EQ(withoutSource(given.out), withoutSource(want.out))
          << format << ", " << name << " as standard input";
    }
    const Result failed = run({"-f", format, "-o", "out", "-"}, "", -1, &bad);
    EXPECT_EQ(failed.status, 1) << format;
    EXPECT_EQ(failed.err, "roadtrk-export: standard input:12: an unreadable T line\n") << format;
    EXPECT_EQ(failed.files, (std::set<std::string>{"a.trk", "b.trk"})) << format;
  }
  // A file named "-" is "./-", and "-" is standard input whatever lies in the folder.
  place("-", kTrack);
  EXPECT_EQ(run({"./-"}).out, run({"a.trk"}).out);
  const std::string other = readFile(dir_ + "/b.trk");
  EXPECT_EQ(run({"-"}, "", -1, &other).out, run({"b.trk"}).out);
}

TEST_F(ProgramTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{}, "roadtrk-export: no track file given"},
      {{"-f", "dxf", "a.trk"},
       "roadtrk-export: unknown format 'dxf' (gpx, geojson, kml, svg, html, gpkg, fgb or shp)"},
      {{"-f", "html", "--max-points", "0", "a.trk"},
       "roadtrk-export: option --max-points takes a whole number above 0, not '0'"},
      {{"--max-points=-5", "a.trk"},
       "roadtrk-export: option --max-points takes a whole number above 0, not '-5'"},
      {{"--max-points", "1e6", "a.trk"},
       "roadtrk-export: option --max-points takes a whole number above 0, not '1e6'"},
      {{"--max-points", "99999999999999999999999", "a.trk"},
       "roadtrk-export: option --max-points takes a whole number above 0, not "
       "'99999999999999999999999'"},
      {{"-x", "a.trk"}, "roadtrk-export: unknown option -x"},
      {{"--colour", "a.trk"}, "roadtrk-export: unknown option --colour"},
      {{"a.trk", "-o"}, "roadtrk-export: option -o needs an argument"},
      {{"a.trk", "--output"}, "roadtrk-export: option --output needs an argument"},
      {{"-o", "", "a.trk"}, "roadtrk-export: the output file name is empty"},
      // roadtrk's words: the option getopt found, not the word it sat in.
      {{"-xV", "a.trk"}, "roadtrk-export: unknown option -x"},
      {{"--help=yes"}, "roadtrk-export: option --help takes no argument"},
      {{"--colour=red", "a.trk"}, "roadtrk-export: unknown option --colour"},
      // Without -f, -o's extension decides; one that names no format writes nothing.
      {{"-o", "out.txt", "a.trk"},
       "roadtrk-export: no format known for the name out.txt (.gpx, .geojson, .json, .kml, "
       ".svg, .html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
      {{"-o", "out", "a.trk"},
       "roadtrk-export: no format known for the name out (.gpx, .geojson, .json, .kml, .svg, "
       ".html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
      {{"-o", "dir.gpx/out", "a.trk"},
       "roadtrk-export: no format known for the name dir.gpx/out (.gpx, .geojson, .json, .kml, "
       ".svg, .html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
      {{"-o", "out\x1b]0;x\x07", "a.trk"},
       "roadtrk-export: no format known for the name out\\x1b]0;x\\x07 (.gpx, .geojson, .json, "
       ".kml, .svg, .html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
      {{"-f", "g\x1b[2Jpx", "a.trk"},
       "roadtrk-export: unknown format 'g\\x1b[2Jpx' (gpx, geojson, kml, svg, html, gpkg, fgb or "
       "shp)"},
      {{"-o", ".gpx", "a.trk"},
       "roadtrk-export: no format known for the name .gpx (.gpx, .geojson, .json, .kml, .svg, "
       ".html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
      // Standard input is read once; a file named "-" is a file.
      {{"-", "-"}, "roadtrk-export: standard input (-) is given more than once"},
      {{"-", "a.trk", "-"}, "roadtrk-export: standard input (-) is given more than once"},
      {{"-o", "./-", "a.trk"},
       "roadtrk-export: no format known for the name ./- (.gpx, .geojson, .json, .kml, .svg, "
       ".html, .htm, .gpkg, .fgb, .shp): give -f FORMAT"},
  };
  place("a.trk", kTrack);
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    // The second line in roadtrk's form too.
    EXPECT_EQ(r.err, c.firstLine +
                         "\nUsage: roadtrk-export [-f FORMAT] [-o FILE] TRACK.trk...; "
                         "roadtrk-export --help tells more.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files, std::set<std::string>{"a.trk"}) << c.firstLine << ": a file was written";
  }
}

// Each row's options are the command line's and --help's: a value that is no whole number above 0
// is a usage error, and the default said in --help is the one a run without the option takes.
TEST_F(ProgramTest, TheFormatsOptionsComeFromTheirRows) {
  place("a.trk", kTrack);
  const std::string help = run({"--help"}).out;
  for (const trkexport::Format& f : trkexport::formats()) {
    for (const trkexport::FormatOption& o : f.options) {
      const std::string option = "--" + std::string(o.name);
      SCOPED_TRACE(std::string(f.name) + " " + option);
      EXPECT_NE(help.find(" [" + option + " N] "), std::string::npos) << help;
      std::string said = std::string(o.help.substr(0, o.help.find('\n')));
      said.replace(said.find("{}"), 2, std::to_string(o.byDefault));
      EXPECT_NE(help.find(option + "=N"), std::string::npos);
      EXPECT_NE(help.find(std::string(f.name) + ": " + said + "\n"), std::string::npos) << help;

      Result zero = run({"-f", std::string(f.name), option + "=0", "a.trk"});
      EXPECT_EQ(zero.status, 2);
      EXPECT_EQ(zero.err.substr(0, zero.err.find('\n')),
                "roadtrk-export: option " + option + " takes a whole number above 0, not '0'");
      Result byDefault = run({"-f", std::string(f.name), "a.trk"});
      Result given = run({"-f", std::string(f.name), option, std::to_string(o.byDefault), "a.trk"});
      ASSERT_EQ(given.status, 0) << given.err;
      EXPECT_EQ(given.out, byDefault.out);
    }
  }
}

// "-o -" is standard output, as no -o is, in every format and without -f; a file named "-" is
// "-o ./-", written as any file is. Standard input is descriptor 0, not that file: writing over
// "./-" while reading "-" is no writing over an input.
TEST_F(ProgramTest, DashOutputIsStandardOutput) {
  place("a.trk", kTrack);
  for (const std::string& format : everyFormat()) {
    const Result want = run({"-f", format, "a.trk"});
    ASSERT_EQ(want.status, 0) << format << ": " << want.err;
    const Result dash = run({"-f", format, "-o", "-", "a.trk"});
    EXPECT_EQ(dash.status, 0) << format << ": " << dash.err;
    EXPECT_EQ(dash.out, want.out) << format;
    EXPECT_EQ(dash.files, std::set<std::string>{"a.trk"}) << format;
    const Result file = run({"-f", format, "--output=./-", "a.trk"});
    EXPECT_EQ(file.status, 0) << format << ": " << file.err;
    EXPECT_EQ(file.out, "") << format;
    EXPECT_EQ(withoutSource(readFile(dir_ + "/-")), withoutSource(want.out)) << format;
    EXPECT_EQ(file.files, (std::set<std::string>{"-", "a.trk"})) << format;
    const std::string track = kTrack;
    const Result over = run({"-f", format, "-o", "./-", "-"}, "", -1, &track);
    EXPECT_EQ(over.status, 0) << format << ": " << over.err;
    EXPECT_EQ(withoutSource(readFile(dir_ + "/-")), withoutSource(want.out)) << format;
    ASSERT_EQ(unlink((dir_ + "/-").c_str()), 0);
  }
  EXPECT_EQ(run({"-o", "-", "a.trk"}).out, run({"a.trk"}).out);
}

// Without -f the format is -o's extension's, in any case; -f wins over the extension, and takes
// a format's name in any case too.
TEST_F(ProgramTest, FormatFollowsTheOutputsExtension) {
  place("a.trk", kTrack);
  std::map<std::string, std::string> documents;
  for (const std::string& format : everyFormat()) {
    documents[format] = run({"-f", format, "a.trk"}).out;
    ASSERT_FALSE(documents[format].empty()) << format;
  }
  struct Case {
    std::string output;
    std::vector<std::string> options;
    std::string format;
  };
  for (const Case& c : {
           Case{"out.gpx", {}, "gpx"},
           Case{"out.GPX", {}, "gpx"},
           Case{"out.geojson", {}, "geojson"},
           Case{"out.json", {}, "geojson"},
           Case{"out.Json", {}, "geojson"},
           Case{"out.kml", {}, "kml"},
           Case{"out.svg", {}, "svg"},
           Case{"my.roads.svg", {}, "svg"},
           Case{"out.html", {}, "html"},
           Case{"out.HTM", {}, "html"},
           Case{"out.gpx", {"-f", "kml"}, "kml"},
           Case{"out.txt", {"--format=geojson"}, "geojson"},
           Case{"out.gpx", {"-f", "KML"}, "kml"},
           Case{"out.txt", {"--format=GeoJSON"}, "geojson"},
           Case{"out", {"-f", "Html"}, "html"},
       }) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", c.output, "a.trk"});
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << c.output << ": " << r.err;
    // GPX and KML name the program and its version, which the runs share.
    EXPECT_EQ(readFile(dir_ + "/" + c.output), documents[c.format]) << c.output;
    std::remove((dir_ + "/" + c.output).c_str());
  }
}

TEST_F(ProgramTest, BadInputEndsWithOneLineAndLeavesNoOutputFile) {
  struct Case {
    std::string what;
    std::map<std::string, std::string> files;
    std::vector<std::string> inputs;
    int status;
    std::string message;
  };
  const std::string good = kTrack;
  const Case cases[] = {
      {"missing input",
       {{"good.trk", good}},
       {"good.trk", "gone.trk"},
       3,
       "gone.trk: cannot open: No such file or directory"},
      {"a folder", {{"good.trk", good}}, {"good.trk", "."}, 3, ".: cannot read: Is a directory"},
      {"not track text",
       {{"ledger.txt", "LINK LEDGER\r\n 1 2 3\r\n"}},
       {"ledger.txt"},
       1,
       "ledger.txt:1: not track text: the first line is no H line"},
      {"empty file",
       {{"empty.trk", ""}},
       {"empty.trk"},
       1,
       "empty.trk: an empty file: not track text"},
      // The second file fails after the first is written: the output must still not appear.
      {"bad T line in the second file",
       {{"good.trk", good}, {"bad.trk", good + "T  N35.68 E139.71 x y z w\r\n"}},
       {"good.trk", "bad.trk"},
       1,
       "bad.trk:12: an unreadable T line"},
      {"latitude out of range",
       {{"far.trk", good + "T  N95.0000000 E139.0000000\r\n"}},
       {"far.trk"},
       1,
       "far.trk:12: the latitude 'N95.0000000' is out of range"},
      {"unreadable datum line",
       {{"datum.trk", "H  R DATUM\r\nM  G Tokyo 116 +7.398450e+02 +1.0e-05 -146.4 507.3 z\r\n"}},
       {"datum.trk"},
       1,
       "datum.trk:2: an unreadable datum line: 'z' is no number"},
      // Numbers a datum line cannot hold: the shift would move a point by more than 10 km.
      {"a datum line that cannot be applied",
       {{"far.trk",
         "H  R DATUM\r\nM  G Tokyo 116 +1.000000e+04 +1.000000e-03 +1.000000e+04 +1.000000e+04 "
         "+1.000000e+04\r\nH  A\r\nT  N35.68 E139.71\r\n"}},
       {"far.trk"},
       1,
       "far.trk:2: the datum line's numbers are out of range"},
      // The line ends of an LF file taken away: one H line, and no track at all.
      {"no line ends",
       {{"flat.trk", "H  SOFTWARE NAME & VERSIONI  PCX5 2.09H  A(0001)T  N1.0 E2.0"}},
       {"flat.trk"},
       1,
       "flat.trk: no track in the file: not track text"},
      {"a control character in the name of a file that names a track",
       {{"esc\x1b[1m.trk", "H  SOFTWARE NAME & VERSION\r\n\r\nT  N1.0 E1.0\r\n"}},
       {"esc\x1b[1m.trk"},
       1,
       "esc\\x1b[1m.trk:3: a control character in the file name, which names the track"},
      // A name's control characters are shown escaped: raw, ESC ] 0; would set the terminal's
      // title, and BEL ring.
      {"a control character in the name of a missing input",
       {{"good.trk", good}},
       {"good.trk", "t\x1b]0;owned\x07\x7f.trk"},
       3,
       "t\\x1b]0;owned\\x07\\x7f.trk: cannot open: No such file or directory"},
      {"invalid code page 932 in a name",
       {{"name.trk", "H  \xa0X\r\nT  N1.0 E1.0\r\n"}},
       {"name.trk"},
       1,
       "name.trk:1: the track name is not valid code page 932 text (byte 1 of '?X')"},
  };
  for (const Case& c : cases) {
    for (const std::string& format : everyFormat()) {
      std::system(("rm -rf '" + dir_ + "'/* '" + dir_ + "'/.??*").c_str());
      std::set<std::string> placed;
      for (const auto& [name, bytes] : c.files) {
        place(name, bytes);
        placed.insert(name);
      }
      std::vector<std::string> args = {"-f", format, "-o", "out"};
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      Result r = run(args);
      EXPECT_EQ(r.status, c.status) << c.what << ", " << format;
      EXPECT_EQ(r.err, "roadtrk-export: " + c.message + "\n") << c.what << ", " << format;
      EXPECT_EQ(r.files, placed) << c.what << ", " << format << ": a file was left";
    }
  }
}

TEST_F(ProgramTest, AnOutputThatCannotBeWrittenLeavesNothing) {
  place("a.trk", kTrack);
  Result noFolder = run({"-o", "no/such/folder/out.gpx", "a.trk"});
  EXPECT_EQ(noFolder.status, 4);
  EXPECT_EQ(noFolder.err,
            "roadtrk-export: no/such/folder/out.gpx: cannot create the file: No such file or "
            "directory\n");

  // A disk that fills up: the file size limit makes every write past 100 bytes fail.
  Result full = run({"-o", "out.gpx", "a.trk"}, "", 100);
  EXPECT_EQ(full.status, 4);
  EXPECT_EQ(full.err, "roadtrk-export: out.gpx: cannot write: File too large\n");
  EXPECT_EQ(full.files, std::set<std::string>{"a.trk"});

  Result fullOutput = run({"a.trk"}, "/dev/full");
  EXPECT_EQ(fullOutput.status, 4);
  EXPECT_EQ(fullOutput.err,
            "roadtrk-export: standard output: cannot write: No space left on device\n");
}

TEST_F(ProgramTest, OutputFileAppearsWholeAndReplacesAnOldOne) {
  place("a.trk", kTrack);
  place("out.gpx", "old");
  Result r = run({"-o", "out.gpx", "a.trk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, (std::set<std::string>{"a.trk", "out.gpx"}));
  EXPECT_EQ(readFile(dir_ + "/out.gpx"), run({"a.trk"}).out);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/out.gpx").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as a new file, not the private temporary one
}

// The texts of all elements of the given name in an XML document, which must be well-formed.
std::vector<std::string> xmlTexts(const std::string& doc, const char* element) {
  std::vector<std::string> texts;
  xmlDocPtr d =
      xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "out.xml", nullptr, XML_PARSE_NONET);
  if (d == nullptr) {
    ADD_FAILURE() << "not well-formed XML:\n" << doc;
    return texts;
  }
  std::vector<xmlNodePtr> stack = {xmlDocGetRootElement(d)};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    for (; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(element))) {
        xmlChar* text = xmlNodeGetContent(n);
        texts.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
      if (n->children != nullptr) stack.push_back(n->children);
    }
  }
  xmlFreeDoc(d);
  return texts;
}

bool pageTracks(const std::string& page, rapidjson::Document& d);

// The values of a field of every feature, as GDAL's ogrinfo reads the document: "  name (String)
// = VALUE" lines.
std::vector<std::string> ogrValues(const std::string& document, const std::string& field) {
  std::vector<std::string> values;
  FILE* p = popen(("ogrinfo -ro -al -q '" + document + "' 2>&1").c_str(), "r");
  if (p == nullptr) return values;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  pclose(p);
  const std::string lead = "  " + field + " (";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, lead.size(), lead) != 0) continue;
    const std::size_t equals = line.find(") = ");
    if (equals != std::string::npos) values.push_back(line.substr(equals + 4));
  }
  return values;
}

// Each format's names read back by its reader; a format without one here fails the test, so that
// a format added to the table is read back or noticed.
TEST_F(ProgramTest, NamesWithMarkupCharactersComeThroughEveryFormat) {
  const std::string name = "12345 <Main> & \"Old\" Road's </name>";
  place("a.trk", "H  " + name + "(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n");
  for (const trkexport::Format& f : trkexport::formats()) {
    const std::string format(f.name);
    SCOPED_TRACE(format);
    const std::string document = "out." + std::string(f.extensions.front());
    Result r = f.output == trkexport::OutputMode::byPath ? run({"-o", document, "a.trk"})
                                                         : run({"-f", format, "a.trk"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    if (f.output == trkexport::OutputMode::byPath) {
      names = ogrValues(dir_ + "/" + document, "name");
      EXPECT_EQ(ogrValues(dir_ + "/" + document, "route_code"), std::vector<std::string>{"12345"});
      EXPECT_EQ(ogrValues(dir_ + "/" + document, "route_name"),
                std::vector<std::string>{"<Main> & \"Old\" Road's </name>"});
    } else if (format == "gpx" || format == "kml") {
      names = xmlTexts(r.out, "name");
    } else if (format == "svg") {
      names = xmlTexts(r.out, "text");
    } else if (format == "geojson") {
      rapidjson::Document d;
      d.Parse(r.out.c_str());
      ASSERT_FALSE(d.HasParseError()) << r.out;
      const auto& properties = d["features"][0]["properties"];
      names.emplace_back(properties["name"].GetString());
      EXPECT_EQ(properties["route_code"].GetInt(), 12345);
      EXPECT_EQ(std::string(properties["route_name"].GetString()),
                "<Main> & \"Old\" Road's </name>");
    } else if (format == "html") {
      rapidjson::Document d;
      ASSERT_TRUE(pageTracks(r.out, d));
      names.emplace_back(d["tracks"][0]["name"].GetString());
    } else {
      ADD_FAILURE() << "no reader of its names here";
    }
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  }
}

TEST_F(ProgramTest, LoneCarriageReturnsEndLinesInEveryFormat) {
  std::string crOnly = kTrack;
  crOnly.erase(std::remove(crOnly.begin(), crOnly.end(), '\n'), crOnly.end());
  place("crlf.trk", kTrack);
  place("cr.trk", crOnly);
  for (const std::string& format : everyFormat()) {
    Result want = run({"-f", format, "crlf.trk"});
    Result got = run({"-f", format, "cr.trk"});
    ASSERT_EQ(got.status, 0) << format << ": " << got.err;
    EXPECT_EQ(withoutSource(got.out), withoutSource(want.out)) << format;
  }
  Result gpx = run({"cr.trk"});
  EXPECT_EQ(xmlTexts(gpx.out, "trkpt").size(), 2u);
}

// The survey reads its inputs a first time: a pipe is copied to an unnamed temporary file for
// the second reading, and nothing is left in the temporary folder, whatever the end of the run.
TEST_F(ProgramTest, APipedInputComesThroughEveryFormat) {
  place("a.trk", kTrack);
  ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
  setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  const std::string track = kTrack;
  const std::string bad = track + "T  N35.68 E139.71 x y z w\r\n";
  for (const std::string& format : everyFormat()) {
    Result want = run({"-f", format, "a.trk"});
    Result piped = run({"-f", format, "a.trk", "/dev/stdin"}, "", -1, &track);
    EXPECT_EQ(piped.status, 0) << format << ": " << piped.err;
    Result twice = run({"-f", format, "a.trk", "a.trk"});
    EXPECT_EQ(withoutSource(piped.out), withoutSource(twice.out)) << format;
    EXPECT_NE(piped.out, want.out) << format;
    Result failed = run({"-f", format, "-o", "out", "/dev/stdin"}, "", -1, &bad);
    EXPECT_EQ(failed.status, 1) << format;
    EXPECT_EQ(failed.err, "roadtrk-export: /dev/stdin:12: an unreadable T line\n") << format;
    EXPECT_EQ(failed.files, (std::set<std::string>{"a.trk", "tmp"})) << format;
  }
  // An input longer than any buffer of the copy.
  std::string big = "H  A(0001)\r\n";
  for (int i = 0; i < 200000; ++i) big += "T  N35.6847778 E139.7111969\r\n";
  Result svg = run({"-f", "svg", "/dev/stdin"}, "", -1, &big);
  EXPECT_EQ(svg.status, 0) << svg.err;
  ASSERT_EQ(access((dir_ + "/tmp").c_str(), F_OK), 0);
  for (const std::string& name : namesIn(dir_ + "/tmp")) {
    EXPECT_EQ(name[0], '.') << "a temporary file was left: " << name;
  }

  setenv("TMPDIR", (dir_ + "/no/such/folder").c_str(), 1);
  Result noTemporary = run({"/dev/stdin"}, "", -1, &track);
  unsetenv("TMPDIR");
  EXPECT_EQ(noTemporary.status, 3);
  EXPECT_EQ(noTemporary.err,
            "roadtrk-export: /dev/stdin: cannot keep a copy to read twice: No such file or "
            "directory\n");
}

// A piped input is copied as it is read, so that the copy stops where the reading does: at a bad
// first line, after a block, however much follows; an endless device fails at its first line,
// within a file size limit far below what a copy of it would reach.
TEST_F(ProgramTest, APipedInputIsCopiedNoFurtherThanItIsRead) {
  ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
  setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  std::string ledger = "LINK LEDGER\r\n";
  constexpr std::size_t kFollowing = 64 << 20;
  while (ledger.size() < kFollowing) ledger += "T  N35.6847778 E139.7111969\r\n";
  // What the reader takes before it fails, and what the pipe holds beside it.
  constexpr std::size_t kMostFed = 1 << 20;
  for (const std::string& name : everyFormat()) {
    std::size_t fed = 0;
    Result bad = run({"-f", name, "-o", "out", "/dev/stdin"}, "", -1, &ledger, &fed);
    EXPECT_EQ(bad.status, 1) << name;
    EXPECT_EQ(bad.err,
              "roadtrk-export: /dev/stdin:1: not track text: the first line is no H line\n")
        << name;
    EXPECT_LE(fed, kMostFed) << name << ": read past the failure";

    Result zero = run({"-f", name, "-o", "out", "/dev/zero"}, "", 8 << 20);
    EXPECT_EQ(zero.status, 1) << name;
    EXPECT_EQ(zero.err,
              "roadtrk-export: /dev/zero:1: a line longer than 65536 bytes: not track text\n")
        << name;
    EXPECT_EQ(zero.files, std::set<std::string>{"tmp"}) << name;
  }
  unsetenv("TMPDIR");
  EXPECT_TRUE(namesIn(dir_ + "/tmp").empty());
}

TEST_F(ProgramTest, AltitudesAreDecimalsWithoutExponent) {
  place("h.trk", readFile(ROADTRK_SOURCE_DIR "/tests/export/extreme-heights.trk"));
  Result gpx = run({"h.trk"});
  ASSERT_EQ(gpx.status, 0) << gpx.err;
  const std::vector<std::string> want = {"100000", "0.0001", "-0.00005", "-100000", "0.001"};
  std::vector<std::string> elements = xmlTexts(gpx.out, "ele");
  std::reverse(elements.begin(), elements.end());  // xmlTexts gives nested elements last first
  EXPECT_EQ(elements, want);
  Result kml = run({"-f", "kml", "h.trk"});
  ASSERT_EQ(kml.status, 0) << kml.err;
  std::vector<std::string> coordinates = xmlTexts(kml.out, "coordinates");
  ASSERT_EQ(coordinates.size(), 1u);
  std::istringstream tuples(coordinates[0]);
  std::vector<std::string> heights;
  for (std::string tuple; tuples >> tuple;) heights.push_back(tuple.substr(tuple.rfind(',') + 1));
  EXPECT_EQ(heights, want);
}

// KML's lines go out as ready markup: the bytes of libxml2's indenting writer, element by element,
// around them (the start tag they close, the end tag after them, a track without lines), and a
// segment longer than a piece one LineString.
// The lengths: geod +ellps=WGS84 -I over the three lines of two points or more gives 43056.1896 m.
TEST_F(ProgramTest, KmlLinesAreTheIndentingWritersBytes) {
  place("a.trk",
        "H  00020A(0001)\nT  N35.0 E139.0\nT  N35.1 E139.1 120\nT  N35.2 E139.2\nH  00020A(0002)\n"
        "T  N35.3 E139.3\nH  00020A(0003)\nT  N35.4 E139.4\nT  N35.5 E139.5\nH  B(0001)\n"
        "T  N36.0 E140.0\n");
  Result kml = run({"-f", "kml", "a.trk"});
  ASSERT_EQ(kml.status, 0) << kml.err;
  const std::size_t placemarks = kml.out.find("  <Placemark>");
  ASSERT_NE(placemarks, std::string::npos) << kml.out;
  EXPECT_EQ(kml.out.substr(placemarks),
            "  <Placemark>\n"
            "   <name>00020A</name>\n"
            "   <styleUrl>#route0</styleUrl>\n"
            "   <ExtendedData>\n"
            "    <Data name=\"route_code\">\n"
            "     <value>20</value>\n"
            "    </Data>\n"
            "    <Data name=\"route_name\">\n"
            "     <value>A</value>\n"
            "    </Data>\n"
            "    <Data name=\"segments\">\n"
            "     <value>2</value>\n"
            "    </Data>\n"
            "    <Data name=\"points\">\n"
            "     <value>5</value>\n"
            "    </Data>\n"
            "    <Data name=\"length_m\">\n"
            "     <value>43056.190</value>\n"
            "    </Data>\n"
            "    <Data name=\"source\">\n"
            "     <value>a.trk</value>\n"
            "    </Data>\n"
            "   </ExtendedData>\n"
            "   <MultiGeometry>\n"
            "    <LineString>\n"
            "     <coordinates>139.0000000,35.0000000 139.1000000,35.1000000,120 "
            "139.2000000,35.2000000</coordinates>\n"
            "    </LineString>\n"
            "    <LineString>\n"
            "     <coordinates>139.4000000,35.4000000 139.5000000,35.5000000</coordinates>\n"
            "    </LineString>\n"
            "   </MultiGeometry>\n"
            "  </Placemark>\n"
            "  <Placemark>\n"
            "   <name>B</name>\n"
            "   <styleUrl>#route1</styleUrl>\n"
            "   <ExtendedData>\n"
            "    <Data name=\"route_name\">\n"
            "     <value>B</value>\n"
            "    </Data>\n"
            "    <Data name=\"segments\">\n"
            "     <value>0</value>\n"
            "    </Data>\n"
            "    <Data name=\"points\">\n"
            "     <value>0</value>\n"
            "    </Data>\n"
            "    <Data name=\"length_m\">\n"
            "     <value>0.000</value>\n"
            "    </Data>\n"
            "    <Data name=\"source\">\n"
            "     <value>a.trk</value>\n"
            "    </Data>\n"
            "   </ExtendedData>\n"
            "   <MultiGeometry/>\n"
            "  </Placemark>\n"
            " </Document>\n"
            "</kml>\n");

  std::string text = "H  C(0001)\n";
  constexpr int kPoints = 2500;  // more than two pieces
  char line[64];
  for (int i = 0; i < kPoints; ++i) {
    std::snprintf(line, sizeof line, "T  N35.%04d E139.%04d\n", i, i);
    text += line;
  }
  place("c.trk", text);
  Result longLine = run({"-f", "kml", "c.trk"});
  ASSERT_EQ(longLine.status, 0) << longLine.err;
  const std::vector<std::string> coordinates = xmlTexts(longLine.out, "coordinates");
  ASSERT_EQ(coordinates.size(), 1u);
  EXPECT_EQ(std::count(coordinates[0].begin(), coordinates[0].end(), ' '), kPoints - 1);
  EXPECT_NE(longLine.out.find("<coordinates>139.0000000,35.0000000 139.0001000,35.0001000 "),
            std::string::npos);
  EXPECT_NE(longLine.out.find(" 139.2499000,35.2499000</coordinates>\n    </LineString>\n"
                              "   </MultiGeometry>\n"),
            std::string::npos);
}

TEST_F(ProgramTest, SegmentsOfFewerThanTwoPointsAreNoLines) {
  // Track A: segments of 2, 1 and 0 points; track B: only a lone point.
  place("a.trk",
        "H  A(0001)\nT  N35.0 E139.0\nT  N35.1 E139.1\nH  A(0002)\nT  N35.2 E139.2\nH  A(0003)\n"
        "H  B(0001)\nT  N36.0 E140.0\n");
  Result json = run({"-f", "geojson", "a.trk"});
  ASSERT_EQ(json.status, 0) << json.err;
  rapidjson::Document d;
  d.Parse(json.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << json.out;
  ASSERT_EQ(d["features"].Size(), 2u);
  const auto& a = d["features"][0]["geometry"];
  EXPECT_STREQ(a["type"].GetString(), "MultiLineString");
  ASSERT_EQ(a["coordinates"].Size(), 1u);
  EXPECT_EQ(a["coordinates"][0].Size(), 2u);
  EXPECT_DOUBLE_EQ(a["coordinates"][0][1][0].GetDouble(), 139.1);  // longitude first
  EXPECT_DOUBLE_EQ(a["coordinates"][0][1][1].GetDouble(), 35.1);
  const auto& b = d["features"][1]["geometry"];
  EXPECT_STREQ(b["type"].GetString(), "MultiLineString");
  EXPECT_EQ(b["coordinates"].Size(), 0u);

  Result kml = run({"-f", "kml", "a.trk"});
  ASSERT_EQ(kml.status, 0) << kml.err;
  EXPECT_EQ(xmlTexts(kml.out, "coordinates"),
            std::vector<std::string>{"139.0000000,35.0000000 139.1000000,35.1000000"});

  // GPX keeps every segment: a trkseg may hold any number of points.
  Result gpx = run({"a.trk"});
  ASSERT_EQ(gpx.status, 0) << gpx.err;
  EXPECT_EQ(xmlTexts(gpx.out, "trkseg").size(), 4u);
}

// The reader's limits of a datum line's numbers, at every combination of their signs, still give
// a shift that places every point away from the poles: a line the reader takes cannot fail later
// at a point.
TEST_F(ProgramTest, ADatumLineAtTheReadersLimitsPlacesEveryPoint) {
  std::string text = "H  A(0001)\r\n";
  std::size_t points = 0;
  for (int signs = 0; signs < 32; ++signs) {
    const auto sign = [&](int bit) { return (signs >> bit & 1) != 0 ? "-" : "+"; };
    text += std::string("M  G Edge 999 ") + sign(0) + "2.000000e+03 " + sign(1) + "2.000000e-04 " +
            sign(2) + "5.000000e+03 " + sign(3) + "5.000000e+03 " + sign(4) + "5.000000e+03\r\n";
    // Every 5 degrees to 85, and where the shift of the centre is at its largest (35.26 degrees,
    // between the axes).
    for (int tenths = -850; tenths <= 850; tenths += 50) {
      for (double latitude : {tenths / 10.0, 35.26, -35.26}) {
        for (int longitude = -180; longitude < 180; longitude += 45) {
          char line[64];
          std::snprintf(line, sizeof line, "T  %c%.2f %c%d.0\r\n", latitude < 0 ? 'S' : 'N',
                        std::fabs(latitude), longitude < 0 ? 'W' : 'E', std::abs(longitude));
          text += line;
          ++points;
        }
      }
    }
  }
  place("edge.trk", text);
  Result json = run({"-f", "geojson", "edge.trk"});
  ASSERT_EQ(json.status, 0) << json.err;
  rapidjson::Document d;
  d.Parse(json.out.c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_EQ(d["features"][0]["geometry"]["coordinates"][0].Size(), points);
}

// GPX's points, in the layout of libxml2's indenting writer: a point with and without a height, an
// empty segment, a segment made of several pieces (a datum line ends a piece), exactly.
TEST_F(ProgramTest, GpxPointsKeepTheIndentedLayout) {
  place("a.trk",
        "H  A(0001)\nT  N35.0 E139.0 1.5\nT  N35.1 E139.1\nH  B(0002)\nH  C(0003)\n"
        "T  N35.2 E139.2 -3\n" +
            exporttest::kTokyoDatumLine + "\nT  N35.3 E139.3 7\nT  N35.4 E139.4\n");
  Result gpx = run({"--datum-shift=block", "a.trk"});
  ASSERT_EQ(gpx.status, 0) << gpx.err;
  const std::size_t tracks = gpx.out.find(" <trk>");
  ASSERT_NE(tracks, std::string::npos) << gpx.out;
  EXPECT_EQ(gpx.out.substr(tracks),
            " <trk>\n"
            "  <name>A</name>\n"
            "  <trkseg>\n"
            "   <trkpt lat=\"35.0000000\" lon=\"139.0000000\">\n"
            "    <ele>1.5</ele>\n"
            "   </trkpt>\n"
            "   <trkpt lat=\"35.1000000\" lon=\"139.1000000\"/>\n"
            "  </trkseg>\n"
            " </trk>\n"
            " <trk>\n"
            "  <name>B</name>\n"
            "  <trkseg/>\n"
            " </trk>\n"
            " <trk>\n"
            "  <name>C</name>\n"
            "  <trkseg>\n"
            "   <trkpt lat=\"35.2000000\" lon=\"139.2000000\">\n"
            "    <ele>-3</ele>\n"
            "   </trkpt>\n"
            "   <trkpt lat=\"35.3032696\" lon=\"139.2968205\">\n"
            "    <ele>7</ele>\n"
            "   </trkpt>\n"
            "   <trkpt lat=\"35.4032610\" lon=\"139.3968081\"/>\n"
            "  </trkseg>\n"
            " </trk>\n"
            "</gpx>\n");
}

// A datum line ends the reader's piece of points early: whether a segment is a line is still the
// whole segment's matter.
TEST_F(ProgramTest, ADatumLineInsideASegmentDoesNotMakeItALine) {
  const std::string tokyo = exporttest::kTokyoDatumLine + "\n";
  // A: one point, then a datum line; B: one point each side of a datum line; C: a datum line,
  // then one point.
  place("a.trk", "H  A(0001)\nT  N35.0 E139.0\n" + tokyo + "H  B(0001)\nT  N35.1 E139.1\n" + tokyo +
                     "T  N35.2 E139.2\nH  C(0001)\n" + tokyo + "T  N35.3 E139.3\n");
  Result json = run({"-f", "geojson", "a.trk"});
  ASSERT_EQ(json.status, 0) << json.err;
  rapidjson::Document d;
  d.Parse(json.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << json.out;
  ASSERT_EQ(d["features"].Size(), 3u);
  const std::size_t lines[] = {0, 1, 0};
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    const auto& coordinates = d["features"][i]["geometry"]["coordinates"];
    ASSERT_EQ(coordinates.Size(), lines[i]) << "track " << i;
    for (const auto& line : coordinates.GetArray()) EXPECT_EQ(line.Size(), 2u) << json.out;
  }

  Result kml = run({"-f", "kml", "a.trk"});
  ASSERT_EQ(kml.status, 0) << kml.err;
  std::vector<std::string> coordinates = xmlTexts(kml.out, "coordinates");
  ASSERT_EQ(coordinates.size(), 1u) << kml.out;
  EXPECT_EQ(std::count(coordinates[0].begin(), coordinates[0].end(), ' '), 1) << coordinates[0];
}

// The GPX bounds come from a first pass that shifts only the points that can lie on them: they
// must still be exactly the extent of the points written.
TEST_F(ProgramTest, GpxBoundsAreTheExtentOfThePointsWritten) {
  std::string text = "H  R DATUM\r\n" + exporttest::kTokyoDatumLine + "\r\n";
  char line[96];
  for (int segment = 0; segment < 3; ++segment) {
    std::snprintf(line, sizeof line, "H  00020WINDING(%04d)\r\n", segment + 1);
    text += line;
    for (int i = 0; i < 700; ++i) {
      // Wiggles, so that the extremes lie inside the segment, and heights from 0 to 3000 m.
      const double lat = 35 + segment * 0.3 + 0.0004 * i + 0.01 * std::sin(i / 9.0);
      const double lon = 139 + 0.0003 * i + 0.02 * std::cos(i / 13.0 + segment);
      std::snprintf(line, sizeof line, "T  N%.7f E%.7f %d\r\n", lat, lon, (i * 37) % 3001);
      text += line;
    }
  }
  // Nearly level rows spread east to west, then falling away: the shift in latitude grows
  // eastwards by 2.7e-7 degree every 0.01 degree, more than the rows' raw slope of 1e-7, so that
  // after the shift the bounds lie on a point in a row's middle, not on its raw extreme.
  for (int row = 0; row < 2; ++row) {
    std::snprintf(line, sizeof line, "H  00020WINDING(%04d)\r\n", row + 4);
    text += line;
    for (int i = 0; i < 100; ++i) {
      const double lat =
          row == 0 ? (i <= 60 ? 36.5 - i * 1e-7 : 36.49) : (i <= 60 ? 34.8 + i * 1e-7 : 34.81);
      const double lon = row == 0 ? 138.5 + i * 0.01 : 139.49 - i * 0.01;
      std::snprintf(line, sizeof line, "T  N%.7f E%.7f\r\n", lat, lon);
      text += line;
    }
  }
  place("winding.trk", text);
  Result r = run({"winding.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto attribute = [](const std::string& s, std::size_t from, const std::string& name) {
    std::size_t start = s.find(name + "=\"", from) + name.size() + 2;
    return s.substr(start, s.find('"', start) - start);
  };
  std::string minLat, maxLat, minLon, maxLon;
  std::size_t points = 0;
  for (std::size_t at = r.out.find("<trkpt "); at != std::string::npos;
       at = r.out.find("<trkpt ", at + 1)) {
    const std::string lat = attribute(r.out, at, "lat");
    const std::string lon = attribute(r.out, at, "lon");
    if (points++ == 0) {
      minLat = maxLat = lat;
      minLon = maxLon = lon;
    }
    if (std::stod(lat) < std::stod(minLat)) minLat = lat;
    if (std::stod(lat) > std::stod(maxLat)) maxLat = lat;
    if (std::stod(lon) < std::stod(minLon)) minLon = lon;
    if (std::stod(lon) > std::stod(maxLon)) maxLon = lon;
  }
  ASSERT_EQ(points, 2300u);
  const std::size_t bounds = r.out.find("<bounds ");
  ASSERT_NE(bounds, std::string::npos);
  EXPECT_EQ(attribute(r.out, bounds, "minlat"), minLat);
  EXPECT_EQ(attribute(r.out, bounds, "maxlat"), maxLat);
  EXPECT_EQ(attribute(r.out, bounds, "minlon"), minLon);
  EXPECT_EQ(attribute(r.out, bounds, "maxlon"), maxLon);
}

// ---- the output file and its surroundings -----------------------------------------------------

std::string longTrack(int points) {
  return kTrack + exporttest::pointLines(points);
}

struct stat statusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A file replaced keeps its modes (and, for a user who may give them, its owner and group): a
// private document stays private.
TEST_F(ProgramTest, AFileReplacedKeepsItsModesAndOwner) {
  place("a.trk", kTrack);
  const std::string out = dir_ + "/out.gpx";
  const std::string doc = run({"a.trk"}).out;
  for (mode_t modes : {0600u, 0640u, 0604u, 0755u, 0444u}) {
    SCOPED_TRACE(modes);
    place("out.gpx", "old");
    ASSERT_EQ(chmod(out.c_str(), modes), 0);
    Result r = run({"-o", "out.gpx", "a.trk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out), doc);
    EXPECT_EQ(statusOf(out).st_mode & 07777, modes);
    EXPECT_EQ(r.files, (std::set<std::string>{"a.trk", "out.gpx"}));
  }
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  ASSERT_EQ(chown(out.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  Result r = run({"-o", "out.gpx", "a.trk"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat st = statusOf(out);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// -o through a symbolic link writes the file it points to, which keeps its modes; the link stays a
// link, and the temporary file is made beside the target (nothing is left in either folder).
TEST_F(ProgramTest, ASymbolicLinkIsWrittenThroughToItsTarget) {
  place("a.trk", kTrack);
  const std::string doc = run({"a.trk"}).out;
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it points to
    std::string given;
    std::string target;  // in the run folder
    bool existing;
  };
  const Case cases[] = {
      {"a relative link", {{"link.gpx", "real/doc.gpx"}}, "link.gpx", "real/doc.gpx", true},
      {"an absolute link",
       {{"link.gpx", dir_ + "/real/doc.gpx"}},
       "link.gpx",
       "real/doc.gpx",
       true},
      {"a link to a link",
       {{"link.gpx", "real/step.gpx"}, {"real/step.gpx", "doc.gpx"}},
       "link.gpx",
       "real/doc.gpx",
       true},
      {"a link to no file yet", {{"link.gpx", "real/new.gpx"}}, "link.gpx", "real/new.gpx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f '" + dir_ + "'/real/* '" + dir_ + "/link.gpx'").c_str());
    if (c.existing) {
      place(c.target, "old");
      ASSERT_EQ(chmod((dir_ + "/" + c.target).c_str(), 0600), 0);
    }
    for (const auto& [name, to] : c.links) {
      ASSERT_EQ(symlink(to.c_str(), (dir_ + "/" + name).c_str()), 0);
    }
    const std::set<std::string> before = namesIn(dir_ + "/real");
    Result r = run({"-o", c.given, "a.trk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(S_ISLNK(statusOf(dir_ + "/" + name).st_mode)) << name << " is no link now";
    }
    EXPECT_EQ(readFile(dir_ + "/" + c.target), doc);
    EXPECT_EQ(statusOf(dir_ + "/" + c.target).st_mode & 07777,
              c.existing ? 0600u : statusOf(dir_ + "/a.trk").st_mode & 0666);
    std::set<std::string> after = before;
    after.insert(c.target.substr(c.target.find('/') + 1));
    EXPECT_EQ(namesIn(dir_ + "/real"), after);
    EXPECT_EQ(r.files, (std::set<std::string>{"a.trk", "link.gpx", "real"}));
  }

  // A loop of links is no file: one line, status 4, nothing made.
  std::system(("rm -f '" + dir_ + "'/real/* '" + dir_ + "/link.gpx'").c_str());
  ASSERT_EQ(symlink("loop.gpx", (dir_ + "/link.gpx").c_str()), 0);
  ASSERT_EQ(symlink("link.gpx", (dir_ + "/loop.gpx").c_str()), 0);
  Result loop = run({"-o", "link.gpx", "a.trk"});
  EXPECT_EQ(loop.status, 4);
  EXPECT_EQ(
      loop.err,
      "roadtrk-export: link.gpx: cannot create the file: Too many levels of symbolic links\n");
  EXPECT_EQ(loop.files, (std::set<std::string>{"a.trk", "link.gpx", "loop.gpx", "real"}));
}

// The temporary name adds to the file's own; a name near the longest the file system takes must
// still be written, in ASCII and in UTF-8 cut at a character.
TEST_F(ProgramTest, ANameAsLongAsTheSystemTakesIsWritten) {
  place("a.trk", kTrack);
  const std::string doc = run({"a.trk"}).out;
  std::string accented;
  while (accented.size() + 2 <= 251) accented += "\xC3\xA9";  // 125 times e acute
  for (const std::string& name :
       {std::string(250, 'n'), std::string(NAME_MAX - 4, 'n') + ".gpx", accented + "x.gpx"}) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), static_cast<std::size_t>(NAME_MAX));
    Result r = run({"-f", "gpx", "-o", name, "a.trk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ + "/" + name), doc);
    EXPECT_EQ(r.files, (std::set<std::string>{"a.trk", name}));
    std::remove((dir_ + "/" + name).c_str());
  }
}

// A disk that fills while libxml2 is writing (the document is larger than the output's buffer):
// the program's own line is the only one, in every format.
TEST_F(ProgramTest, AFullDiskIsSaidInOneLine) {
  place("a.trk", longTrack(4000));
  for (const std::string& format : everyFormat()) {
    SCOPED_TRACE(format);
    Result full = run({"-f", format, "a.trk"}, "/dev/full");
    EXPECT_EQ(full.status, 4);
    EXPECT_EQ(full.err, "roadtrk-export: standard output: cannot write: No space left on device\n");
    // A limit halfway through the document.
    const long half = static_cast<long>(run({"-f", format, "a.trk"}).out.size() / 2);
    Result limited = run({"-f", format, "-o", "out", "a.trk"}, "", half);
    EXPECT_EQ(limited.status, 4);
    EXPECT_EQ(limited.err, "roadtrk-export: out: cannot write: File too large\n");
    EXPECT_EQ(limited.files, std::set<std::string>{"a.trk"});
  }
}

// A signal the caller set to be ignored (nohup, a background job) stays ignored while the
// document is written; one that is not ends the run without leaving the temporary file. The run
// is held on an input that is a pipe until the signal has come: the test opens the pipe's other
// end once the run has opened it, and writes nothing until then.
TEST_F(ProgramTest, SignalsIgnoredAtTheStartStayIgnored) {
  struct Case {
    int signal;
    bool ignored;
  };
  const Case cases[] = {{SIGHUP, true},  {SIGINT, true},  {SIGTERM, true}, {SIGPIPE, true},
                        {SIGHUP, false}, {SIGINT, false}, {SIGTERM, false}};
  const std::string doc = [&] {
    place("plain.trk", kTrack);
    return run({"-f", "geojson", "plain.trk"}).out;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.ignored ? " ignored" : " not ignored"));
    const std::string fifo = dir_ + "/a.trk";
    std::remove(fifo.c_str());
    std::remove((dir_ + "/out.json").c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      signal(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
      execl(ROADTRK_EXPORT_BINARY, ROADTRK_EXPORT_BINARY, "-f", "geojson", "-o", "out.json",
            "a.trk", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Without O_NONBLOCK the open would wait for a reader that may never come; with it, it is
    // refused until the run opens the pipe, and a run that ended before shows in waitpid.
    int input = -1;
    bool endedEarly = false;
    for (int i = 0; i < 20000 && input < 0 && !endedEarly; ++i) {
      input = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (input < 0) {
        int early = 0;
        endedEarly = waitpid(pid, &early, WNOHANG) == pid;
        if (!endedEarly) usleep(1000);
      }
    }
    if (input < 0 && !endedEarly) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_GE(input, 0) << (endedEarly ? "the run ended before it opened its input"
                                       : "the run never opened its input");
    // The temporary file is there, and its handlers are set, before the input is opened.
    bool started = false;
    for (const std::string& name : namesIn(dir_)) started |= name.rfind(".out.json.", 0) == 0;
    EXPECT_TRUE(started);
    kill(pid, c.signal);
    // The signal is pending or taken by now. Ignored, it lets the run read its input; otherwise
    // the input ends empty, which a run that outlives the signal fails on.
    if (c.ignored) {
      // A run that the signal ended after all has closed the pipe: EPIPE, not this test's end.
      const auto before = signal(SIGPIPE, SIG_IGN);
      const std::string text = kTrack;
      EXPECT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      signal(SIGPIPE, before);
    }
    close(input);
    int status = 0;
    waitpid(pid, &status, 0);
    std::set<std::string> left = namesIn(dir_);
    left.erase(".stderr");
    left.erase(".stdout");
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir_ + "/.stderr");
      EXPECT_EQ(withoutSource(readFile(dir_ + "/out.json")), withoutSource(doc));
      EXPECT_EQ(left, (std::set<std::string>{"a.trk", "out.json", "plain.trk"}));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
      EXPECT_EQ(left, (std::set<std::string>{"a.trk", "plain.trk"}));
    }
  }
}

// A target that is no regular file is written in place, with no temporary file and no rename: a
// FIFO's reader gets the whole document (several writes of the output's buffer), a device stays a
// device, and a write it refuses ends the run as any refused write does. As root the devices are
// made in the run folder, so that a fault cannot replace the system's own; another user cannot
// replace those in /dev, which are taken then.
TEST_F(ProgramTest, AFifoOrADeviceIsWrittenInPlace) {
  place("a.trk", longTrack(4000));
  const std::string doc = run({"a.trk"}).out;
  ASSERT_GT(doc.size(), 128u * 1024);  // twice what a pipe holds

  const std::string fifo = dir_ + "/fifo.gpx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
  // The reader is a process of its own, so that it can be ended should the FIFO not be opened.
  pid_t reader = fork();
  if (reader == 0) {
    int in = open(fifo.c_str(), O_RDONLY);
    int copy = open((dir_ + "/.copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
      if (write(copy, buffer, static_cast<std::size_t>(n)) != n) _exit(1);
    }
    _exit(0);
  }
  Result r = run({"-o", "fifo.gpx", "a.trk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const bool stillFifo = S_ISFIFO(statusOf(fifo).st_mode);
  EXPECT_TRUE(stillFifo) << "the FIFO was replaced";
  if (!stillFifo) kill(reader, SIGKILL);
  int readerStatus = 0;
  waitpid(reader, &readerStatus, 0);
  EXPECT_EQ(readFile(dir_ + "/.copy"), doc);
  std::remove((dir_ + "/.copy").c_str());
  EXPECT_EQ(statusOf(fifo).st_mode & 07777, 0640u);
  r.files.erase(".copy");
  EXPECT_EQ(r.files, (std::set<std::string>{"a.trk", "fifo.gpx"}));

  struct Device {
    const char* name;
    unsigned minor;  // of the memory devices, major 1
    int status;
    std::string err;
  };
  const Device devices[] = {
      {"null", 3, 0, ""},
      {"full", 7, 4, "cannot write: No space left on device\n"},
  };
  for (const Device& d : devices) {
    SCOPED_TRACE(d.name);
    std::string path = dir_ + "/" + d.name;
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, d.minor)) != 0) {
      ASSERT_NE(geteuid(), 0u);
      path = std::string("/dev/") + d.name;
    }
    const struct stat before = statusOf(path);
    std::set<std::string> expected = namesIn(dir_);
    expected.erase(".stdout");
    expected.erase(".stderr");
    Result dev = run({"-f", "gpx", "-o", path, "a.trk"});
    EXPECT_EQ(dev.status, d.status);
    EXPECT_EQ(dev.err, d.err.empty() ? "" : "roadtrk-export: " + path + ": " + d.err);
    const struct stat after = statusOf(path);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "the device was replaced";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(dev.files, expected) << "a temporary file was left";
  }
}

// The output is never one of the inputs, by whatever name it is reached, nor a track file of
// roadtrk's ("-o *.trk" with the output's name forgotten): a usage error that touches nothing.
TEST_F(ProgramTest, AnOutputThatIsATrackFileIsAUsageError) {
  const std::string second = exporttest::kTrackHead + "T  N35.6000000 E139.6000000\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {"the same name", {"-f", "gpx", "-o", "a.trk", "a.trk"}, "a.trk is the track file a.trk"},
      {"another spelling", {"-o", "./b.gpx", "a.trk", "b.gpx"}, "./b.gpx is the track file b.gpx"},
      {"a symbolic link", {"-o", "link.gpx", "b.gpx", "a.trk"}, "link.gpx is the track file a.trk"},
      {"a link to a link", {"-o", "link2.gpx", "a.trk"}, "link2.gpx is the track file a.trk"},
      {"a hard link", {"-o", "hard.gpx", "b.gpx", "a.trk"}, "hard.gpx is the track file a.trk"},
      {"an input reached through a link",
       {"-o", "a.trk", "-f", "gpx", "link.gpx"},
       "a.trk is the track file link.gpx"},
      {"-o *.trk", {"-f", "gpx", "-o", "a.trk", "c.trk"}, "a.trk is a track file"},
      {"-o *.TRK", {"-f", "gpx", "-o", "D.TRK", "c.trk"}, "D.TRK is a track file"},
      {"a link to a track file", {"-o", "toc.gpx", "a.trk"}, "toc.gpx is a track file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    place("a.trk", kTrack);
    place("b.gpx", second);
    place("c.trk", second);
    place("D.TRK", second);
    ASSERT_EQ(symlink("a.trk", (dir_ + "/link.gpx").c_str()), 0);
    ASSERT_EQ(symlink("link.gpx", (dir_ + "/link2.gpx").c_str()), 0);
    ASSERT_EQ(symlink("c.trk", (dir_ + "/toc.gpx").c_str()), 0);
    ASSERT_EQ(link((dir_ + "/a.trk").c_str(), (dir_ + "/hard.gpx").c_str()), 0);
    std::set<std::string> placed = namesIn(dir_);
    placed.erase(".stdout");
    placed.erase(".stderr");
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "roadtrk-export: the output file " + c.problem +
                         ": give -o another name\nUsage: roadtrk-export [-f FORMAT] [-o FILE] "
                         "TRACK.trk...; roadtrk-export --help tells more.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files, placed) << "a file was made";
    EXPECT_EQ(readFile(dir_ + "/a.trk"), kTrack);
    EXPECT_EQ(readFile(dir_ + "/b.gpx"), second);
    EXPECT_EQ(readFile(dir_ + "/c.trk"), second);
    EXPECT_EQ(readFile(dir_ + "/D.TRK"), second);
    EXPECT_TRUE(S_ISLNK(statusOf(dir_ + "/link.gpx").st_mode));
  }
  // A document may still be named like a track file where none is yet.
  Result fresh = run({"-f", "gpx", "-o", "new.trk", "a.trk"});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
}

// A standard descriptor the program is started without is held by the null device before any
// file is opened: with standard error closed, the temporary file would otherwise take its number,
// and the warning that the grids are not found would be written into the document. The program
// runs from a folder of its own, where it finds no grids.
TEST_F(ProgramTest, ClosedStandardDescriptorsTakeNothingIntoTheDocument) {
  place("tokyo.trk", "H  R DATUM\r\n" + exporttest::kTokyoDatumLine + "\r\n" + kTrack);
  ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/no-grids").c_str(), 0755), 0);
  const std::string program = dir_ + "/bin/roadtrk-export";
  place("bin/roadtrk-export", readFile(ROADTRK_EXPORT_BINARY));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::vector<std::vector<int>> closings = {{}, {2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    SCOPED_TRACE(testing::PrintToString(closed));
    std::remove((dir_ + "/out.gpx").c_str());
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(err);
      for (int d : closed) close(d);
      setenv("PROJ_DATA", (dir_ + "/no-grids").c_str(), 1);
      execl(program.c_str(), program.c_str(), "-o", "out.gpx", "tokyo.trk",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string doc = readFile(dir_ + "/out.gpx");
    EXPECT_EQ(doc.rfind("<?xml", 0), 0u) << doc.substr(0, 200);
    EXPECT_EQ(doc.find("grids are not found"), std::string::npos);
    const std::string err = readFile(dir_ + "/.stderr");
    if (closed.empty()) {
      EXPECT_NE(err.find("GSI's datum grids are not found"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    std::set<std::string> left = namesIn(dir_);
    left.erase(".stderr");
    EXPECT_EQ(left, (std::set<std::string>{"bin", "no-grids", "out.gpx", "tokyo.trk"}));
  }
}

// The SVG's tracks: every <path> under the drawing group (those with a <title>), as points in
// picture coordinates, with their title and stroke.
struct SvgPicture {
  double width = 0;
  double height = 0;
  double legendX = 0;  // where the legend's colour lines start
  std::vector<std::string> legendTexts;
  std::vector<std::pair<std::string, std::string>> legendStyles;  // stroke, dash array
  struct Path {
    std::string title;
    std::string stroke;
    std::vector<std::pair<double, double>> points;
  };
  std::vector<Path> paths;
};

std::string attributeOf(xmlNodePtr n, const char* name) {
  xmlChar* value = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return s;
}

bool named(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE &&
         xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name));
}

// Path data of M (absolute) and l (relative) commands, as the writer makes it.
std::vector<std::pair<double, double>> pathPoints(const std::string& d) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(d);
  char command = 0;
  double x = 0, y = 0;
  for (;;) {
    in >> std::ws;
    int next = in.peek();
    if (next == EOF) break;
    if (std::isalpha(next)) {
      command = static_cast<char>(in.get());
      continue;
    }
    double a = 0, b = 0;
    if (!(in >> a >> b)) {
      ADD_FAILURE() << "unreadable path data: " << d;
      break;
    }
    if (command == 'M') {
      x = a;
      y = b;
    } else if (command == 'l') {
      x += a;
      y += b;
    } else {
      ADD_FAILURE() << "unexpected command " << command << " in " << d;
      break;
    }
    points.emplace_back(x, y);
  }
  return points;
}

SvgPicture readSvg(const std::string& doc) {
  SvgPicture picture;
  xmlDocPtr d =
      xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "out.svg", nullptr, XML_PARSE_NONET);
  if (d == nullptr) {
    ADD_FAILURE() << "not well-formed XML";
    return picture;
  }
  xmlNodePtr root = xmlDocGetRootElement(d);
  picture.width = std::stod(attributeOf(root, "width"));
  picture.height = std::stod(attributeOf(root, "height"));
  std::vector<std::pair<xmlNodePtr, std::string>> stack = {{root->children, ""}};
  while (!stack.empty()) {
    auto [n, stroke] = stack.back();
    stack.pop_back();
    for (; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string own = attributeOf(n, "stroke").empty() ? stroke : attributeOf(n, "stroke");
      if (named(n, "line")) {
        if (picture.legendX == 0) picture.legendX = std::stod(attributeOf(n, "x1"));
        picture.legendStyles.emplace_back(own, attributeOf(n, "stroke-dasharray"));
      } else if (named(n, "text")) {
        xmlChar* text = xmlNodeGetContent(n);
        picture.legendTexts.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
      } else if (named(n, "path") && n->children != nullptr) {
        SvgPicture::Path path;
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
          if (!named(c, "title")) continue;
          xmlChar* text = xmlNodeGetContent(c);
          path.title = reinterpret_cast<const char*>(text);
          xmlFree(text);
        }
        path.stroke = own;
        path.points = pathPoints(attributeOf(n, "d"));
        picture.paths.push_back(std::move(path));
      } else if (n->children != nullptr) {
        stack.emplace_back(n->children, own);
      }
    }
  }
  xmlFreeDoc(d);
  return picture;
}

// What a reader of XML finds in a GPX document: `xmllint --xpath` counting its elements.
long gpxCount(const std::string& path, const char* element) {
  const std::string command = "xmllint --xpath \"count(//*[local-name()='" + std::string(element) +
                              "'])\" '" + path + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char text[64] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, p);
  text[n] = '\0';
  const int status = pclose(p);
  return status == 0 && n > 0 ? std::strtol(text, nullptr, 10) : -1;
}

// The summary line a run ends with on standard error, its figures read back; a line of another
// shape fails the test.
struct Summary {
  long tracks = -1, segments = -1, points = -1, fallbacks = -1, bytes = -1;
  double seconds = -1;
};
Summary summaryOf(const std::string& line) {
  Summary s;
  char end = '\0';
  EXPECT_EQ(
      std::sscanf(line.c_str(),
                  "roadtrk-export: %ld tracks, %ld segments, %ld points, %ld fallback "
                  "points, %ld bytes written, %lf seconds%c",
                  &s.tracks, &s.segments, &s.points, &s.fallbacks, &s.bytes, &s.seconds, &end),
      7)
      << line;
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  return s;
}

// -q's summary, off a terminal the one line it adds to standard error, counts what the document
// holds: tracks, segments and points as a reader of GPX finds them, the points that took the three
// shifts as the warning says, and the document's bytes. A track of more points than a piece and a
// segment of one point are in it; without -q standard error stays empty, as before.
TEST_F(ProgramTest, TheSummaryCountsWhatTheDocumentHolds) {
  quietRuns_ = false;
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  place("a.trk", trackfile::kHeader + "H  00020ROAD(0001)\r\n" + exporttest::pointLines(3) +
                     "H  00020ROAD(0002)\r\n" + exporttest::pointLines(1) +
                     "H  00246ROAD(0001)\r\n" + exporttest::pointLines(2500));
  // One point of the Tokyo datum out at sea, where the grid holds no data.
  place("b.trk", trackfile::kHeader + "H  R DATUM\r\n" + exporttest::kTokyoDatumLine + "\r\n\r\n" +
                     "H  00300ROAD(0001)\r\nT  N35.6 E139.7\r\nT  N33.0 E138.0\r\n");
  const std::string fallback =
      "roadtrk-export: 1 point lies where the TKY2JGD grid holds no data (at sea, or no value "
      "from GSI): it took the datum line's three shifts instead\n";
  const std::string document = dir_ + "/roads.gpx";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdoutPath;
  } kRuns[] = {{"to a file", {"-o", "roads.gpx", "a.trk", "b.trk"}, ""},
               {"to standard output", {"a.trk", "b.trk"}, document}};
  for (const auto& c : kRuns) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.args, c.stdoutPath);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err.rfind(fallback, 0), 0u) << r.err;
    Summary summary;
    ASSERT_NO_FATAL_FAILURE(summary = summaryOf(r.err.substr(fallback.size())));
    const auto [tracks, segments, points, fallbacks, bytes, seconds] = summary;
    EXPECT_EQ(tracks, gpxCount(document, "trk"));
    EXPECT_EQ(segments, gpxCount(document, "trkseg"));
    EXPECT_EQ(points, gpxCount(document, "trkpt"));
    EXPECT_EQ(points, 3 + 1 + 2500 + 2);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(bytes, static_cast<long>(readFile(document).size()));
    EXPECT_GE(seconds, 0);
  }
  // -q leaves the warnings alone.
  for (const char* quiet : {"-q", "--quiet"}) {
    const Result quietRun = run({quiet, "-o", "roads.gpx", "a.trk", "b.trk"});
    EXPECT_EQ(quietRun.status, 0);
    EXPECT_EQ(quietRun.err, fallback) << quiet;
  }
}

// --split is one run: one summary line after the last document, of what all of them hold (the
// points, the bytes of every document), none for each.
TEST_F(ProgramTest, SplitsSummaryCountsEveryDocument) {
  quietRuns_ = false;
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  place("a.trk", trackfile::kHeader + "H  00020ROAD(0001)\r\n" + exporttest::pointLines(3) +
                     "H  00020ROAD(0002)\r\n" + exporttest::pointLines(1) +
                     "H  00020ROAD(0003)\r\n" + exporttest::pointLines(2500));
  place("b.trk", trackfile::kHeader + "H  R DATUM\r\n" + exporttest::kTokyoDatumLine + "\r\n\r\n" +
                     "H  00300ROAD(0001)\r\nT  N35.6 E139.7\r\nT  N33.0 E138.0\r\n");
  place("c.trk", trackfile::kHeader + "H  00400ROAD(0001)\r\n" + exporttest::pointLines(7));
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
  const Result r = run({"--split", "-o", "out", "a.trk", "b.trk", "c.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fallback =
      "roadtrk-export: 1 point lies where the TKY2JGD grid holds no data (at sea, or no value "
      "from GSI): it took the datum line's three shifts instead\n";
  ASSERT_EQ(r.err.rfind(fallback, 0), 0u) << r.err;
  Summary summary;
  ASSERT_NO_FATAL_FAILURE(summary = summaryOf(r.err.substr(fallback.size())));
  const auto [tracks, segments, points, fallbacks, bytes, seconds] = summary;
  long held[3] = {0, 0, 0};
  long documentBytes = 0;
  for (const char* name : {"a", "b", "c"}) {
    const std::string document = dir_ + "/out/" + name + ".gpx";
    held[0] += gpxCount(document, "trk");
    held[1] += gpxCount(document, "trkseg");
    held[2] += gpxCount(document, "trkpt");
    documentBytes += static_cast<long>(readFile(document).size());
  }
  EXPECT_EQ(tracks, held[0]);
  EXPECT_EQ(segments, held[1]);
  EXPECT_EQ(points, held[2]);
  EXPECT_EQ(points, 3 + 1 + 2500 + 2 + 7);
  EXPECT_EQ(fallbacks, 1);
  EXPECT_EQ(bytes, documentBytes);
}

// A track file of one segment per track, each given as points "lat lon".
std::string trackText(
    const std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>>& tracks) {
  std::string text;
  char line[64];
  for (const auto& [name, points] : tracks) {
    text += "H  " + name + "(0001)\r\n";
    for (const auto& [lat, lon] : points) {
      std::snprintf(line, sizeof line, "T  N%.7f E%.7f\r\n", lat, lon);
      text += line;
    }
  }
  return text;
}

// A 1° by 1° box must come out cos(latitude) as wide as it is high, every line inside the map: a
// map without the cosine draws past it into the legend.
TEST_F(ProgramTest, SvgMapKeepsTrueShapesInsideTheMapArea) {
  std::vector<std::pair<double, double>> box;
  for (int i = 0; i <= 100; ++i) box.emplace_back(35.0, 139.0 + i / 100.0);
  for (int i = 1; i <= 100; ++i) box.emplace_back(35.0 + i / 100.0, 140.0);
  for (int i = 1; i <= 100; ++i) box.emplace_back(36.0, 140.0 - i / 100.0);
  for (int i = 1; i <= 100; ++i) box.emplace_back(36.0 - i / 100.0, 139.0);
  place("box.trk", trackText({{"00001BOX", box}}));
  Result r = run({"-f", "svg", "box.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  SvgPicture picture = readSvg(r.out);
  ASSERT_EQ(picture.paths.size(), 1u);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& [x, y] : picture.paths[0].points) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const double aspect = (maxX - minX) / (maxY - minY);
  EXPECT_NEAR(aspect, std::cos(35.5 * M_PI / 180), 0.003);
  // The map starts at the 20-pixel margin, its longer side 1200 pixels; the legend starts two
  // margins to the right of it.
  EXPECT_GE(minX, 20);
  EXPECT_GE(minY, 20);
  EXPECT_LE(maxY, 20 + 1200);
  EXPECT_LE(maxX, picture.legendX - 40 + 0.5);  // on whole pixels
  EXPECT_NEAR(maxY - minY, 1200, 1);
}

// 2,008 routes: the picture stays at most 1.5 times as high as wide, the legend shows the longest
// routes and counts the rest, long names are cut, colours differ from their neighbours, and every
// line carries its name.
TEST_F(ProgramTest, SvgLegendKeepsToThePicture) {
  std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> tracks;
  const int kRoutes = 2008;
  for (int i = 0; i < kRoutes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05dROUTE%d", i + 1, i);
    // Route i is i + 1 hundredths of a degree long: the last ones are the longest.
    const double lat = 35 + (i % 100) * 0.01, lon = 139 + (i / 100) * 0.05;
    tracks.push_back({name, {{lat, lon}, {lat + 0.00001 * (i + 1), lon + 0.00001 * (i + 1)}}});
  }
  // A name that ends in 国道, in the file's Shift-JIS and in the picture's UTF-8.
  const std::string longName = "99999" + std::string(60, 'W') + "\xe5\x9b\xbd\xe9\x81\x93";
  tracks.push_back({"99999" + std::string(60, 'W') + "\x8d\x91\x93\xb9",
                    {{35.5, 139.5}, {36.4, 139.9}}});  // the longest of all
  place("many.trk", trackText(tracks));
  Result r = run({"-f", "svg", "many.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  SvgPicture picture = readSvg(r.out);
  EXPECT_LE(picture.height, 1.5 * picture.width);

  // The legend's texts among the scale bar's, the datum caption and the routes', then "and K
  // more".
  std::vector<std::string> legend;
  for (const std::string& text : picture.legendTexts) {
    const bool scale = text.ends_with(" m") || text.ends_with(" km");
    const bool caption = text.starts_with("Datum: ");
    if (!scale && !caption) {
      legend.push_back(text);
    }
  }
  ASSERT_GE(legend.size(), 20u);
  const std::size_t shown = legend.size() - 1;
  EXPECT_EQ(legend.back(), "and " + std::to_string(kRoutes + 1 - shown) + " more");
  EXPECT_EQ(legend[0].substr(0, 10), "99999WWWWW");
  EXPECT_EQ(legend[0].substr(legend[0].size() - 3), "\xe2\x80\xa6") << legend[0];  // …
  EXPECT_LT(legend[0].size(), longName.size());
  char second[32];
  std::snprintf(second, sizeof second, "%05dROUTE%d", kRoutes, kRoutes - 1);
  EXPECT_EQ(legend[1], second);

  ASSERT_EQ(picture.legendStyles.size(), shown);
  std::set<std::string> first20;
  for (std::size_t i = 0; i < 20; ++i) first20.insert(picture.legendStyles[i].first);
  EXPECT_EQ(first20.size(), 20u);
  for (std::size_t i = 1; i < shown; ++i) {
    EXPECT_NE(picture.legendStyles[i], picture.legendStyles[i - 1]) << "rows " << i;
  }

  std::set<std::string> titles;
  for (const auto& path : picture.paths) titles.insert(path.title);
  EXPECT_EQ(titles.count(longName), 1u);
  EXPECT_EQ(titles.count(second), 1u);
  EXPECT_EQ(titles.count(""), 0u) << "a line without its name";
}

// A map wider than high is 1,200 pixels wide, so the picture is 1,600: 1.5 times that high holds
// 131 legend rows of 18 pixels inside its margins. 131 routes take them all, with no "and 1
// more" in the last; one more route leaves the last row to count the two left out.
TEST_F(ProgramTest, SvgLegendOfExactlyTheRowsItHasNamesEveryRoute) {
  for (const int routes : {131, 132}) {
    std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> tracks;
    for (int i = 0; i < routes; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%05dROUTE", i + 1);
      tracks.push_back({name, {{35 + i * 0.001, 139.0}, {35 + i * 0.001, 139.5}}});
    }
    place("rows.trk", trackText(tracks));
    Result r = run({"-f", "svg", "rows.trk"});
    ASSERT_EQ(r.status, 0) << r.err;
    const SvgPicture picture = readSvg(r.out);
    ASSERT_EQ(picture.width, 1600);
    std::vector<std::string> legend;
    for (const std::string& text : picture.legendTexts) {
      if (text.starts_with("00") || text.starts_with("and ")) legend.push_back(text);
    }
    if (routes == 131) {
      ASSERT_EQ(legend.size(), 131u);
      EXPECT_EQ(legend.back(), "00131ROUTE");
      EXPECT_EQ(picture.legendStyles.size(), 131u);
    } else {
      ASSERT_EQ(legend.size(), 131u);
      EXPECT_EQ(legend[129], "00130ROUTE");
      EXPECT_EQ(legend.back(), "and 2 more");
      EXPECT_EQ(picture.legendStyles.size(), 130u);
    }
    EXPECT_LE(picture.height, 1.5 * picture.width) << routes;
  }
}

// Points closer than a pixel merge across the whole picture: many tracks over the same road, and
// many tracks on one spot, make little more than one.
TEST_F(ProgramTest, SvgSizeFollowsThePictureNotTheInput) {
  std::vector<std::pair<double, double>> road;
  for (int i = 0; i < 2000; ++i) road.emplace_back(35 + i * 0.0005, 139 + (i % 40) * 0.0004);
  place("one.trk", trackText({{"00001ROAD", road}}));
  std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> tracks;
  for (int k = 0; k < 300; ++k) {
    std::vector<std::pair<double, double>> copy = road;
    for (auto& [lat, lon] : copy) lon += (k % 7) * 1e-7;  // well within a pixel
    tracks.push_back({"00001ROAD", copy});
  }
  place("many.trk", trackText(tracks));
  std::string spot;
  // Names that alternate, so that each segment is a track of its own.
  for (int k = 0; k < 20000; ++k)
    spot +=
        k % 2 ? "H  SPOTA(0001)\r\nT  N35.5 E139.5\r\n" : "H  SPOTB(0001)\r\nT  N35.5 E139.5\r\n";
  place("spot.trk", spot);

  Result one = run({"-f", "svg", "one.trk"});
  Result many = run({"-f", "svg", "many.trk"});
  Result spots = run({"-f", "svg", "one.trk", "spot.trk"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  ASSERT_EQ(spots.status, 0) << spots.err;
  EXPECT_LT(many.out.size(), one.out.size() + one.out.size() / 2)
      << "300 copies of a road: " << many.out.size() << " bytes, one: " << one.out.size();
  EXPECT_LT(spots.out.size(), one.out.size() + 4000)
      << "20,000 tracks on one spot: " << spots.out.size() << " bytes";
}

// The worst a picture can be given: 202,500 tracks of long names, each a point on a pixel of its
// own. The picture still stays under 5 MB: past most of that, points merge over larger cells.
TEST_F(ProgramTest, SvgStaysUnder5MegabytesWhateverTheInput) {
  std::string text;
  char line[192];
  const std::string padding(90, 'x');
  for (int r = 0, n = 0; r < 450; ++r) {
    for (int c = 0; c < 450; ++c, ++n) {
      std::snprintf(line, sizeof line, "H  T%06d%s(0001)\r\nT  N%.7f E%.7f\r\n", n, padding.c_str(),
                    35 + r / 450.0, 139 + c / 450.0);
      text += line;
    }
  }
  place("grid.trk", text);
  text = std::string();
  Result r = run({"-f", "svg", "-o", "grid.svg", "grid.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = readFile(dir_ + "/grid.svg");
  EXPECT_LT(svg.size(), 5000000u);
  EXPECT_GT(svg.size(), 3000000u) << "the picture gave up more than it had to";
  // 202,500 routes, past what is counted exactly: the legend gives an estimate of the rest.
  const std::size_t more = svg.find("and about ");
  ASSERT_NE(more, std::string::npos);
  EXPECT_NEAR(std::stod(svg.substr(more + 10)), 202500, 202500 * 0.05);
}

// The page's JSON block of tracks, read with RapidJSON.
bool pageTracks(const std::string& page, rapidjson::Document& d) {
  const std::string open = "<script type=\"application/json\" id=\"roadtrk-tracks\">";
  const std::size_t begin = page.find(open);
  const std::size_t end = page.find("</script>", begin);
  if (begin == std::string::npos || end == std::string::npos) return false;
  const std::string json = page.substr(begin + open.size(), end - begin - open.size());
  d.Parse(json.c_str());
  return !d.HasParseError();
}

// A track's points as the page's worker reads them (export/html_writer.h): base64 over varints,
// 0 before each segment, then zigzag(dlat) + 1 and zigzag(dlon) a point.
std::vector<std::vector<std::pair<long, long>>> pageSegments(const rapidjson::Value& track) {
  const std::string text = track["data"].GetString();
  std::vector<unsigned char> bytes;
  unsigned bits = 0;
  int have = 0;
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : text) {
    if (c == '=') break;
    const std::size_t digit = alphabet.find(c);
    if (digit == std::string_view::npos) {
      ADD_FAILURE() << "not base64: " << text;
      return {};
    }
    bits = bits << 6 | static_cast<unsigned>(digit);
    have += 6;
    if (have >= 8) {
      have -= 8;
      bytes.push_back(static_cast<unsigned char>(bits >> have));
      bits &= (1u << have) - 1;
    }
  }
  std::size_t at = 0;
  auto varint = [&] {
    std::uint64_t value = 0;
    for (int shift = 0; at < bytes.size(); shift += 7) {
      const unsigned char b = bytes[at++];
      value |= std::uint64_t{b & 0x7fu} << shift;
      if (b < 0x80) break;
    }
    return value;
  };
  auto unzigzag = [](std::uint64_t v) {
    return v % 2 == 0 ? static_cast<long>(v / 2) : -static_cast<long>((v + 1) / 2);
  };
  std::vector<std::vector<std::pair<long, long>>> segments;
  long lat = 0, lon = 0;
  while (at < bytes.size()) {
    const std::uint64_t first = varint();
    if (first == 0) {
      segments.emplace_back();
      continue;
    }
    if (segments.empty()) {
      ADD_FAILURE() << "a point before the first segment: " << text;
      return {};
    }
    lat += unzigzag(first - 1);
    lon += unzigzag(varint());
    segments.back().emplace_back(lat, lon);
  }
  return segments;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One self-contained page: Leaflet and its notice inside, nothing from elsewhere; the tracks as
// micro-degree differences; names that stay text inside the script block.
TEST_F(ProgramTest, HtmlPageHoldsTheTracksAndNothingFromElsewhere) {
  const std::string name = "12345 <b>Main</b> & \"Old\" Road's </script><script>alert(1)//";
  place("a.trk", "H  " + name +
                     "(0001)\r\nT  N35.6847778 E139.7111969\r\nT  N35.6847500 "
                     "E139.7101898\r\nT  N35.6800000 E139.7000000\r\nH  " +
                     name + "(0002)\r\nT  N35.0 E139.0\r\nH  PLAIN(0001)\r\n");
  Result r = run({"-f", "html", "a.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(occurrences(r.out, "</script>"), 5u)
      << "Leaflet, geojson-vt and the worker's script, the tracks and the page's script";
  EXPECT_EQ(occurrences(r.out, "<script src"), 0u);
  EXPECT_EQ(occurrences(r.out, "<link"), 0u);
  EXPECT_NE(r.out.find("Vladimir Agafonkin"), std::string::npos) << "Leaflet's notice";
  EXPECT_NE(r.out.find("Copyright (c) 2026, Mapbox"), std::string::npos) << "geojson-vt's notice";

  rapidjson::Document d;
  ASSERT_TRUE(pageTracks(r.out, d));
  EXPECT_EQ(d["tolerance_m"].GetDouble(), 0);
  EXPECT_EQ(d["points"].GetUint64(), 4u);
  EXPECT_EQ(d["drawn_points"].GetUint64(), 4u);
  ASSERT_EQ(d["tracks"].Size(), 2u);
  const auto& a = d["tracks"][0];
  EXPECT_EQ(std::string(a["name"].GetString()), name);
  EXPECT_EQ(std::string(a["code"].GetString()), "12345");
  EXPECT_EQ(a["points"].GetUint64(), 4u);
  const auto segments = pageSegments(a);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (std::vector<std::pair<long, long>>{
                             {35684778, 139711197}, {35684750, 139710190}, {35680000, 139700000}}));
  EXPECT_EQ(segments[1], (std::vector<std::pair<long, long>>{{35000000, 139000000}}));
  // Two hops: about 91 m and 1,061 m.
  EXPECT_NEAR(a["length_m"].GetDouble(), 91 + 1061, 5);
  EXPECT_TRUE(d["tracks"][1]["code"].IsNull());
  EXPECT_TRUE(pageSegments(d["tracks"][1]).empty());
  EXPECT_EQ(d["bounds"][0][0].GetDouble(), 35.0);
  EXPECT_EQ(d["bounds"][1][1].GetDouble(), 139.711197);
}

// A route has one colour in the SVG picture, the page and KML: the first routes take the styles in
// the order they come, whatever their lengths (the picture's legend ranks them by length), and a
// route that comes back keeps its colour.
TEST_F(ProgramTest, ARouteHasOneColourInEveryMap) {
  place("c.trk",
        "H  00030SHORT(0001)\r\nT  N35.0 E139.0\r\nT  N35.001 E139.001\r\n"
        "H  00020LONG(0001)\r\nT  N35.1 E139.0\r\nT  N35.3 E139.3\r\n"
        "H  00030SHORT(0002)\r\nT  N35.05 E139.2\r\nT  N35.06 E139.21\r\n");
  const std::vector<std::string> want = {trkexport::routeStyle(0).colour,
                                         trkexport::routeStyle(1).colour,
                                         trkexport::routeStyle(0).colour};
  auto all = [](const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto i = std::sregex_iterator(text.begin(), text.end(), re); i != std::sregex_iterator();
         ++i) {
      found.push_back((*i)[1]);
    }
    return found;
  };

  Result svg = run({"-f", "svg", "c.trk"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(all(svg.out, "<path stroke=\"(#[0-9a-f]{6})\""), want);

  Result html = run({"-f", "html", "c.trk"});
  ASSERT_EQ(html.status, 0) << html.err;
  rapidjson::Document d;
  ASSERT_TRUE(pageTracks(html.out, d));
  std::vector<std::string> page;
  for (const auto& track : d["tracks"].GetArray()) {
    page.emplace_back(d["styles"][track["style"].GetUint()]["colour"].GetString());
  }
  EXPECT_EQ(page, want);

  // KML's colours are aabbggrr.
  Result kml = run({"-f", "kml", "c.trk"});
  ASSERT_EQ(kml.status, 0) << kml.err;
  const std::vector<std::string> ids = all(kml.out, "<Style id=\"route([0-9]+)\">");
  const std::vector<std::string> colours = all(kml.out, "<color>ff([0-9a-f]{6})</color>");
  ASSERT_EQ(ids.size(), trkexport::kRouteStyles);
  ASSERT_EQ(colours.size(), trkexport::kRouteStyles);
  std::vector<std::string> placemarks;
  for (const std::string& id : all(kml.out, "<styleUrl>#route([0-9]+)</styleUrl>")) {
    const std::size_t at =
        static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    ASSERT_LT(at, ids.size()) << "no Style " << id;
    const std::string& bgr = colours[at];
    placemarks.push_back("#" + bgr.substr(4, 2) + bgr.substr(2, 2) + bgr.substr(0, 2));
  }
  EXPECT_EQ(placemarks, want);
}

// The page's title: --title's text, else the first track's name, as text either way.
TEST_F(ProgramTest, HtmlTitleIsGivenOrTheFirstTracksName) {
  place("a.trk", "H  00020<First> & Co(0001)\r\nT  N35.0 E139.0\r\nH  PLAIN(0001)\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* title;
  };
  const Case cases[] = {
      {{"a.trk"}, "<title>00020&lt;First> &amp; Co</title>"},
      {{"--title", "Roads & <b>", "a.trk"}, "<title>Roads &amp; &lt;b></title>"},
      {{"--title=東京", "a.trk"}, "<title>東京</title>"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-f", "html"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.out, "<title>"), 1u);
    EXPECT_NE(r.out.find(c.title), std::string::npos) << c.title;
  }
}

// --max-points is a ceiling for inputs larger than a page can hold: by default a page of more
// than a million points (a straight road, which any simplification would thin out) holds every
// one of them, with no tolerance.
TEST_F(ProgramTest, HtmlHoldsEveryPointByDefault) {
  const int count = 1000001;
  place("long.trk", exporttest::kTrackHead + exporttest::pointLines(count));
  Result r = run({"-f", "html", "long.trk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  rapidjson::Document d;
  ASSERT_TRUE(pageTracks(r.out, d));
  EXPECT_EQ(d["points"].GetUint64(), static_cast<std::uint64_t>(count));
  EXPECT_EQ(d["drawn_points"].GetUint64(), static_cast<std::uint64_t>(count));
  EXPECT_EQ(d["tolerance_m"].GetDouble(), 0);
  const auto segments = pageSegments(d["tracks"][0]);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].size(), static_cast<std::size_t>(count));
}

// Past --max-points each line is simplified with the smallest tolerance that fits: the page
// holds no more points than that, not far fewer, and every line keeps its ends.
TEST_F(ProgramTest, HtmlSimplifiesToMaxPointsWithTheSmallestTolerance) {
  std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> tracks;
  unsigned seed = 12345;
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 20001) / 10000.0 - 1.0;
  };
  std::size_t total = 0;
  for (int t = 0; t < 30; ++t) {
    std::vector<std::pair<double, double>> walk;
    double lat = 35 + t * 0.01, lon = 139;
    for (int i = 0; i < 700 + 13 * t; ++i) {
      lat += 0.0001 * random();
      lon += 0.0001 + 0.0001 * random();
      walk.emplace_back(lat, lon);
    }
    total += walk.size();
    tracks.push_back({"0" + std::to_string(1000 + t) + "WALK", walk});
  }
  place("walk.trk", trackText(tracks));

  Result all = run({"-f", "html", "--max-points", std::to_string(total), "walk.trk"});
  ASSERT_EQ(all.status, 0) << all.err;
  rapidjson::Document whole;
  ASSERT_TRUE(pageTracks(all.out, whole));
  EXPECT_EQ(whole["tolerance_m"].GetDouble(), 0);
  EXPECT_EQ(whole["drawn_points"].GetUint64(), total);

  for (std::uint64_t max : {std::uint64_t{5000}, std::uint64_t{500}}) {
    Result r = run({"-f", "html", "--max-points=" + std::to_string(max), "walk.trk"});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document d;
    ASSERT_TRUE(pageTracks(r.out, d));
    EXPECT_GT(d["tolerance_m"].GetDouble(), 0) << max;
    EXPECT_EQ(d["points"].GetUint64(), total);
    std::uint64_t drawn = 0;
    for (rapidjson::SizeType t = 0; t < d["tracks"].Size(); ++t) {
      const auto segments = pageSegments(d["tracks"][t]);
      const auto original = pageSegments(whole["tracks"][t]);
      ASSERT_EQ(segments.size(), 1u);
      EXPECT_EQ(segments[0].front(), original[0].front());
      EXPECT_EQ(segments[0].back(), original[0].back());
      EXPECT_EQ(d["tracks"][t]["points"].GetUint64(), original[0].size());
      drawn += segments[0].size();
    }
    EXPECT_EQ(drawn, d["drawn_points"].GetUint64());
    EXPECT_LE(drawn, max);
    EXPECT_GE(drawn, max * 9 / 10) << "a tolerance larger than needed";
  }
}

// A limit below the segments' ends cannot be met: the page keeps the ends alone and states the
// tolerance that leaves them, as it would at a limit of exactly the ends, and standard error says
// why it holds more; with nothing between the ends, every point is drawn, untouched.
TEST_F(ProgramTest, HtmlStatesWhenMaxPointsCannotBeMet) {
  // Two segments of three points: the middle ones 500 and 100 micro-degrees (55.6 and 11.1 m)
  // off their chords.
  place("bends.trk",
        "H  00020BEND(0001)\r\nT  N35.0000000 E139.0000000\r\nT  N35.0005000 E139.0020000\r\n"
        "T  N35.0000000 E139.0100000\r\nH  00021BEND(0001)\r\nT  N35.1000000 E139.0000000\r\n"
        "T  N35.1001000 E139.0010000\r\nT  N35.1000000 E139.0020000\r\n");
  place("ends.trk",
        "H  00030ENDS(0001)\r\nT  N35.0000000 E139.0000000\r\nT  N35.0005000 E139.0020000\r\n"
        "H  00031DOT(0001)\r\nT  N35.1000000 E139.0000000\r\n");
  struct Case {
    const char* file;
    const char* maxPoints;
    std::uint64_t drawn;
    double tolerance;
    const char* err;
  };
  const Case cases[] = {
      {"bends.trk", "4", 4, 56.2, ""},
      {"bends.trk", "1", 4, 56.2,
       "roadtrk-export: --max-points=1 cannot be met: every segment keeps its two ends, 4 points "
       "at least; the page draws them alone, with a tolerance of 56.2 m\n"},
      {"ends.trk", "2", 3, 0,
       "roadtrk-export: --max-points=2 cannot be met: every segment keeps its two ends, 3 points "
       "at least; the page draws every point\n"},
  };
  for (const Case& c : cases) {
    Result r = run({"-f", "html", std::string("--max-points=") + c.maxPoints, c.file});
    EXPECT_EQ(r.status, 0) << c.file << " " << c.maxPoints;
    EXPECT_EQ(r.err, c.err) << c.file << " " << c.maxPoints;
    rapidjson::Document d;
    ASSERT_TRUE(pageTracks(r.out, d)) << c.file << " " << c.maxPoints;
    EXPECT_EQ(d["drawn_points"].GetUint64(), c.drawn) << c.file << " " << c.maxPoints;
    EXPECT_EQ(d["tolerance_m"].GetDouble(), c.tolerance) << c.file << " " << c.maxPoints;
    std::uint64_t drawn = 0;
    for (const auto& track : d["tracks"].GetArray()) {
      for (const auto& segment : pageSegments(track)) drawn += segment.size();
    }
    EXPECT_EQ(drawn, c.drawn) << c.file << " " << c.maxPoints;
  }
}

// Only SVG's legend needs the tracks' names before writing, and only a bounded number of them:
// 300,000 one-point tracks of distinct names stay under the export's 16 MiB in every format.
// Memory the system refuses is named, not left as the library's word for it. glibc gives the
// reading thread a stack as large as the stack limit: 3 GB of it cannot be had under a limit of
// 2 GB of memory, while the rest of the run fits.
TEST_F(ProgramTest, MemoryTheSystemRefusesIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
#endif
  place("a.trk", kTrack);
  const std::string command = "cd '" + dir_ + "' && ulimit -s 3000000 && ulimit -v 2000000 && " +
                              ROADTRK_EXPORT_BINARY + " -o out.gpx a.trk 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(readFile(dir_ + "/err"),
            "roadtrk-export: cannot start the reading thread: Resource temporarily unavailable\n");
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.trk", "err"}));
}

TEST_F(ProgramTest, MemoryStaysFlatWithTheNumberOfTracks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory (shadow, quarantine) is most of the peak";
#endif
  std::string text;
  text.reserve(300000 * 40);
  char line[64];
  for (int i = 0; i < 300000; ++i) {
    std::snprintf(line, sizeof line, "H  %05dT%d(0001)\r\nT  N35.%06d E139.5\r\n", i % 100000, i,
                  i);
    text += line;
  }
  place("tracks.trk", text);
  text = std::string();
  // Each run is measured by a peak_rss of its own, so the formats run side by side: the handing
  // of 300,000 tracks from the reading thread to the writing one takes seconds in each.
  const std::string input = dir_ + "/tracks.trk";
  std::vector<std::pair<std::string, pid_t>> runs;
  for (const std::string& format : everyFormat()) {
    const std::string peakFile = dir_ + "/peak." + format;
    const std::string output = dir_ + "/out." + format;
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      execl(ROADTRK_PEAK_RSS, ROADTRK_PEAK_RSS, peakFile.c_str(), ROADTRK_EXPORT_BINARY, "-f",
            format.c_str(), "-o", output.c_str(), input.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    runs.emplace_back(format, pid);
  }
  for (const auto& [format, pid] : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << format << ": status " << status;
    const long peak = std::stol(readFile(dir_ + "/peak." + format));
    EXPECT_LT(peak, 16 * 1024) << format << ": peak " << peak << " KiB";
  }
}

// KML holds a Placemark's lines until its track ends: past kHeldInMemory in a scratch file beside
// the temporary file, or in the temporary folder for standard output. Two tracks longer than the
// bound (the scratch file used twice) and a short one between them come out as they would in
// memory: every point in order, the figures those GeoJSON writes after its lines, and no scratch
// file left in the run folder or the temporary folder.
TEST_F(ProgramTest, KmlHoldsALongTracksLinesPastTheBoundInAScratchFile) {
  // 25 bytes of markup a point: 2 x 200,000 points are some 10 MB, past the 4 MiB bound.
  std::string text;
  std::vector<std::string> coordinates;  // of each line, as KML writes them
  const auto line = [&](int points, int seed) {
    std::string c;
    char t[64];
    for (int i = 0; i < points; ++i) {
      const int lat = 1000000 + (i * 97 + seed) % 8000000,
                lon = 2000000 + (i * 53 + seed) % 7000000;
      std::snprintf(t, sizeof t, "T  N35.%07d E139.%07d\n", lat, lon);
      text += t;
      std::snprintf(t, sizeof t, "%s139.%07d,35.%07d", c.empty() ? "" : " ", lon, lat);
      c += t;
    }
    coordinates.push_back(c);
  };
  text += "H  00020LONG(0001)\n";
  line(200000, 1);
  text += "H  00020LONG(0002)\n";
  line(200000, 2);
  text += "H  00021SHORT(0001)\n";
  line(3, 3);
  text += "H  00022LONGER(0001)\n";
  line(420000, 4);
  place("a.trk", text);
  text = std::string();
  ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
  setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  Result json = run({"-f", "geojson", "a.trk"});
  ASSERT_EQ(json.status, 0) << json.err;
  Result toFile = run({"-f", "kml", "-o", "out.kml", "a.trk"});
  Result toOutput = run({"-f", "kml", "a.trk"});
  unsetenv("TMPDIR");
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  ASSERT_EQ(toOutput.status, 0) << toOutput.err;
  EXPECT_EQ(toFile.files, (std::set<std::string>{"a.trk", "out.kml", "tmp"}));
  EXPECT_TRUE(namesIn(dir_ + "/tmp").empty());
  const std::string kml = readFile(dir_ + "/out.kml");
  EXPECT_EQ(toOutput.out, kml);

  rapidjson::Document d;
  d.Parse(json.out.c_str());
  ASSERT_FALSE(d.HasParseError());
  const auto& features = d["features"];
  ASSERT_EQ(features.Size(), 3u);
  // Each Placemark from its ExtendedData's figures on, built from the points given.
  const auto lineMarkup = [&](std::size_t l) {
    return "    <LineString>\n     <coordinates>" + coordinates[l] +
           "</coordinates>\n    </LineString>\n";
  };
  const std::vector<std::string> lines = {lineMarkup(0) + lineMarkup(1), lineMarkup(2),
                                          lineMarkup(3)};
  std::size_t at = 0;
  for (rapidjson::SizeType t = 0; t < features.Size(); ++t) {
    SCOPED_TRACE(t);
    const auto& properties = features[t]["properties"];
    const std::string length = json.out.substr(
        json.out.find("\"length_m\":", json.out.find(properties["name"].GetString())) + 11);
    const std::string want =
        "    <Data name=\"segments\">\n     <value>" +
        std::to_string(properties["segments"].GetUint64()) +
        "</value>\n    </Data>\n    <Data name=\"points\">\n     <value>" +
        std::to_string(properties["points"].GetUint64()) +
        "</value>\n    </Data>\n    <Data name=\"length_m\">\n     <value>" +
        length.substr(0, length.find(',')) +
        "</value>\n    </Data>\n    <Data name=\"source\">\n     <value>a.trk</value>\n"
        "    </Data>\n   </ExtendedData>\n   <MultiGeometry>\n" +
        lines[t] + "   </MultiGeometry>\n  </Placemark>\n";
    at = kml.find("    <Data name=\"segments\">", at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(kml.compare(at, want.size(), want) == 0) << kml.substr(at, 300) << "\n...\nwanted\n"
                                                         << want.substr(0, 300);
    at += want.size();
  }
  EXPECT_EQ(kml.substr(at), " </Document>\n</kml>\n");
}

// The <trkpt ...> of a GPX document, in order.
std::vector<std::string> gpxPoints(const std::string& doc) {
  std::vector<std::string> points;
  for (std::size_t at = doc.find("<trkpt "); at != std::string::npos;
       at = doc.find("<trkpt ", at + 1)) {
    points.push_back(doc.substr(at, doc.find('>', at) - at));
  }
  return points;
}

// --split: a document per track file, named as the file is, in UTF-8 whether the name is code page
// 932 (roadtrk's) or UTF-8 (roadtrk's UTF-8 mode), kept as its bytes when it is neither; each is
// the document a run of that track file alone writes, in every format, and together they hold the
// single document's points in order. A document already there is replaced, its modes kept.
TEST_F(ProgramTest, SplitWritesADocumentPerTrackFileInEveryFormat) {
  struct Input {
    std::string file;
    std::string document;  // without the format's extension
    std::string text;
  };
  const Input inputs[] = {
      // 国道 in code page 932
      {"00020\x8d\x91\x93\xb9.trk", "00020国道", kTrack},
      {"00246国道246号.TRK", "00246国道246号",
       trackfile::kTokyoDatum + kTrack + "T  N35.6900000 E139.7200000\r\n"},
      // UTF-8 that is code page 932 text too, of other characters: taken as UTF-8.
      {"00001ああ.trk", "00001ああ", kTrack + "T  N35.6700000 E139.6900000\r\n"},
      {"bad\xff\x81.trk", "bad\xff\x81", kTrack + "T  N35.6800000 E139.7000000\r\n"},
      {"plain.txt", "plain.txt", exporttest::kTrackHead + exporttest::pointLines(50)},
  };
  std::vector<std::string> args;
  for (const Input& in : inputs) {
    place(in.file, in.text);
    args.push_back(in.file);
  }
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
  const std::vector<std::string> formats = everyFormat();
  for (const std::string& formatName : formats) {
    const trkexport::Format& f = *trkexport::formatNamed(formatName);
    SCOPED_TRACE(f.name);
    const std::string extension = "." + std::string(f.extensions.front());
    const std::string old = dir_ + "/out/" + inputs[0].document + extension;
    writeFile(old, "old");
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    std::vector<std::string> splitArgs = {"--split", "-f", std::string(f.name), "-o", "out"};
    splitArgs.insert(splitArgs.end(), args.begin(), args.end());
    const Result r = run(splitArgs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    std::set<std::string> want;
    for (const Input& in : inputs) want.insert(in.document + extension);
    std::set<std::string> there;
    for (const std::string& name : namesIn(dir_ + "/out")) {
      if (name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        there.insert(name);
      }
    }
    EXPECT_EQ(there, want);
    for (const Input& in : inputs) {
      const Result alone = run({"-f", std::string(f.name), in.file});
      ASSERT_EQ(alone.status, 0) << alone.err;
      EXPECT_EQ(readFile(dir_ + "/out/" + in.document + extension), alone.out) << in.document;
    }
    struct stat st {};
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // Nothing but the documents, one per format and file.
  EXPECT_EQ(namesIn(dir_ + "/out").size(), std::size(inputs) * formats.size());
  std::vector<std::string> union_;
  for (const Input& in : inputs) {
    for (const std::string& p : gpxPoints(readFile(dir_ + "/out/" + in.document + ".gpx"))) {
      union_.push_back(p);
    }
  }
  std::vector<std::string> single = {"-f", "gpx"};
  single.insert(single.end(), args.begin(), args.end());
  const std::vector<std::string> all = gpxPoints(run(single).out);
  EXPECT_EQ(all.size(), 2u + 3u + 3u + 3u + 50u);
  EXPECT_EQ(union_, all);
}

// --split's command line: a folder given by -o, that exists; each input a named file; no two
// inputs, nor a document and an input, one file. Each is refused before any document is written.
TEST_F(ProgramTest, SplitCommandLineErrorsWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--split", "a.trk"}, "roadtrk-export: --split writes into a folder: give -o DIR"},
      {{"--split", "-o", "-", "a.trk"},
       "roadtrk-export: --split writes into a folder: give -o DIR"},
      {{"--split", "-o", "none", "a.trk"},
       "roadtrk-export: the output folder none cannot be used: No such file or directory "
       "(--split writes into one)"},
      {{"--split", "-o", "a.trk", "a.trk"},
       "roadtrk-export: the output a.trk is no folder (--split writes into one)"},
      {{"--split", "-o", "out", "a.trk", "-"},
       "roadtrk-export: standard input (-) has no file name to name its document by (--split)"},
      {{"--split", "-o", "out", "a.trk", "sub/a.TRK"},
       "roadtrk-export: a.trk and sub/a.TRK would both be out/a.gpx: give each route once"},
      {{"--split", "-o", "out", "a.trk", "./a.trk"},
       "roadtrk-export: a.trk and ./a.trk would both be out/a.gpx: give each route once"},
      // out/b.gpx is a link to a.trk.
      {{"--split", "-o", "out", "a.trk", "b.trk"},
       "roadtrk-export: the output file out/b.gpx is the track file a.trk: give -o another name"},
      {{"--split", "-f", "kml", "-o", "out", "a.trk", "c.trk"},
       "roadtrk-export: the output file out/c.kml is a track file: give -o another name"},
  };
  place("a.trk", kTrack);
  place("b.trk", kTrack);
  place("c.trk", kTrack);
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  place("sub/a.TRK", kTrack);
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../a.trk", (dir_ + "/out/b.gpx").c_str()), 0);
  // A track file that is no input.
  place("other.trk", kTrack);
  ASSERT_EQ(symlink("../other.trk", (dir_ + "/out/c.kml").c_str()), 0);
  const std::set<std::string> before = namesIn(dir_ + "/out");
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    EXPECT_EQ(r.err, c.firstLine +
                         "\nUsage: roadtrk-export [-f FORMAT] [-o FILE] TRACK.trk...; "
                         "roadtrk-export --help tells more.\n");
    EXPECT_EQ(namesIn(dir_ + "/out"), before) << c.firstLine << ": a document was written";
    EXPECT_EQ(readFile(dir_ + "/a.trk"), kTrack);
  }
}

}  // namespace

// The tracks chosen by --route, --name and --bbox. Each file below is one track of two points
// (the last of two tracks); names are written in code page 932, as roadtrk writes them.
class SelectionTest : public ProgramTest {
 protected:
  struct Track {
    std::string file;
    std::string name;  // UTF-8
    bool tokyo;        // with the Tokyo datum block
    std::string points;
  };

  void placeTracks() {
    roadtrk::CodePageConverter cp932 = roadtrk::CodePageConverter::utf8ToCp932();
    std::map<std::string, std::string> files;
    for (const Track& t : tracks()) {
      std::string name;
      ASSERT_TRUE(cp932.convert(t.name, name)) << t.name;
      std::string& text = files[t.file];
      if (text.empty()) text = trackfile::kHeader + (t.tokyo ? trackfile::kTokyoDatum : "");
      text += "H  " + name + "(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n" + t.points;
    }
    for (const auto& [file, text] : files) place(file, text);
  }

  static const std::vector<Track>& tracks() {
    static const std::vector<Track> all = {
        {"a.trk", "00020国道20号甲州街道", false,
         "T  N35.6900 E139.7000\r\nT  N35.7000 E139.7100\r\n"},
        {"b.trk", "00246国道246号", false, "T  N35.6000 E139.6000\r\nT  N35.6100 E139.6100\r\n"},
        {"b.trk", "00350県道350号", false, "T  N36.0000 E140.0000\r\nT  N36.0100 E140.0100\r\n"},
        {"c.trk", "林道", false, "T  N34.0000 E138.0000\r\nT  N34.0100 E138.0100\r\n"},
        // The Tokyo datum moves points some 0.003 degrees north: the first lies south of the box
        // as read and in it once shifted, the second in it as read and north of it once
        // shifted, the third well inside.
        {"t.trk", "00301国道301号", true, "T  N35.6800 E139.7000\r\nT  N35.5000 E139.5000\r\n"},
        {"t.trk", "00302国道302号", true, "T  N35.8000 E139.7000\r\nT  N36.5000 E139.7000\r\n"},
        {"t.trk", "00303国道303号", true, "T  N35.7500 E139.7000\r\nT  N36.0000 E139.7000\r\n"},
    };
    return all;
  }

  static std::vector<std::string> files() { return {"a.trk", "b.trk", "c.trk", "t.trk"}; }
};

// The names GDAL's ogrinfo reads from a document, in order.
std::vector<std::string> ogrNames(const std::string& path) {
  const std::string listing = path + ".names";
  const int status =
      std::system(("ogrinfo -ro -al -q '" + path + "' >'" + listing + "' 2>&1").c_str());
  EXPECT_EQ(status, 0) << "ogrinfo (Debian's gdal-bin) is needed: " << readFile(listing);
  std::vector<std::string> names;
  std::istringstream lines(readFile(listing));
  const std::string key = "  Name (String) = ";
  const std::string lower = "  name (String) = ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key, 0) == 0 || line.rfind(lower, 0) == 0)
      names.push_back(line.substr(key.size()));
  }
  return names;
}

TEST_F(SelectionTest, EveryFormatHoldsExactlyTheChosenTracks) {
  placeTracks();
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"--route", "20"}, {"00020国道20号甲州街道"}},
      {{"--route", "246,300-301"}, {"00246国道246号", "00301国道301号"}},
      {{"--route=350-399"}, {"00350県道350号"}},
      {{"--name", "国道"},
       {"00020国道20号甲州街道", "00246国道246号", "00301国道301号", "00302国道302号",
        "00303国道303号"}},
      {{"--name", "林道"}, {"林道"}},
      // After the code: 20 is in route 20's name, and in no code but its own.
      {{"--name=20号"}, {"00020国道20号甲州街道"}},
      {{"--bbox", "139.6,35.681,139.8,35.802"},
       {"00020国道20号甲州街道", "00301国道301号", "00303国道303号"}},
      {{"--bbox", "139.6,35.681,139.8,35.802", "--route", "0-301", "--name", "国道"},
       {"00020国道20号甲州街道", "00301国道301号"}},
      {{"--bbox=137.9,33.9,138.1,34.1"}, {"林道"}},
  };
  std::vector<std::string> all;
  for (const Track& t : tracks()) all.push_back(t.name);
  for (const std::string& format : everyFormat()) {
    for (const Case& c : cases) {
      std::vector<std::string> args = {"-f", format, "-o", "out." + format};
      args.insert(args.end(), c.options.begin(), c.options.end());
      for (const std::string& f : files()) args.push_back(f);
      std::string shown = format;
      for (const std::string& o : c.options) shown += ' ' + o;
      Result r = run(args);
      ASSERT_EQ(r.status, 0) << shown << ": " << r.err;
      EXPECT_EQ(r.err, "") << shown;
      const std::string document = readFile(dir_ + "/out." + format);
      for (const std::string& name : all) {
        const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
        EXPECT_EQ(document.find(name) != std::string::npos, kept) << shown << ": " << name;
      }
    }
  }
  // Read back by GDAL: the features are the chosen tracks, whole, and no others.
  for (const Case& c : cases) {
    for (const char* format : {"geojson", "gpx", "kml"}) {
      std::vector<std::string> args = {"-o", std::string("read.") + format};
      args.insert(args.end(), c.options.begin(), c.options.end());
      for (const std::string& f : files()) args.push_back(f);
      ASSERT_EQ(run(args).status, 0);
      EXPECT_EQ(ogrNames(dir_ + "/read." + format), c.kept) << format << " " << c.options[0];
    }
  }
  // Whole tracks: a chosen track has all its points, the box's outside it too.
  Result gpx = run({"--bbox", "139.6,35.681,139.8,35.802", "--route", "303", "t.trk"});
  ASSERT_EQ(gpx.status, 0) << gpx.err;
  EXPECT_EQ(xmlTexts(gpx.out, "trkpt").size(), 2u);
}

// Without a selection, and with one that keeps every track, the documents are the same.
TEST_F(SelectionTest, ASelectionOfEveryTrackChangesNothing) {
  placeTracks();
  for (const std::string& format : everyFormat()) {
    std::vector<std::string> plain = {"-f", format};
    std::vector<std::string> chosen = {"-f",      format,   "--route",
                                       "0-99999", "--bbox", "-180,-90,180,90"};
    for (const char* f : {"a.trk", "b.trk"}) {
      plain.push_back(f);
      chosen.push_back(f);
    }
    Result want = run(plain);
    Result got = run(chosen);
    ASSERT_EQ(got.status, 0) << format << ": " << got.err;
    EXPECT_EQ(got.out, want.out) << format;
  }
}

TEST_F(SelectionTest, ASelectionThatKeepsNothingWritesNoDocument) {
  placeTracks();
  const std::string said =
      "roadtrk-export: no track matches the selection (--route, --name, --bbox)\n";
  const std::vector<std::vector<std::string>> selections = {
      {"--route", "21"},
      {"--name", "県道", "--route", "20"},
      {"--name", "Road"},
      {"--bbox", "0,0,1,1"},
      // Route 302's points lie in the box as read, not once shifted.
      {"--bbox", "139.6,35.79,139.8,35.802", "--route", "302"},
  };
  place("old.gpx", "old");
  for (const std::string& format : everyFormat()) {
    for (const auto& selection : selections) {
      for (const std::string& output : {std::string(), "out." + format, std::string("old.gpx")}) {
        std::vector<std::string> args = {"-f", format};
        if (!output.empty()) args.insert(args.end(), {"-o", output});
        args.insert(args.end(), selection.begin(), selection.end());
        for (const std::string& f : files()) args.push_back(f);
        Result r = run(args);
        const std::string shown = format + " " + selection[0] + " " + selection[1] + " " + output;
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, said) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.files.count("out." + format), 0u) << shown;
        EXPECT_EQ(readFile(dir_ + "/old.gpx"), "old") << shown;
      }
    }
  }
}

TEST_F(SelectionTest, BadSelectionsAreUsageErrors) {
  placeTracks();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--route", "300-299"},
       "the route range 300-299 runs backwards (its start is above its end)"},
      {{"--route=20,,246"},
       "option --route takes route codes and ranges such as 20,246,300-399, not '20,,246'"},
      {{"--route", "123456"}, "a route code has at most five digits, not '123456'"},
      {{"--bbox", "140,35,139,36"}, "the box 140,35,139,36 has a minimum above its maximum"},
      {{"--bbox", "139,35,140"},
       "option --bbox takes MINLON,MINLAT,MAXLON,MAXLAT in degrees, not '139,35,140'"},
      {{"--bbox", "139,-95,140,36"},
       "the box 139,-95,140,36 lies outside the earth's degrees (longitudes -180 to 180, "
       "latitudes -90 to 90)"},
      {{"--name", ""}, "the text of --name is empty"},
      {{"--route"}, "option --route needs an argument"},
  };
  for (const auto& [options, what] : cases) {
    std::vector<std::string> args = {"-o", "out.gpx"};
    args.insert(args.end(), options.begin(), options.end());
    if (options.size() > 1 || options[0].find('=') != std::string::npos) args.push_back("a.trk");
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.err, "roadtrk-export: " + what +
                         "\nUsage: roadtrk-export [-f FORMAT] [-o FILE] TRACK.trk...; "
                         "roadtrk-export --help tells more.\n");
    EXPECT_EQ(r.files.count("out.gpx"), 0u) << what;
  }
}

// --name takes the locale's code: in a UTF-8 locale the text as it is, in an EUC-JP one its
// bytes in EUC-JP; in the C locale text that is UTF-8.
TEST_F(SelectionTest, NameTextIsInTheLocalesCode) {
  placeTracks();
  const std::string saved = getenv("LC_ALL") != nullptr ? getenv("LC_ALL") : "";
  const bool hadLcAll = getenv("LC_ALL") != nullptr;
  struct Case {
    const char* locale;
    std::string text;
  };
  const Case cases[] = {{"C.UTF-8", "県道"}, {"C", "県道"}, {"ja_JP.EUC-JP", "\xb8\xa9\xc6\xbb"}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    if (std::string(c.locale) == "ja_JP.EUC-JP" && setlocale(LC_CTYPE, c.locale) == nullptr) {
      std::cerr << "the system has no " << c.locale << " locale: its case is left out\n";
      continue;
    }
    setlocale(LC_CTYPE, "C");
    Result r = run({"-f", "geojson", "--name", c.text, "b.trk", "c.trk"});
    EXPECT_EQ(r.status, 0) << c.locale << ": " << r.err;
    EXPECT_NE(r.out.find("00350県道350号"), std::string::npos) << c.locale;
    EXPECT_EQ(r.out.find("00246"), std::string::npos) << c.locale;
  }
  // Code page 932's bytes are no UTF-8: refused, not matched against the raw names.
  setenv("LC_ALL", "C.UTF-8", 1);
  Result cp932 = run({"--name", "\x8c\xa7\x93\xb9", "b.trk"});
  EXPECT_EQ(cp932.status, 2);
  EXPECT_EQ(cp932.err.rfind("roadtrk-export: the text of --name is not valid in the locale's "
                            "character set (UTF-8)\n",
                            0),
            0u)
      << cp932.err;
  if (hadLcAll) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// A box adds a pass: a piped input is read once, and its copy serves every pass after.
TEST_F(SelectionTest, APipedInputServesEveryPassWithABox) {
  placeTracks();
  const std::string piped = readFile(dir_ + "/t.trk");
  for (const std::string& format : everyFormat()) {
    Result want = run({"-f", format, "--bbox", "139.6,35.681,139.8,35.802", "t.trk"});
    Result got =
        run({"-f", format, "--bbox", "139.6,35.681,139.8,35.802", "/dev/stdin"}, "", -1, &piped);
    ASSERT_EQ(got.status, 0) << format << ": " << got.err;
    EXPECT_NE(got.out.find("00301国道301号"), std::string::npos) << format;
    EXPECT_EQ(got.out.find("00302国道302号"), std::string::npos) << format;
    EXPECT_EQ(withoutSource(got.out), withoutSource(want.out)) << format;
  }
}

// A selection with --split chooses among all the inputs' tracks: a file none of whose tracks it
// keeps makes no document, the others theirs; when it keeps no track at all, the run fails as a
// single document's would, with no document.
TEST_F(ProgramTest, SplitTakesTheSelectionAcrossItsFiles) {
  const std::string head = trackfile::kHeader;
  place("00020a.trk", head +
                          "H  00020ROAD(0001)\r\nT  N35.6847778 E139.7111969\r\n"
                          "T  N35.6847500 E139.7101898\r\n");
  place("00246b.trk", head +
                          "H  00246ROAD(0001)\r\nT  N35.6647778 E139.7011969\r\n"
                          "T  N35.6647500 E139.7001898\r\n");
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
  for (const std::string& format : everyFormat()) {
    SCOPED_TRACE(format);
    const Result one =
        run({"--split", "-f", format, "-o", "out", "--route", "246", "00020a.trk", "00246b.trk"});
    ASSERT_EQ(one.status, 0) << one.err;
    const Result alone = run({"-f", format, "00246b.trk"});
    const std::string extension(trkexport::formatNamed(format)->extensions[0]);
    EXPECT_EQ(namesIn(dir_ + "/out"), std::set<std::string>{"00246b." + extension});
    EXPECT_EQ(readFile(dir_ + "/out/00246b." + extension), alone.out);
    ASSERT_EQ(unlink((dir_ + "/out/00246b." + extension).c_str()), 0);

    const Result none =
        run({"--split", "-f", format, "-o", "out", "--route", "305", "00020a.trk", "00246b.trk"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "roadtrk-export: no track matches the selection (--route, --name, --bbox)\n");
    EXPECT_EQ(namesIn(dir_ + "/out"), std::set<std::string>{});
  }
}
