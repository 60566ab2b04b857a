// Input files for the conversion's tests, built field by field in the fixed columns the program
// reads: link ledgers and node-link files, as bytes that any file system can take; and the console
// lines and track text that such files give.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/track_file.h"

namespace roads {

using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lines of the input files end in CR LF, as the files of the road data do; the program takes LF
// alone as well.
inline const std::string kCrLf = "\r\n";

inline std::string joined(const Lines& lines, const std::string& lineEnd = kCrLf) {
  std::string r;
  for (const std::string& l : lines) r += l + lineEnd;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Fields

// An integer right-justified in `width` columns; a value that does not fit is a mistake in the
// test.
inline std::string right(long long value, std::size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() > width) throw std::logic_error("fixture value too wide: " + digits);
  return std::string(width - digits.size(), ' ') + digits;
}

// Text cut or padded with blanks to `width` columns.
inline std::string padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// Text left-justified in `width` columns of a record; text that does not fit is a mistake in the
// test.
inline std::string textField(const std::string& s, std::size_t width) {
  if (s.size() > width) throw std::logic_error("fixture text too wide: " + s);
  return padded(s, width);
}

// ---------------------------------------------------------------------------------------------
// The link ledger

struct Route {
  long long code = 123;
  std::string name1 = "ABC";  // 24 columns
  std::string name2 = "DEF";  // 22 columns
  std::string name3;          // 16 columns
};

// Ledger record (A3, I10, I3, I2, A24, A22, A16). The third segment, the last field, is not
// padded: a record may end before its last columns.
inline std::string ledgerRecord(long long code, const std::string& seg1,
                                const std::string& seg2 = "", const std::string& seg3 = "") {
  if (seg3.size() > 16) throw std::logic_error("fixture text too wide: " + seg3);
  return "L01" + right(code, 10) + right(1, 3) + right(1, 2) + textField(seg1, 24) +
         textField(seg2, 22) + seg3;
}

// The ledger file: a title line, the counts line (sixth value: the number of records), then the
// records.
inline std::string ledgerFile(const Lines& records, long long announced,
                              const std::string& lineEnd = kCrLf) {
  return joined(Lines{"LEDGER", "1 2 3 4 5 " + std::to_string(announced) + " 7"} + records,
                lineEnd);
}
inline std::string ledgerFile(const Lines& records) {
  return ledgerFile(records, static_cast<long long>(records.size()));
}

// The ledger of these routes, one record each; `announced` replaces their number in the counts
// line.
inline std::string ledgerText(const std::vector<Route>& routes, long long announced = -1) {
  Lines records;
  for (const Route& r : routes) records.push_back(ledgerRecord(r.code, r.name1, r.name2, r.name3));
  return ledgerFile(records, announced >= 0 ? announced : static_cast<long long>(routes.size()));
}

// ---------------------------------------------------------------------------------------------
// The node-link file

// A shape point in 1/36000 degree.
struct Point {
  long long lon;
  long long lat;
};

struct Link {
  long long code = 123;
  int active = 1;
  long long aux = 0;
  std::vector<Point> points;
  long long pointCount = -1;  // the count the link record announces; -1: points.size()
};

// Node record (A3, I6, I6, 2I8, I2, I10, I3, I2, 2I6): 60 columns, every unused one filled.
inline std::string nodeRecord(long long sequence) {
  return "N01" + right(1, 6) + right(sequence, 6) + right(2, 8) + right(3, 8) + right(4, 2) +
         right(5, 10) + right(6, 3) + right(7, 2) + right(8, 6) + right(9, 6);
}

// Link record (A3, 4I6, I6, I2, I10, I6): 51 columns, every unused one filled.
inline std::string linkRecord(long long code, long long pointCount, int active = 1,
                              long long aux = 0) {
  return "L01" + right(11, 6) + right(12, 6) + right(13, 6) + right(14, 6) + right(aux, 6) +
         right(active, 2) + right(code, 10) + right(pointCount, 6);
}

// Point lines 5(I8, I8): five points to a line, longitude first.
inline Lines pointLines(const std::vector<Point>& points) {
  Lines lines;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i % 5 == 0) lines.emplace_back();
    lines.back() += right(points[i].lon, 8) + right(points[i].lat, 8);
  }
  return lines;
}

