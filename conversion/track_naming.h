// Track files per route: the first active link of a route announces it, composes its names and
// creates its file; later links reopen the file for appending.
#pragma once

#include <cstdint>

namespace roadtrk {

// Track files created so far in this run.
extern std::int32_t openedRouteCount;

// Connects unit 20 to the route's track file and writes everything up to the new segment's column
// header.
void openTrackSegment(std::int32_t slot);

// Title and file name of a route: its code as I5.5, then the text of each name segment up to its
// first ASCII blank. Code 7 with "ABC" -> title "00007ABC", file "00007ABC.trk".
void composeTrackNames(std::int32_t slot);

}  // namespace roadtrk
