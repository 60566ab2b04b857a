// Free-format value lists: values separated by commas, blanks, tabs or record ends.
//
//   readValues(io, 10, OnEndOfFile::branch, unused, nodeCount, linkCount, ...);
//
// Two commas with only blanks between them enclose a null value, which leaves its target as it
// was; r*c stands for r values c and r* for r null values; a slash ends the list, leaving the
// remaining targets as they were. A list goes on over record ends and blank records. When every
// target has its value, the rest of the record in which the last value ended is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/record_input.h"
#include "recordio/record_layout.h"

namespace roadtrk {

// The longest value a list may hold; a longer one is a value syntax failure.
inline constexpr std::size_t kMaxValueBytes = 2049;

// One readValues statement in progress. The constructor reads the statement's first record.
class ValueStatement {
 public:
  ValueStatement(RecordIo& io, std::int32_t unit, OnEndOfFile onEnd);

  // Each returns false once the end of the input has been met (with an end-of-file branch).
  bool next(std::int32_t& target);
  bool next(MutableChars target);
  template <std::size_t N>
  bool next(CharField<N>& target) {
    return next(MutableChars{target.data(), N});
  }

  // Ends the statement: the rest of the current record is passed over.
  ReadStatus finish();

 private:
  enum class Token : std::uint8_t { value, null, listEnd, endOfInput };
  Token acquire();
  Token nextToken();
  Token scanValue(int first);
  bool readQuoted(char mark);
  int get();
  void afterValue(int terminator);
  bool endOfInput();
  [[noreturn]] void fail(Failure failure);
  void append(int c);

  Unit* unit_;
  OnEndOfFile onEnd_;
  bool ended_ = false;      // the end of the input was met
  bool listEnded_ = false;  // a slash ended the list
  bool commaSeen_ = true;   // a comma separates the last value from what comes next
  int pushback_ = -2;
  std::int64_t repeatLeft_ = 0;
  bool repeatNull_ = false;
  bool quoted_ = false;
  std::size_t size_ = 0;
  char value_[kMaxValueBytes];
};

template <class... Targets>
ReadStatus readValues(RecordIo& io, std::int32_t unit, OnEndOfFile onEnd, Targets&... targets) {
  static_assert(((notation::ItemKind<Targets>::known &&
                  notation::ItemKind<Targets>::kind != FieldKind::fixed) &&
                 ...),
                "a value list fills integers and character fields");
  ValueStatement statement(io, unit, onEnd);
  (statement.next(targets) && ...);
  return statement.finish();
}

}  // namespace roadtrk
