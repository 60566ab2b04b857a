// The command line: names as arguments, the output folder, help, version and usage errors, and
// the UTF-8 mode, each checked against the typed run it must equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "e2e/harness.h"
#include "support/road_network.h"

namespace {

using Files = std::map<std::string, std::string>;

std::string sample(const std::string& name) {
  std::ifstream f(std::string(ROADTRK_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

e2e::Run sampleRun() {
  e2e::Run run;
  run.files = {{"ledger.txt", sample("ledger.txt")}, {"roads.txt", sample("roads.txt")}};
  return run;
}

const std::string kUsageLine =
    "Usage: roadtrk [-u] [-o DIR] [LEDGER NODELINK]; roadtrk --help tells more.\n";

// ---------------------------------------------------------------------------------------------
// Names as arguments: no prompt and no echo, and everything else as if the names were typed.

struct GivenCase {
  const char* what;
  e2e::Run run;
  std::string ledger;
  std::string nodeLink;
};

void PrintTo(const GivenCase& c, std::ostream* os) {
  *os << c.what;
}

class GivenNames : public testing::TestWithParam<GivenCase> {};

TEST_P(GivenNames, RunAsIfTyped) {
  const GivenCase& c = GetParam();
  e2e::Run typed = c.run;
  typed.input = e2e::typed(c.ledger, c.nodeLink);
  e2e::Run given = c.run;
  given.arguments = {c.ledger, c.nodeLink};
  const e2e::Result t = e2e::runRoadtrk(typed);
  const e2e::Result g = e2e::runRoadtrk(given);
  const std::string dialogue = e2e::dialogue(c.ledger, c.nodeLink);
  ASSERT_EQ(t.out.substr(0, dialogue.size()), dialogue);
  EXPECT_EQ(g.out, t.out.substr(dialogue.size()));
  // A diagnostic names the file by its absolute name, which holds the run's own directory.
  std::string typedErr = t.err;
  for (std::size_t at; (at = typedErr.find(t.directory)) != std::string::npos;) {
    typedErr.replace(at, t.directory.size(), g.directory);
  }
  EXPECT_EQ(g.err, typedErr);
  EXPECT_EQ(g.status, t.status);
  EXPECT_EQ(g.made, t.made);
}

e2e::Run withFiles(Files files) {
  e2e::Run run;
  run.files = std::move(files);
  return run;
}

const roads::Route kAbc{};
const std::string kAbcLedger = roads::ledgerText({kAbc});
const std::string kAbcRoads =
    roads::nodeLinkText({roads::Link{.code = 123, .points = {roads::kTokyoPoint}}});

INSTANTIATE_TEST_SUITE_P(
    CommandLine, GivenNames,
    testing::Values(GivenCase{"sample data", sampleRun(), "ledger.txt", "roads.txt"},
                    GivenCase{"2K in the node-link file name",
                              withFiles({{"l.txt", kAbcLedger}, {"roads2K.txt", kAbcRoads}}),
                              "l.txt", "roads2K.txt"},
                    GivenCase{"missing node-link file", withFiles({{"l.txt", kAbcLedger}}), "l.txt",
                              "missing.txt"},
                    GivenCase{"a folder for the ledger", withFiles({{"roads.txt", kAbcRoads}}), ".",
                              "roads.txt"},
                    GivenCase{
                        "node-link file that ends early",
                        withFiles({{"l.txt", kAbcLedger}, {"r.txt", "NODELINK\n9 0 3 0 0 0 0\n"}}),
                        "l.txt", "r.txt"}),
    e2e::CaseName());

// A typed name is cut at 40 bytes; a name given as an argument is taken whole.
TEST(CommandLine, ArgumentNamesAreNotCutAt40Bytes) {
  const std::string longName(44, 'L');
  e2e::Run run = withFiles({{longName, kAbcLedger}, {"roads.txt", kAbcRoads}});
  run.arguments = {longName, "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, roads::kMaxSeqLine + roads::announcement(0, 1, kAbc));
  EXPECT_EQ(r.made.size(), 1u);

  // Over the limit on the absolute name, as a typed name would be: failure 43, nothing made.
  const std::string tooLong(300, 'x');
  run.arguments = {tooLong, "roads.txt"};
  r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (43): " + e2e::kNameErrorText + ", unit 10, file " +
                                r.inDirectory("/" + tooLong));
  EXPECT_TRUE(r.made.empty());
}

// ---------------------------------------------------------------------------------------------
// Usage errors, help and version

struct UsageCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string error;  // the line before the usage, after "roadtrk: "
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.what;
}

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, TouchesNothing) {
  const UsageCase& c = GetParam();
  e2e::Run run = sampleRun();
  run.arguments = c.arguments;
  run.input = e2e::typed("ledger.txt", "roads.txt");  // never read
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roadtrk: " + c.error + "\n" + kUsageLine);
  EXPECT_TRUE(r.made.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    testing::Values(
        UsageCase{"unknown short option", {"-x"}, "unknown option -x"},
        UsageCase{"unknown long option", {"--bogus", "a", "b"}, "unknown option --bogus"},
        UsageCase{"output folder without its name", {"-o"}, "option -o needs an argument"},
        UsageCase{"long output folder without its name",
                  {"--output-dir"},
                  "option --output-dir needs an argument"},
        UsageCase{"empty output folder name", {"-o", ""}, "the output folder name is empty"},
        UsageCase{"one name",
                  {"ledger.txt"},
                  "give both file names, the ledger's and the node-link file's"},
        UsageCase{"three names",
                  {"ledger.txt", "roads.txt", "more.txt"},
                  "too many names: 3 (two at most)"},
        UsageCase{"empty name", {"", "roads.txt"}, "a file name is empty"},
        // Inside a cluster the word is not the option: the message names the letter.
        UsageCase{"unknown option inside a cluster", {"-xu", "a", "b"}, "unknown option -x"},
        UsageCase{"unknown option after a known one", {"-ux", "a", "b"}, "unknown option -x"},
        UsageCase{"unknown cluster after a long option",
                  {"--utf8", "-xu", "a", "b"},
                  "unknown option -x"},
        UsageCase{"output folder last in a cluster", {"-uo"}, "option -o needs an argument"},
        UsageCase{"argument to a long option without one",
                  {"--quiet=yes", "a", "b"},
                  "option --quiet takes no argument"},
        UsageCase{"unknown long option with a value", {"--bogus=1"}, "unknown option --bogus"},
        UsageCase{"option after the names",
                  {"ledger.txt", "roads.txt", "-u"},
                  "too many names: 3 (two at most)"}),
    e2e::CaseName());

// Help and version are text, their lines ended as the system ends a line (`v=$(roadtrk
// --version)` holds no CR on POSIX); the console records of a run keep CR LF, as a usage error's
// lines on standard error keep LF (UsageError above).
#if defined(_WIN32)
const std::string kTextLineEnd = "\r\n";
#else
const std::string kTextLineEnd = "\n";
#endif

// The lines of `text`, each with what ended it; a last line without an end has "".
std::vector<std::pair<std::string, std::string>> linesAndEnds(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      lines.emplace_back(text.substr(at), "");
      break;
    }
    const bool cr = lf > at && text[lf - 1] == '\r';
    lines.emplace_back(text.substr(at, lf - at - (cr ? 1 : 0)), cr ? "\r\n" : "\n");
    at = lf + 1;
  }
  return lines;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    e2e::Run run;
    run.arguments = {option};
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: roadtrk [OPTIONS] [LEDGER NODELINK]" + kTextLineEnd, 0), 0u)
        << r.out;
    for (const char* text : {"--output-dir DIR", "--utf8", "--version",
                             "Exit status:", "130  control-C", "Example:"}) {
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    const auto lines = linesAndEnds(r.out);
    for (const auto& [line, end] : lines) EXPECT_EQ(end, kTextLineEnd) << line;
    // One screen.
    EXPECT_LE(lines.size(), 40u);
  }
  for (const char* option : {"-V", "--version"}) {
    e2e::Run run;
    run.arguments = {option};
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "roadtrk 0.1.0" + kTextLineEnd +
                         "Copyright the roadtrk maintainers. License: MIT (the LICENSE file), no "
                         "warranty." +
                         kTextLineEnd);
  }
}

