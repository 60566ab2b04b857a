// Integer fields of up to eight columns have a conversion of their own for the usual look (blanks,
// then digits), used where eight bytes of the record follow the field's start. Whatever the
// columns hold, it must give what the byte-wise rules give: blanks ignored wherever they stand,
// one sign before the digits, and nothing read from the columns after the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input_file_fixture.h"
#include "recordio/field_reader.h"
#include "recordio/records.h"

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
  // `randomFields` more columns are made up; wide fields have none, as most would not fit 32 bits
  // (IntegerColumns below takes random wide columns against the scan).
  template <int W>
  void agreeWithTheRules(std::vector<std::string> columns, int randomFields = 4000) {
    std::mt19937 random(20261214 + W);
    for (int i = 0; i < randomFields; ++i) columns.push_back(randomColumns(random, W));
    if (columns.size() % 2 != 0) columns.push_back(std::string(W, '7'));
    std::string file;
    for (std::size_t i = 0; i < columns.size(); i += 2) {
      file += columns[i] + columns[i + 1] + (i % 4 == 0 ? "98765432" : "") + "\n";
    }
    open(file);
    for (std::size_t i = 0; i < columns.size(); i += 2) {
      std::int32_t a = -1, b = -1;
      ASSERT_EQ(readFields<TwoFields<W>::kLayout>(io, readtest::kUnit, OnEndOfFile::fail, a, b),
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
  closeUnit(io, readtest::kUnit);
  agreeWithTheRules<3>({"123", "  1", "1 2"});
}

// A comma in the first field ends it, and the second field's columns start right after the
// comma: columns 7-14, "34 5", with the short record's blanks after them.
TEST_F(NarrowIntegerFields, CommaEndsTheFieldEarly) {
  open("   12,34 5\n");
  std::int32_t a = 0, b = 0;
  readFields<TwoFields<8>::kLayout>(io, readtest::kUnit, OnEndOfFile::fail, a, b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
}

// Wide fields (nine to sixteen columns) are converted as two parts; I10 is the route code's.
TEST_F(NarrowIntegerFields, TenAndSixteenColumns) {
  agreeWithTheRules<10>({"2147483647", "  21474836", "0000000001", "1         ", " 1        ",
                         "         1", "1 23456789", "-214748364", "          ", "        12"},
                        0);
  closeUnit(io, readtest::kUnit);
  agreeWithTheRules<16>(
      {"0000002147483647", "               1", "1               ", "0000000000000007"}, 0);
}

// Bytes a column may hold, of every kind the conversions must tell apart; blanks more often.
constexpr char kColumnBytes[] = {' ',    ' ',    ' ', '0',  '1',  '5',    '9',    '-',
                                 '+',    ',',    '/', ':',  '\0', '\x10', '\x2F', '\xB0',
                                 '\xF9', '\xFF', 'A', '\t', '\n', '\r'};

void fillWithAnyBytes(std::mt19937& random, char* bytes, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) bytes[k] = kColumnBytes[random() % sizeof kColumnBytes];
}

// The usual look: a random number of blanks, then digits.
void fillWithUsualLook(std::mt19937& random, char* columns, std::size_t w) {
  const std::size_t blanks = random() % (w + 1);
  for (std::size_t k = 0; k < w; ++k) {
    columns[k] = k < blanks ? ' ' : static_cast<char>('0' + random() % 10);
  }
}

// What the byte-wise scan makes of the columns, and whether they have the usual look (which the
// fast conversions must accept).
struct Scanned {
  bool valid;
  bool usual;
  std::int32_t value;
};
Scanned scanColumns(std::string_view field) {
  Scanned s{false, false, -7};
  std::size_t length = 0;
  s.valid = scanIntegerField(field.data(), field.size(), s.value, length) == IntegerScan::ok;
  const std::size_t first = field.find_first_not_of(' ');
  s.usual = s.valid && (first == std::string_view::npos ||
                        field.find_first_not_of("0123456789", first) == std::string_view::npos);
  return s;
}

// The eight-byte conversions against the byte-wise scan, on columns of any bytes: where they
// accept the columns, the scan gives the same value; they accept every field of blanks then
// digits that fits 32 bits; and they never look past the field.
TEST(IntegerColumns, AgreeWithTheByteWiseScan) {
  std::mt19937 random(1214);
  int accepted = 0;
  for (int i = 0; i < 400000; ++i) {
    const std::size_t w = 1 + random() % 16;
    char bytes[24];
    fillWithAnyBytes(random, bytes, sizeof bytes);
    if (random() % 2 == 0) fillWithUsualLook(random, bytes, w);
    const Scanned scanned = scanColumns(std::string_view(bytes, w));
    std::int32_t converted = -7;
    const bool ok =
        w <= 8 ? convertColumns(bytes, w, converted) : convertWideColumns(bytes, w, converted);
    const std::string shown(bytes, w);
    if (ok) {
      ++accepted;
      ASSERT_TRUE(scanned.valid) << w << " [" << shown << "]";
      ASSERT_EQ(converted, scanned.value) << w << " [" << shown << "]";
    } else {
      ASSERT_FALSE(scanned.usual) << w << " [" << shown << "]";
    }
    // The bytes after the field change nothing.
    for (std::size_t k = w; k < sizeof bytes; ++k) bytes[k] = static_cast<char>(random());
    std::int32_t again = -7;
    const bool okAgain =
        w <= 8 ? convertColumns(bytes, w, again) : convertWideColumns(bytes, w, again);
    ASSERT_EQ(okAgain, ok) << w << " [" << shown << "]";
    if (ok) {
      ASSERT_EQ(again, converted);
    }
  }
  EXPECT_GT(accepted, 100000);
}

// Two neighbouring fields converted together, against the byte-wise scan of each: a point's two
// fields of eight columns, and fields of any narrow widths. The same values where both are
// accepted, acceptance of every pair of the usual look, and the targets left alone otherwise.
TEST(IntegerColumns, PairsOfFieldsAgreeWithTheByteWiseScan) {
  std::mt19937 random(20261215);
  int accepted = 0;
  for (int i = 0; i < 400000; ++i) {
    const bool point = i % 2 == 0;
    const std::size_t w1 = point ? 8 : 1 + random() % 8;
    const std::size_t w2 = point ? 8 : 1 + random() % 8;
    char bytes[24];
    fillWithAnyBytes(random, bytes, sizeof bytes);
    if (random() % 4 != 0) fillWithUsualLook(random, bytes, w1);
    if (random() % 4 != 0) fillWithUsualLook(random, bytes + w1, w2);
    const Scanned first = scanColumns(std::string_view(bytes, w1));
    const Scanned second = scanColumns(std::string_view(bytes + w1, w2));
    std::int32_t a = -7, b = -7;
    const bool ok =
        point ? convertTwoEightColumnFields(bytes, a, b)
              : convertTwoWords(columnsWord(bytes, w1), columnsWord(bytes + w1, w2), a, b);
    const std::string shown(bytes, w1 + w2);
    ASSERT_EQ(ok, first.usual && second.usual) << w1 << "+" << w2 << " [" << shown << "]";
    if (ok) {
      ++accepted;
      ASSERT_EQ(a, first.value) << "[" << shown << "]";
      ASSERT_EQ(b, second.value) << "[" << shown << "]";
    } else {
      ASSERT_EQ(a, -7);
      ASSERT_EQ(b, -7);
    }
  }
  EXPECT_GT(accepted, 100000);
}

}  // namespace
}  // namespace roadtrk
