// The console dialogue as the user sees it: the two prompts, the echoed names, the datum choice
// made from the node-link file name, the end of the console input and the console events.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/road_network.h"

namespace {

using roads::Link;
using roads::Route;

const Route kRoute;  // 123, "ABC", "DEF": track file 00123ABCDEF.trk
const std::string kTrackName = "00123ABCDEF.trk";

// A valid input pair under the given names: one route, one active link of one point.
std::map<std::string, std::string> validPair(const std::string& ledgerName,
                                             const std::string& nodeLinkName) {
  return {{ledgerName, roads::ledgerText({kRoute})},
          {nodeLinkName, roads::nodeLinkText({Link{.points = {roads::kTokyoPoint}}})}};
}

std::string expectedTrack(bool withDatum) {
  return roads::trackFileHead(withDatum) +
         roads::firstSegment("00123ABCDEF", {roads::kTokyoPointLine});
}

// What the console shows after the dialogue of a run over validPair.
const std::string kConsoleAfterDialogue = roads::kMaxSeqLine + roads::announcement(0, 1, kRoute);

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(Dialogue, ConsoleBytesOfAWholeRun) {
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.input = "ledger.txt\nnodes.txt\n";
  e2e::Result r = e2e::runRoadtrk(run);

  // Each prompt stays open on its line; each echo is the 40-byte field and a CR LF.
  const std::string expected =
      "\x83\x8A\x83\x93\x83\x4E\x91\xE4\x92\xA0\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC >> "
      "ledger.txt                              \r\n"
      "\x83\x6D\x81\x5B\x83\x68\x81\x45\x83\x8A\x83\x93\x83\x4E\x83\x74\x83\x40\x83\x43\x83\x8B"
      "\x96\xBC >> "
      "nodes.txt                               \r\n"
      "MAX SEQ OF NODE:      5\r\n"
      "   0    1   123 ABC                     DEF                   \r\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made, (std::map<std::string, std::string>{{kTrackName, expectedTrack(true)}}));
}

// The typed line is cut or padded to 40 bytes; the echo shows the field, and the trimmed field is
// the name opened.
struct EchoCase {
  const char* what;
  std::string typed;     // the ledger name as typed
  std::string echo;      // the 40 bytes echoed
  std::string fileName;  // the ledger file on disk that the name opens
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.what;
}

class Echo : public testing::TestWithParam<EchoCase> {};

TEST_P(Echo, ShowsTheFortyByteFieldAndOpensItsName) {
  const EchoCase& c = GetParam();
  e2e::Run run;
  run.files = validPair(c.fileName, "nodes.txt");
  run.input = c.typed + "\nnodes.txt\n";
  e2e::Result r = e2e::runRoadtrk(run);

  ASSERT_EQ(c.echo.size(), 40u);
  EXPECT_EQ(r.out, e2e::kLedgerPrompt + c.echo + "\r\n" + e2e::kNodeLinkPrompt +
                       "nodes.txt                               \r\n" + kConsoleAfterDialogue);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made, (std::map<std::string, std::string>{{kTrackName, expectedTrack(true)}}));
}

const std::string kName40 = "ledger-" + std::string(29, 'x') + ".txt";

INSTANTIATE_TEST_SUITE_P(
    TypedNames, Echo,
    testing::Values(
        EchoCase{"short name padded with blanks", "ledger.txt",
                 "ledger.txt                              ", "ledger.txt"},
        EchoCase{"exactly 40 bytes, no padding", kName40, kName40, kName40},
        EchoCase{"bytes after the 40th are not read", kName40 + "-and-more.txt", kName40, kName40},
        EchoCase{"Shift-JIS bytes count two each", "\x91\xE4\x92\xA0.txt",
                 "\x91\xE4\x92\xA0.txt                                ", "\x91\xE4\x92\xA0.txt"},
        EchoCase{"leading blanks are echoed and open the same file", "   ledger.txt",
                 "   ledger.txt                           ", "ledger.txt"},
        EchoCase{"trailing blanks typed", "ledger.txt  ",
                 "ledger.txt                              ", "ledger.txt"}),
    e2e::CaseName());