TEST(CommandLine, ARunsConsoleRecordsKeepCrLf) {
  e2e::Run run = sampleRun();
  run.arguments = {"ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  for (const auto& [line, end] : linesAndEnds(r.out)) EXPECT_EQ(end, "\r\n") << line;
}

// "--" ends the options: a name may then start with "-".
TEST(CommandLine, DoubleDashEndsTheOptions) {
  e2e::Run run = withFiles({{"-ledger.txt", kAbcLedger}, {"roads.txt", kAbcRoads}});
  run.arguments = {"--", "-ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.made.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The output folder

TEST(OutputFolder, TakesTheTrackFilesOfTheRun) {
  e2e::Run plain = sampleRun();
  plain.arguments = {"ledger.txt", "roads.txt"};
  const e2e::Result reference = e2e::runRoadtrk(plain);
  ASSERT_EQ(reference.status, 0);
  ASSERT_FALSE(reference.made.empty());
  for (const char* option : {"-o", "--output-dir"}) {
    e2e::Run run = sampleRun();
    run.directories = {"out"};
    run.arguments = {option, "out", "ledger.txt", "roads.txt"};
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reference.out);
    Files expected;
    for (const auto& [name, text] : reference.made) expected["out/" + name] = text;
    Files made;
    for (const auto& [name, text] : r.made) made[name] = text;
    EXPECT_EQ(made, expected);
  }
}

TEST(OutputFolder, MissingFolderFailsBeforeAnythingIsRead) {
  e2e::Run run = sampleRun();
  run.arguments = {"-o", "nowhere", "ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.diagnostic(),
            "roadtrk: severe (29): file not found, unit 20, file " + r.inDirectory("/nowhere"));
  EXPECT_TRUE(r.made.empty());
}

// ---------------------------------------------------------------------------------------------
// The UTF-8 mode

#ifdef _WIN32

// Windows converts code page 932 with its own tables (recordio/code_page_windows.cpp): the mode
// runs there too. The system takes file names in its own code page whatever the run, so the track
// files are the Shift-JIS run's, by name and bytes.
TEST(Utf8Mode, RunsOnWindows) {
  e2e::Run run = sampleRun();
  run.arguments = {"--utf8", "ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  run.arguments = {"--shift-jis", "ledger.txt", "roads.txt"};
  e2e::Result shiftJis = e2e::runRoadtrk(run);
  ASSERT_EQ(shiftJis.status, 0) << shiftJis.err;
  EXPECT_FALSE(r.made.empty());
  EXPECT_EQ(r.made, shiftJis.made);
}

#else

// The C library's own conversion, as a reference the program's edges must agree with.
std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << text;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
std::string toUtf8(const std::string& cp932) {
  return convert(cp932, "UTF-8", "CP932");
}
std::string toCp932(const std::string& utf8) {
  return convert(utf8, "CP932", "UTF-8");
}

// The UTF-8 run against the default run: console converted, file names converted, contents the
// same bytes.
void expectUtf8FormOf(const e2e::Result& utf8, const e2e::Result& plain) {
  EXPECT_EQ(utf8.status, plain.status);
  EXPECT_EQ(utf8.out, toUtf8(plain.out));
  EXPECT_EQ(utf8.err, plain.err);
  Files expected;
  for (const auto& [name, text] : plain.made) expected[toUtf8(name)] = text;
  EXPECT_EQ(utf8.made, expected);
}

// Names with NEC special characters (①, ㈱, №), an IBM extension character (ⅰ) and kanji whose
// second byte is 0x5C (表, ソ, 能), which a byte-wise look at "\" would cut.
const roads::Route kHardNames{
    .code = 5, .name1 = toCp932("表ソ能①"), .name2 = toCp932("㈱№"), .name3 = toCp932("ⅰ線")};

TEST(Utf8Mode, EqualsTheDefaultRunConvertedAtTheEdges) {
  struct Case {
    const char* what;
    e2e::Run run;
  };
  const std::string hardLedger = roads::ledgerText({kHardNames, kAbc});
  const std::string hardRoads =
      roads::nodeLinkText({roads::Link{.code = 5, .points = {roads::kTokyoPoint}},
                           roads::Link{.code = 123, .points = {}},
                           roads::Link{.code = 5, .points = {roads::kTokyoPoint}}});
  for (const Case& c :
       {Case{"sample data", sampleRun()},
        Case{"hard names", withFiles({{"ledger.txt", hardLedger}, {"roads.txt", hardRoads}})}}) {
    SCOPED_TRACE(c.what);
    for (bool typed : {false, true}) {
      e2e::Run plain = c.run;
      e2e::Run utf8 = c.run;
      utf8.arguments = {"--utf8"};
      if (typed) {
        plain.input = utf8.input = e2e::typed("ledger.txt", "roads.txt");
      } else {
        plain.arguments = {"ledger.txt", "roads.txt"};
        utf8.arguments.insert(utf8.arguments.end(), {"ledger.txt", "roads.txt"});
      }
      const e2e::Result p = e2e::runRoadtrk(plain);
      const e2e::Result u = e2e::runRoadtrk(utf8);
      ASSERT_EQ(p.status, 0) << p.err;
      expectUtf8FormOf(u, p);
    }
  }
  // The hard names' track file, named in UTF-8.
  e2e::Run run = withFiles({{"ledger.txt", hardLedger}, {"roads.txt", hardRoads}});
  run.arguments = {"-u", "ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.made.count("00005表ソ能①㈱№ⅰ線.trk"), 1u);
}

// A name typed (or given) in UTF-8 is the file of that UTF-8 name on disk, and is echoed in UTF-8.
TEST(Utf8Mode, FindsFilesByTheirUtf8Names) {
  e2e::Run run = withFiles({{"台帳.txt", kAbcLedger}, {"道路2K.txt", kAbcRoads}});
  run.arguments = {"--utf8"};
  run.input = "台帳.txt\n道路2K.txt\n";
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, toUtf8(e2e::dialogue(toCp932("台帳.txt"), toCp932("道路2K.txt"))) +
                       roads::kMaxSeqLine + roads::announcement(0, 1, kAbc));
  // "2K" is looked for in the name: no datum block.
  ASSERT_EQ(r.made.size(), 1u);
  EXPECT_EQ(r.made.begin()->second.rfind(roads::trackFileHead(false), 0), 0u);

  run.input.clear();
  run.arguments = {"--utf8", "台帳.txt", "道路2K.txt"};
  r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, roads::kMaxSeqLine + roads::announcement(0, 1, kAbc));
}

// A typed name of more than 40 bytes in UTF-8 whose code page 932 form fits is not cut: the 40
// bytes count in code page 932, as in the default run.
TEST(Utf8Mode, CountsTheFortyBytesInCodePage932) {
  const std::string name = "国土交通省道路局台帳データ二〇二六年.txt";  // 40 bytes in code page 932
  ASSERT_EQ(toCp932(name).size(), 40u);
  ASSERT_GT(name.size(), 40u);
  e2e::Run run = withFiles({{name, kAbcLedger}, {"roads.txt", kAbcRoads}});
  run.arguments = {"-u"};
  run.input = name + "\nroads.txt\n";
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.made.size(), 1u);
}

// A typed name longer than 40 bytes in code page 932 is cut to its first 40 there, as in the
// default run: the echo shows the 40 bytes in UTF-8, and the file of that name is opened.
TEST(Utf8Mode, CutsATypedNameAtFortyBytesOfCodePage932) {
  std::string kept;
  for (int i = 0; i < 20; ++i) kept += "道";  // 40 bytes in code page 932, 60 in UTF-8
  const std::string typed = kept + "路台帳.txt";
  e2e::Run run = withFiles({{kept, kAbcLedger}, {"roads.txt", kAbcRoads}});
  run.arguments = {"-u"};
  run.input = typed + "\nroads.txt\n";
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, toUtf8(e2e::dialogue(toCp932(kept), "roads.txt")) + roads::kMaxSeqLine +
                       roads::announcement(0, 1, kAbc));
  EXPECT_EQ(r.made.size(), 1u);
}

