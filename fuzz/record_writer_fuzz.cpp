// Arbitrary values through every kind of output field. Each field must be exactly w bytes, and
// Fw.d must agree with an exact decimal rounding computed here independently, digit by digit, from
// the double's binary value.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recordio/field_editing.h"

namespace {

// A non-negative big integer, little-endian 32-bit words.
using Big = std::vector<std::uint32_t>;

bool isZero(const Big& b) {
  for (std::uint32_t w : b) {
    if (w != 0) return false;
  }
  return true;
}

// b = b * k + add; returns nothing, grows as needed.
void mulAdd(Big& b, std::uint32_t k, std::uint32_t add) {
  std::uint64_t carry = add;
  for (std::uint32_t& w : b) {
    std::uint64_t v = std::uint64_t{w} * k + carry;
    w = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  if (carry != 0) b.push_back(static_cast<std::uint32_t>(carry));
}

// b = b / k; returns the remainder.
std::uint32_t divSmall(Big& b, std::uint32_t k) {
  std::uint64_t rem = 0;
  for (std::size_t i = b.size(); i-- > 0;) {
    std::uint64_t v = (rem << 32) | b[i];
    b[i] = static_cast<std::uint32_t>(v / k);
    rem = v % k;
  }
  return static_cast<std::uint32_t>(rem);
}

void shiftLeft(Big& b, int bits) {
  std::size_t words = static_cast<std::size_t>(bits) / 32;
  int rest = bits % 32;
  b.insert(b.begin(), words, 0u);
  if (rest != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& w : b) {
      std::uint32_t next = w >> (32 - rest);
      w = (w << rest) | carry;
      carry = next;
    }
    if (carry != 0) b.push_back(carry);
  }
}

// The part of b above its low `bits` bits; b keeps only those low bits.
Big splitHigh(Big& b, int bits) {
  std::size_t words = static_cast<std::size_t>(bits) / 32;
  int rest = bits % 32;
  Big high;
  for (std::size_t i = words; i < b.size(); ++i) {
    std::uint64_t v = b[i] >> rest;
    if (rest != 0 && i + 1 < b.size()) v |= std::uint64_t{b[i + 1]} << (32 - rest);
    high.push_back(static_cast<std::uint32_t>(v));
  }
  if (b.size() > words + 1) b.resize(words + 1);
  if (b.size() == words + 1) b[words] &= rest == 0 ? 0u : (1u << rest) - 1u;
  return high;
}

std::string decimal(Big b) {
  if (isZero(b)) return "";
  std::string s;
  while (!isZero(b)) s.insert(s.begin(), static_cast<char>('0' + divSmall(b, 10)));
  return s;
}

// F editing by the rules: exact value rounded to d decimals, ties to even.
std::string referenceFixed(int w, int d, double x) {
  std::string stars(static_cast<std::size_t>(w), '*');
  if (!std::isfinite(x)) return stars;
  int e = 0;
  double frac = std::frexp(std::fabs(x), &e);  // |x| = frac * 2^e, frac in [0.5, 1)
  auto m = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  e -= 53;  // |x| = m * 2^e exactly
  Big intPart{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
  Big fracNum{0};
  int fracBits = 0;
  if (e >= 0) {
    shiftLeft(intPart, e);
  } else {
    fracBits = -e;
    fracNum = intPart;
    intPart = splitHigh(fracNum, fracBits);
  }
  // d + 1 fraction digits, then whether anything is left.
  std::string digits;
  for (int i = 0; i <= d; ++i) {
    mulAdd(fracNum, 10, 0);
    Big digit = splitHigh(fracNum, fracBits);
    digits.push_back(static_cast<char>('0' + (digit.empty() ? 0 : digit[0])));
  }
  bool sticky = !isZero(fracNum);
  char next = digits.back();
  digits.pop_back();
  int lastDigit =
      d > 0 ? digits.back() - '0' : static_cast<int>(intPart.empty() ? 0 : intPart[0] % 2);
  bool up = next > '5' || (next == '5' && (sticky || lastDigit % 2 == 1));
  std::string intText = decimal(intPart);
  if (up) {
    int i = d - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
      digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      mulAdd(intPart, 1, 1);
      intText = decimal(intPart);
    }
  }
  bool zero = intText.empty() && digits.find_first_not_of('0') == std::string::npos;
  std::string text = intText + "." + digits;
  if (std::signbit(x) && !zero) text = "-" + text;
  if (static_cast<int>(text.size()) > w) return stars;
  if (intText.empty() && static_cast<int>(text.size()) < w) {
    text.insert(text[0] == '-' ? 1 : 0, "0");
  }
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

template <class T>
T take(const std::uint8_t*& p, std::size_t& n) {
  T v{};
  std::size_t k = sizeof v < n ? sizeof v : n;
  std::memcpy(&v, p, k);
  p += k;
  n -= k;
  return v;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    auto kind = take<std::uint8_t>(data, size);
    int w = take<std::uint8_t>(data, size) % 40 + 1;
    char field[64];
    std::memset(field, '#', sizeof field);
    switch (kind % 4) {
      case 0: {
        int m = take<std::uint8_t>(data, size) % (w + 1);
        auto v = take<std::int32_t>(data, size);
        roadtrk::editInteger(field, w, m, v);
        break;
      }
      case 1: {
        if (w < 2) w = 2;
        int d = take<std::uint8_t>(data, size) % (w - 1 < 17 ? w - 1 : 17) + 1;
        double v = take<double>(data, size);
        roadtrk::editFixed(field, w, d, v);
        check(std::string(field, static_cast<std::size_t>(w)) == referenceFixed(w, d, v));
        break;
      }
      case 2: {
        // The program's values: a 32-bit count of 1/36000 degree, float-rounded or not.
        auto units = take<std::int32_t>(data, size);
        double lat = static_cast<double>(units) / 36000.0;
        double lon = static_cast<double>(static_cast<float>(lat));
        roadtrk::editFixed(field, 10, 7, lat);
        check(std::string(field, 10) == referenceFixed(10, 7, lat));
        roadtrk::editFixed(field, 11, 7, lon);
        check(std::string(field, 11) == referenceFixed(11, 7, lon));
        w = 11;
        break;
      }
      case 3: {
        std::size_t n = take<std::uint8_t>(data, size) % 50;
        char text[50];
        std::memset(text, 'x', sizeof text);
        roadtrk::editChars(field, w, text, n);
        break;
      }
    }
    // Exactly w bytes, never one more.
    check(field[w] == '#');
    for (int i = 0; i < w; ++i) check(field[i] != '#');
  }
  return 0;
}
