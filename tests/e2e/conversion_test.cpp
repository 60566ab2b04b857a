// End-to-end runs of the conversion: a link ledger and a node-link file built field by field
// (support/road_network.h), then the console, the exit status and every track file compared byte
// for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "support/road_network.h"

namespace {

using roads::Lines;
using roads::operator+;
using roads::ledgerRecord;
using roads::linkRecord;
using roads::nodeRecord;
using roads::pointLines;
using roads::segment;
using Point = roads::Point;
using Points = std::vector<Point>;

const std::string kLedgerName = "ledger.txt";
const std::string kRoadsName = "roads.txt";
// "無名": the name of a route that the ledger does not list.
const std::string kUnnamed = "\x96\xB3\x96\xBC";

// ---------------------------------------------------------------------------------------------
// Building input records: the files of these tests end their lines in LF alone.

std::string joinLf(const Lines& lines) {
  return roads::joined(lines, "\n");
}

std::string ledger(const Lines& records, long long announced) {
  return roads::ledgerFile(records, announced, "\n");
}
std::string ledger(const Lines& records) {
  return ledger(records, static_cast<long long>(records.size()));
}

// A link block: the record, then its point lines.
Lines link(long long code, const Points& points, int active = 1, long long aux = 0) {
  return roads::linkLines({.code = code, .active = active, .aux = aux, .points = points});
}

// A route code that no fixture lists: a link record of it stands where the program must not read
// a link record, so a wrong count of consumed lines shows as its announcement or a failure.
constexpr long long kDecoyCode = 999;

// A link whose record announces `pointCount` (0 or less): exactly one line follows, which must be
// consumed unread. That line is itself a link record, of the decoy route.
Lines linkWithoutPoints(long long code, long long pointCount, int active = 1, long long aux = 0) {
  return {linkRecord(code, pointCount, active, aux), linkRecord(kDecoyCode, 1)};
}

// The node-link file: node records of these sequence numbers, then the link blocks.
std::string nodeLink(const std::vector<long long>& sequences, long long linkCount,
                     const Lines& blocks) {
  Lines nodes;
  for (long long s : sequences) nodes.push_back(nodeRecord(s));
  return roads::nodeLinkFile(nodes, linkCount, blocks, "\n");
}
std::string nodeLink(const Lines& blocks, long long linkCount) {
  return nodeLink({}, linkCount, blocks);
}

// n points along a line, all distinct.
Points manyPoints(int n) {
  Points p;
  for (int i = 0; i < n; ++i) p.push_back({5000000 + i, 1280000 + i});
  return p;
}

// ---------------------------------------------------------------------------------------------
// Expected output

using roads::maxSeqLine;

std::string noName(long long code) {
  return roads::consoleInteger(code, 5) + " link has no name";
}
Lines skipped(long long code, long long aux) {
  return {"Skip data (list not found,$)",
          " " + roads::consoleInteger(code, 5) + roads::consoleInteger(aux, 5)};
}

// What the console shows for the default file names, then these lines.
std::string console(const Lines& lines) {
  return e2e::dialogue(kLedgerName, kRoadsName) + e2e::crlf(lines);
}

std::string trackFile(const Lines& segments, bool datum = true) {
  return roads::trackFileHead(datum) + e2e::crlf(segments);
}

// The track point lines of manyPoints(n), computed independently of the program: each longitude
// 5000000 + i lies in 138.88..138.91 degrees, so its single-precision spacing is 1/65536 degree.
Lines trackLinesOf(const Points& points) {
  Lines l;
  for (const Point& p : points) {
    char buf[64];
    double lat = static_cast<double>(p.lat) / 36000.0;
    double lon = static_cast<double>(static_cast<float>(static_cast<double>(p.lon) / 36000.0));
    std::snprintf(buf, sizeof buf, "T  N%10.7f E%11.7f", lat, lon);
    l.emplace_back(buf);
  }
  return l;
}

// ---------------------------------------------------------------------------------------------
// Running

e2e::Result convert(const std::string& ledgerText, const std::string& nodeLinkText,
                    const std::string& roadsName = kRoadsName,
                    std::map<std::string, std::string> extraFiles = {},
                    std::vector<std::string> directories = {}) {
  e2e::Run run;
  run.files = std::move(extraFiles);
  run.files[kLedgerName] = ledgerText;
  run.files[roadsName] = nodeLinkText;
  run.directories = std::move(directories);
  run.input = e2e::typed(kLedgerName, roadsName);
  return e2e::runRoadtrk(run);
}

using Files = std::map<std::string, std::string>;

// On Windows a track file name holding "*" (a route code too wide for its five columns) is no
// file name: the run ends with failure 43 for unit 20 when the route's track file is created.
void expectRefusedTrackName(const e2e::Result& r, const std::string& title) {
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (43): " + e2e::kNameErrorText + ", unit 20, file " +
                                r.inDirectory("/" + title + ".trk"));
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(r.made, Files{});
}

