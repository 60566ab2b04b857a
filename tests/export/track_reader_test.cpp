/*
 * Feeds track text from memory through TrackReader and checks the pieces, names, datums and line
 * numbers that come out, and the errors for input that is refused. readAll drives the reader to
 * its end and keeps each piece as a ReadPiece, so a test can look back over the whole sequence. A
 * track can run over several segments and a segment over several pieces, so the tests follow the
 * three start and end flags as well as the points. Refused input leaves readAll as an ExportError,
 * whose status and full message are compared.
 */
#include "export/track_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "support/track_file.h"

namespace {

using trkexport::ExitStatus;
using trkexport::ExportError;
using trkexport::PointPiece;
using trkexport::TrackReader;

// What a reader made of a text, piece by piece, in a form tests compare at a glance.
struct ReadPiece {
  std::string track;
  std::string routeCode;
  bool startsTrack;
  bool startsSegment;
  bool endsSegment;
  // The line of the piece's first point, counted from 1, not the line of the track's header.
  std::size_t firstLine;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<double> height;
  std::vector<std::uint8_t> hasHeight;
  bool hasDatum;
  // Stays 0 when the piece has no datum; hasDatum tells that from a datum whose DX is really 0.
  double dx;
};

// The name matters only for messages and for points without a header, which take their track's
// name from it. An error from the reader passes straight through to the caller, and the pieces
// read before it are lost with the vector.
std::vector<ReadPiece> readAll(const std::string& text, const std::string& name = "in.trk") {
  trkexport::MemorySource input(text);
  roadtrk::CodePageConverter names = roadtrk::CodePageConverter::cp932ToUtf8();
  TrackReader reader(input, name, names);
  std::vector<ReadPiece> pieces;
  PointPiece piece;
  while (reader.next(piece)) {
    // The vectors are copied because the same piece goes back to next() for the following read.
    // The track's name and code are taken here too, while the reader still stands at the track of
    // this piece.
    pieces.push_back({reader.track().name, reader.track().routeCode, piece.startsTrack,
                      piece.startsSegment, piece.endsSegment, piece.firstLine, piece.latitude,
                      piece.longitude, piece.height, piece.hasHeight, piece.datum != nullptr,
                      piece.datum != nullptr ? piece.datum->dx : 0});
  }
  return pieces;
}

// The last line gets its CR LF as well, so the text ends with a complete line.
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

// The literals with code page 932 or UTF-8 bytes are split before "20" because a hex escape takes
// in every hex digit after it: "\xb920" would be one escape, not a byte and two digits.
TEST(TrackReader, ReadsTheFileRoadtrkWrites) {
  // 00020国道20号 in code page 932, two segments of one track.
  const std::string name =
      "00020\x8d\x91\x93\xb9"
      "20\x8d\x86";
  // The H line of column titles after a name must not be taken for a new track's name, and blank
  // lines must not end a segment's track.
  auto pieces = readAll(
      trackfile::kHeader + trackfile::kTokyoDatum +
      crlf({"H  " + name + "(0001)", "", "H  LATITUDE    LONGITUDE", "T  N35.6847778 E139.7111969",
            "T  N35.6847500 E139.7101898", "", "H  " + name + "(0002)", "",
            "H  LATITUDE    LONGITUDE", "T  N35.6847222 E139.7091980"}));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].track,
            "00020\xe5\x9b\xbd\xe9\x81\x93"
            "20\xe5\x8f\xb7");
  EXPECT_EQ(pieces[0].routeCode, "00020");
  EXPECT_TRUE(pieces[0].startsTrack && pieces[0].startsSegment && pieces[0].endsSegment);
  EXPECT_EQ(pieces[0].latitude, (std::vector<double>{35.6847778, 35.6847500}));
  EXPECT_EQ(pieces[0].longitude, (std::vector<double>{139.7111969, 139.7101898}));
  EXPECT_EQ(pieces[0].hasHeight, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(pieces[0].firstLine, 13u);
  EXPECT_TRUE(pieces[0].hasDatum);
  // DX is the third of the datum line's five numbers.
  EXPECT_DOUBLE_EQ(pieces[0].dx, -146.414);
  // The counter is the segment's, not part of the name: the second segment continues the track.
  EXPECT_FALSE(pieces[1].startsTrack);
  // The second segment is complete in one piece, so both flags are set although it does not start
  // a track.
  EXPECT_TRUE(pieces[1].startsSegment && pieces[1].endsSegment);
  EXPECT_EQ(pieces[1].latitude, (std::vector<double>{35.6847222}));
}

