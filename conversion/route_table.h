// The route table: the ledger's routes and the unnamed routes of unlisted codes, each with the
// output state of its track file, and an index from route code to slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recordio/record_layout.h"

namespace roadtrk {

// The table has 3600 slots: slots 1-3528 hold the ledger's routes in ledger order, slots 3529-3600
// the routes of unlisted codes met in the node-link file, in order of first appearance. A ledger
// announcing more routes, or a 73rd unlisted code, stops the run with a console message
// (readLedger, lookupRoute): nothing is ever written outside the table.
inline constexpr std::int32_t kRouteSlots = 3600;
inline constexpr std::int32_t kLedgerSlots = 3528;
inline constexpr std::int32_t kUnnamedSlots = kRouteSlots - kLedgerSlots;  // 72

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
  bool trackCreated;
  std::int32_t segmentCount;
};

// From route code to slot, so that a link costs one probe rather than a scan of up to 3600 slots.
// It answers what the scan in slot order would: a code gets the first slot that holds it (the
// ledger area comes before the unnamed area, and an unnamed route is only ever made for a code that
// neither area holds). Open addressing, at most half full; a free entry has slot 0.
inline constexpr std::uint32_t kCodeIndexSize = 8192;
static_assert(kCodeIndexSize >= 2 * kRouteSlots);
struct CodeIndex {
  std::array<std::int32_t, kCodeIndexSize> code;
  std::array<std::int32_t, kCodeIndexSize> slot;
};

// Zero bytes in every field at the start of a run.
struct RouteTable {
  std::array<RouteSlot, kRouteSlots + 1> slots;  // indexed from 1; entry 0 is never used
  std::int32_t ledgerCount;
  std::int32_t unnamedCount;
  CodeIndex index;

  RouteSlot& operator[](std::int32_t s) { return slots[static_cast<std::size_t>(s)]; }
  const RouteSlot& operator[](std::int32_t s) const { return slots[static_cast<std::size_t>(s)]; }
};

// Indexes the ledger area, slots 1..ledgerCount.
void indexLedgerRoutes(RouteTable& routes);

// The first slot holding this code, or 0.
std::int32_t findRoute(const RouteTable& routes, std::int32_t code);

// Makes the next unnamed slot the route of `code`, named "無名"; the caller has checked that the
// unnamed area has room.
std::int32_t addUnnamedRoute(RouteTable& routes, std::int32_t code);

}  // namespace roadtrk
