#include "export/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using trkexport::formatDegrees;
using trkexport::kNumberSize;

std::string degrees(double value) {
  char out[kNumberSize];
  std::size_t n = formatDegrees(value, out);
  EXPECT_EQ(out[n], '\0');
  return std::string(out, n);
}

TEST(FormatDegrees, SevenDecimalsWithSignAndZeros) {
  EXPECT_EQ(degrees(35.6847778), "35.6847778");
  EXPECT_EQ(degrees(139.7111969), "139.7111969");
  EXPECT_EQ(degrees(-70.65), "-70.6500000");
  EXPECT_EQ(degrees(-0.00000004), "0.0000000");  // no negative zero
  EXPECT_EQ(degrees(0.00000005000001), "0.0000001");
  EXPECT_EQ(degrees(-0.5), "-0.5000000");
  EXPECT_EQ(degrees(180), "180.0000000");
  EXPECT_EQ(degrees(89.99999996), "90.0000000");  // rounding carries into the whole degrees
}

TEST(FormatDegrees, AgreesWithExactRoundingOnCoordinates) {
  // Against the C++ library's exactly rounded fixed formatting: equal, or one unit apart where
  // the value lies within a rounding error of a half unit.
  std::mt19937_64 random(16);
  std::uniform_real_distribution<double> coordinate(-180, 180);
  for (int i = 0; i < 200000; ++i) {
    const double value = coordinate(random);
    char exact[kNumberSize];
    auto end = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, 7).ptr;
    const std::string expected(exact, end);
    const std::string got = degrees(value);
    if (got != expected) {
      const double units = value * 1e7;
      EXPECT_LT(std::fabs(std::fabs(units - std::trunc(units)) - 0.5), 1e-6)
          << value << ": " << got << " against " << expected;
    }
  }
}

TEST(FormatHeight, FixedNotationThatXmlSchemaDecimalsAccept) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {100000, "100000"},
      {0.0001, "0.0001"},
      {-0.00005, "-0.00005"},
      {12, "12"},
      {-5.5, "-5.5"},
      {1e-7, "0"},  // below a micrometre
      {-1e-9, "0"},
      {0.0000006, "0.000001"},
      {3.4567891234, "3.456789"},
      {123456.789, "123456.789"},
      {1e12, "1000000000000"},
      {1e300, "999999999999999"},
  };
  for (const Case& c : cases) {
    char out[kNumberSize];
    std::size_t n = trkexport::formatHeight(c.value, out);
    EXPECT_EQ(std::string(out, n), c.text) << c.value;
    EXPECT_EQ(out[n], '\0');
  }
}

}  // namespace

namespace {

// Exact ties at the seventh decimal: 35.12345675 and 139.00000005 scale to x.5 exactly, and go
// up (away from zero) on either side of zero. Rounding half down would give ...567 and ...000.
TEST(FormatDegrees, ExactTiesRoundHalfAwayFromZero) {
  EXPECT_EQ(degrees(35.12345675), "35.1234568");
  EXPECT_EQ(degrees(139.00000005), "139.0000001");
  EXPECT_EQ(degrees(-35.12345675), "-35.1234568");
  EXPECT_EQ(degrees(-139.00000005), "-139.0000001");
  EXPECT_EQ(degrees(35.12345665), "35.1234567");
  EXPECT_EQ(degrees(139.00000015), "139.0000002");
}

// The binary formats hold the number a reader of the printed text takes: the same double, bit for
// bit, ties, negative zero and values past the degrees' range included.
TEST(PrintedDegrees, TheValueOfThePrintedText) {
  const auto read = [](double value) {
    const std::string text = degrees(value);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    return back;
  };
  std::mt19937_64 random(33);
  std::uniform_real_distribution<double> coordinate(-180, 180);
  std::vector<double> values = {35.12345675, -35.12345675, 139.00000005, -0.00000004, 0.0,   -0.0,
                                89.99999996, 180,          -180,         1e9,         -1e12, 5e8};
  for (int i = 0; i < 200000; ++i) values.push_back(coordinate(random));
  for (double value : values) {
    const double got = trkexport::printedDegrees(value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(read(value)))
        << value;
  }
}

// Longitudes end in [-180, 180) as printed: 180 and what prints as 180 are -180.
TEST(NormaliseLongitude, IntoTheRangeAsPrinted) {
  using trkexport::normaliseLongitude;
  EXPECT_EQ(degrees(normaliseLongitude(180.0)), "-180.0000000");
  EXPECT_EQ(degrees(normaliseLongitude(179.99999996)), "-180.0000000");
  EXPECT_EQ(degrees(normaliseLongitude(179.99999995)), "-180.0000000");
  EXPECT_EQ(degrees(normaliseLongitude(179.99999994)), "179.9999999");
  EXPECT_EQ(degrees(normaliseLongitude(-180.0)), "-180.0000000");
  EXPECT_EQ(degrees(normaliseLongitude(-180.00000004)), "-180.0000000");
  EXPECT_EQ(degrees(normaliseLongitude(-180.5)), "179.5000000");
  EXPECT_EQ(degrees(normaliseLongitude(540.25)), "-179.7500000");
  EXPECT_EQ(degrees(normaliseLongitude(139.5)), "139.5000000");
}

}  // namespace