// ---------------------------------------------------------------------------------------------
// The complete example: one route, two active links, every byte of the console and the file.

TEST(ConversionExample, TwoLinksOfOneRouteGiveOneFileOfTwoSegments) {
  std::string ledgerText =
      "LINKLEDGER\r\n1 2 3 4 5 1 7\r\n" + ledgerRecord(123, "ABC", "DEF") + "\r\n";
  std::string roads = "NODELINK\r\n9 2 2 0 0 0 0\r\n" + nodeRecord(17) + "\r\n" + nodeRecord(3) +
                      "\r\n" + linkRecord(123, 2) + "\r\n" +
                      " 5022001 1283456 5022360 1283500\r\n" + linkRecord(123, 1) + "\r\n" +
                      " 5030000 1285000\r\n";

  e2e::Result r = convert(ledgerText, roads);

  EXPECT_EQ(r.out, e2e::dialogue(kLedgerName, kRoadsName) + "MAX SEQ OF NODE:     17\r\n" +
                       "   0    1   123 ABC" + std::string(21, ' ') + "DEF" + std::string(19, ' ') +
                       "\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string expected =
      "H  SOFTWARE NAME & VERSION\r\n"
      "I  PCX5 2.09\r\n"
      "\r\n"
      "H  COORDINATE SYSTEM\r\n"
      "U  LAT LON DEG\r\n"
      "\r\n"
      "H  R DATUM                IDX DA            DF            DX            DY            DZ\r\n"
      "M  G Tokyo                116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 "
      "+6.805070e+02\r\n"
      "\r\n"
      "H  00123ABCDEF(0001)\r\n"
      "\r\n"
      "H  LATITUDE    LONGITUDE\r\n"
      "T  N35.6515556 E139.5000305\r\n"
      "T  N35.6527778 E139.5099945\r\n"
      "\r\n"
      "H  00123ABCDEF(0002)\r\n"
      "\r\n"
      "H  LATITUDE    LONGITUDE\r\n"
      "T  N35.6944444 E139.7222290\r\n";
  EXPECT_EQ(r.made, (Files{{"00123ABCDEF.trk", expected}}));
}

// ---------------------------------------------------------------------------------------------
// The ledger and the route lookup

const Point kP5N120{4320000, 180000};  // 5 N, 120 E
const std::string kL5N120 = "T  N 5.0000000 E120.0000000";
const Point kOrigin{0, 0};
const std::string kLOrigin = "T  N 0.0000000 E  0.0000000";

TEST(ConversionLedger, EmptyLedgerMakesEveryRouteUnnamed) {
  Lines links = link(31234, {kP5N120}) + link(77, {kOrigin}) + link(31234, {kOrigin}) +
                linkWithoutPoints(77, 0, /*active=*/0, /*aux=*/5);
  e2e::Result r = convert(ledger({}), nodeLink(links, 4));

  EXPECT_EQ(r.out, console(Lines{maxSeqLine(0), noName(31234),
                                 roads::announcementLine(0, 3529, 31234, kUnnamed), noName(77),
                                 roads::announcementLine(1, 3530, 77, kUnnamed)} +
                           skipped(77, 5)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string title31234 = "31234" + kUnnamed;
  const std::string title77 = "00077" + kUnnamed;
  EXPECT_EQ(r.made,
            (Files{{title31234 + ".trk", trackFile(segment(title31234, "0001", {kL5N120}) +
                                                   segment(title31234, "0002", {kLOrigin}, true))},
                   {title77 + ".trk", trackFile(segment(title77, "0001", {kLOrigin}))}}));
}

TEST(ConversionLedger, UnlistedCodesTakeSlotsInOrderOfFirstAppearance) {
  // 900 takes slot 3529, 901 slot 3530 although its first link is skipped; the later links of both
  // find their slots without a second message.
  Lines links = link(900, {kP5N120}) + link(5, {kOrigin}) +
                link(901, {kOrigin, kOrigin}, /*active=*/0, /*aux=*/44) + link(900, {kOrigin}) +
                link(901, {kP5N120});
  e2e::Result r = convert(ledger({ledgerRecord(5, "FIVE")}), nodeLink(links, 5));

  EXPECT_EQ(
      r.out,
      console(Lines{maxSeqLine(0), noName(900), roads::announcementLine(0, 3529, 900, kUnnamed),
                    roads::announcementLine(1, 1, 5, "FIVE"), noName(901)} +
              skipped(901, 44) + Lines{roads::announcementLine(2, 3530, 901, kUnnamed)}));
  EXPECT_EQ(r.status, 0);
  const std::string t900 = "00900" + kUnnamed;
  const std::string t901 = "00901" + kUnnamed;
  EXPECT_EQ(r.made, (Files{{t900 + ".trk", trackFile(segment(t900, "0001", {kL5N120}) +
                                                     segment(t900, "0002", {kLOrigin}, true))},
                           {"00005FIVE.trk", trackFile(segment("00005FIVE", "0001", {kLOrigin}))},
                           {t901 + ".trk", trackFile(segment(t901, "0001", {kL5N120}))}}));
}

TEST(ConversionLedger, FirstOfTwoEqualCodesWins) {
  e2e::Result r = convert(ledger({ledgerRecord(8, "FIRST"), ledgerRecord(8, "SECOND")}),
                          nodeLink(link(8, {kOrigin}) + link(8, {kOrigin}), 2));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 8, "FIRST")}));
  EXPECT_EQ(
      r.made,
      (Files{{"00008FIRST.trk", trackFile(segment("00008FIRST", "0001", {kLOrigin}) +
                                          segment("00008FIRST", "0002", {kLOrigin}, true))}}));
}

