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

  // Runs the program in the run folder; stdoutPath replaces the captured standard output.
  Result run(std::vector<std::string> args, const std::string& stdoutPath = "",
             long fileSizeLimit = -1) {
    const std::string outPath = stdoutPath.empty() ? dir_ + "/.stdout" : stdoutPath;
    const std::string errPath = dir_ + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      if (fileSizeLimit >= 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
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
  EXPECT_NE(help.out.find("without -f: the format of -o's extension"), std::string::npos);
  EXPECT_NE(help.out.find(".gpx, .geojson, .json, .kml, .svg"), std::string::npos);
  EXPECT_NE(help.out.find("roadtrk(1)"), std::string::npos);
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
       ".svg): give -f FORMAT"},
      {{"-o", "out", "a.trk"},
       "roadtrk-export: no format known for the name out (.gpx, .geojson, .json, .kml, .svg): "
       "give -f FORMAT"},
      {{"-o", "dir.gpx/out", "a.trk"},
       "roadtrk-export: no format known for the name dir.gpx/out (.gpx, .geojson, .json, .kml, "
       ".svg): give -f FORMAT"},
      {{"-o", ".gpx", "a.trk"},
       "roadtrk-export: no format known for the name .gpx (.gpx, .geojson, .json, .kml, .svg): "
       "give -f FORMAT"},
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

// Without -f the format is -o's extension's, in any case; -f wins over the extension.
TEST_F(ProgramTest, FormatFollowsTheOutputsExtension) {
  place("a.trk", kTrack);
  std::map<std::string, std::string> documents;
  for (const char* format : {"gpx", "geojson", "kml", "svg"}) {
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
           Case{"out.gpx", {"-f", "kml"}, "kml"},
           Case{"out.txt", {"--format=geojson"}, "geojson"},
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

}  // namespace