struct BadTextCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string input;
  int status;
  std::string diagnostic;  // after the run directory's name, or whole when it starts with "roadtrk"
};

void PrintTo(const BadTextCase& c, std::ostream* os) {
  *os << c.what;
}

class Utf8BadText : public testing::TestWithParam<BadTextCase> {};

TEST_P(Utf8BadText, FailsWithItsDiagnosticAndMakesNothing) {
  const BadTextCase& c = GetParam();
  e2e::Run run = sampleRun();
  run.arguments = c.arguments;
  run.input = c.input;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, c.status);
  const std::string expected =
      c.diagnostic.rfind("roadtrk", 0) == 0
          ? c.diagnostic
          : "roadtrk: severe (" + std::to_string(c.status) + "): " + c.diagnostic;
  EXPECT_EQ(r.diagnostic(), expected);
  EXPECT_TRUE(r.made.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Utf8Mode, Utf8BadText,
    testing::Values(BadTextCase{"typed invalid UTF-8",
                                {"-u"},
                                "led\xff\xfeger.txt\nroads.txt\n",
                                64,
                                "input conversion error, unit -4, file CONIN$"},
                    BadTextCase{"typed character without a code page 932 form",
                                {"-u"},
                                "\xed\x95\x9c.txt\nroads.txt\n",
                                43,
                                e2e::kNameErrorText + ", unit 10, file \xed\x95\x9c.txt"},
                    BadTextCase{"argument that is not UTF-8",
                                {"-u", "led\xffger.txt", "roads.txt"},
                                "",
                                43,
                                e2e::kNameErrorText + ", unit 10, file led\\xffger.txt"},
                    BadTextCase{"argument without a code page 932 form",
                                {"-u", "\xed\x95\x9c.txt", "roads.txt"},
                                "",
                                43,
                                e2e::kNameErrorText + ", unit 10, file \xed\x95\x9c.txt"}),
    e2e::CaseName());

