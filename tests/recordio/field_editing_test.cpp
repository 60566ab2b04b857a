#include "recordio/field_editing.h"

#include <gtest/gtest.h>

#include <string>

namespace roadtrk {
namespace {

std::string fixed(int w, int d, double v) {
  std::string s(static_cast<std::size_t>(w), '?');
  editFixed(s.data(), w, d, v);
  return s;
}

TEST(EditFixed, Smoke) { EXPECT_EQ(fixed(11, 7, 139.01953125), "139.0195312"); }

}  // namespace
}  // namespace roadtrk