TEST(ConversionLedger, UnusualUnlistedCodesBecomeUnnamedRoutes) {
  // The ledger fills slot 1 only: code 0 must not match the untouched slots after it.
  struct Case {
    long long code;
    std::string title;
  };
  for (const Case& c :
       {Case{0, "00000"}, Case{123456, "*****"}, Case{-5, "*****"}, Case{2147483647, "*****"}}) {
    SCOPED_TRACE(c.code);
    e2e::Result r =
        convert(ledger({ledgerRecord(5, "FIVE")}), nodeLink(link(c.code, {kOrigin}), 1));
    EXPECT_EQ(r.out, console({maxSeqLine(0), noName(c.code),
                              roads::announcementLine(0, 3529, c.code, kUnnamed)}));
    const std::string title = c.title + kUnnamed;
    if (!e2e::fileNameAllowed(title)) {
      expectRefusedTrackName(r, title);
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made, (Files{{title + ".trk", trackFile(segment(title, "0001", {kLOrigin}))}}));
  }
}

TEST(ConversionLedger, ShortRecordGivesBlankNames) {
  // 18 columns: tag, code and the two unused integers; the names read as blanks.
  std::string record = ledgerRecord(42, "").substr(0, 18);
  ASSERT_EQ(record.size(), 18u);
  e2e::Result r = convert(ledger({record}), nodeLink(link(42, {kOrigin}), 1));
  EXPECT_EQ(r.out, console({maxSeqLine(0), "   0    1    42 " + std::string(46, ' ')}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made, (Files{{"00042.trk", trackFile(segment("00042", "0001", {kLOrigin}))}}));
}

TEST(ConversionLedger, CountsListEndingBeforeTheRecordCountReadsNoRecord) {
  // The slash ends the list before the sixth value: no record is read, so code 8 is unlisted.
  std::string ledgerText = "LINKLEDGER\n1 2 3 4 5 /\n" + ledgerRecord(8, "EIGHT") + "\n";
  e2e::Result r = convert(ledgerText, nodeLink(link(8, {kOrigin}), 1));
  EXPECT_EQ(r.out,
            console({maxSeqLine(0), noName(8), roads::announcementLine(0, 3529, 8, kUnnamed)}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made.count("00008" + kUnnamed + ".trk"), 1u);
}

TEST(ConversionLedger, LedgerShorterThanAnnouncedFailsBeforeTheNodeLinkFile) {
  e2e::Result r = convert(ledger({ledgerRecord(1, "A"), ledgerRecord(2, "B")}, 3),
                          nodeLink(link(1, {kOrigin}), 1));
  EXPECT_EQ(r.out, console({}));  // no "MAX SEQ OF NODE:": the node-link file is never read
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (24): end-of-file during read, unit 10, file " +
                                r.inDirectory("/" + kLedgerName));
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.made, Files{});
}

