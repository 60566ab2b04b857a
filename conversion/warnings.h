// Warnings about the input that leave the run and its status as they are.
#pragma once

#include <string_view>

#include "conversion/run_state.h"

namespace roadtrk {

// "roadtrk: warning: BEFORE NAME AFTER The ledger comes first: roadtrk LEDGER NODELINK", with the
// name as the user gave or typed it (its trailing blanks dropped), in the console's code.
void warnOfOrder(RecordIo& io, std::string_view before, const GivenName& name,
                 std::string_view after);

}  // namespace roadtrk
