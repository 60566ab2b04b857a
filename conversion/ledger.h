// The link ledger: routes with their codes and three-segment names, read into the route table.
#pragma once

#include <cstdint>

#include "conversion/route_table.h"
#include "conversion/run_state.h"

namespace roadtrk {

// The ledger phase: opens unit 10 on the ledger's name, fills slots 1..ledgerCount, closes unit 10.
// A ledger that ends early is failure 24.
void readLedger(RecordIo& io, const GivenName& ledgerName, RouteTable& routes);

// The slot of the route with this code: the ledger area first (the first of two equal codes
// wins), then the unnamed area; an unlisted code gets a new unnamed route and a console line
// (none in a quiet run).
std::int32_t lookupRoute(RecordIo& io, RouteTable& routes, std::int32_t code, bool quiet = false);

}  // namespace roadtrk