TEST(ConversionLedger, InvalidIntegerInAnUnusedColumnFails) {
  std::string badLedgerRecord = ledgerRecord(8, "A");
  badLedgerRecord.replace(13, 3, "1.5");  // columns 14-16
  std::string badNode = nodeRecord(4);
  badNode.replace(15, 8, "   12x  ");  // columns 16-23
  std::string badLink = linkRecord(8, 1);
  badLink.replace(3, 6, "  -  -");  // columns 4-9: a second sign
  struct Case {
    const char* what;
    std::string ledgerText;
    std::string roads;
    Lines shown;
    std::string file;
  };
  const std::string goodLedger = ledger({ledgerRecord(8, "A")});
  const std::string goodRoads = nodeLink(link(8, {kOrigin}), 1);
  for (const Case& c : {
           Case{"ledger record", ledger({badLedgerRecord}), goodRoads, {}, kLedgerName},
           Case{"node record",
                goodLedger,
                joinLf(Lines{"NODELINK", "9 1 1 0 0 0 0", badNode} + link(8, {kOrigin})),
                {},
                kRoadsName},
           Case{"link record",
                goodLedger,
                nodeLink(Lines{badLink} + pointLines({kOrigin}), 1),
                {maxSeqLine(0)},
                kRoadsName},
       }) {
    SCOPED_TRACE(c.what);
    e2e::Result r = convert(c.ledgerText, c.roads);
    EXPECT_EQ(r.out, console(c.shown));
    EXPECT_EQ(r.diagnostic(), "roadtrk: severe (64): input conversion error, unit 10, file " +
                                  r.inDirectory("/" + c.file));
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.made, Files{});
  }
}

TEST(ConversionLedger, LedgerOfTheLargestSizeStillLeavesTheUnnamedArea) {
  Lines records;
  for (int code = 1; code <= 3528; ++code) {
    records.push_back(ledgerRecord(code, code == 3528 ? "LAST" : "R" + std::to_string(code)));
  }
  e2e::Result r =
      convert(ledger(records), nodeLink(link(3528, {kOrigin}) + link(7000, {kOrigin}), 2));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 3528, 3528, "LAST"),
                            noName(7000), roads::announcementLine(1, 3529, 7000, kUnnamed)}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made.size(), 2u);
  EXPECT_EQ(r.made.count("03528LAST.trk"), 1u);
  EXPECT_EQ(r.made.count("07000" + kUnnamed + ".trk"), 1u);
}

TEST(ConversionLedger, LedgerAnnouncingTooManyRecordsStops) {
  // The node-link file does not exist: opening it would be a failure, so the stop must come first.
  e2e::Run run;
  run.files[kLedgerName] = ledger({ledgerRecord(1, "A")}, 3529);
  run.input = e2e::typed(kLedgerName, kRoadsName);
  e2e::Result r = e2e::runRoadtrk(run);
  EXPECT_EQ(r.out, console({"ledger over  3528", "route table parameter must be increased"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.made, Files{});
}

TEST(ConversionLedger, SeventyThirdUnlistedCodeStops) {
  // Codes 1 to 72 fill the unnamed area (72 is written, in slot 3600); 1 again is found; 73 stops
  // the run before its " link has no name" line.
  Lines links;
  Lines shown{maxSeqLine(0)};
  for (int code = 1; code <= 71; ++code) {
    links = links + linkWithoutPoints(code, 0, /*active=*/0);
    shown = shown + Lines{noName(code)} + skipped(code, 0);
  }
  links = links + link(72, {kOrigin}) + linkWithoutPoints(1, 0, 0) + linkWithoutPoints(73, 0, 0) +
          link(74, {kOrigin});
  shown = shown + Lines{noName(72), roads::announcementLine(0, 3600, 72, kUnnamed)} +
          skipped(1, 0) + Lines{"unnamed over    72", "route table parameter must be increased"};
  e2e::Result r = convert(ledger({}), nodeLink(links, 75));
  EXPECT_EQ(r.out, console(shown));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  const std::string title = "00072" + kUnnamed;
  EXPECT_EQ(r.made, (Files{{title + ".trk", trackFile(segment(title, "0001", {kLOrigin}))}}));
}

// ---------------------------------------------------------------------------------------------
// The node-link file: head, first section, link blocks and point lines

// What standard error says of a node-link file that ends before its last announced link; the
// run still ends normally.
std::string endedEarly(long long read, long long announced) {
  return "roadtrk: warning: the node-link file ended after " + std::to_string(read) + " of " +
         std::to_string(announced) + " links\n";
}

TEST(ConversionNodeLink, HeadAndFirstSection) {
  // Every case announces links that would be written if the program read too far.
  const Lines aLink = link(7, {kOrigin});
  struct Case {
    const char* what;
    std::string roads;
    Lines shown;
    std::string err = "";
  };
  // A link block past a count of no link is never read: a warning says so.
  const std::string noLink =
      "roadtrk: warning: the node-link file roads.txt yields no link from its lines; is it the "
      "ledger? The ledger comes first: roadtrk LEDGER NODELINK\n";
  for (const Case& c : {
           Case{"empty first section", nodeLink({}, 0, aLink), {maxSeqLine(0)}, noLink},
           Case{"negative sequence numbers", nodeLink({-3, -7}, 0, aLink), {maxSeqLine(0)}, noLink},
           Case{"largest of mixed numbers",
                nodeLink({5, 12, -1, 9}, 0, aLink),
                {maxSeqLine(12)},
                noLink},
           Case{"six-digit number", nodeLink({999999, 3}, 0, aLink), {maxSeqLine(999999)}, noLink},
           Case{"end after counts, no nodes",
                "NODELINK\n9 0 3 0 0 0 0\n",
                {maxSeqLine(0)},
                endedEarly(0, 3)},
           Case{"end after counts, one node", "NODELINK\n9 1 3 0 0 0 0\n", {}, endedEarly(0, 3)},
           Case{"end inside the first section",
                joinLf({"NODELINK", "9 3 1 0 0 0 0", nodeRecord(40), nodeRecord(41)}),
                {},
                endedEarly(0, 1)},
           Case{"empty file", "", {}},
           Case{"counts list ended by a slash",
                joinLf(Lines{"NODELINK", "9 /", nodeRecord(50)} + aLink),
                {maxSeqLine(0)},
                noLink},
       }) {
    SCOPED_TRACE(c.what);
    e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), c.roads);
    EXPECT_EQ(r.out, console(c.shown));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made, Files{});
  }
}

