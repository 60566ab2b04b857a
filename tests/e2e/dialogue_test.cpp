#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

TEST(Dialogue, EmptyInputEndsAtFirstPrompt) {
  e2e::Result r = e2e::runRoadtrk({});
  EXPECT_EQ(r.out, e2e::kLedgerPrompt);
  EXPECT_EQ(r.diagnostic(), "roadtrk: severe (24): end-of-file during read, unit -4, file CONIN$");
  EXPECT_EQ(r.status, 24);
}

}  // namespace
