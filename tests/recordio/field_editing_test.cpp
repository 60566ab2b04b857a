#include "recordio/field_editing.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace roadtrk {
namespace {

// Each edit must write exactly w bytes: the field is surrounded by guard bytes that must survive.
constexpr char kGuard = '#';

std::string editedInteger(int w, int m, std::int32_t value) {
  std::string buffer(static_cast<std::size_t>(w) + 2, kGuard);
  editInteger(buffer.data() + 1, w, m, value);
  EXPECT_EQ(buffer.front(), kGuard);
  EXPECT_EQ(buffer.back(), kGuard);
  return buffer.substr(1, static_cast<std::size_t>(w));
}

std::string editedFixed(int w, int d, double value) {
  std::string buffer(static_cast<std::size_t>(w) + 2, kGuard);
  editFixed(buffer.data() + 1, w, d, value);
  EXPECT_EQ(buffer.front(), kGuard);
  EXPECT_EQ(buffer.back(), kGuard);
  return buffer.substr(1, static_cast<std::size_t>(w));
}

std::string editedChars(int w, const std::string& value) {
  std::string buffer(static_cast<std::size_t>(w) + 2, kGuard);
  editChars(buffer.data() + 1, w, value.data(), value.size());
  EXPECT_EQ(buffer.front(), kGuard);
  EXPECT_EQ(buffer.back(), kGuard);
  return buffer.substr(1, static_cast<std::size_t>(w));
}

// ---------------------------------------------------------------------------------------------
// Iw and Iw.m

struct IntegerCase {
  int w;
  int m;  // 1 for a plain Iw
  std::int32_t value;
  const char* field;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << 'I' << c.w << '.' << c.m << " of " << c.value;
}

class EditInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(EditInteger, WritesTheField) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(editedInteger(c.w, c.m, c.value), c.field) << testing::PrintToString(c);
}

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// clang-format off
INSTANTIATE_TEST_SUITE_P(EditFields, EditInteger, testing::Values(
    IntegerCase{5, 1, 0, "    0"},            // Iw is Iw.1: zero still gets its one digit
    IntegerCase{5, 1, 123, "  123"},
    IntegerCase{5, 1, -12, "  -12"},
    IntegerCase{5, 1, -1234, "-1234"},        // the sign takes the last free column
    IntegerCase{5, 1, -12345, "*****"},       // the sign is never dropped to make it fit
    IntegerCase{5, 1, 123456, "*****"},
    IntegerCase{4, 1, 3, "   3"},
    IntegerCase{7, 1, 1234567, "1234567"},
    IntegerCase{7, 1, 12345678, "*******"},
    IntegerCase{1, 1, 0, "0"},
    IntegerCase{1, 1, -1, "*"},
    IntegerCase{5, 5, 0, "00000"},
    IntegerCase{5, 5, 123, "00123"},
    IntegerCase{5, 5, 123456, "*****"},
    IntegerCase{5, 5, -12, "*****"},          // m = w leaves no room for a sign
    IntegerCase{6, 5, -12, "-00012"},         // the sign goes in front of the zeros
    IntegerCase{4, 4, 1, "0001"},
    IntegerCase{4, 4, 9999, "9999"},
    IntegerCase{4, 4, 10000, "****"},
    IntegerCase{11, 1, kMinInt, "-2147483648"},  // its magnitude has no 32-bit signed form
    IntegerCase{10, 1, kMinInt, "**********"},
    IntegerCase{12, 12, kMinInt, "************"},  // 12 digits with the zeros, and the sign
    IntegerCase{11, 1, kMaxInt, " 2147483647"},
    IntegerCase{10, 10, kMaxInt, "2147483647"},
    IntegerCase{5, 0, 0, "     "},           // no digit required: zero is all blanks
    IntegerCase{5, 0, 7, "    7"},
    IntegerCase{16, 10, kMinInt, "     -2147483648"},  // the widest field built in 16 bytes
    IntegerCase{16, 11, 5, "     00000000005"},      // more digits than an int has: built in full
    IntegerCase{17, 1, -7, "               -7"},
    IntegerCase{20, 12, kMinInt, "       -002147483648"}));
// clang-format on

