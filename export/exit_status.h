// The exit status roadtrk-export ends with for each kind of failure; a run that succeeds ends with
// 0.
#pragma once

namespace trkexport {

enum class ExitStatus : int {
  badInput = 1,    // an input file is not track text the program can use
  usage = 2,       // the command line is wrong
  unreadable = 3,  // an input file cannot be opened or read
  unwritable = 4,  // the output cannot be written
  system = 5,      // the C library or PROJ cannot do what is needed
  noGrids = 6,     // --datum-shift=grid, and GSI's datum grids are not found
};

}  // namespace trkexport