TEST(Dialogue, CrLfLineEndsReadLikeLf) {
  // Typed lines from a console end in CR LF; they must give the same names as LF alone.
  for (const std::string& ledger :
       {std::string("ledger.txt"), std::string("  ledger.txt"), kName40 + "-cut-here"}) {
    SCOPED_TRACE(ledger);
    e2e::Run lf;
    lf.files = validPair(ledger.substr(ledger.find_first_not_of(' '), 40), "nodes.txt");
    lf.input = ledger + "\nnodes.txt\n";
    e2e::Run crlf = lf;
    crlf.input = ledger + "\r\nnodes.txt\r\n";
    e2e::Result a = e2e::runRoadtrk(lf);
    e2e::Result b = e2e::runRoadtrk(crlf);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.made, a.made);
  }
}

TEST(Dialogue, OnlyOneCarriageReturnBeforeTheLineFeedIsRemoved) {
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.input = "ledger.txt\r\r\nnodes.txt\r\n";
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, e2e::kLedgerPrompt + "ledger.txt\r                             \r\n" +
                       e2e::kNodeLinkPrompt + "nodes.txt                               \r\n");
  // The name keeps its CR: no such file, and on Windows no name at all.
  const std::string failure = e2e::fileNameAllowed("ledger.txt\r") ? "(29): file not found"
                                                                   : "(43): " + e2e::kNameErrorText;
  EXPECT_EQ(firstLine(r.err),
            "roadtrk: severe " + failure + ", unit 10, file " + r.inDirectory("/ledger.txt\r"));
  EXPECT_EQ(r.status, e2e::fileNameAllowed("ledger.txt\r") ? 29 : 43);
  EXPECT_TRUE(r.made.empty());
}

// "2K" anywhere in the first 40 bytes of the typed node-link name leaves the datum block out of
// new track files; nothing else does.
struct DatumCase {
  const char* what;
  std::string ledgerName;
  std::string nodeLinkTyped;
  std::string nodeLinkFile;  // the file the typed name opens
  bool withDatum;
  std::vector<std::string> directories = {};
};

void PrintTo(const DatumCase& c, std::ostream* os) {
  *os << c.what;
}

class DatumChoice : public testing::TestWithParam<DatumCase> {};

TEST_P(DatumChoice, FollowsTheTypedNodeLinkName) {
  const DatumCase& c = GetParam();
  e2e::Run run;
  run.directories = c.directories;
  run.files = validPair(c.ledgerName, c.nodeLinkFile);
  run.input = c.ledgerName + "\n" + c.nodeLinkTyped + "\n";
  e2e::Result r = e2e::runRoadtrk(run);

  EXPECT_EQ(r.out, e2e::dialogue(c.ledgerName, c.nodeLinkTyped) + kConsoleAfterDialogue);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made, (std::map<std::string, std::string>{{kTrackName, expectedTrack(c.withDatum)}}));
}

const std::string kPad38(38, 'n');

INSTANTIATE_TEST_SUITE_P(
    NodeLinkNames, DatumChoice,
    testing::Values(
        DatumCase{"2K in the name", "ledger.txt", "roads2K.txt", "roads2K.txt", false},
        DatumCase{"lower-case k does not count", "ledger.txt", "roads2k.txt", "roads2k.txt", true},
        DatumCase{"2K in the ledger name does not count", "ledger2K.txt", "roads.txt", "roads.txt",
                  true},
        DatumCase{"K2 does not count", "ledger.txt", "roadsK2.txt", "roadsK2.txt", true},
        DatumCase{"two matches still omit it", "ledger.txt", "2Kroads2K.txt", "2Kroads2K.txt",
                  false},
        DatumCase{"2K as bytes 39 and 40", "ledger.txt", kPad38 + "2K", kPad38 + "2K", false},
        DatumCase{"2 as byte 40, K as the unread 41st", "ledger.txt", kPad38 + "n2K", kPad38 + "n2",
                  true},
        DatumCase{"2K in a directory part",
                  "ledger.txt",
                  "area2K/roads.txt",
                  "area2K/roads.txt",
                  false,
                  {"area2K"}},
        DatumCase{"leading blanks move 2K past byte 40", "ledger.txt",
                  std::string(35, ' ') + "roads2K.txt", "roads", true},
        DatumCase{"leading blanks keep 2K within 40 bytes", "ledger.txt",
                  std::string(28, ' ') + "roads2K.txt", "roads2K.txt", false}),
    e2e::CaseName());

// A console input that ends before both names are read ends the run with failure 24 on the
// console input unit, whatever has been shown so far.
struct ConsoleEndCase {
  const char* what;
  std::string input;
  std::string out;
};

