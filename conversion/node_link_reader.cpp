#include "conversion/node_link_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <tuple>

#include "conversion/ledger.h"
#include "conversion/run_report.h"
#include "conversion/track_writer.h"
#include "conversion/warnings.h"
#include "recordio/failure.h"
#include "recordio/records.h"

namespace roadtrk {
namespace {

// A node record, columns 1-60: 1-3 tag | 4-9 | 10-15 node sequence number | 16-23 | 24-31 |
// 32-33 | 34-43 | 44-46 | 47-48 | 49-54 | 55-60. Only the sequence number is used.
constexpr Layout NodeRecord = layout(A(3), I(6), I(6), 2 * I(8), I(2), I(10), I(3), I(2), 2 * I(6));

// A link record, columns 1-51: 1-3 tag | 4-27 four unused | 28-33 aux number | 34-35 active flag |
// 36-45 route code | 46-51 point count.
constexpr Layout LinkRecord = layout(A(3), 4 * I(6), I(6), I(2), I(10), I(6));

// A point line: five points, each longitude then latitude in 1/36000 degree, 8 columns apiece.
constexpr Layout PointLine = layout(5 * group(I(8), I(8)));

constexpr Layout MaxSeqOfNode = layout("MAX SEQ OF NODE:", I(7));
constexpr Layout NpOver = layout("np over ", I(5));
constexpr Layout NnpTooSmall = layout("NNP parameter must be increased");
// Two lines: the notice and the link's route code and auxiliary number. "$)" here are two
// characters of the message, not the no-advance edit. One statement, so that the console gets
// both lines in one write.
constexpr Layout SkipData = layout("Skip data (list not found,$)", Slash, X(1), I(5), I(5));

// The file's first line and every record's tag are read and not used.
using UnusedText = CharField<120>;

// The head and the first section. False when the file ended first.
bool readNodeSection(RunState& run) {
  RecordIo& io = run.io;
  TraceFrame frame(io, "readNodeSection");
  UnusedText unusedText;
  if (readValues(io, kInputUnit, OnEndOfFile::branch, unusedText) == ReadStatus::endOfFile) {
    return false;
  }
  // The counts line: seven integers; the second is the number of nodes, the third of links.
  // A list that ends (a slash) before a count leaves it 0.
  std::int32_t unused = 0;
  run.nodeCount = run.linkCount = 0;
  if (readValues(io, kInputUnit, OnEndOfFile::branch, unused, run.nodeCount, run.linkCount, unused,
                 unused, unused, unused) == ReadStatus::endOfFile) {
    return false;
  }
  run.nodeSeqMax = 0;
  for (std::int32_t node = 1; node <= run.nodeCount; ++node) {
    // The record's ten integers; only the second, the node's sequence number, is used.
    std::int32_t field[10];
    std::int32_t& sequence = field[1];
    if (readFields<NodeRecord>(io, kInputUnit, OnEndOfFile::branch, unusedText, field[0], sequence,
                               field[2], field[3], field[4], field[5], field[6], field[7], field[8],
                               field[9]) == ReadStatus::endOfFile) {
      return false;
    }
    if (sequence > run.nodeSeqMax) run.nodeSeqMax = sequence;
  }
  if (!run.report.quiet) writeFields<MaxSeqOfNode>(io, kConsoleOutput, run.nodeSeqMax);
  return true;
}

// The point lines of the current link: ceil(n/5) lines, or one line that is passed over when n
// is 0 or less.
ReadStatus readPointLines(RecordIo& io, PointBuffer& points, std::int32_t pointCount) {
  return readFieldsEach<PointLine>(io, kInputUnit, OnEndOfFile::branch, pointCount,
                                   [&points](std::int32_t i) {
                                     const auto k = static_cast<std::size_t>(i);
                                     return std::tie(points.lonUnits[k], points.latUnits[k]);
                                   });
}

// Every link, up to the last the counts line announces. False when the file ended first;
// `linksRead` counts the links read whole.
bool runLinkLoop(RunState& run, std::int32_t& linksRead) {
  RecordIo& io = run.io;
  TraceFrame frame(io, "runLinkLoop");
  UnusedText unusedText;
  for (std::int32_t link = 1; link <= run.linkCount; ++link, ++linksRead) {
    std::int32_t unused[4];
    std::int32_t auxNumber = 0, activeFlag = 0, routeCode = 0, pointCount = 0;
    if (readFields<LinkRecord>(io, kInputUnit, OnEndOfFile::branch, unusedText, unused[0],
                               unused[1], unused[2], unused[3], auxNumber, activeFlag, routeCode,
                               pointCount) == ReadStatus::endOfFile) {
      return false;
    }
    if (pointCount > kMaxLinkPoints) {
      writeFields<NpOver>(io, kConsoleOutput, kMaxLinkPoints);
      writeFields<NnpTooSmall>(io, kConsoleOutput);
      stopRun();
    }
    std::int32_t slot = lookupRoute(io, run.routes, routeCode, run.report.quiet);
    if (activeFlag == 0) {
      if (!run.report.quiet) writeFields<SkipData>(io, kConsoleOutput, routeCode, auxNumber);
      if (readPointLines(io, run.points, pointCount) == ReadStatus::endOfFile) return false;
      countLink(run, /*converted=*/false);
      continue;
    }
    openTrackSegment(io, run.tracks, run.routes[slot], slot, run.report.quiet);
    // A file that ends inside the point lines leaves the segment with its headers only.
    if (readPointLines(io, run.points, pointCount) == ReadStatus::endOfFile) {
      closeTrack(io);
      return false;
    }
    writeTrackPoints(io, run.points, pointCount);
    closeTrack(io);
    countLink(run, /*converted=*/true);
  }
  return true;
}

// "roadtrk: warning: the node-link file ended after 3 of 5 links"
void warnEndedEarly(RecordIo& io, std::int32_t linksRead, std::int32_t linksAnnounced) {
  char line[96];
  std::size_t n = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t k = std::min(text.size(), sizeof line - n);
    std::memcpy(line + n, text.data(), k);
    n += k;
  };
  const auto addNumber = [&](std::int32_t v) {
    n = static_cast<std::size_t>(std::to_chars(line + n, line + sizeof line, v).ptr - line);
  };
  add("warning: the node-link file ended after ");
  addNumber(linksRead);
  add(" of ");
  addNumber(linksAnnounced);
  add(" links");
  reportLine(io, std::string_view(line, n));
}

}  // namespace