TEST(TrackReader, ReadsTheVariantsOtherProgramsWrite) {
  // LF line ends, no datum block (WGS84), points with date, time and altitude, an altitude
  // alone, southern and western coordinates, waypoints between, two tracks, and a last line
  // without a line end.
  auto pieces = readAll(
      "H  SOFTWARE NAME & VERSION\nI  PCX5 2.09\n\nH  COORDINATE SYSTEM\nU  LAT LON DEG\n\n"
      "H  IDNT   LATITUDE    LONGITUDE    DATE      TIME     ALT   DESCRIPTION\n"
      "W  WPT001 N35.0000000 E139.0000000 01-JAN-26 00:00:00 -9999 A waypoint\n\n"
      "H  RIVER WALK\n"
      "H  LATITUDE    LONGITUDE    DATE      TIME     ALT\n"
      "T  N35.1000000 E139.2000000 14-DEC-26 09:15:00 00012\n"
      "T  S33.8500000 W070.6500000 14-DEC-26 09:16:00 -5.5\n"
      "T  N35.1000000 E139.2000000 151\n\n"
      "H  HILL ROAD\n"
      "T  N36.0000000 E140.0000000 14-DEC-26 10:00:00");
  // The waypoint line and the H lines of column titles give no pieces of their own; only the two
  // names do.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].track, "RIVER WALK");
  EXPECT_EQ(pieces[0].routeCode, "");
  // S and W become negative signs: S33.85 reads as -33.85.
  EXPECT_EQ(pieces[0].latitude, (std::vector<double>{35.1, -33.85, 35.1}));
  EXPECT_EQ(pieces[0].longitude, (std::vector<double>{139.2, -70.65, 139.2}));
  // The altitude is found both after a date and time and as the only field after the coordinates.
  EXPECT_EQ(pieces[0].height, (std::vector<double>{12, -5.5, 151}));
  EXPECT_EQ(pieces[0].hasHeight, (std::vector<std::uint8_t>{1, 1, 1}));
  EXPECT_FALSE(pieces[0].hasDatum);
  EXPECT_EQ(pieces[1].track, "HILL ROAD");
  EXPECT_TRUE(pieces[1].startsTrack);
  // This point has a date and a time but ends there, and neither of them may be taken for an
  // altitude.
  EXPECT_EQ(pieces[1].hasHeight, (std::vector<std::uint8_t>{0}));
}

TEST(TrackReader, EachHeaderNamesItsTrackAsItReadsWhenNamesRepeatAndAlternate) {
  // A network's links: runs of one name, a name coming back after another, names alike in their
  // first bytes.
  const std::string kokudo = "00020\x8d\x91\x93\xb9";  // 00020国道
  const std::string kokudoUtf8 = "00020\xe5\x9b\xbd\xe9\x81\x93";
  // Chosen to catch a comparison that looks at part of a name: "00020" is the beginning of the
  // name before it, and the next name is that longer one with a "2" added. After these the first
  // name comes back.
  const std::vector<std::string> names = {kokudo, kokudo, "00020", kokudo + "2", kokudo, kokudo};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The counter goes up with each header even where the name repeats, so a counter left in the
    // name would make every header start a track.
    lines.push_back("H  " + names[i] + "(000" + std::to_string(i + 1) + ")");
    lines.push_back("T  N35.6847778 E139.7111969");
  }
  auto pieces = readAll(trackfile::kHeader + crlf(lines));
  const std::vector<std::string> tracks = {kokudoUtf8,       kokudoUtf8, "00020",
                                           kokudoUtf8 + "2", kokudoUtf8, kokudoUtf8};
  // A track starts where the name differs from the header just before, not where it is new to the
  // file: the fifth header brings back the first name and still starts a track, the sixth repeats
  // the fifth and does not.
  const std::vector<bool> starts = {true, false, true, true, true, false};
  ASSERT_EQ(pieces.size(), names.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pieces[i].track, tracks[i]);
    EXPECT_EQ(pieces[i].startsTrack, starts[i]);
    EXPECT_EQ(pieces[i].routeCode, "00020");
  }
}

