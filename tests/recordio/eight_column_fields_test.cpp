// Eight-column integer fields, the columns of every coordinate, have a conversion of their own for
// the usual look (blanks, then digits). Whatever the columns hold, it must give what the byte-wise
// rules give: blanks ignored wherever they stand, one sign before the digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input_file_fixture.h"
#include "recordio/record_layout.h"

namespace roadtrk {
namespace {

constexpr Layout TwoEightColumnFields = layout(I(8), I(8));

// The value of eight valid columns by the rules, independently of the reader.
std::int32_t expectedValue(const std::string& columns) {
  std::int64_t v = 0;
  bool negative = false;
  for (char c : columns) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// Eight valid columns: blanks anywhere, digits, at most one sign before the first digit.
std::string randomColumns(std::mt19937& random) {
  std::string s(8, ' ');
  bool digitSeen = false;
  bool signSeen = false;
  for (char& c : s) {
    switch (random() % 6) {
      case 0:
      case 1:
        break;  // blank
      case 2:
        if (!digitSeen && !signSeen) {
          c = random() % 2 == 0 ? '-' : '+';
          signSeen = true;
        }
        break;
      default:
        c = static_cast<char>('0' + random() % 10);
        digitSeen = true;
    }
  }
  return s;
}

class EightColumnFields : public readtest::InputFileTest {};

TEST_F(EightColumnFields, AgreeWithTheRulesForEveryLook) {
  std::vector<std::string> columns = {"12345678", "       1", "        ", "00000000", "99999999",
                                      "1      2", " 1 2 3 4", "  -12345", "+1234567", "1234567 ",
                                      "-       ", "  - 7   ", "00000007"};
  std::mt19937 random(20261214);
  for (int i = 0; i < 20000; ++i) columns.push_back(randomColumns(random));
  std::string file;
  for (std::size_t i = 0; i + 1 < columns.size(); i += 2)
    file += columns[i] + columns[i + 1] + "\n";
  open(file);
  for (std::size_t i = 0; i + 1 < columns.size(); i += 2) {
    std::int32_t a = -1, b = -1;
    ASSERT_EQ(readFields<TwoEightColumnFields>(readtest::kUnit, OnEndOfFile::fail, a, b),
              ReadStatus::done);
    ASSERT_EQ(a, expectedValue(columns[i])) << "[" << columns[i] << "]";
    ASSERT_EQ(b, expectedValue(columns[i + 1])) << "[" << columns[i + 1] << "]";
  }
}

// A comma in the first field ends it, and the second field's eight columns start right after the
// comma: columns 7-10, "34 5", with the short record's blanks after them.
TEST_F(EightColumnFields, CommaEndsTheFieldEarly) {
  open("   12,34 5\n");
  std::int32_t a = 0, b = 0;
  readFields<TwoEightColumnFields>(readtest::kUnit, OnEndOfFile::fail, a, b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
}

}  // namespace
}  // namespace roadtrk