// A name whose code page 932 form fits but whose UTF-8 form, the one the system sees, is longer
// than the absolute name may be: failure 43, nothing made.
TEST(Utf8Mode, NameTooLongInItsUtf8Form) {
  std::string name;
  for (int i = 0; i < 80; ++i) name += "道";  // 160 bytes in code page 932, 240 in UTF-8
  e2e::Run run = sampleRun();
  run.arguments = {"-u", name, "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  ASSERT_LT(r.directory.size() + 1 + 160, 256u);
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (43): " + e2e::kNameErrorText + ", unit 10, file " +
                                r.inDirectory("/" + name));
  EXPECT_TRUE(r.made.empty());
}

// A ledger name that is not code page 932 (here a lead byte 0x85, which code page 932 leaves
// unassigned, before "@") has no UTF-8 file name: failure 43 for its track file, the bytes shown
// escaped, and the files of the routes before it complete.
TEST(Utf8Mode, LedgerNameThatIsNotCodePage932FailsItsTrackFileOnly) {
  const roads::Route bad{.code = 9, .name1 = "BAD\x85\x40", .name2 = "", .name3 = ""};
  e2e::Run run =
      withFiles({{"ledger.txt", roads::ledgerText({kAbc, bad})},
                 {"roads.txt",
                  roads::nodeLinkText({roads::Link{.code = 123, .points = {roads::kTokyoPoint}},
                                       roads::Link{.code = 9, .points = {roads::kTokyoPoint}}})}});
  run.arguments = {"--utf8", "ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (43): " + e2e::kNameErrorText + ", unit 20, file " +
                                r.inDirectory("/00009BAD\\x85@.trk"));
  ASSERT_EQ(r.made.size(), 1u);
  EXPECT_EQ(r.made.begin()->first, "00123ABCDEF.trk");
  EXPECT_EQ(
      r.made.begin()->second,
      roads::trackFileHead(true) + roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine}));
}