// With no name to go by, the track takes the file's base name without directory and extension:
// "/data/walk.trk" gives "walk". The section heading "COORDINATE SYSTEM" must not become the name.
TEST(TrackReader, PointsWithoutAHeaderMakeATrackNamedAfterTheFile) {
  auto pieces = readAll("H  COORDINATE SYSTEM\nU  LAT LON DEG\nT  N1.0 E2.0\nT  N1.5 E2.5\n",
                        "/data/walk.trk");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].track, "walk");
  EXPECT_EQ(pieces[0].latitude.size(), 2u);
}

TEST(TrackReader, LongSegmentsComeInPiecesOfBoundedSize) {
  std::string text = "H  LONG ONE(0001)\n";
  // Two full pieces and a rest of three points, so the first segment shows a piece at its start,
  // one in its middle and one at its end.
  const std::size_t points = 2 * PointPiece::kPieceSize + 3;
  for (std::size_t i = 0; i < points; ++i) text += "T  N35.0000000 E139.0000000\n";
  text += "H  LONG ONE(0002)\nH  LONG ONE(0003)\nT  N1.0 E1.0\n";
  auto pieces = readAll(text);
  // Three pieces of the long segment, one empty piece for header 0002, which has no points before
  // the next header, and one for the single point of 0003.
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].latitude.size(), PointPiece::kPieceSize);
  EXPECT_TRUE(pieces[0].startsSegment && !pieces[0].endsSegment);
  EXPECT_TRUE(!pieces[1].startsSegment && !pieces[1].endsSegment);
  EXPECT_EQ(pieces[1].firstLine, PointPiece::kPieceSize + 2);
  EXPECT_EQ(pieces[2].latitude.size(), 3u);
  EXPECT_TRUE(!pieces[2].startsSegment && pieces[2].endsSegment);
  // A segment without points still comes, so that no header is lost; writers decide.
  EXPECT_TRUE(pieces[3].startsSegment && pieces[3].endsSegment && pieces[3].latitude.empty());
  // The empty segment has the same name as the one before, so it continues the track.
  EXPECT_FALSE(pieces[3].startsTrack);
  EXPECT_EQ(pieces[4].latitude.size(), 1u);
}

// The T lines roadtrk writes are read by a path of their own, the others by the general one: both
// must give the correctly rounded value of every form a coordinate can take.
TEST(TrackReader, EveryFormOfCoordinateReadsAsItsCorrectlyRoundedValue) {
  struct Case {
    const char* line;
    const char* latitude;
    const char* longitude;
  };
  // The expected values are text for strtod, which serves as the reference; the sign is written
  // out, since strtod knows no hemisphere letters.
  const Case cases[] = {
      {"T  N35.6847778 E139.7111969", "35.6847778", "139.7111969"},
      {"T  S33.8500000 W070.6500000", "-33.85", "-70.65"},
      {"T  S0.0 W0", "-0.0", "-0.0"},
      {"T  N35. E139", "35", "139"},
      {"T  N90.0000000 E180.0000000", "90", "180"},
      {"T  N1.23456789012345 E2.5", "1.23456789012345", "2.5"},  // 15 digits: still exact
      {"T  N12.3456789012345678 E0.30000000000000004", "12.3456789012345678",
       "0.30000000000000004"},  // more: the general path
      {"T\tN35.1\t E139.2  ", "35.1", "139.2"},
      {"T  N035.1000000  E0139.2000000", "35.1", "139.2"},
      {"T  N35.1 E139.2 151", "35.1", "139.2"},  // an altitude: the general path
  };
  // One header for the whole table puts the points into one segment, so that point i belongs to
  // case i. That holds while the table fits into a single piece.
  std::string text = "H  A\n";
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  auto pieces = readAll(text);
  ASSERT_EQ(pieces.size(), 1u);
  ASSERT_EQ(pieces[0].latitude.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    const double latitude = std::strtod(cases[i].latitude, nullptr);
    const double longitude = std::strtod(cases[i].longitude, nullptr);
    EXPECT_EQ(pieces[0].latitude[i], latitude);
    // -0.0 and 0.0 compare equal, so only the sign bit shows whether "S0.0" and "W0" kept their
    // sign.
    EXPECT_EQ(std::signbit(pieces[0].latitude[i]), std::signbit(latitude));
    EXPECT_EQ(pieces[0].longitude[i], longitude);
    EXPECT_EQ(std::signbit(pieces[0].longitude[i]), std::signbit(longitude));
  }
  EXPECT_EQ(pieces[0].hasHeight.back(), 1);
}