TEST(ConversionNodeLink, LinkCountDecidesHowManyBlocksAreRead) {
  const Lines blocks = link(7, {kOrigin}) + link(8, {kP5N120});
  const std::string seven = trackFile(segment("00007SEVEN", "0001", {kLOrigin}));
  const std::string eight = trackFile(segment("00008EIGHT", "0001", {kL5N120}));
  struct Case {
    long long linkCount;
    Lines shown;
    Files made;
  };
  for (const Case& c : {
           Case{0, {maxSeqLine(0)}, {}},
           Case{-1, {maxSeqLine(0)}, {}},
           Case{1,
                {maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN")},
                {{"00007SEVEN.trk", seven}}},
           Case{2,
                {maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN"),
                 roads::announcementLine(1, 2, 8, "EIGHT")},
                {{"00007SEVEN.trk", seven}, {"00008EIGHT.trk", eight}}},
           Case{5,
                {maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN"),
                 roads::announcementLine(1, 2, 8, "EIGHT")},
                {{"00007SEVEN.trk", seven}, {"00008EIGHT.trk", eight}}},
       }) {
    SCOPED_TRACE(c.linkCount);
    e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN"), ledgerRecord(8, "EIGHT")}),
                            nodeLink(blocks, c.linkCount));
    EXPECT_EQ(r.out, console(c.shown));
    // Link blocks past a count of none: most likely the wrong file, which a warning says.
    const std::string noLink =
        "roadtrk: warning: the node-link file roads.txt yields no link from its lines; is it the "
        "ledger? The ledger comes first: roadtrk LEDGER NODELINK\n";
    EXPECT_EQ(r.err, c.linkCount > 2 ? endedEarly(2, c.linkCount) : c.linkCount <= 0 ? noLink : "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made, c.made);
  }
}

TEST(ConversionNodeLink, SkippedLinksConsumeTheirPointLines) {
  // Seven points take two lines; the next record read must be the next link record. Route 123456
  // has only a skipped link: a message, no announcement, no file.
  Lines links = link(7, manyPoints(7), /*active=*/0, /*aux=*/321) + link(7, {kP5N120}) +
                link(123456, manyPoints(2), 0, 123456) + link(7, {kOrigin});
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), nodeLink(links, 4));
  EXPECT_EQ(r.out,
            console(Lines{maxSeqLine(0)} + skipped(7, 321) +
                    Lines{roads::announcementLine(0, 1, 7, "SEVEN"), "***** link has no name",
                          "Skip data (list not found,$)", " **********"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.made,
      (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", {kL5N120}) +
                                          segment("00007SEVEN", "0002", {kLOrigin}, true))}}));
}