#endif

// ---------------------------------------------------------------------------------------------
// The console's code follows the locale; -u and --shift-jis force one, the last one given wins.

#ifndef _WIN32

struct LocaleCase {
  const char* what;
  std::map<std::string, std::string> environment;  // "" unsets
  std::vector<std::string> options;
  bool utf8;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.what;
}

class ConsoleCode : public testing::TestWithParam<LocaleCase> {};

TEST_P(ConsoleCode, IsTheLocalesOrTheLastOptionsGiven) {
  const LocaleCase& c = GetParam();
  const std::string hardLedger = roads::ledgerText({kHardNames, kAbc});
  const std::string hardRoads =
      roads::nodeLinkText({roads::Link{.code = 5, .points = {roads::kTokyoPoint}}});
  e2e::Run plain = withFiles({{"ledger.txt", hardLedger}, {"roads.txt", hardRoads}});
  plain.input = e2e::typed("ledger.txt", "roads.txt");
  const e2e::Result p = e2e::runRoadtrk(plain);
  ASSERT_EQ(p.status, 0) << p.err;
  e2e::Run run = plain;
  run.environment = c.environment;
  run.arguments = c.options;
  const e2e::Result r = e2e::runRoadtrk(run);
  if (c.utf8) {
    expectUtf8FormOf(r, p);
  } else {
    EXPECT_EQ(r.status, p.status);
    EXPECT_EQ(r.out, p.out);
    EXPECT_EQ(r.err, p.err);
    EXPECT_EQ(r.made, p.made);
  }
}

