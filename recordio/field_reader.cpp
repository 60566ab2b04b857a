#include "recordio/field_reader.h"

#include <cstring>
#include <string_view>

#include "recordio/failure.h"
#include "recordio/units.h"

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

bool convertIntegerField(const char* data, std::size_t size, std::int32_t& value) {
  std::size_t length;
  return scanIntegerField(data, size, value, length) == IntegerScan::ok;
}

FieldStatement::FieldStatement(RecordIo& io, std::int32_t unit, const Layout& layout,
                               OnEndOfFile onEnd, FirstRecord first)
    : unit_(&statementUnit(io, unit)), layout_(&layout), onEnd_(onEnd), field_(layout.count) {
  if (first == FirstRecord::now) nextRecord();
}

bool FieldStatement::nextRecord() {
  started_ = true;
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

bool FieldStatement::nextByScan(std::int32_t& target) {
  const Field* f = nextDataField();
  if (f == nullptr) return false;
  // The first field of a new record comes here too: the usual look first.
  if (f->kind == FieldKind::integer && f->width <= 8 && column_ + f->width <= record_.size &&
      convertColumns(record_.data + column_, f->width, target)) {
    column_ += f->width;
    return true;
  }
  // The field's columns that the record holds; the rest read as blanks, which change nothing.
  const std::size_t have = column_ < record_.size ? record_.size - column_ : 0;
  const std::size_t width = f->width < have ? f->width : have;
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

void FieldStatement::takeChars(const char* data, std::size_t have, std::size_t w,
                               MutableChars target) {
  // Aw into a target of length L: left-justified and padded when w < L, the rightmost L bytes
  // when w > L. Columns past the end of the record are blanks.
  const std::size_t skip = w > target.size ? w - target.size : 0;
  const std::size_t n = have > skip ? have - skip : 0;
  if (n > 0) std::memcpy(target.data, data + skip, n);
  std::memset(target.data + n, ' ', target.size - n);
}

bool FieldStatement::next(MutableChars target) {
  const Field* f = nextDataField();
  if (f == nullptr) return false;
  const std::size_t w = f->width;
  if (column_ < record_.size) {
    const std::size_t rest = record_.size - column_;
    takeChars(record_.data + column_, rest < w ? rest : w, w, target);
  } else {
    takeChars(record_.data, 0, w, target);
  }
  column_ += w;
  return true;
}

}  // namespace roadtrk
