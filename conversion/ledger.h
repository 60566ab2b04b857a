// The link ledger: routes with their codes and three-segment names, read into the RouteTable.
#pragma once

#include <cstdint>

namespace roadtrk {

// The ledger phase: opens unit 10 on ledgerFileName, fills slots 1..ledgerCount, closes unit 10.
// A ledger that ends early is failure 24.
void readLedger();

// The slot of the route with this code: the ledger area first (the first of two equal codes
// wins), then the unnamed area; an unlisted code gets a new unnamed route and a console line.
std::int32_t lookupRoute(std::int32_t code);

}  // namespace roadtrk
