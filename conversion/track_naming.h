// Names of a route's track: its title and its file name, composed from the route's code and names.
#pragma once

#include "conversion/route_table.h"

namespace roadtrk {

// Title and file name of a route: its code as I5.5, then the text of each name segment up to its
// first ASCII blank. Code 7 with "ABC" -> title "00007ABC", file "00007ABC.trk".
void composeTrackNames(RouteSlot& route);

}  // namespace roadtrk
