// The fixed lines of a track file, as roadtrk writes them and roadtrk-export reads them, each with
// its CR LF: the file's header and the Tokyo datum block. The conversion's tests expect them and
// the export's tests feed them; the complete example in tests/e2e/conversion_test.cpp spells the
// same bytes out, so that a mistake here cannot hide the same mistake in the program.
#pragma once

#include <string>

namespace trackfile {

inline const std::string kHeader =
    "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n"
    "\r\n";

// Tokyo's ellipsoid (the differences of a and of f from WGS84's) and its three shifts to WGS84,
// under the column header, then the blank line that ends the block.
inline const std::string kTokyoDatum =
    "H  R DATUM                IDX DA            DF            DX            DY            DZ\r\n"
    "M  G Tokyo                116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 "
    "+6.805070e+02\r\n"
    "\r\n";

}  // namespace trackfile