void PrintTo(const ConsoleEndCase& c, std::ostream* os) {
  *os << c.what;
}

class ConsoleEnd : public testing::TestWithParam<ConsoleEndCase> {};

TEST_P(ConsoleEnd, IsFailure24OnConin) {
  const ConsoleEndCase& c = GetParam();
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.input = c.input;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(firstLine(r.err),
            "roadtrk: severe (24): end-of-file during read, unit -4, file CONIN$");
  EXPECT_EQ(r.status, 24);
  EXPECT_TRUE(r.made.empty());
}

// A function: the prompts are constants of another file, not yet there when this file's are made.
std::string afterFirstName() {
  return e2e::kLedgerPrompt + "ledger.txt                              \r\n" + e2e::kNodeLinkPrompt;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConsoleEnd,
    testing::Values(ConsoleEndCase{"empty input", "", e2e::kLedgerPrompt},
                    ConsoleEndCase{"control-Z line", "\x1A\r\nledger.txt\r\n", e2e::kLedgerPrompt},
                    ConsoleEndCase{"after the first name", "ledger.txt\n", afterFirstName()},
                    ConsoleEndCase{"first name without line end", "ledger.txt", afterFirstName()},
                    ConsoleEndCase{"control-Z after the first name",
                                   "ledger.txt\r\n\x1A\r\nnodes.txt\r\n", afterFirstName()}),
    e2e::CaseName());

// The console events while the program waits for a name: one line on standard error, no
// traceback, and the event's own exit status.
struct EventCase {
  const char* what;  // the event's name in the line
  int signal;
  int status;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.what;
}

class ConsoleEvent : public testing::TestWithParam<EventCase> {};

constexpr bool kWindows = e2e::kWindows;

TEST_P(ConsoleEvent, AtTheFirstPrompt) {
  const EventCase& c = GetParam();
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.signal = c.signal;
  run.signalAfterOutput = e2e::kLedgerPrompt.size();
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, e2e::kLedgerPrompt);
  EXPECT_EQ(r.err,
            std::string("roadtrk: error (200): program aborting due to ") + c.what + " event\n");
  // control-C and SIGTERM end by their own signal (the shell shows 130 and 143), the others by
  // their status.
  EXPECT_EQ(r.endedBySignal, kWindows || c.status < 128 ? 0 : c.status - 128);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(r.made.empty());
}

TEST_P(ConsoleEvent, AtTheSecondPrompt) {
  const EventCase& c = GetParam();
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.input = "ledger.txt\n";
  run.signal = c.signal;
  run.signalAfterOutput = afterFirstName().size();
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, afterFirstName());
  EXPECT_EQ(r.err,
            std::string("roadtrk: error (200): program aborting due to ") + c.what + " event\n");
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.endedBySignal, kWindows || c.status < 128 ? 0 : c.status - 128);
}

#ifndef _WIN32
// A signal the program was started with ignored (nohup: SIGHUP; a background job: SIGINT and
// SIGQUIT) stays ignored: sent at the second prompt, it goes unseen, and the run waits on for the
// name until the input ends.
TEST_P(ConsoleEvent, IgnoredAtTheStartStaysIgnored) {
  const EventCase& c = GetParam();
  e2e::Run run;
  run.files = validPair("ledger.txt", "nodes.txt");
  run.input = "ledger.txt\n";
  run.ignoredSignals = {c.signal};
  run.signal = c.signal;
  run.signalAfterOutput = afterFirstName().size();
  run.signalOnceReading = true;
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, afterFirstName());
  EXPECT_EQ(firstLine(r.err),
            "roadtrk: severe (24): end-of-file during read, unit -4, file CONIN$");
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.endedBySignal, 0);
}
#endif

// On Windows only control-C can be sent to another process; the other two events are delivered
// to the handler directly by the Windows unit tests.
std::vector<EventCase> eventCases() {
  // control-C ends as the shell reports a process killed by SIGINT, so that a batch loop stops.
  std::vector<EventCase> cases = {{"control-C", SIGINT, 130}};
#ifndef _WIN32
  cases.push_back({"control-BREAK", SIGQUIT, 1});
  cases.push_back({"window-CLOSE", SIGHUP, 2});
  cases.push_back({"termination request", SIGTERM, 143});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleEvent, testing::ValuesIn(eventCases()), e2e::CaseName());

}  // namespace
