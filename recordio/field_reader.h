// Fixed-column reading by a record layout.
//
//   constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));
//   readFields<LedgerRecord>(10, OnEndOfFile::fail, scratch, code, a, b, seg1, seg2, seg3);
//
// Targets are filled one at a time in list order; when the layout is used up and targets remain,
// the next record is read and the layout applies again from its start, so (5(I8,I8)) reads n points
// from ceil(n/5) records. Short records read as if padded with blanks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/record_input.h"
#include "recordio/record_layout.h"

namespace roadtrk {

// Iw: the columns of an integer field. Blanks are ignored wherever they stand; one sign may come
// before the digits; all blanks give 0. False for any other byte or a value outside 32 bits.
// "  -  7" -> -7, "1 2" -> 12, "2147483648" -> false.
bool convertIntegerField(const char* data, std::size_t size, std::int32_t& value);

// The same for the columns of a field in a record, where a comma ends the field early: comma when
// it did, with `length` the columns before it.
enum class IntegerScan : std::uint8_t { ok, comma, invalid };
IntegerScan scanIntegerField(const char* data, std::size_t size, std::int32_t& value,
                             std::size_t& length);

// One readFields statement in progress. The constructor reads the statement's first record.
class FieldStatement {
 public:
  FieldStatement(std::int32_t unit, const Layout& layout, OnEndOfFile onEnd);

  // Each returns false once the end of the input has been met (with an end-of-file branch).
  bool next(std::int32_t& target);
  bool next(MutableChars target);
  template <std::size_t N>
  bool next(CharField<N>& target) {
    return next(MutableChars{target.data(), N});
  }

  ReadStatus status() const { return ended_ ? ReadStatus::endOfFile : ReadStatus::done; }

 private:
  const Field* nextDataField();
  bool nextRecord();

  Unit* unit_;
  const Layout* layout_;
  OnEndOfFile onEnd_;
  RecordView record_{};
  std::size_t column_ = 0;  // 0-based
  std::size_t field_ = 0;
  bool ended_ = false;
};

template <const Layout& L, class... Targets>
ReadStatus readFields(std::int32_t unit, OnEndOfFile onEnd, Targets&... targets) {
  static_assert(L.inputSpan <= kMaxInputSpan, "record layout too wide for the reader");
  static_assert(!L.wholeItems, "an input field needs its width");
  static_assert(notation::itemsFit<L, Targets...>(true),
                "the targets do not fit the data fields of the layout");
  FieldStatement statement(unit, L, onEnd);
  (statement.next(targets) && ...);
  return statement.status();
}

}  // namespace roadtrk
