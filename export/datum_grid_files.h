// Where the grids of a path of grid steps lie.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/datum_steps.h"

namespace trkexport {

struct Proj;

// A step's grid as found: its row and the file that holds it.
struct FoundGrid {
  const GridStepRow* row = nullptr;
  std::string path;
};

// The grids of the steps: first in share/roadtrk beside the executable's folder (an installed
// tree, PREFIX/bin and PREFIX/share/roadtrk) or under it (the build tree), then in PROJ's own
// search folders under PROJ's names. Empty when any is missing. Throws ExportError (system) when
// the system cannot tell whether one is there (a refusal other than "no such file").
std::optional<std::vector<FoundGrid>> findGrids(const Proj& proj, GridSteps steps);

// The folders findGrids() looks in and the names it looks for, for messages.
std::string gridFolders(const Proj& proj, GridSteps steps);

}  // namespace trkexport