TEST(ConversionNodeLink, WrittenLinkWithoutPointsConsumesOneLine) {
  for (long long count : {0LL, -3LL}) {
    SCOPED_TRACE(count);
    Lines links = linkWithoutPoints(7, count) + link(8, {kP5N120});
    e2e::Result r =
        convert(ledger({ledgerRecord(7, "SEVEN"), ledgerRecord(8, "EIGHT")}), nodeLink(links, 2));
    EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN"),
                              roads::announcementLine(1, 2, 8, "EIGHT")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made,
              (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", {}))},
                     {"00008EIGHT.trk", trackFile(segment("00008EIGHT", "0001", {kL5N120}))}}));
  }
}

TEST(ConversionNodeLink, LastPointLineIsReadOnlyAsFarAsItsPoints) {
  // Six points: a full line, then a line whose columns after the sixth point hold no integers.
  Points six = manyPoints(6);
  Lines lines = pointLines(six);
  lines[1] += "not a number at all";
  Lines links = Lines{linkRecord(7, 6)} + lines + link(7, {kOrigin});
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), nodeLink(links, 2));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.made,
      (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", trackLinesOf(six)) +
                                          segment("00007SEVEN", "0002", {kLOrigin}, true))}}));
}

TEST(ConversionNodeLink, FiveHundredPointsAreAccepted) {
  Points points = manyPoints(500);
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN"), ledgerRecord(8, "EIGHT")}),
                          nodeLink(link(7, points) + link(8, {kOrigin}), 2));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN"),
                            roads::announcementLine(1, 2, 8, "EIGHT")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.made,
      (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", trackLinesOf(points)))},
             {"00008EIGHT.trk", trackFile(segment("00008EIGHT", "0001", {kLOrigin}))}}));
}

TEST(ConversionNodeLink, MoreThanFiveHundredPointsStopBeforeTheLookup) {
  // The link of 501 points has an unlisted code: the stop comes before its " link has no name".
  Lines links = link(7, {kOrigin}) + link(99, manyPoints(501)) + link(7, {kOrigin});
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), nodeLink(links, 3));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN"),
                            "np over   500", "NNP parameter must be increased"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.made,
            (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", {kLOrigin}))}}));
}

TEST(ConversionNodeLink, FileEndingInsideWrittenPointLinesKeepsTheHeaders) {
  // The second link announces seven points but the file ends after the first of its two lines:
  // its segment keeps the headers and gets no point, not even those read.
  Lines links = link(7, {kOrigin}) + Lines{linkRecord(7, 7)} + pointLines(manyPoints(5));
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), nodeLink(links, 2));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN")}));
  EXPECT_EQ(r.err, endedEarly(1, 2));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made,
            (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", {kLOrigin}) +
                                                segment("00007SEVEN", "0002", {}, true))}}));
}

// ---------------------------------------------------------------------------------------------
// Track names, announcements and track text

TEST(ConversionNaming, TitleAndFileNameFromCodeAndNameSegments) {
  const std::string s24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const std::string s22 = "abcdefghijklmnopqrstuv";
  const std::string s16 = "0123456789+-=_.,";
  struct Case {
    long long code;
    std::string seg1, seg2, seg3;
    std::string title;
  };
  for (const Case& c : {
           Case{7, "ABC", "", "", "00007ABC"},
           Case{7, "ABC DEF", "GHI", "", "00007ABCGHI"},
           Case{42, "", "XYZ", "", "00042XYZ"},
           Case{42, "", "", "", "00042"},
           Case{7, "A B", " C", "D E", "00007AD"},
           Case{0, "Z", "", "", "00000Z"},
           Case{99999, s24, s22, s16, "99999" + s24 + s22 + s16},
           Case{7,
                "AB\x81\x40"
                "CD EF",
                "G", "",
                "00007AB\x81\x40"
                "CDG"},  // full-width space
           Case{123456, "ABC", "", "", "*****ABC"},
           Case{-5, "ABC", "", "", "*****ABC"},
       }) {
    SCOPED_TRACE(c.title);
    e2e::Result r = convert(ledger({ledgerRecord(c.code, c.seg1, c.seg2, c.seg3)}),
                            nodeLink(link(c.code, {kP5N120}), 1));
    EXPECT_EQ(r.out,
              console({maxSeqLine(0), roads::announcementLine(0, 1, c.code, c.seg1, c.seg2)}));
    if (!e2e::fileNameAllowed(c.title)) {
      expectRefusedTrackName(r, c.title);
      continue;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.made, (Files{{c.title + ".trk", trackFile(segment(c.title, "0001", {kL5N120}))}}));
  }
}

