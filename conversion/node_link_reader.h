// The node-link file: its head, the first section (nodes) and the link blocks with their point
// lines. The end of this file at any read is the normal end of the run.
#pragma once

#include "conversion/run_state.h"

namespace roadtrk {

// Opens unit 10 on the node-link file's name, decides from that name whether track files carry
// the datum block, reads the head and the nodes (the console gets "MAX SEQ OF NODE:"), then every
// link: skipped with its console lines, or written as one track segment of its route. Closes
// unit 10 however the file ends; stops the run on a link of too many points.
void readNodeLinkFile(RunState& run);

// True when track files of this node-link file go without the datum block: its name, as given,
// holds the bytes "2K" (case-sensitive, anywhere, a folder part included).
bool omitsDatumBlock(const GivenName& nodeLinkName);

}  // namespace roadtrk
