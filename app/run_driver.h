// The run: the console dialogue, then the ledger phase, the scan phase and the link loop.
#pragma once

namespace roadtrk {

// The whole run, up to its normal end; the caller ends the process with endRun().
void runConversion();

// Scans the node-link file name for the two bytes "2K" (case-sensitive, every position 1-39).
void setDatumOmitFlag();

}  // namespace roadtrk
