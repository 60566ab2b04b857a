// The conversion's shared tables: the RouteTable with its two areas, the PointBuffer, the run's
// file names and flags. All static, all fixed-size, every field zero bytes at the start.
#pragma once

#include <array>
#include <cstdint>

#include "recordio/record_layout.h"

namespace roadtrk {

// Units of the conversion.
inline constexpr std::int32_t kInputUnit = 10;  // the link ledger file, then the node-link file
inline constexpr std::int32_t kTrackUnit = 20;  // the track file of the link being written

// Limits of the tables. The route table has 3600 slots: slots 1-3528 hold the ledger's routes in
// ledger order, slots 3529-3600 the routes of unlisted codes met in the node-link file, in order of
// first appearance. A ledger announcing more routes, or a 73rd unlisted code, stops the run with a
// console message (readLedger, lookupRoute): nothing is ever written outside the table.
inline constexpr std::int32_t kRouteSlots = 3600;
inline constexpr std::int32_t kLedgerSlots = 3528;
inline constexpr std::int32_t kUnnamedSlots = kRouteSlots - kLedgerSlots;  // 72
// NNP: the most shape points one link may have; a link announcing more stops the run. The point
// arrays have a few entries to spare.
inline constexpr std::int32_t NNP = 500;
inline constexpr std::int32_t kPointEntries = 504;

struct RouteSlot {
  // From the ledger, or the placeholder name of an unnamed route.
  std::int32_t routeCode;
  CharField<24> nameSeg1;
  CharField<22> nameSeg2;
  CharField<16> nameSeg3;
  // Output state of the route's track file in this run.
  CharField<80> trackTitle;     // code in 1-5, name text in 6..titleLength
  CharField<80> trackFileName;  // the title's bytes, ".trk", then blanks
  std::int32_t titleLength;
  std::int32_t trackOpened;
  std::int32_t segmentCount;
};

// Indexed from 1; entry 0 is never used.
struct RouteTable {
  std::array<RouteSlot, kRouteSlots + 1> slot;
};

// Shape points of the current link in 1/36000 degree, indexed from 1.
struct PointBuffer {
  std::array<std::int32_t, kPointEntries + 1> lonUnits;
  std::array<std::int32_t, kPointEntries + 1> latUnits;
};

extern RouteTable routeTable;
extern std::int32_t ledgerCount;
extern std::int32_t unnamedCount;
extern PointBuffer pointBuffer;

// The text values that are read and not used: line 1 of both files, every record's tag.
extern CharField<120> scratchLine;

// The typed file names, and whether new track files go without the datum block ("2K" in the
// node-link file name).
extern CharField<40> ledgerFileName;
extern CharField<40> nodeLinkFileName;
extern std::int32_t datumOmitFlag;

}  // namespace roadtrk
