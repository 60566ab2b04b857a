// Integer fields of up to eight columns have a conversion of their own for the usual look (blanks,
// then digits), used where eight bytes of the record follow the field's start. Whatever the
// columns hold, it must give what the byte-wise rules give: blanks ignored wherever they stand,
// one sign before the digits, and nothing read from the columns after the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input_file_fixture.h"
#include "recordio/record_layout.h"

namespace roadtrk {
namespace {

template <int W>
struct TwoFields {
  static constexpr Layout kLayout = layout(I(W), I(W));
};

// The value of valid columns by the rules, independently of the reader.
std::int32_t expectedValue(const std::string& columns) {
  std::int64_t v = 0;
  bool negative = false;
  for (char c : columns) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// Valid columns: blanks anywhere, digits, at most one sign before the first digit.
std::string randomColumns(std::mt19937& random, int width) {
  std::string s(static_cast<std::size_t>(width), ' ');
  bool started = false;
  for (char& c : s) {
    switch (random() % 6) {
      case 0:
      case 1:
        break;  // blank
      case 2:
        if (!started) c = random() % 2 == 0 ? '-' : '+';
        started = true;
        break;
      default:
        c = static_cast<char>('0' + random() % 10);
        started = true;
    }
  }
  return s;
}

class NarrowIntegerFields : public readtest::InputFileTest {
 protected:
  // Reads pairs of fields of width W, each record followed by digits that belong to no field
  // (every second record ends right after its fields, so the byte-wise scan takes those).
  template <int W>
  void agreeWithTheRules(std::vector<std::string> columns) {
    std::mt19937 random(20261214 + W);
    for (int i = 0; i < 4000; ++i) columns.push_back(randomColumns(random, W));
    if (columns.size() % 2 != 0) columns.push_back(std::string(W, '7'));
    std::string file;
    for (std::size_t i = 0; i < columns.size(); i += 2) {
      file += columns[i] + columns[i + 1] + (i % 4 == 0 ? "98765432" : "") + "\n";
    }
    open(file);
    for (std::size_t i = 0; i < columns.size(); i += 2) {
      std::int32_t a = -1, b = -1;
      ASSERT_EQ(readFields<TwoFields<W>::kLayout>(readtest::kUnit, OnEndOfFile::fail, a, b),
                ReadStatus::done);
      ASSERT_EQ(a, expectedValue(columns[i])) << W << " [" << columns[i] << "]";
      ASSERT_EQ(b, expectedValue(columns[i + 1])) << W << " [" << columns[i + 1] << "]";
    }
  }
};

TEST_F(NarrowIntegerFields, EightColumns) {
  agreeWithTheRules<8>({"12345678", "       1", "        ", "00000000", "99999999", "1      2",
                        " 1 2 3 4", "  -12345", "+1234567", "1234567 ", "-       ", "  - 7   "});
}
TEST_F(NarrowIntegerFields, SixColumns) {
  agreeWithTheRules<6>({"123456", "     1", "      ", "1    2", "  -123", "12345 "});
}
TEST_F(NarrowIntegerFields, TwoColumns) {
  agreeWithTheRules<2>({" 1", "10", "  ", "1 ", "-1"});
}
TEST_F(NarrowIntegerFields, OneColumn) {
  agreeWithTheRules<1>({"0", "9", " ", "-"});
}
TEST_F(NarrowIntegerFields, SevenAndThreeColumns) {
  agreeWithTheRules<7>({"1234567", "      1"});
  closeUnit(readtest::kUnit);
  agreeWithTheRules<3>({"123", "  1", "1 2"});
}

// A comma in the first field ends it, and the second field's columns start right after the
// comma: columns 7-14, "34 5", with the short record's blanks after them.
TEST_F(NarrowIntegerFields, CommaEndsTheFieldEarly) {
  open("   12,34 5\n");
  std::int32_t a = 0, b = 0;
  readFields<TwoFields<8>::kLayout>(readtest::kUnit, OnEndOfFile::fail, a, b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
}

}  // namespace
}  // namespace roadtrk
