#include "conversion/node_link_reader.h"

#include <tuple>

#include "conversion/ledger.h"
#include "conversion/route_table.h"
#include "conversion/track_naming.h"
#include "conversion/track_writer.h"
#include "recordio/record_layout.h"
#include "recordio/units.h"

namespace roadtrk {

std::int32_t nodeCount;
std::int32_t linkCount;
std::int32_t nodeSeqMax;

namespace {

constexpr ReadStatus kEnd = ReadStatus::endOfFile;
constexpr OnEndOfFile kBranch = OnEndOfFile::branch;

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

}  // namespace

ReadStatus readNodeSection() {
  TraceFrame frame("readNodeSection");
  openUnit(kInputUnit, nodeLinkFileName, OpenMode::existingFile);
  if (readValues(kInputUnit, kBranch, scratchLine) == kEnd) return kEnd;
  // The counts line: seven integers; the second is the number of nodes, the third of links.
  // A list that ends (a slash) before a count leaves it 0.
  std::int32_t unused = 0;
  nodeCount = linkCount = 0;
  if (readValues(kInputUnit, kBranch, unused, nodeCount, linkCount, unused, unused, unused,
                 unused) == kEnd) {
    return kEnd;
  }
  nodeSeqMax = 0;
  for (std::int32_t r = 1; r <= nodeCount; ++r) {
    std::int32_t v[11];
    std::int32_t& sequence = v[1];
    if (readFields<NodeRecord>(kInputUnit, kBranch, scratchLine, v[0], sequence, v[2], v[3], v[4],
                               v[5], v[6], v[7], v[8], v[9]) == kEnd) {
      return kEnd;
    }
    if (sequence > nodeSeqMax) nodeSeqMax = sequence;
  }
  writeFields<MaxSeqOfNode>(kConsoleOutput, nodeSeqMax);
  for (std::int32_t s = 1; s <= ledgerCount; ++s) {
    routeTable.slot[static_cast<std::size_t>(s)].trackOpened = 0;
    routeTable.slot[static_cast<std::size_t>(s)].segmentCount = 0;
  }
  return ReadStatus::done;
}

ReadStatus readPointLines(std::int32_t pointCount) {
  return readFieldsEach<PointLine>(kInputUnit, kBranch, pointCount, [](std::int32_t i) {
    const auto k = static_cast<std::size_t>(i);
    return std::tie(pointBuffer.lonUnits[k], pointBuffer.latUnits[k]);
  });
}

ReadStatus runLinkLoop() {
  TraceFrame frame("runLinkLoop");
  unnamedCount = 0;
  openedRouteCount = 0;
  for (std::int32_t h = 1; h <= linkCount; ++h) {
    std::int32_t unused[4];
    std::int32_t auxNumber = 0, activeFlag = 0, routeCode = 0, pointCount = 0;
    if (readFields<LinkRecord>(kInputUnit, kBranch, scratchLine, unused[0], unused[1], unused[2],
                               unused[3], auxNumber, activeFlag, routeCode, pointCount) == kEnd) {
      return kEnd;
    }
    if (pointCount > NNP) {
      writeFields<NpOver>(kConsoleOutput, NNP);
      writeFields<NnpTooSmall>(kConsoleOutput);
      stopRun();
    }
    std::int32_t slot = lookupRoute(routeCode);
    if (activeFlag == 0) {
      writeFields<SkipData>(kConsoleOutput, routeCode, auxNumber);
      if (readPointLines(pointCount) == kEnd) return kEnd;
      continue;
    }
    openTrackSegment(slot);
    // A file that ends inside the point lines leaves the segment with its headers only; the track
    // unit is closed with the others at the end of the run.
    if (readPointLines(pointCount) == kEnd) return kEnd;
    writeTrackPoints(pointCount);
    closeTrack();
  }
  return ReadStatus::done;
}

}  // namespace roadtrk
