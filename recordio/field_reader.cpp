#include "recordio/field_reader.h"

#include <cstring>
#include <string_view>

namespace roadtrk {

IntegerScan scanIntegerField(const char* data, std::size_t size, std::int32_t& value,
                             std::size_t& length) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  bool started = false;  // a sign or a digit has been seen
  IntegerScan result = IntegerScan::ok;
  std::size_t i = 0;
  for (; i < size; ++i) {
    const char c = data[i];
    if (c >= '0' && c <= '9') {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > 2147483648u) return IntegerScan::invalid;
      started = true;
    } else if (c == ' ') {
      continue;
    } else if ((c == '-' || c == '+') && !started) {
      negative = c == '-';
      started = true;
    } else if (c == ',') {
      result = IntegerScan::comma;
      break;
    } else {
      return IntegerScan::invalid;
    }
  }
  if (!negative && magnitude > 2147483647u) return IntegerScan::invalid;
  value =
      negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
  length = i;
  return result;
}

namespace {

// An eight-column field of blanks followed by digits, the usual look of a coordinate, converted
// eight bytes at a time; false for anything else (a sign, a comma, a blank between digits), which
// the byte-wise scan then decides.
bool convertEightColumns(const char* data, std::int32_t& value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t v;
  std::memcpy(&v, data, 8);  // column 1 in the lowest byte
  const std::uint64_t z = v ^ (kOnes * ' ');
  const std::uint64_t blank = (~(((z & kLow7) + kLow7) | z | kLow7)) >> 7;  // 1 in each blank byte
  const std::uint64_t blankMask = blank * 0xFF;
  if ((blankMask & (blankMask + 1)) != 0) return false;  // blanks only before the digits
  const std::uint64_t digits = v + blank * 0x10;         // leading blanks read as "0"
  if ((digits & (kOnes * 0xF0)) != kOnes * 0x30 ||
      ((digits + kOnes * 0x06) & (kOnes * 0xF0)) != kOnes * 0x30) {
    return false;
  }
  std::uint64_t x = digits - kOnes * '0';
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;      // pairs of digits
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;    // groups of four
  x = (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFFu;  // all eight
  value = static_cast<std::int32_t>(x);
  return true;
}

}  // namespace

bool convertIntegerField(const char* data, std::size_t size, std::int32_t& value) {
  std::size_t length;
  return scanIntegerField(data, size, value, length) == IntegerScan::ok;
}

FieldStatement::FieldStatement(std::int32_t unit, const Layout& layout, OnEndOfFile onEnd)
    : unit_(&beginRead(unit)), layout_(&layout), onEnd_(onEnd) {
  nextRecord();
}

bool FieldStatement::nextRecord() {
  if (!fetchRecord(*unit_, layout_->inputSpan, record_)) {
    ended_ = true;
    if (onEnd_ == OnEndOfFile::fail) {
      failRun(Failure::endOfFileDuringRead, unit_->number,
              std::string_view(unit_->name, unit_->nameSize));
    }
    return false;
  }
  column_ = 0;
  field_ = 0;
  return true;
}

// Passes over nX (and any literal) to the next field that takes a target, reading the next record
// when the layout is used up.
const Field* FieldStatement::nextDataField() {
  if (field_ < layout_->count && layout_->fields[field_].takesItem() && !ended_) {
    return &layout_->fields[field_++];
  }
  if (ended_ || layout_->dataFields == 0) return nullptr;
  for (;;) {
    if (field_ == layout_->count && !nextRecord()) return nullptr;
    const Field& f = layout_->fields[field_++];
    if (f.takesItem()) return &f;
    column_ += f.width;
  }
}

bool FieldStatement::next(std::int32_t& target) {
  const Field* f = nextDataField();
  if (f == nullptr) return false;
  // The field's columns that the record holds; the rest read as blanks, which change nothing.
  const std::size_t have = column_ < record_.size ? record_.size - column_ : 0;
  const std::size_t width = f->width < have ? f->width : have;
  if (width == 8 && convertEightColumns(record_.data + column_, target)) {
    column_ += 8;
    return true;
  }
  std::size_t length = 0;
  switch (scanIntegerField(record_.data + column_, width, target, length)) {
    case IntegerScan::ok:
      column_ += f->width;
      return true;
    case IntegerScan::comma:  // the field ends early; the next one starts after the comma
      column_ += length + 1;
      return true;
    case IntegerScan::invalid:
      break;
  }
  failRun(Failure::inputConversion, unit_->number, std::string_view(unit_->name, unit_->nameSize));
}

bool FieldStatement::next(MutableChars target) {
  const Field* f = nextDataField();
  if (f == nullptr) return false;
  // Aw into a target of length L: left-justified and padded when w < L, the rightmost L bytes
  // when w > L. Columns past the end of the record are blanks.
  std::size_t w = f->width;
  std::size_t skip = w > target.size ? w - target.size : 0;
  std::size_t n = w - skip;
  std::size_t from = column_ + skip;
  std::size_t have = from < record_.size ? record_.size - from : 0;
  if (have > n) have = n;
  if (have > 0) std::memcpy(target.data, record_.data + from, have);
  std::memset(target.data + have, ' ', target.size - have);
  column_ += w;
  return true;
}

}  // namespace roadtrk