TEST(ConversionNaming, LongestTitleGivesTheWidestSegmentHeader) {
  e2e::Result r = convert(ledger({ledgerRecord(99999, std::string(24, 'a'), std::string(22, 'b'),
                                               std::string(16, 'c'))}),
                          nodeLink(link(99999, {kOrigin}), 1));
  ASSERT_EQ(r.made.size(), 1u);
  const auto& [name, bytes] = *r.made.begin();
  EXPECT_EQ(name.size(), 71u);
  const std::string header = "H  99999" + std::string(24, 'a') + std::string(22, 'b') +
                             std::string(16, 'c') + "(0001)\r\n";
  EXPECT_EQ(header.size(), 76u + 2u);
  EXPECT_NE(bytes.find("\r\n" + header), std::string::npos);
}

TEST(ConversionNaming, AnnouncementsCountCreatedFilesAndLaterLinksAppend) {
  Lines records;
  for (int i = 0; i < 5; ++i)
    records.push_back(ledgerRecord(11 + i, std::string(1, static_cast<char>('A' + i))));
  Lines links = link(11, {kOrigin}) + link(12, {kOrigin}) + link(11, {kP5N120}) +
                link(13, {kOrigin}) + link(14, {kOrigin}) + link(15, {kOrigin}) +
                link(11, {kOrigin});
  e2e::Result r = convert(ledger(records), nodeLink(links, 7));
  EXPECT_EQ(r.out,
            console({maxSeqLine(0), "   0    1    11 A" + std::string(45, ' '),
                     roads::announcementLine(1, 2, 12, "B"), roads::announcementLine(2, 3, 13, "C"),
                     roads::announcementLine(3, 4, 14, "D"),
                     "   4    5    15 E" + std::string(45, ' ')}));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.made.size(), 5u);
  EXPECT_EQ(r.made["00011A.trk"], trackFile(segment("00011A", "0001", {kLOrigin}) +
                                            segment("00011A", "0002", {kL5N120}, true) +
                                            segment("00011A", "0003", {kLOrigin}, true)));
  EXPECT_EQ(r.made["00015E.trk"], trackFile(segment("00015E", "0001", {kLOrigin})));
}

TEST(ConversionNaming, NodeLinkFileNameWith2KOmitsTheDatumBlock) {
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}),
                          nodeLink(link(7, {kOrigin}) + link(7, {kP5N120}), 2), "roads2K.txt");
  EXPECT_EQ(r.out, e2e::dialogue(kLedgerName, "roads2K.txt") +
                       e2e::crlf({maxSeqLine(0), roads::announcementLine(0, 1, 7, "SEVEN")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made,
            (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", {kLOrigin}) +
                                                    segment("00007SEVEN", "0002", {kL5N120}, true),
                                                /*datum=*/false)}}));
}

TEST(ConversionTrackText, CoordinatesInDegrees) {
  struct Case {
    Point units;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{5022001, 1283456}, "T  N35.6515556 E139.5000305"},  // single-precision longitude
      {{5022360, 1283500}, "T  N35.6527778 E139.5099945"},  // 139.51 exactly before rounding
      {{4320000, 180000}, "T  N 5.0000000 E120.0000000"},
      {{0, 0}, "T  N 0.0000000 E  0.0000000"},
      {{5004703, 0}, "T  N 0.0000000 E139.0195312"},  // a tie, to the even digit
      {{4320000, -360000}, "T  N********** E120.0000000"},
      {{-180000, -180000}, "T  N-5.0000000 E -5.0000000"},
      {{-3600000, 3599999}, "T  N99.9999722 E***********"},
      {{12960000, 3600000}, "T  N********** E360.0000000"},
      {{36000000, 359999}, "T  N 9.9999722 E***********"},
      {{-3599999, -17999}, "T  N-0.4999722 E-99.9999695"},
  };
  Points points;
  Lines expected;
  for (const Case& c : cases) {
    points.push_back(c.units);
    expected.push_back(c.line);
  }
  e2e::Result r = convert(ledger({ledgerRecord(7, "SEVEN")}), nodeLink(link(7, points), 1));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.made,
            (Files{{"00007SEVEN.trk", trackFile(segment("00007SEVEN", "0001", expected))}}));
}