bool omitsDatumBlock(const GivenName& nodeLinkName) {
  std::string_view name = nodeLinkName.text();
  return name.find("2K") != std::string_view::npos;
}

void readNodeLinkFile(RunState& run) {
  RecordIo& io = run.io;
  run.tracks.omitDatum = omitsDatumBlock(run.nodeLinkName);
  openUnit(io, kInputUnit, run.nodeLinkName.bytes.data(), run.nodeLinkName.size,
           OpenMode::existingFile);
  std::int32_t linksRead = 0;
  bool whole = false;
  if (readNodeSection(run)) whole = runLinkLoop(run, linksRead);
  // The end of the file is the normal end of the run wherever it comes, but a file cut short
  // (a broken download, the wrong file) should not pass unnoticed: standard error says so. So
  // should lines past a head that yields no link: most likely the ledger, in this file's place.
  UnusedText nextLine;
  const bool noLinkButLines =
      whole && linksRead == 0 &&
      readValues(io, kInputUnit, OnEndOfFile::branch, nextLine) != ReadStatus::endOfFile;
  closeUnit(io, kInputUnit);
  if (linksRead < run.linkCount) warnEndedEarly(io, linksRead, run.linkCount);
  if (noLinkButLines) {
    warnOfOrder(io, "the node-link file ", run.nodeLinkName,
                " yields no link from its lines; is it the ledger?");
  }
}

}  // namespace roadtrk