// A piece carries one datum, so the M line cuts the segment in two. The flags must still show one
// segment: the first piece does not end it and the second does not start it.
TEST(TrackReader, ADatumLineInASegmentAppliesFromThereOn) {
  auto pieces = readAll("H  A\nT  N35.0 E139.0\n" + trackfile::kTokyoDatum + "T  N35.1 E139.1\n");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FALSE(pieces[0].hasDatum);
  EXPECT_FALSE(pieces[0].endsSegment);
  EXPECT_TRUE(pieces[1].hasDatum);
  EXPECT_FALSE(pieces[1].startsSegment);
  EXPECT_TRUE(pieces[1].endsSegment);
}

TEST(TrackReader, BadInputNamesTheFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string longLine(70000, 'x');
  const Case cases[] = {
      {"empty file", "", "in.trk: an empty file: not track text"},
      {"not track text", "ledger title\n", "in.trk:1: not track text: the first line is no H line"},
      {"unknown line type", "H  A\nX  what\n",
       "in.trk:2: not track text: a line beginning with 'X'"},
      {"binary", "H  A\n\x89PNG\n", "in.trk:2: not track text: a line beginning with '?'"},
      {"latitude without hemisphere", "H  A\nT  35.1 E139.0\n",
       "in.trk:2: an unreadable latitude '35.1'"},
      {"longitude not a number", "H  A\nT  N35.1 Exyz\n",
       "in.trk:2: an unreadable longitude 'Exyz'"},
      {"signed coordinate", "H  A\nT  N-35.1 E139.0\n",
       "in.trk:2: an unreadable latitude 'N-35.1'"},
      {"infinite", "H  A\nT  Ninf E139.0\n", "in.trk:2: an unreadable latitude 'Ninf'"},
      {"one coordinate", "H  A\nT  N35.1\n", "in.trk:2: an unreadable T line"},
      {"too many fields", "H  A\nT  N35.1 E139.0 a b c d\n", "in.trk:2: an unreadable T line"},
      {"latitude out of range", "H  A\n\nT  N90.0000001 E139.0\n",
       "in.trk:3: the latitude 'N90.0000001' is out of range"},
      {"longitude out of range", "H  A\nT  N35.0 W180.5\n",
       "in.trk:2: the longitude 'W180.5' is out of range"},
      {"bad altitude", "H  A\nT  N35.0 E139.0 12m\n", "in.trk:2: an unreadable altitude '12m'"},
      {"datum too short", "H  A\nM  G Tokyo 116 1 2 3\n",
       "in.trk:2: an unreadable datum line: too few fields"},
      {"datum not numbers", "H  A\nM  G Tokyo 116 +7.4e+02 x 1 2 3\n",
       "in.trk:2: an unreadable datum line: 'x' is no number"},
      {"datum far off", "H  A\nM  G Moon 1 0 0 1e7 0 0\n",
       "in.trk:2: the datum line's numbers are out of range"},
      {"grid coordinates", "H  A\nU  UTM\n",
       "in.trk:2: the coordinate system 'UTM' is not supported (only LAT LON DEG)"},
      {"name cut in a character", "H  X\x8d\n",
       "in.trk:1: the track name is not valid code page 932 text (byte 2 of 'X?')"},
      {"name with a control character",
       std::string("H  A\x01"
                   "B\n",
                   8),
       "in.trk:1: a control character in the track name"},
      {"only header sections", trackfile::kHeader, "in.trk: no track in the file: not track text"},
      {"line ends lost", "H  SOFTWARE NAME & VERSIONI  PCX5 2.09H  A(0001)T  N1.0 E2.0",
       "in.trk: no track in the file: not track text"},
      {"endless line", "H  A\n" + longLine,
       "in.trk:2: a line longer than 65536 bytes: not track text"},
  };
  for (const Case& c : cases) {
    try {
      // Reaching the next line means the text was accepted, which is a failure for every entry of
      // the table.
      readAll(c.text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ExportError& e) {
      EXPECT_EQ(e.status(), ExitStatus::badInput) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

// A datum line's five numbers, DA DF DX DY DZ, each taken up to its limit and refused past it: an
// ellipsoid within 2 km of WGS84's axis and 2e-4 of its flattening, a centre within 5 km on each
// axis.
TEST(TrackReader, DatumLinesAreTakenUpToTheirLimits) {
  struct Case {
    const char* numbers;
    bool taken;
  };
  // The limits themselves are still taken, on both signs; the refused values next to them go just
  // past: +2.000001e+03 is 2000.001, a thousandth over 2000. Only one number at a time is out
  // there, so a missing check on any of the five shows up.
  const Case cases[] = {
      {"+7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +6.805070e+02", true},
      {"0 0 0 0 0", true},
      {"-0 -0 -0 -0 -0", true},
      {"+2.000000e+03 +2.000000e-04 +5.000000e+03 +5.000000e+03 +5.000000e+03", true},
      {"-2.000000e+03 -2.000000e-04 -5.000000e+03 -5.000000e+03 -5.000000e+03", true},
      {"+2.000001e+03 0 0 0 0", false},
      {"-2.000001e+03 0 0 0 0", false},
      {"0 +2.000001e-04 0 0 0", false},
      {"0 -2.000001e-04 0 0 0", false},
      {"0 0 +5.000001e+03 0 0", false},
      {"0 0 0 -5.000001e+03 0", false},
      {"0 0 0 0 +5000.001", false},
      // Taken before, then every point failed as "too near a pole".
      {"+1.000000e+04 +1.000000e-03 +1.000000e+04 +1.000000e+04 +1.000000e+04", false},
      // DF as some tables print it, times 10^4.
      {"+7.398450e+02 +1.003748e-01 -1.464140e+02 +5.073370e+02 +6.805070e+02", false},
      {"1e300 0 0 0 0", false},
  };
  for (const Case& c : cases) {
    const std::string text =
        "H  A\nM  G Edge 116 " + std::string(c.numbers) + "\nT  N35.68 E139.7\n";
    try {
      auto pieces = readAll(text);
      EXPECT_TRUE(c.taken) << c.numbers << ": taken";
      ASSERT_EQ(pieces.size(), 1u) << c.numbers;
      EXPECT_TRUE(pieces[0].hasDatum) << c.numbers;
    } catch (const ExportError& e) {
      // An error for a line that should be taken lands here and fails with the reader's own
      // message.
      EXPECT_FALSE(c.taken) << c.numbers << ": " << e.what();
      EXPECT_EQ(e.status(), ExitStatus::badInput) << c.numbers;
      EXPECT_EQ(std::string(e.what()), "in.trk:2: the datum line's numbers are out of range")
          << c.numbers;
    }
  }
}

TEST(TrackReader, EveryLineEndGivesTheSameLines) {
  // LF, CR LF and a lone CR, alone and mixed; the same points and line numbers from each.
  const std::vector<std::string> lines = {"H  SOFTWARE NAME & VERSION",
                                          "I  PCX5 2.09",
                                          "",
                                          "H  A(0001)",
                                          "T  N1.0 E2.0",
                                          "",
                                          "T  N3.0 E4.0 12"};
  // Line i takes end i % 3 of its row. In the mixed rows no lone CR stands before an empty line
  // ended by LF, because the two would read as one CR LF and a line would vanish from the count.
  const std::string ends[][3] = {{"\n", "\n", "\n"},
                                 {"\r\n", "\r\n", "\r\n"},
                                 {"\r", "\r", "\r"},
                                 {"\r", "\n", "\r\n"},
                                 {"\n", "\r\n", "\r"}};
  for (const auto& end : ends) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + end[i % 3];
    SCOPED_TRACE(testing::PrintToString(text));
    auto pieces = readAll(text);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].track, "A");
    EXPECT_EQ(pieces[0].latitude, (std::vector<double>{1, 3}));
    // The first point has no altitude and its height is filled with 0, which keeps the vectors of
    // one length.
    EXPECT_EQ(pieces[0].height, (std::vector<double>{0, 12}));
    EXPECT_EQ(pieces[0].firstLine, 5u);
    try {
      readAll(text + "X" + end[0]);
      ADD_FAILURE() << "no error";
    } catch (const ExportError& e) {
      EXPECT_EQ(std::string(e.what()), "in.trk:8: not track text: a line beginning with 'X'");
    }
  }
}

TEST(TrackReader, ACrLfAcrossTwoReadsIsOneLineEnd) {
  // The reader takes 64 KiB at a time: the CR is the last byte of the first read, the LF the
  // first of the second. Taken as two line ends, they would count an extra line.
  std::string text = "H  A\r\n";
  std::size_t lines = 1;
  const std::string point = "T  N1.0 E2.0\r\n";
  const std::string last = "T  N1 E2";
  // Stops while there is still room for the last point and at least one space of padding before
  // index 65535. The count in `lines` covers the header and the whole points added here.
  while (text.size() + point.size() < 65535 - last.size()) {
    text += point;
    ++lines;
  }
  // Spaces after the coordinates are allowed, so they can push the CR to index 65535, the last
  // byte of the first 65536.
  text += last + std::string(65535 - last.size() - text.size(), ' ') + "\r\nX\r\n";
  ASSERT_EQ(text[65535], '\r');
  try {
    readAll(text);
    ADD_FAILURE() << "no error";
  } catch (const ExportError& e) {
    // The padded point is line lines + 1 and the X the one after it; a CR LF taken as two ends
    // would give lines + 3.
    EXPECT_EQ(std::string(e.what()), "in.trk:" + std::to_string(lines + 2) +
                                         ": not track text: a line beginning with 'X'");
  }
}

TEST(TrackReader, AFileNameThatNamesATrackFollowsTheRuleOfNames) {
  const std::string text = "H  SOFTWARE NAME & VERSION\n\nT  N1.0 E2.0\n";
  // The dot in the directory "dir.x" must not be taken for the start of the extension.
  auto pieces = readAll(text, "dir.x/Route 9.trk");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].track, "Route 9");
  // The message shows the name's control characters escaped, as roadtrk shows a name.
  struct Case {
    std::string name;
    std::string shown;
  };
  for (const Case& c :
       {Case{"a\x01"
             "b.trk",
             "a\\x01b.trk"},
        Case{"\x1b[31mred.trk", "\\x1b[31mred.trk"}, Case{"dir/tab\there", "dir/tab\\x09here"}}) {
    try {
      readAll(text, c.name);
      ADD_FAILURE() << c.shown << ": no error";
    } catch (const ExportError& e) {
      EXPECT_EQ(e.status(), ExitStatus::badInput);
      EXPECT_EQ(std::string(e.what()),
                c.shown + ":3: a control character in the file name, which names the track");
    }
  }
  // Only the base name names the track, and it is the only part checked.
  EXPECT_EQ(readAll(text, std::string("odd\x01") + "dir/b.trk")[0].track, "b");
}

// The line after the Control-Z begins with no known line type and would be refused if it were
// read, so getting the piece without an error shows that reading stopped.
TEST(TrackReader, AControlZLineEndsTheFile) {
  auto pieces = readAll("H  A\r\nT  N1.0 E2.0\r\n\x1a\r\ngarbage\r\n");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].latitude.size(), 1u);
}

}  // namespace
