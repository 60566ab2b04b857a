// The count of distinct route keys behind the SVG legend's "and K more".
#include "export/distinct_counter.h"

#include <gtest/gtest.h>

#include <string>

namespace trkexport {
namespace {

TEST(DistinctCounter, ExactUpToItsLimitWithRepeatsAndThenWithinAFewPercent) {
  struct Case {
    int distinct;
    int repeats;  // each key comes this many times, spread over the run
    bool exact;
  };
  const Case cases[] = {{0, 1, true},     {1, 5, true},      {5000, 3, true},
                        {65536, 2, true}, {65537, 1, false}, {300000, 2, false}};
  for (const Case& c : cases) {
    DistinctCounter counter;
    for (int r = 0; r < c.repeats; ++r) {
      for (int i = 0; i < c.distinct; ++i) counter.add("name:route " + std::to_string(i));
    }
    const auto count = static_cast<double>(counter.count());
    EXPECT_EQ(counter.exact(), c.exact) << c.distinct;
    if (c.exact) {
      EXPECT_EQ(count, c.distinct);
    } else {
      EXPECT_NEAR(count, c.distinct, c.distinct * 0.05);
    }
  }
}

}  // namespace
}  // namespace trkexport
