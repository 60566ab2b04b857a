#include "conversion/route_table.h"

namespace roadtrk {

// Static storage: zero bytes until the run fills them.
RouteTable routeTable;
std::int32_t ledgerCount;
std::int32_t unnamedCount;
PointBuffer pointBuffer;
CharField<120> scratchLine;
CharField<40> ledgerFileName;
CharField<40> nodeLinkFileName;
std::int32_t datumOmitFlag;

}  // namespace roadtrk
