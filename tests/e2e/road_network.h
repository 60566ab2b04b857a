// Small input files for end-to-end runs: a link ledger and a node-link file built from a few
// routes and links, in the fixed columns the program reads, and the console and track text that
// such runs give.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct Route {
  int code = 123;
  std::string name1 = "ABC";  // 24 columns
  std::string name2 = "DEF";  // 22 columns
  std::string name3;          // 16 columns
};

// (lonUnits, latUnits) in 1/36000 degree.
using Point = std::pair<int, int>;

struct Link {
  int code = 123;
  int active = 1;
  int aux = 0;
  std::vector<Point> points;
  int pointCount = -1;  // the count the link record announces; -1: points.size()
};

// A point whose track line is "T  N35.6515556 E139.5000305".
inline constexpr Point kTokyoPoint{5022001, 1283456};
inline const std::string kTokyoPointLine = "T  N35.6515556 E139.5000305";

inline std::string padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// An integer right-justified in `width` columns.
inline std::string right(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

// Lines of the input files end in CR LF, as the files of the road data do.
inline std::string inputLines(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines) r += l + "\r\n";
  return r;
}

// The ledger: a title line, the counts line (sixth value: the number of records), one record per
// route. `announced` replaces the number of records in the counts line.
inline std::string ledgerText(const std::vector<Route>& routes, int announced = -1) {
  std::vector<std::string> lines{"LEDGER"};
  int count = announced >= 0 ? announced : static_cast<int>(routes.size());
  lines.push_back("1 2 3 4 5 " + std::to_string(count) + " 7");
  for (const Route& r : routes) {
    lines.push_back("L01" + right(r.code, 10) + "  1" + " 1" + padded(r.name1, 24) +
                    padded(r.name2, 22) + r.name3);
  }
  return inputLines(lines);
}

// The node-link file: a title line, the counts line, one node record of sequence number 5, then
// every link record with its point lines (five points to a line; one line for no points).
inline std::string nodeLinkText(const std::vector<Link>& links) {
  std::vector<std::string> lines{"NODELINK", "1 1 " + std::to_string(links.size()) + " 4 5 6 7",
                                 "N01     1     5"};
  for (const Link& l : links) {
    int count = l.pointCount >= 0 ? l.pointCount : static_cast<int>(l.points.size());
    lines.push_back("L01" + right(0, 6) + right(0, 6) + right(0, 6) + right(0, 6) +
                    right(l.aux, 6) + right(l.active, 2) + right(l.code, 10) + right(count, 6));
    std::string line;
    for (std::size_t i = 0; i < l.points.size(); ++i) {
      line += right(l.points[i].first, 8) + right(l.points[i].second, 8);
      if (i % 5 == 4 || i + 1 == l.points.size()) {
        lines.push_back(line);
        line.clear();
      }
    }
    if (l.points.empty()) lines.push_back("");
  }
  return inputLines(lines);
}

// The console line after the node section of nodeLinkText.
inline const std::string kMaxSeqLine = "MAX SEQ OF NODE:      5\r\n";

// The console line that announces a new track file.
inline std::string announcement(int createdBefore, int slot, const Route& r) {
  return right(createdBefore, 4) + " " + right(slot, 4) + " " + right(r.code, 5) + " " +
         padded(r.name1, 24) + padded(r.name2, 22) + "\r\n";
}

// The head of a new track file, with or without the Tokyo datum block.
inline std::string trackFileHead(bool withDatum) {
  std::string head =
      "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\n"
      "U  LAT LON DEG\r\n\r\n";
  if (withDatum) {
    head +=
        "H  R DATUM                IDX DA            DF            DX            DY            DZ"
        "\r\n"
        "M  G Tokyo                116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 "
        "+6.805070e+02\r\n\r\n";
  }
  return head;
}

// The first segment of a track file: its header, the column header and the given point lines.
inline std::string firstSegment(const std::string& title, const std::vector<std::string>& points) {
  std::string s = "H  " + title + "(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n";
  for (const std::string& p : points) s += p + "\r\n";
  return s;
}

// Names parameterised cases after their `what`, with every byte that a test name cannot hold
// turned into an underscore.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.what;
    for (char& c : name) {
      bool letterOrDigit =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit) c = '_';
    }
    return name;
  }
};

}  // namespace e2e