const std::map<std::string, std::string> kUtf8All = {{"LC_ALL", "C.UTF-8"}};
const std::map<std::string, std::string> kNoLocale = {
    {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}};

INSTANTIATE_TEST_SUITE_P(
    Locale, ConsoleCode,
    testing::Values(
        LocaleCase{"LC_ALL UTF-8", kUtf8All, {}, true},
        LocaleCase{"LC_ALL POSIX", {{"LC_ALL", "POSIX"}}, {}, false},
        LocaleCase{"no locale at all", kNoLocale, {}, false},
        LocaleCase{
            "LC_CTYPE UTF-8", {{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, {}, true},
        LocaleCase{"LANG UTF-8", {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, {}, true},
        LocaleCase{"LC_ALL over LANG", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, {}, false},
        LocaleCase{
            "a UTF-8 locale the system lacks", {{"LC_ALL", "xx_NOWHERE.utf8@none"}}, {}, true},
        LocaleCase{"LANG alone a UTF-8 locale the system lacks",
                   {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "xx_NOWHERE.UTF-8"}},
                   {},
                   true},
        LocaleCase{"a locale of another charset the system lacks",
                   {{"LC_ALL", "xx_NOWHERE.ISO-8859-1"}},
                   {},
                   false},
        // The variables the system cannot use are taken in the order the system takes them.
        LocaleCase{"lacked locales: LC_ALL over LANG",
                   {{"LC_ALL", "xx_NOWHERE.ISO-8859-1"}, {"LANG", "xx_NOWHERE.UTF-8"}},
                   {},
                   false},
        LocaleCase{
            "lacked locales: LC_CTYPE over LANG",
            {{"LC_ALL", ""}, {"LC_CTYPE", "xx_NOWHERE.ISO-8859-1"}, {"LANG", "xx_NOWHERE.UTF-8"}},
            {},
            false},
        LocaleCase{"lacked locales: LC_ALL's UTF-8 over LANG",
                   {{"LC_ALL", "xx_NOWHERE.UTF-8"}, {"LANG", "xx_NOWHERE.ISO-8859-1"}},
                   {},
                   true},
        LocaleCase{"--shift-jis under UTF-8", kUtf8All, {"--shift-jis"}, false},
        LocaleCase{"-u under C", {}, {"-u"}, true},
        LocaleCase{"-u then --shift-jis", {}, {"-u", "--shift-jis"}, false},
        LocaleCase{"--shift-jis then --utf8", kUtf8All, {"--shift-jis", "--utf8"}, true},
        LocaleCase{"--shift-jis then -u under C", {}, {"--shift-jis", "-u"}, true}),
    e2e::CaseName());

#endif

// ---------------------------------------------------------------------------------------------
// Likely mistakes: warned of, the status unchanged.

// The names swapped: the node-link file read as the ledger holds no route record, and the ledger
// read as the node-link file holds no link. Each warning names its file.
TEST(LikelyMistake, SwappedNamesAreWarnedOf) {
  e2e::Run run = sampleRun();
  run.arguments = {"roads.txt", "ledger.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, e2e::crlf({"MAX SEQ OF NODE:      0"}));
  EXPECT_EQ(r.err,
            "roadtrk: warning: the ledger roads.txt holds no route record; is it the node-link "
            "file? The ledger comes first: roadtrk LEDGER NODELINK\n"
            "roadtrk: warning: the node-link file ledger.txt yields no link from its lines; is it "
            "the ledger? The ledger comes first: roadtrk LEDGER NODELINK\n");
  EXPECT_TRUE(r.made.empty());
}

// Typed names are warned of without the blanks of their 40-byte field. A file that ends where
// its counts say is no mistake, even of no link or no route; lines past them are.
TEST(LikelyMistake, WarningsNameTypedFilesAndSpareEmptyOnes) {
  struct Case {
    const char* what;
    Files files;
    std::string err;
  };
  const std::string noRoutes = "RTLEDGER\r\n     1     0     0     0     0     0     0\r\n";
  for (const Case& c : {
           Case{"names swapped",
                {{"l.txt", sample("roads.txt")}, {"r.txt", sample("ledger.txt")}},
                "roadtrk: warning: the ledger l.txt holds no route record; is it the node-link "
                "file? The ledger comes first: roadtrk LEDGER NODELINK\n"
                "roadtrk: warning: the node-link file r.txt yields no link from its lines; is it "
                "the "
                "ledger? The ledger comes first: roadtrk LEDGER NODELINK\n"},
           Case{"node-link file of a head alone",
                {{"l.txt", kAbcLedger}, {"r.txt", "NODELINK\r\n     1     0     0\r\n"}},
                ""},
           Case{"empty node-link file", {{"l.txt", kAbcLedger}, {"r.txt", ""}}, ""},
           Case{"ledger of no route", {{"l.txt", noRoutes}, {"r.txt", kAbcRoads}}, ""},
           Case{"ledger of no route, then lines",
                {{"l.txt", noRoutes + "more\r\n"}, {"r.txt", kAbcRoads}},
                "roadtrk: warning: the ledger l.txt holds no route record; is it the node-link "
                "file? The ledger comes first: roadtrk LEDGER NODELINK\n"},
       }) {
    SCOPED_TRACE(c.what);
    e2e::Run run = withFiles(c.files);
    run.input = e2e::typed("l.txt", "r.txt");
    e2e::Result r = e2e::runRoadtrk(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

// -o naming a file: a usage error that says so, and nothing read or made.
TEST(LikelyMistake, OutputFolderThatIsAFile) {
  e2e::Run run = sampleRun();
  run.files["tracks"] = "a file\n";
  run.arguments = {"-o", "tracks", "ledger.txt", "roads.txt"};
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roadtrk: option -o: tracks is not a folder\n" + kUsageLine);
  EXPECT_TRUE(r.made.empty());
}

// ---------------------------------------------------------------------------------------------
// -q: no console records, one summary line on standard error; no progress line off a terminal
// (the terminal test sees it on one).

TEST(Quiet, SummarisesInsteadOfTheConsoleRecords) {
  e2e::Run plain = sampleRun();
  plain.input = e2e::typed("ledger.txt", "roads.txt");
  const e2e::Result p = e2e::runRoadtrk(plain);
  ASSERT_EQ(p.status, 0);
  for (const char* option : {"-q", "--quiet"}) {
    for (bool typed : {false, true}) {
      e2e::Run run = sampleRun();
      run.arguments = {option};
      if (typed) {
        run.input = plain.input;
      } else {
        run.arguments.insert(run.arguments.end(), {"ledger.txt", "roads.txt"});
      }
      e2e::Result r = e2e::runRoadtrk(run);
      EXPECT_EQ(r.status, 0);
      // The dialogue stays when the names are typed; the conversion's records go.
      EXPECT_EQ(r.out, typed ? e2e::dialogue("ledger.txt", "roads.txt") : "");
      EXPECT_EQ(r.made, p.made);
      // 6 routes: the ledger's 3 and 3 unnamed; 28 links, 5 of them inactive.
      const std::string head =
          "roadtrk: 6 routes, 23 links converted, 5 links skipped, 5 track files written, ";
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      const std::string seconds = r.err.substr(std::min(head.size(), r.err.size()));
      EXPECT_TRUE(seconds.size() == 13 && seconds.substr(4) == " seconds\n" && seconds[1] == '.')
          << seconds;
    }
  }
}

// Warnings and diagnostics are unchanged; a run that fails writes no summary.
TEST(Quiet, KeepsWarningsAndDiagnostics) {
  e2e::Run cut = withFiles({{"l.txt", kAbcLedger}, {"r.txt", "NODELINK\n9 0 3 0 0 0 0\n"}});
  cut.arguments = {"-q", "l.txt", "r.txt"};
  e2e::Result r = e2e::runRoadtrk(cut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("roadtrk: warning: the node-link file ended after 0 of 3 links\n"
                        "roadtrk: 1 routes, 0 links converted, 0 links skipped, 0 track files "
                        "written, ",
                        0),
            0u)
      << r.err;
  e2e::Run missing = withFiles({{"l.txt", kAbcLedger}});
  missing.arguments = {"-q", "l.txt", "r.txt"};
  r = e2e::runRoadtrk(missing);
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(r.err.find("routes,"), std::string::npos) << r.err;
}

TEST(CommandLine, HelpTellsTheModesAndTheOtherProgram) {
  e2e::Run run;
  run.arguments = {"--help"};
  e2e::Result r = e2e::runRoadtrk(run);
  for (const char* text : {"--shift-jis", "--quiet", "LC_ALL", "LANG", "as under LC_ALL=C",
                           "the last one given wins", "roadtrk-export(1)"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
