// The options that choose tracks, read and matched: route codes and ranges, text in the name in
// the locale's code, a box in WGS84; and the pruning of a piece against the box before its shift.
#include "export/track_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_error.h"

namespace {

using trkexport::ExitStatus;
using trkexport::ExportError;
using trkexport::PointPiece;
using trkexport::TrackInfo;
using trkexport::TrackSelection;

// A track as the reader gives it: the code is the name's five leading digits, if it has them.
TrackInfo track(const std::string& name) {
  TrackInfo t;
  t.name = name;
  if (name.size() >= 5 && name.find_first_not_of("0123456789") >= 5)
    t.routeCode = name.substr(0, 5);
  return t;
}

// The usage error an option's text gives, or "" when it is taken.
template <typename Choose>
std::string refusal(Choose choose) {
  try {
    choose();
  } catch (const ExportError& e) {
    EXPECT_EQ(e.status(), ExitStatus::usage) << e.what();
    return e.what();
  }
  return "";
}

TEST(TrackSelectionTest, RouteListsChooseTheirCodesAndNoOthers) {
  struct Case {
    const char* list;
    std::vector<const char*> kept;
    std::vector<const char*> left;
  };
  const Case cases[] = {
      {"20", {"00020国道20号", "00020"}, {"00021国道21号", "00200", "国道20号", "20号"}},
      {"20,246,300-399",
       {"00020A", "00246B", "00300C", "00350D", "00399E"},
       {"00299F", "00400G", "00247H", "00000I"}},
      {"0", {"00000X"}, {"00001X", "X"}},
      {"99999", {"99999X"}, {"99998X"}},
      {"7-7", {"00007X"}, {"00006X", "00008X"}},
      // A code's leading zeros are no part of its value.
      {"0020", {"00020X"}, {"00002X"}},
      // Four digits then a letter: no code, as the reader has it.
      {"2", {}, {"0002X", "0002"}},
  };
  for (const Case& c : cases) {
    TrackSelection s;
    s.chooseRoutes(c.list);
    EXPECT_TRUE(s.active());
    EXPECT_FALSE(s.hasBox());
    for (const char* name : c.kept) EXPECT_TRUE(s.keepsTrack(track(name))) << c.list << " " << name;
    for (const char* name : c.left)
      EXPECT_FALSE(s.keepsTrack(track(name))) << c.list << " " << name;
  }
}

TEST(TrackSelectionTest, BadRouteListsAreUsageErrors) {
  const std::string usage =
      "option --route takes route codes and ranges such as 20,246,300-399, not ";
  struct Case {
    const char* list;
    std::string error;
  };
  const Case cases[] = {
      {"", usage + "''"},
      {"20,", usage + "'20,'"},
      {",20", usage + "',20'"},
      {"1,,2", usage + "'1,,2'"},
      {"x", usage + "'x'"},
      {"20 ", usage + "'20 '"},
      {" 20", usage + "' 20'"},
      {"+20", usage + "'+20'"},
      {"-20", usage + "'-20'"},
      {"20-", usage + "'20-'"},
      {"1-2-3", usage + "'1-2-3'"},
      {"0x14", usage + "'0x14'"},
      {"100000", "a route code has at most five digits, not '100000'"},
      {"1-100000", "a route code has at most five digits, not '100000'"},
      {"99999999999999999999", usage + "'99999999999999999999'"},
      {"399-300", "the route range 399-300 runs backwards (its start is above its end)"},
      {"1,5-4", "the route range 5-4 runs backwards (its start is above its end)"},
  };
  for (const Case& c : cases) {
    TrackSelection s;
    EXPECT_EQ(refusal([&] { s.chooseRoutes(c.list); }), c.error) << c.list;
  }
}

TEST(TrackSelectionTest, NamesAreMatchedAfterTheirCodeInUtf8) {
  struct Case {
    std::string text;
    std::string charset;  // the locale's, as iconv names it
    std::vector<const char*> kept;
    std::vector<const char*> left;
  };
  const Case cases[] = {
      {"国道", "UTF-8", {"00020国道20号甲州街道", "国道"}, {"00350県道350号", "林道"}},
      {"甲州", "", {"00020国道20号甲州街道"}, {"00246国道246号"}},
      // The code is no part of the name: "20" is found in the name after it only.
      {"20", "UTF-8", {"00020国道20号", "20号"}, {"00020甲州街道", "00200X"}},
      {"000", "UTF-8", {"00000000"}, {"00000X", "00020X"}},
      // The locale's code, EUC-JP here: 国道 as its bytes.
      {"\xb9\xf1\xc6\xbb", "EUC-JP", {"00020国道20号"}, {"00350県道350号"}},
      {"Road", "ISO-8859-1", {"00001Old Road"}, {"00001old road"}},
  };
  for (const Case& c : cases) {
    TrackSelection s;
    s.chooseName(c.text, c.charset);
    EXPECT_TRUE(s.active());
    for (const char* name : c.kept) EXPECT_TRUE(s.keepsTrack(track(name))) << c.text << " " << name;
    for (const char* name : c.left)
      EXPECT_FALSE(s.keepsTrack(track(name))) << c.text << " " << name;
  }
  // Codes and name together: both must hold.
  TrackSelection both;
  both.chooseRoutes("1-300");
  both.chooseName("国道", "UTF-8");
  EXPECT_TRUE(both.keepsTrack(track("00246国道246号")));
  EXPECT_FALSE(both.keepsTrack(track("00350国道350号")));
  EXPECT_FALSE(both.keepsTrack(track("00246県道")));
  EXPECT_FALSE(both.keepsTrack(track("国道")));
}

TEST(TrackSelectionTest, TextOutsideTheLocalesCodeIsAUsageError) {
  struct Case {
    std::string text;
    std::string charset;
  };
  const Case cases[] = {
      {"\x8d\x91\x93\xb9", "UTF-8"},  // code page 932's 国道, not UTF-8
      {"\x8d\x91\x93\xb9", ""},
      {"\xe5\x9b", "UTF-8"},  // cut short
      {"\xff", "EUC-JP"},
  };
  for (const Case& c : cases) {
    TrackSelection s;
    const std::string error = refusal([&] { s.chooseName(c.text, c.charset); });
    EXPECT_EQ(error.rfind("the text of --name is not valid in the locale's character set (", 0), 0u)
        << error;
    EXPECT_FALSE(s.active());
  }
  TrackSelection s;
  EXPECT_EQ(refusal([&] { s.chooseName("", "UTF-8"); }), "the text of --name is empty");
}

TEST(TrackSelectionTest, BoxesAreReadInGdalsOrderWithTheirEdges) {
  TrackSelection s;
  s.chooseBox("139.5,35.25,140,36");
  EXPECT_TRUE(s.hasBox());
  EXPECT_EQ(s.box().minLongitude, 139.5);
  EXPECT_EQ(s.box().minLatitude, 35.25);
  EXPECT_EQ(s.box().maxLongitude, 140);
  EXPECT_EQ(s.box().maxLatitude, 36);
  struct Point {
    double latitude, longitude;
    bool in;
  };
  const Point points[] = {{35.5, 139.7, true},   {35.25, 139.5, true}, {36, 140, true},
                          {35.5, 140.01, false}, {35.2, 139.7, false}, {36.01, 139.7, false},
                          {35.5, 139.49, false}, {139.7, 35.5, false}};
  for (const Point& p : points) EXPECT_EQ(s.inBox(p.latitude, p.longitude), p.in) << p.latitude;
  // A box chooses no track by its name: that is for the points.
  EXPECT_TRUE(s.keepsTrack(track("林道")));

  TrackSelection whole;
  whole.chooseBox("-180,-90,180,90");
  EXPECT_TRUE(whole.inBox(-90, 180));
  TrackSelection point;
  point.chooseBox("-0.5,-1e-3,-0.5,-1e-3");
  EXPECT_TRUE(point.inBox(-1e-3, -0.5));
}

TEST(TrackSelectionTest, BadBoxesAreUsageErrors) {
  const std::string form = "option --bbox takes MINLON,MINLAT,MAXLON,MAXLAT in degrees, not ";
  const std::string earth =
      " lies outside the earth's degrees (longitudes -180 to 180, latitudes -90 to 90)";
  struct Case {
    const char* box;
    std::string error;
  };
  const Case cases[] = {
      {"", form + "''"},
      {"1,2,3", form + "'1,2,3'"},
      {"1,2,3,4,5", form + "'1,2,3,4,5'"},
      {"1,2,3,", form + "'1,2,3,'"},
      {"1, 2,3,4", form + "'1, 2,3,4'"},
      {"1;2;3;4", form + "'1;2;3;4'"},
      {"a,2,3,4", form + "'a,2,3,4'"},
      {"1,2,3,nan", form + "'1,2,3,nan'"},
      {"1,2,inf,4", form + "'1,2,inf,4'"},
      {"3,0,1,1", "the box 3,0,1,1 has a minimum above its maximum"},
      {"0,1,1,0", "the box 0,1,1,0 has a minimum above its maximum"},
      {"170,0,-170,1", "the box 170,0,-170,1 has a minimum above its maximum"},
      {"0,0,180.5,1", "the box 0,0,180.5,1" + earth},
      {"-181,0,0,1", "the box -181,0,0,1" + earth},
      {"0,-91,1,1", "the box 0,-91,1,1" + earth},
      // Latitude and longitude the other way round.
      {"35,139,36,140", "the box 35,139,36,140" + earth},
  };
  for (const Case& c : cases) {
    TrackSelection s;
    EXPECT_EQ(refusal([&] { s.chooseBox(c.box); }), c.error) << c.box;
    EXPECT_FALSE(s.hasBox()) << c.box;
  }
}

TEST(TrackSelectionTest, PiecesKeepOnlyThePointsTheShiftCanBringIntoTheBox) {
  TrackSelection s;
  s.chooseBox("139,35,140,36");
  const double margin = 0.01;
  auto pieceOf = [](const std::vector<std::pair<double, double>>& points) {
    PointPiece p;
    for (const auto& [lat, lon] : points) {
      p.latitude.push_back(lat);
      p.longitude.push_back(lon);
      p.height.push_back(lat);  // tells the points apart
      p.hasHeight.push_back(1);
    }
    return p;
  };
  // Far outside, near the edges on either side, in order: the near ones stay.
  PointPiece near = pieceOf({{34, 139.5},
                             {35.005, 139.5},
                             {34.995, 139.5},
                             {35.5, 140.009},
                             {35.5, 140.011},
                             {36.5, 141}});
  EXPECT_FALSE(s.surelyMeetsBox(near, margin));
  EXPECT_EQ(near.latitude, (std::vector<double>{35.005, 34.995, 35.5}));
  EXPECT_EQ(near.longitude, (std::vector<double>{139.5, 139.5, 140.009}));
  EXPECT_EQ(near.height, near.latitude);
  EXPECT_EQ(near.hasHeight.size(), 3u);
  // A point farther inside than the margin meets the box however it is shifted.
  PointPiece inside = pieceOf({{34, 139.5}, {35.02, 139.5}});
  EXPECT_TRUE(s.surelyMeetsBox(inside, margin));
  PointPiece far = pieceOf({{30, 130}, {40, 150}});
  EXPECT_FALSE(s.surelyMeetsBox(far, margin));
  EXPECT_EQ(far.size(), 0u);
}

}  // namespace