// Iw.m by the standard library's conversion: m digits at least (none for a zero with m = 0), the
// sign in front, asterisks when the text is longer than w.
std::string referenceInteger(int w, int m, std::int32_t value) {
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  char digits[24];
  std::string text(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
  if (magnitude == 0) text.clear();
  if (text.size() < static_cast<std::size_t>(m)) {
    text.insert(0, static_cast<std::size_t>(m) - text.size(), '0');
  }
  if (value < 0) text.insert(0, "-");
  if (text.size() > static_cast<std::size_t>(w))
    return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Digits go out two at a time from the back with a single one last: every count of digits, odd
// and even, on both sides of each power of ten, in fields that hold them or not, by the inline
// editing (w up to 16) and the wide one.
TEST(EditInteger, AgreesWithAReferenceAtEveryCountOfDigits) {
  std::vector<std::int32_t> values = {0, kMinInt, kMaxInt, kMinInt + 1};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (std::int64_t v : {power - 1, power, power + 1, 2 * power - 1, 9 * power + 1}) {
      if (v > kMaxInt) continue;
      values.push_back(static_cast<std::int32_t>(v));
      values.push_back(static_cast<std::int32_t>(-v));
    }
  }
  std::mt19937 random(20261214);
  for (int i = 0; i < 2000; ++i) {
    // Magnitudes of every length: a random value shifted down by a random amount.
    values.push_back(static_cast<std::int32_t>(random()) >> (i % 31));
  }
  for (const std::int32_t v : values) {
    for (int w = 1; w <= 20; ++w) {
      for (int m = 0; m <= w && m <= 12; ++m) {
        ASSERT_EQ(editedInteger(w, m, v), referenceInteger(w, m, v))
            << "I" << w << "." << m << " of " << v;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Fw.d

struct FixedCase {
  int w;
  int d;
  double value;
  const char* field;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
  char shortest[32];  // the shortest form that reads back as the same value
  *os << 'F' << c.w << '.' << c.d << " of "
      << std::string_view(shortest, std::to_chars(shortest, shortest + 32, c.value).ptr);
}

class EditFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(EditFixed, WritesTheField) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(editedFixed(c.w, c.d, c.value), c.field) << testing::PrintToString(c);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EditFields, EditFixed, testing::Values(
    FixedCase{10, 7, 35.68123456789, "35.6812346"},
    FixedCase{10, 7, 35.6399993896484375, "35.6399994"},   // an exact float value
    FixedCase{11, 7, 139.500030517578125, "139.5000305"},
    // Exactly halfway between two candidates: the even last digit wins, down here (rounding
    // halves up would give ...313)...
    FixedCase{11, 7, 139.01953125, "139.0195312"},
    // ...and up here (rounding halves down would give ...187).
    FixedCase{10, 7, 35.01171875, "35.0117188"},
    FixedCase{10, 7, 0.5, " 0.5000000"},
    FixedCase{9, 7, 0.5, "0.5000000"},
    FixedCase{8, 7, 0.5, ".5000000"},               // no room for the 0 before the point
    FixedCase{9, 7, -0.5, "-.5000000"},             // the sign is kept, the 0 is what goes
    FixedCase{8, 7, -0.5, "********"},
    // No room for the sign and five integer digits: nothing may be written before the field
    // (found by fuzzing).
    FixedCase{8, 7, -12345.5, "********"},
    FixedCase{13, 7, -12345.5, "*************"},
    FixedCase{14, 7, -12345.5, "-12345.5000000"},
    // A negative value that rounds to zero has no sign; one that does not keeps it.
    FixedCase{10, 7, -0.00000004, " 0.0000000"},
    FixedCase{10, 7, -0.00000006, "-0.0000001"},
    FixedCase{10, 7, -0.0, " 0.0000000"},           // negative zero
    FixedCase{10, 7, 0.0, " 0.0000000"},
    FixedCase{10, 7, -35.5, "**********"},
    FixedCase{11, 7, -35.5, "-35.5000000"},
    FixedCase{10, 7, 99.99999994, "99.9999999"},
    FixedCase{10, 7, 99.99999995, "**********"},    // rounds up into a third integer digit
    // The two fields of a track point line, by size of the rounded magnitude.
    FixedCase{10, 7, 5.5, " 5.5000000"},
    FixedCase{10, 7, -5.5, "-5.5000000"},
    FixedCase{10, 7, -0.5, "-0.5000000"},
    FixedCase{10, 7, -10.0, "**********"},
    FixedCase{10, 7, 100.0, "**********"},
    FixedCase{11, 7, 5.5, "  5.5000000"},
    FixedCase{11, 7, -5.5, " -5.5000000"},
    FixedCase{11, 7, 35.5, " 35.5000000"},
    FixedCase{11, 7, -99.5, "-99.5000000"},
    FixedCase{11, 7, -100.0, "***********"},
    FixedCase{11, 7, 999.99999994, "999.9999999"},
    FixedCase{11, 7, 1000.0, "***********"},
    FixedCase{11, 7, -139.5, "***********"},
    // 1/36000 degree, the smallest step of a coordinate.
    FixedCase{10, 7, 1.0 / 36000.0, " 0.0000278"},
    FixedCase{10, 7, -1.0 / 36000.0, "-0.0000278"},
    // Just below 2^32, rounding carries the integer part to 2^32 itself, which has 33 bits
    // (found by fuzzing).
    FixedCase{2, 1, 0x1.fffffffff0ap+31, "**"},
    FixedCase{12, 1, 0x1.fffffffff0ap+31, "4294967296.0"},
    FixedCase{14, 2, -0x1.fffffffffffffp+31, "-4294967296.00"},
    // Other numbers of decimals.
    FixedCase{6, 2, 2.675, "  2.67"},               // the double below 2.675 rounds down
    FixedCase{6, 2, 0.125, "  0.12"},               // exactly halfway, even digit
    FixedCase{6, 2, 0.375, "  0.38"},
    FixedCase{4, 1, 0.05, " 0.1"},                  // the double above 0.05 rounds up
    FixedCase{3, 1, -0.25, "-.2"}));
// clang-format on

TEST(EditFixed, ValuesTooWideForAnyFieldGiveAsterisks) {
  EXPECT_EQ(editedFixed(11, 7, 1e300), "***********");
  EXPECT_EQ(editedFixed(11, 7, -1e300), "***********");
}

// An exact reference for Fw.d, by integer arithmetic: a finite double is m * 2^e exactly, so its
// value times 10^d can be rounded to an integer without any decimal conversion.
__extension__ typedef unsigned __int128 Wide;

struct Reference {
  std::string field;
  bool halfway = false;  // the value was exactly halfway between two candidates
};

std::string wideDigits(Wide v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

Reference referenceFixed(int w, int d, double x) {
  Reference r;
  int exponent = 0;
  double fraction = std::frexp(std::fabs(x), &exponent);  // |x| = fraction * 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int e = exponent - 53;  // |x| = mantissa * 2^e, exactly
  Wide scale = 1;
  for (int i = 0; i < d; ++i) scale *= 10;
  Wide n = Wide{mantissa} * scale;  // |x| * 10^d * 2^-e
  Wide q = 0;
  if (e >= 0) {
    q = n << e;  // the callers keep |x| small enough for this to fit
  } else if (-e < 120) {
    const int k = -e;
    q = n >> k;
    const Wide rest = n - (q << k);
    const Wide half = Wide{1} << (k - 1);
    r.halfway = rest == half;
    if (rest > half || (rest == half && q % 2 == 1)) ++q;
  }
  const Wide integerPart = q / scale;
  std::string fractionDigits = wideDigits(q % scale);
  fractionDigits.insert(0, static_cast<std::size_t>(d) - fractionDigits.size(), '0');
  std::string text = (integerPart == 0 ? std::string() : wideDigits(integerPart));
  if (std::signbit(x) && q != 0) text.insert(0, "-");
  text += "." + fractionDigits;
  if (text.size() > static_cast<std::size_t>(w)) {
    r.field.assign(static_cast<std::size_t>(w), '*');
    return r;
  }
  if (integerPart == 0 && text.size() < static_cast<std::size_t>(w)) {
    text.insert(text.find('.'), "0");
  }
  r.field = std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
  return r;
}

// Coordinates as the track files write them: the longitude is the quotient rounded to single
// precision, the latitude the quotient in double precision.
double longitudeOf(std::int32_t lonUnits) {
  return static_cast<double>(static_cast<float>(static_cast<double>(lonUnits) / 36000.0));
}
double latitudeOf(std::int32_t latUnits) {
  return static_cast<double>(latUnits) / 36000.0;
}

TEST(EditFixed, ReferenceAgreesWithTheFixedRows) {
  // The reference itself must give the known fields before it can judge anything.
  EXPECT_EQ(referenceFixed(11, 7, 139.01953125).field, "139.0195312");
  EXPECT_TRUE(referenceFixed(11, 7, 139.01953125).halfway);
  EXPECT_EQ(referenceFixed(10, 7, 35.01171875).field, "35.0117188");
  EXPECT_EQ(referenceFixed(9, 7, -0.5).field, "-.5000000");
  EXPECT_EQ(referenceFixed(10, 7, -0.00000004).field, " 0.0000000");
  EXPECT_EQ(referenceFixed(10, 7, 99.99999995).field, "**********");
}

TEST(EditFixed, LongitudesAgreeWithExactRounding) {
  std::vector<std::int32_t> units;
  // Densely around 139 degrees, where float longitudes are multiples of 2^-16 and many of them
  // (the odd multiples of 1/256) lie exactly halfway between two seven-decimal candidates.
  for (std::int32_t u = 139 * 36000 - 3000; u <= 140 * 36000 + 3000; ++u) units.push_back(u);
  // Sparsely over the whole 32-bit range, most of it too wide for F11.7.
  for (std::int64_t u = kMinInt; u <= kMaxInt; u += 40009) {
    units.push_back(static_cast<std::int32_t>(u));
  }
  int halfway = 0;
  for (std::int32_t u : units) {
    const double lon = longitudeOf(u);
    const Reference r = referenceFixed(11, 7, lon);
    if (r.halfway) ++halfway;
    ASSERT_EQ(editedFixed(11, 7, lon), r.field)
        << "lonUnits " << u << ", value " << testing::PrintToString(lon);
  }
  // Without halfway cases the sweep would not have tested the tie rule at all.
  EXPECT_GT(halfway, 0);
}

TEST(EditFixed, LatitudesAgreeWithExactRounding) {
  for (std::int32_t u = -400 * 36000; u <= 400 * 36000; u += 7) {
    const double lat = latitudeOf(u);
    ASSERT_EQ(editedFixed(10, 7, lat), referenceFixed(10, 7, lat).field) << "latUnits " << u;
    ASSERT_EQ(editedFixed(11, 7, lat), referenceFixed(11, 7, lat).field) << "latUnits " << u;
  }
}

TEST(EditFixed, ArbitraryDoublesAgreeWithExactRounding) {
  // Doubles of every magnitude from 2^-40 to 2^12, of either sign, and every width that can hold
  // them or not, including values that are exact ties at fewer decimals.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> exponents(-40, 12);
  std::uniform_int_distribution<std::uint64_t> mantissas(0, (std::uint64_t{1} << 52) - 1);
  std::uniform_int_distribution<int> lowBitsCleared(0, 52);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t mantissa = (std::uint64_t{1} << 52) | mantissas(random);
    mantissa &= ~((std::uint64_t{1} << lowBitsCleared(random)) - 1);  // few binary digits: ties
    double x = std::ldexp(static_cast<double>(mantissa), exponents(random) - 52);
    if (i % 2 == 1) x = -x;
    for (const auto& [w, d] : {std::pair{10, 7}, std::pair{11, 7}, std::pair{8, 3}, std::pair{5, 1},
                               std::pair{20, 12}}) {
      ASSERT_EQ(editedFixed(w, d, x), referenceFixed(w, d, x).field)
          << "F" << w << "." << d << " of " << testing::PrintToString(x);
    }
  }
}

// Values whose scaled magnitude lies within a hair of a half, on either side: where a rounding
// done in double precision could go the wrong way, and the exact path has to take over.
TEST(EditFixed, ValuesCloseToAHalfAgreeWithExactRounding) {
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<std::int64_t> integers(0, 9999999999);
  const double offsets[] = {0.0,     0x1p-12, 0x1p-17, 0x1p-18, 0x1p-19, 0x1.8p-19,
                            0x1p-20, 0x1p-21, 0x1p-26, 0x1p-33, 0x1p-40};
  for (int i = 0; i < 5000; ++i) {
    const auto k = static_cast<double>(integers(random) >> (i % 24));
    for (double offset : offsets) {
      for (double y : {k + 0.5 + offset, k + 0.5 - offset}) {
        for (double x : {y / 1e7, -y / 1e7, std::nextafter(y / 1e7, 0.0), y / 1e3}) {
          for (const auto& [w, d] :
               {std::pair{10, 7}, std::pair{11, 7}, std::pair{16, 7}, std::pair{14, 3}}) {
            ASSERT_EQ(editedFixed(w, d, x), referenceFixed(w, d, x).field)
                << "F" << w << "." << d << " of " << testing::PrintToString(x);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Aw

struct CharsCase {
  int w;
  std::string value;
  std::string field;
};

void PrintTo(const CharsCase& c, std::ostream* os) {
  *os << 'A' << c.w << " of " << testing::PrintToString(c.value);
}

class EditChars : public testing::TestWithParam<CharsCase> {};

TEST_P(EditChars, WritesTheField) {
  const CharsCase& c = GetParam();
  EXPECT_EQ(editedChars(c.w, c.value), c.field) << testing::PrintToString(c);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EditFields, EditChars, testing::Values(
    CharsCase{5, "AB", "   AB"},                 // blanks go in front, not behind
    CharsCase{2, "ABCDE", "AB"},                 // the leftmost bytes are kept
    CharsCase{4, "AB  ", "AB  "},                // trailing blanks are part of the value
    CharsCase{1, "A", "A"},
    // Shift-JIS bytes pass unchanged, and a width cuts between bytes, not characters.
    CharsCase{4, "\x93\x8c\x8b\x9e", "\x93\x8c\x8b\x9e"},
    CharsCase{3, "\x93\x8c\x8b\x9e", "\x93\x8c\x8b"},
    CharsCase{3, std::string("\0A\x7f", 3), std::string("\0A\x7f", 3)}));
// clang-format on

}  // namespace
}  // namespace roadtrk
