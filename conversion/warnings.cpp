/*
 * Builds one warning line around a file name and passes it to reportLine, converting the name to
 * UTF-8 when the edges are on.
 */
#include "conversion/warnings.h"

#include <string>

#include "recordio/failure.h"
#include "recordio/record_io.h"

namespace roadtrk {

void warnOfOrder(RecordIo& io, std::string_view before, const GivenName& name,
                 std::string_view after) {
  std::string_view shown = name.text();
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  std::string line = "warning: ";
  line += before;
  if (io.edges.on()) {
    // Room for four bytes per input byte, then cut to the length showAsUtf8 returns.
    std::string converted(4 * shown.size(), '\0');
    converted.resize(io.edges.showAsUtf8(shown, converted.data(), converted.size()));
    line += converted;
  } else {
    line += shown;
  }
  line += after;
  line += " The ledger comes first: roadtrk LEDGER NODELINK";
  reportLine(io, line);
}

}  // namespace roadtrk
