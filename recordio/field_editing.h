// Editing of single values into fixed-width output fields. Each writes exactly w bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace roadtrk {

// Iw.m: at least m digits, a minus sign for negative values, right-justified; w asterisks when
// the text does not fit. I5: -12 -> "  -12"; I5.5: 123 -> "00123", -12 -> "*****".
void editInteger(char* out, int w, int m, std::int32_t value);

// Fw.d: the exact binary value rounded to d decimals, ties to even; no sign when the rounded value
// is zero; a "0" before the point only where it fits. F10.7: 35.01171875 -> "35.0117188",
// -0.00000004 -> " 0.0000000"; F9.7: -0.5 -> "-.5000000"; F10.7: -35.5 -> "**********".
void editFixed(char* out, int w, int d, double value);

// Aw of a field of length L: right-justified with blanks when w > L, its leftmost w bytes when
// w < L. A5 of "AB" -> "   AB"; A2 of "ABCDE" -> "AB".
void editChars(char* out, int w, const char* data, std::size_t size);

}  // namespace roadtrk
