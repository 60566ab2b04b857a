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
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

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
  // piped input is written to its standard input through a pipe.
  Result run(std::vector<std::string> args, const std::string& stdoutPath = "",
             long fileSizeLimit = -1, const std::string* piped = nullptr) {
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
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (piped != nullptr) {
      close(pipeEnds[0]);
      // The program may stop reading early: a write to a closed pipe then fails, with no signal.
      void (*oldHandler)(int) = signal(SIGPIPE, SIG_IGN);
      for (std::size_t done = 0; done < piped->size();) {
        ssize_t n = write(pipeEnds[1], piped->data() + done, piped->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(pipeEnds[1]);
      signal(SIGPIPE, oldHandler);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty()) r.out = readFile(outPath);
    r.err = readFile(errPath);
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != ".stdout" && name != ".stderr") {
          r.files.insert(name);
        }
      }
      closedir(d);
    }
    return r;
  }

  std::string dir_;
};

const char kTrack[] =
    "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n"
    "\r\nH  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\nT  N35.6847778 E139.7111969\r\n"
    "T  N35.6847500 E139.7101898\r\n";

TEST_F(ProgramTest, HelpAndVersion) {
  Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: roadtrk-export [-f gpx|geojson|kml|svg] [-o FILE]"),
            std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_NE(help.out.find("Example:"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);
  Result version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("roadtrk-export ") + ROADTRK_VERSION + "\n");
  EXPECT_EQ(run({"--version"}).out, version.out);
}

TEST_F(ProgramTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{}, "roadtrk-export: no track file given"},
      {{"-f", "shp", "a.trk"}, "roadtrk-export: unknown format 'shp' (gpx, geojson, kml or svg)"},
      {{"-x", "a.trk"}, "roadtrk-export: unknown option -x"},
      {{"--colour", "a.trk"}, "roadtrk-export: unknown option --colour"},
      {{"a.trk", "-o"}, "roadtrk-export: option -o needs a value"},
      {{"-o", "", "a.trk"}, "roadtrk-export: the output file name is empty"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    EXPECT_EQ(r.err, c.firstLine + "\nTry 'roadtrk-export --help' for more information.\n");
    EXPECT_EQ(r.out, "");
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
       "esc\x1b[1m.trk:3: a control character in the file name, which names the track"},
      {"invalid code page 932 in a name",
       {{"name.trk", "H  \xa0X\r\nT  N1.0 E1.0\r\n"}},
       {"name.trk"},
       1,
       "name.trk:1: the track name is not valid code page 932 text (byte 1 of '?X')"},
  };
  for (const Case& c : cases) {
    for (const char* format : {"gpx", "geojson", "kml", "svg"}) {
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

TEST_F(ProgramTest, NamesWithMarkupCharactersComeThroughEveryFormat) {
  const std::string name = "12345 <Main> & \"Old\" Road's </name>";
  place("a.trk", "H  " + name + "(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n");
  for (const char* format : {"gpx", "kml"}) {
    Result r = run({"-f", format, "a.trk"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = xmlTexts(r.out, "name");
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << format;
  }
  Result svg = run({"-f", "svg", "a.trk"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  std::vector<std::string> texts = xmlTexts(svg.out, "text");
  EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end());

  Result json = run({"-f", "geojson", "a.trk"});
  ASSERT_EQ(json.status, 0) << json.err;
  rapidjson::Document d;
  d.Parse(json.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << json.out;
  const auto& properties = d["features"][0]["properties"];
  EXPECT_EQ(std::string(properties["name"].GetString()), name);
  EXPECT_EQ(std::string(properties["route_code"].GetString()), "12345");
}

TEST_F(ProgramTest, LoneCarriageReturnsEndLinesInEveryFormat) {
  std::string crOnly = kTrack;
  crOnly.erase(std::remove(crOnly.begin(), crOnly.end(), '\n'), crOnly.end());
  place("crlf.trk", kTrack);
  place("cr.trk", crOnly);
  for (const char* format : {"gpx", "geojson", "kml", "svg"}) {
    Result want = run({"-f", format, "crlf.trk"});
    Result got = run({"-f", format, "cr.trk"});
    ASSERT_EQ(got.status, 0) << format << ": " << got.err;
    EXPECT_EQ(got.out, want.out) << format;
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
  for (const char* format : {"gpx", "geojson", "kml", "svg"}) {
    Result want = run({"-f", format, "a.trk"});
    Result piped = run({"-f", format, "a.trk", "/dev/stdin"}, "", -1, &track);
    EXPECT_EQ(piped.status, 0) << format << ": " << piped.err;
    Result twice = run({"-f", format, "a.trk", "a.trk"});
    EXPECT_EQ(piped.out, twice.out) << format;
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
  DIR* tmp = opendir((dir_ + "/tmp").c_str());
  ASSERT_NE(tmp, nullptr);
  std::size_t left = 0;
  while (dirent* e = readdir(tmp)) left += e->d_name[0] != '.';
  closedir(tmp);
  EXPECT_EQ(left, 0u) << "a temporary file was left";

  setenv("TMPDIR", (dir_ + "/no/such/folder").c_str(), 1);
  Result noTemporary = run({"/dev/stdin"}, "", -1, &track);
  unsetenv("TMPDIR");
  EXPECT_EQ(noTemporary.status, 3);
  EXPECT_EQ(noTemporary.err,
            "roadtrk-export: /dev/stdin: cannot keep a copy to read twice: No such file or "
            "directory\n");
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

// A datum line ends the reader's piece of points early: whether a segment is a line is still the
// whole segment's matter.
TEST_F(ProgramTest, ADatumLineInsideASegmentDoesNotMakeItALine) {
  const std::string tokyo =
      "M  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +6.805070e+02\n";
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
  std::string text =
      "H  R DATUM\r\nM  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 "
      "+6.805070e+02\r\n";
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
  std::string t = kTrack;
  char line[64];
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "T  N35.%07d E139.%07d\r\n", 1000000 + 97 * i,
                  2000000 + 53 * i);
    t += line;
  }
  return t;
}

struct stat statusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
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
    Result r = run({"-o", name, "a.trk"});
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
  for (const char* format : {"gpx", "kml", "svg", "geojson"}) {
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
// is held on an input that is a pipe until the signal has come.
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
    // The temporary file is there, and its handlers are set, before the input is opened.
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
      for (const std::string& name : namesIn(dir_)) started |= name.rfind(".out.json.", 0) == 0;
      if (!started) usleep(5000);
    }
    EXPECT_TRUE(started);
    usleep(50000);
    kill(pid, c.signal);
    usleep(50000);
    // The input lets the run go on if it still runs (with no reader, the pipe is not opened).
    const int input = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (input >= 0) {
      const std::string text = kTrack;
      EXPECT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(input);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::set<std::string> left = namesIn(dir_);
    left.erase(".stderr");
    left.erase(".stdout");
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir_ + "/.stderr");
      EXPECT_EQ(readFile(dir_ + "/out.json"), doc);
      EXPECT_EQ(left, (std::set<std::string>{"a.trk", "out.json", "plain.trk"}));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
      EXPECT_EQ(left, (std::set<std::string>{"a.trk", "plain.trk"}));
    }
  }
}

}  // namespace
