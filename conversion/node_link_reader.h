// The node-link file: its head, the first section (nodes) and the link blocks with their point
// lines. The end of this file at any read is the normal end of the run.
#pragma once

#include <cstdint>

#include "recordio/record_layout.h"

namespace roadtrk {

// Counts from the counts line, the largest node sequence number, the current link record.
extern std::int32_t nodeCount;
extern std::int32_t linkCount;
extern std::int32_t nodeSeqMax;

// The scan phase: opens unit 10 on nodeLinkFileName, reads the head and the first section, writes
// "MAX SEQ OF NODE:" and resets the output state of the ledger routes. endOfFile when the file
// ended first.
ReadStatus readNodeSection();

// The link loop: every link is skipped (console lines) or written as one track segment.
// endOfFile when the file ended before the last link; stops the run on a link of too many points.
ReadStatus runLinkLoop();

// Reads the point lines of the current link into the PointBuffer: ceil(n/5) lines, or one line
// that is passed over when n is 0 or less.
ReadStatus readPointLines(std::int32_t pointCount);

}  // namespace roadtrk