TEST(ConversionTrackText, UnnamedRouteTitleKeepsItsShiftJisBytes) {
  e2e::Result r = convert(ledger({}), nodeLink(link(31234, {kOrigin}), 1));
  ASSERT_EQ(r.made.size(), 1u);
  EXPECT_EQ(r.made.begin()->first, "31234\x96\xB3\x96\xBC.trk");
  EXPECT_NE(r.made.begin()->second.find("\r\nH  31234\x96\xB3\x96\xBC(0001)\r\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Track files that cannot be created

TEST(ConversionTrackFile, ExistingTrackFileIsNotOverwritten) {
  const std::string earlier = "left by an earlier run\r\n";
  e2e::Result r =
      convert(ledger({ledgerRecord(7, "X"), ledgerRecord(123, "ABC")}),
              nodeLink(link(7, {kOrigin}) + link(123, {kOrigin}) + link(7, {kOrigin}), 3),
              kRoadsName, {{"00123ABC.trk", earlier}});
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, "X"),
                            roads::announcementLine(1, 2, 123, "ABC")}));
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (10): cannot overwrite existing file, unit 20, file " +
                                r.inDirectory("/00123ABC.trk"));
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.files["00123ABC.trk"], earlier);
  EXPECT_EQ(r.made, (Files{{"00007X.trk", trackFile(segment("00007X", "0001", {kLOrigin}))}}));
}

TEST(ConversionTrackFile, TwoRoutesComposingTheSameNameEndTheRun) {
  e2e::Result r = convert(ledger({ledgerRecord(123456, "SAME"), ledgerRecord(-5, "SAME")}),
                          nodeLink(link(123456, {kOrigin}) + link(-5, {kP5N120}), 2));
  if (!e2e::fileNameAllowed("*****SAME")) {
    // The first of the two routes already cannot have its file.
    EXPECT_EQ(r.out, console({maxSeqLine(0), "   0    1 ***** SAME" + std::string(42, ' ')}));
    expectRefusedTrackName(r, "*****SAME");
    return;
  }
  EXPECT_EQ(r.out, console({maxSeqLine(0), "   0    1 ***** SAME" + std::string(42, ' '),
                            "   1    2    -5 SAME" + std::string(42, ' ')}));
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (10): cannot overwrite existing file, unit 20, file " +
                                r.inDirectory("/*****SAME.trk"));
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.made,
            (Files{{"*****SAME.trk", trackFile(segment("*****SAME", "0001", {kLOrigin}))}}));
}

TEST(ConversionTrackFile, NameLeavingTheDirectoryIsRefused) {
  // A directory named like the code and the text before the separator exists, so a file would
  // land in it if the name were used as a path.
  struct Case {
    const char* what;
    std::string seg1;
  };
  std::vector<Case> cases = {{"slash", "AB/CD"}, {"NUL byte", std::string("AB\0CD", 5)}};
  if (e2e::kWindows) {
    // Windows' own separators; a backslash after a double-byte character is one all the same.
    cases.push_back({"backslash", "AB\\CD"});
    cases.push_back({"colon", "AB:CD"});
    cases.push_back({"backslash after a Shift-JIS character", "AB\x83\x5C\\CD"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Result r = convert(ledger({ledgerRecord(7, c.seg1)}), nodeLink(link(7, {kOrigin}), 1),
                            kRoadsName, {}, {"00007AB"});
    EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, c.seg1)}));
    EXPECT_EQ(r.diagnostic(), "roadtrk: severe (43): " + e2e::kNameErrorText + ", unit 20, file " +
                                  r.inDirectory("/00007" + c.seg1 + ".trk"));
    EXPECT_EQ(r.status, 43);
    EXPECT_EQ(r.made, Files{});
  }
}

TEST(ConversionTrackFile, ShiftJisTrailByteOfBackslashStaysInTheName) {
  // "ソ" is 83 5C: its trail byte is the code of a backslash, and is an ordinary name byte here.
  const std::string seg1 =
      "\x83\x5C"
      "A";
  e2e::Result r = convert(ledger({ledgerRecord(7, seg1)}), nodeLink(link(7, {kOrigin}), 1));
  EXPECT_EQ(r.out, console({maxSeqLine(0), roads::announcementLine(0, 1, 7, seg1)}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.made,
      (Files{{"00007" + seg1 + ".trk", trackFile(segment("00007" + seg1, "0001", {kLOrigin}))}}));
}

}  // namespace
