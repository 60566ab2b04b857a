// Integer fields of the usual look, blanks followed by digits, converted a word at a time. Each
// conversion says false for anything else (a sign, a comma, a blank between digits, a value
// beyond 32 bits), which the byte-wise scan of the record reader then decides.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace roadtrk {

// The w columns (at most eight) at `data` as one word, the first column in the lowest byte, and
// blanks in front of a narrower field's columns: they change nothing. Eight bytes must be
// readable at `data`: those after the field's w columns are left out.
inline std::uint64_t columnsWord(const char* data, std::size_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t v;
  std::memcpy(&v, data, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  if (w < 8) {
    const unsigned shift = static_cast<unsigned>(8 * (8 - w));
    v = (v << shift) | ((kOnes * ' ') >> (64 - shift));
  }
  return v;
}

// The value of a word of columns.
inline bool convertWord(std::uint64_t v, std::int32_t& value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t notBlank = v ^ (kOnes * ' ');
  if (notBlank == 0) {
    value = 0;
    return true;
  }
  // The lowest byte that is not a blank starts the digits; the blanks before it read as "0", and
  // a blank after it fails the digit test below.
  const std::uint64_t leading = (std::uint64_t{1} << (std::countr_zero(notBlank) & 0x38)) - 1;
  const std::uint64_t digits = v | (leading & (kOnes * 0x10));
  // 0x30-0x39 only: the high nibble is 3, and stays 3 when 6 is added to the low one.
  constexpr std::uint64_t kHigh = kOnes * 0xF0;
  if ((((digits & kHigh) ^ (kOnes * 0x30)) |
       (((digits + kOnes * 0x06) & kHigh) ^ (kOnes * 0x30))) != 0) {
    return false;
  }
  // Neighbouring digits, pairs and groups of four are combined by one multiplication each.
  std::uint64_t x = ((digits & (kOnes * 0x0F)) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  value = static_cast<std::int32_t>(((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
  return true;
}

// A field of at most eight columns, eight bytes at a time (see columnsWord).
inline bool convertColumns(const char* data, std::size_t w, std::int32_t& value) {
  return convertWord(columnsWord(data, w), value);
}

// The same for nine to sixteen columns, as two conversions: the first w - 8 columns and the last
// eight, where a digit in the first part allows no blank in the second. False also for a value
// beyond 32 bits, which the byte-wise scan then refuses.
inline bool convertWideColumns(const char* data, std::size_t w, std::int32_t& value) {
  std::int32_t high, low;
  if (!convertColumns(data, w - 8, high) || !convertColumns(data + w - 8, 8, low)) return false;
  if (data[w - 9] != ' ' && data[w - 8] == ' ') return false;
  const std::uint64_t v =
      static_cast<std::uint64_t>(high) * 100000000u + static_cast<std::uint64_t>(low);
  if (v > 2147483647u) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

#if defined(__SSE2__)
// Two words of columns, side by side in the halves of one vector.
inline bool convertVector(__m128i v, std::int32_t& first, std::int32_t& second) {
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  // A blank after a column that is not one (the columns of a field run from the low byte of its
  // half up).
  const __m128i blankAfterText = _mm_andnot_si128(_mm_slli_epi64(blank, 8), blank);
  const __m128i misplaced = _mm_and_si128(blankAfterText, _mm_slli_epi64(_mm_set1_epi8(-1), 8));
  const __m128i digits = _mm_andnot_si128(blank, _mm_sub_epi8(v, _mm_set1_epi8('0')));
  const __m128i notDigit = _mm_subs_epu8(digits, _mm_set1_epi8(9));  // nonzero above 9
  const __m128i bad = _mm_or_si128(misplaced, notDigit);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return false;
  // Digits to pairs (16-bit lanes), pairs to fours (32-bit), fours to eights (64-bit): the first
  // of each two is the more significant.
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i eights =
      _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
  first = _mm_cvtsi128_si32(eights);
  second = _mm_cvtsi128_si32(_mm_srli_si128(eights, 8));
  return true;
}
#endif

// Two words of columns (two neighbouring fields of a record) converted together; nothing is
// changed unless both are of the usual look.
inline bool convertTwoWords(std::uint64_t a, std::uint64_t b, std::int32_t& first,
                            std::int32_t& second) {
#if defined(__SSE2__)
  return convertVector(_mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a)), first,
                       second);
#else
  std::int32_t x, y;
  if (!convertWord(a, x) || !convertWord(b, y)) return false;
  first = x;
  second = y;
  return true;
#endif
}

// Two neighbouring fields of eight columns each (16 bytes at `data`), a point of a point line.
inline bool convertTwoEightColumnFields(const char* data, std::int32_t& first,
                                        std::int32_t& second) {
#if defined(__SSE2__)
  return convertVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), first, second);
#else
  return convertTwoWords(columnsWord(data, 8), columnsWord(data + 8, 8), first, second);
#endif
}

}  // namespace roadtrk