// A link block: the record, then its point lines, or the one line that follows a link of no
// points.
inline Lines linkLines(const Link& l) {
  const long long count =
      l.pointCount >= 0 ? l.pointCount : static_cast<long long>(l.points.size());
  const Lines points = l.points.empty() ? Lines{""} : pointLines(l.points);
  return Lines{linkRecord(l.code, count, l.active, l.aux)} + points;
}

// The node-link file: a title line, the counts line (second value: the node records, third: the
// links announced), the node records, then the link blocks.
inline std::string nodeLinkFile(const Lines& nodeRecords, long long linkCount, const Lines& blocks,
                                const std::string& lineEnd = kCrLf) {
  return joined(Lines{"NODELINK", "1 " + std::to_string(nodeRecords.size()) + " " +
                                      std::to_string(linkCount) + " 4 5 6 7"} +
                    nodeRecords + blocks,
                lineEnd);
}

// The node-link file of these links: one node record of sequence number 5, cut after it (a record
// may end before its last columns), then every link's block.
inline std::string nodeLinkText(const std::vector<Link>& links) {
  Lines blocks;
  for (const Link& l : links) blocks = blocks + linkLines(l);
  return nodeLinkFile({nodeRecord(5).substr(0, 15)}, static_cast<long long>(links.size()), blocks);
}

// A point whose track line is "T  N35.6515556 E139.5000305".
inline constexpr Point kTokyoPoint{5022001, 1283456};
inline const std::string kTokyoPointLine = "T  N35.6515556 E139.5000305";

// ---------------------------------------------------------------------------------------------
// The console and the track files

// Right-justified in `width` columns, or `width` asterisks: the console's integer fields.
inline std::string consoleInteger(long long value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return digits.size() > width ? std::string(width, '*')
                               : std::string(width - digits.size(), ' ') + digits;
}

inline std::string maxSeqLine(long long sequence) {
  return "MAX SEQ OF NODE:" + consoleInteger(sequence, 7);
}

// The console line after the node section of nodeLinkText, with its line end.
inline const std::string kMaxSeqLine = maxSeqLine(5) + kCrLf;

// The console line that announces a new track file.
inline std::string announcementLine(int createdBefore, int slot, long long code,
                                    const std::string& seg1, const std::string& seg2 = "") {
  return consoleInteger(createdBefore, 4) + " " + consoleInteger(slot, 4) + " " +
         consoleInteger(code, 5) + " " + padded(seg1, 24) + padded(seg2, 22);
}

// The same with its line end, for a route of the ledger.
inline std::string announcement(int createdBefore, int slot, const Route& r) {
  return announcementLine(createdBefore, slot, r.code, r.name1, r.name2) + kCrLf;
}

// The head of a new track file, with or without the Tokyo datum block.
inline std::string trackFileHead(bool withDatum) {
  return trackfile::kHeader + (withDatum ? trackfile::kTokyoDatum : std::string());
}

// A segment: its header with the title and number, an empty line, the column header, the point
// lines; one appended to a file starts with an empty line.
inline Lines segment(const std::string& title, const std::string& number, const Lines& points,
                     bool appended = false) {
  Lines l;
  if (appended) l.emplace_back();
  l.push_back("H  " + title + "(" + number + ")");
  l.emplace_back();
  l.push_back("H  LATITUDE    LONGITUDE");
  return l + points;
}

// The first segment of a track file.
inline std::string firstSegment(const std::string& title, const Lines& points) {
  return joined(segment(title, "0001", points));
}

}  // namespace roads
