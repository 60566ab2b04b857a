// Fixed-column reading by a record layout.
//
//   constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));
//   readFields<LedgerRecord>(io, 10, OnEndOfFile::fail, scratch, code, a, b, seg1, seg2, seg3);
//
// Targets are filled one at a time in list order; when the layout is used up and targets remain,
// the next record is read and the layout applies again from its start, so (5(I8,I8)) reads n points
// from ceil(n/5) records. Short records read as if padded with blanks.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "recordio/integer_columns.h"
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
  // Whether the constructor reads the first record, or the first target does (or finish(), when
  // there is none): readFields and readFieldsEach take it straight from the input block.
  enum class FirstRecord : std::uint8_t { now, later };

  FieldStatement(RecordIo& io, std::int32_t unit, const Layout& layout, OnEndOfFile onEnd,
                 FirstRecord first = FirstRecord::now);

  // Each returns false once the end of the input has been met (with an end-of-file branch).
  bool next(std::int32_t& target) {
    // The common case inline: the next field is an integer of blanks and digits, of at most eight
    // columns, all in the record.
    if (field_ < layout_->count && !ended_) {
      const Field& f = layout_->fields[field_];
      if (f.kind == FieldKind::integer && f.width <= 8 && column_ + f.width <= record_.size &&
          convertColumns(record_.data + column_, f.width, target)) {
        ++field_;
        column_ += f.width;
        return true;
      }
    }
    return nextByScan(target);
  }
  bool next(MutableChars target);
  template <std::size_t N>
  bool next(CharField<N>& target) {
    return next(MutableChars{target.data(), N});
  }

  // The fields of a whole record at once, one target for each of the first data fields of L (the
  // statement's layout): true when the record has all of L's columns and no field needs the
  // byte-wise scan (a comma, a sign, a blank between digits); else false, and next() goes on
  // field by field from the record's start. The next record is read first when the current one
  // is used up.
  template <const Layout& L, class... Targets>
  bool tryWholeRecord(Targets&... targets);

  // The last, short record of a statement of integer fields: true when the next record, where it
  // lies in the input block, ends right after the columns of the first fields, one for each
  // target, and they have the usual look; else false, and next() reads it field by field.
  template <const Layout& L, class... Targets>
  bool tryShortLastRecord(Targets&... targets);

  // Aw into `target` from the field's columns at `data`, of which the record holds `have`.
  static void takeChars(const char* data, std::size_t have, std::size_t w, MutableChars target);

  // The end of the statement: a statement that has read no record reads one.
  ReadStatus finish() {
    if (!started_) nextRecord();
    return status();
  }

  ReadStatus status() const { return ended_ ? ReadStatus::endOfFile : ReadStatus::done; }

 private:
  bool nextByScan(std::int32_t& target);
  const Field* nextDataField();

  bool nextRecord();

  // Records taken where they lie in the input block, with no copy, for tryWholeRecord and
  // tryShortLastRecord.

  // The next record's start, when the block holds `columns` columns of it and two bytes more and
  // it does not start with control-Z; else null.
  const char* nextRecordInBlock(std::size_t columns) const;
  // All of L's fields of the next record into `targets`, when the block holds the record through
  // its line end and no field needs the byte-wise scan; else false, the input left unmoved.
  template <const Layout& L, class Targets>
  bool tryWholeRecordInBlock(const Targets& targets);
  // The bytes through a line end right after the first `columns` columns of `record`, or 0.
  static std::size_t lineEndAfter(const char* record, std::size_t columns);
  // Makes the record the current one, used up, and moves the input on past its line end.
  void advancePastRecord(const char* record, std::size_t size, std::size_t through);

  Unit* unit_;
  const Layout* layout_;
  OnEndOfFile onEnd_;
  RecordView record_{};
  std::size_t column_ = 0;  // 0-based
  std::size_t field_ = 0;
  bool ended_ = false;
  bool started_ = false;  // a record has been asked for
};

namespace detail {

template <const Layout& L>
constexpr std::size_t columnOf(std::size_t field) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < field; ++i) column += L.fields[i].width;
  return column;
}

// A narrow integer field (at most eight columns) with a target, taken with the one after it when
// that is one too: the two are converted together.
enum class Narrow : std::uint8_t { no, alone, withNext, withPrevious };

template <const Layout& L, std::size_t kTargets>
constexpr std::array<Narrow, kMaxLayoutFields> narrowFields() {
  std::array<Narrow, kMaxLayoutFields> narrow{};
  for (std::size_t i = 0; i < L.count; ++i) {
    const Field& f = L.fields[i];
    if (f.kind == FieldKind::integer && f.width <= 8 && notation::itemOf<L>(i) < kTargets) {
      narrow[i] = i > 0 && narrow[i - 1] == Narrow::alone ? Narrow::withPrevious : Narrow::alone;
      if (narrow[i] == Narrow::withPrevious) narrow[i - 1] = Narrow::withNext;
    }
  }
  return narrow;
}

// Field I of L into its target, when I is a data field with a target; false when the field needs
// the byte-wise reading.
template <const Layout& L, std::size_t I, class Targets>
[[gnu::always_inline]] inline bool takeField(const char* record, const Targets& targets) {
  constexpr Field f = L.fields[I];
  constexpr std::size_t column = columnOf<L>(I);
  constexpr Narrow narrow = narrowFields<L, std::tuple_size_v<Targets>>()[I];
  if constexpr (!f.takesItem()) {
    return true;
  } else if constexpr (constexpr std::size_t k = notation::itemOf<L, I>();
                       k >= std::tuple_size_v<Targets>) {
    return true;
  } else if constexpr (narrow == Narrow::withNext) {
    constexpr Field next = L.fields[I + 1];
    if constexpr (f.width == 8 && next.width == 8) {  // a point: sixteen columns in one load
      return convertTwoEightColumnFields(record + column, std::get<k>(targets),
                                         std::get<k + 1>(targets));
    }
    return convertTwoWords(columnsWord(record + column, f.width),
                           columnsWord(record + column + f.width, next.width), std::get<k>(targets),
                           std::get<k + 1>(targets));
  } else if constexpr (narrow == Narrow::withPrevious) {
    return true;  // taken with the field before
  } else if constexpr (f.kind == FieldKind::integer && f.width <= 8) {
    return convertColumns(record + column, f.width, std::get<k>(targets));
  } else if constexpr (f.kind == FieldKind::integer && f.width <= 16) {
    return convertWideColumns(record + column, f.width, std::get<k>(targets));
  } else if constexpr (f.kind == FieldKind::integer) {
    std::size_t length;
    return scanIntegerField(record + column, f.width, std::get<k>(targets), length) ==
           IntegerScan::ok;
  } else {
    auto& target = std::get<k>(targets);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(target)>, MutableChars>) {
      FieldStatement::takeChars(record + column, f.width, f.width, target);
    } else {
      // A character field of known length: the same rule as takeChars, with sizes known here.
      constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(target)>>;
      constexpr std::size_t skip = f.width > n ? f.width - n : 0;
      constexpr std::size_t copied = f.width - skip;
      std::memcpy(target.data(), record + column + skip, copied);
      std::memset(target.data() + copied, ' ', n - copied);
    }
    return true;
  }
}

template <const Layout& L>
constexpr bool integersOnly() {
  for (std::size_t i = 0; i < L.count; ++i) {
    if (L.fields[i].kind != FieldKind::integer) return false;
  }
  return true;
}

// Whether a record at `record` ends within the layout's columns (a line feed among them, or a CR
// LF right at their end), looking only at the columns that no integer field's conversion checks.
template <const Layout& L>
bool endsAmongColumns(const char* record) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < L.count; ++i) {
    const Field& f = L.fields[i];
    if (f.kind != FieldKind::integer) {
      for (std::size_t k = 0; k < f.width; ++k) {
        if (record[column + k] == '\n') return true;
      }
    }
    column += f.width;
  }
  return record[L.inputSpan - 1] == '\r' && record[L.inputSpan] == '\n';
}

template <const Layout& L, std::size_t... I, class Targets>
[[gnu::always_inline]] inline bool takeFields(const char* record, const Targets& targets,
                                              std::index_sequence<I...>) {
  // Every field is taken; one test at the end.
  return ((static_cast<unsigned>(takeField<L, I>(record, targets))) & ... & 1u) != 0;
}

}  // namespace detail

// The next record where it lies in the input block, when the block holds its first `columns`
// columns and the two bytes after them; else null. Fields are converted even after one fails,
// and a failure sends the statement to read the record field by field, which gives every target
// its value again: unless the record is one of only control-Z, which may end the input. So a
// record that starts with control-Z is left to fetchRecord, before any target is touched.
inline const char* FieldStatement::nextRecordInBlock(std::size_t columns) const {
  const InputBuffer& in = unit_->in;
  if (in.end - in.pos < columns + 2) return nullptr;
  const char* const record = in.block + in.pos;
  return record[0] == '\x1A' ? nullptr : record;
}

inline std::size_t FieldStatement::lineEndAfter(const char* record, std::size_t columns) {
  if (record[columns] == '\n') return columns + 1;
  if (record[columns] == '\r' && record[columns + 1] == '\n') return columns + 2;
  return 0;
}

// The record at `record`, of `size` bytes, is the statement's current one, used up; the input
// goes on after its line end, `through` bytes from its start.
inline void FieldStatement::advancePastRecord(const char* record, std::size_t size,
                                              std::size_t through) {
  unit_->in.pos += through;
  ++unit_->in.records;
  started_ = true;
  record_ = {record, size};
  field_ = layout_->count;
  column_ = size;
}

// The next record taken whole where it lies in the input block, without looking for its end
// first: a record whose first columns are all blanks and digits has no line feed among them, so
// its end is searched for only after them, where it usually follows at once.
template <const Layout& L, class Targets>
bool FieldStatement::tryWholeRecordInBlock(const Targets& targets) {
  const char* const record = nextRecordInBlock(L.inputSpan);
  if (record == nullptr) return false;
  if constexpr (!detail::integersOnly<L>()) {
    // Character and skipped columns may hold any byte: the record must not end among them.
    if (detail::endsAmongColumns<L>(record)) return false;
  }
  if (!detail::takeFields<L>(record, targets, std::make_index_sequence<L.count>{})) return false;
  std::size_t size = L.inputSpan;  // the record's length: up to its line feed, without a CR
  std::size_t through = lineEndAfter(record, size);
  if (through == 0) {
    const InputBuffer& in = unit_->in;
    const void* lf = std::memchr(record + size, '\n', in.end - in.pos - size);
    if (lf == nullptr) return false;  // the block may end inside the record: the long way
    size = static_cast<std::size_t>(static_cast<const char*>(lf) - record);
    through = size + 1;
    if (record[size - 1] == '\r') --size;
  }
  advancePastRecord(record, size, through);
  return true;
}

template <const Layout& L, class... Targets>
bool FieldStatement::tryShortLastRecord(Targets&... targets) {
  static_assert(detail::integersOnly<L>() && sizeof...(Targets) < L.count);
  constexpr std::size_t span = detail::columnOf<L>(sizeof...(Targets));
  if (ended_ || (started_ && field_ != L.count)) return false;
  const char* const record = nextRecordInBlock(span);
  if (record == nullptr ||
      !detail::takeFields<L>(record, std::tie(targets...), std::make_index_sequence<L.count>{})) {
    return false;
  }
  const std::size_t through = lineEndAfter(record, span);
  if (through == 0) return false;
  advancePastRecord(record, span, through);
  return true;
}

template <const Layout& L, class... Targets>
bool FieldStatement::tryWholeRecord(Targets&... targets) {
  static_assert(!L.wholeItems && L.inputSpan <= kMaxInputSpan);
  if (ended_) return false;
  const auto list = std::tie(targets...);
  if (field_ == L.count || !started_) {
    if (tryWholeRecordInBlock<L>(list)) return true;
    if (!nextRecord()) return false;
  }
  if (field_ != 0 || record_.size < L.inputSpan ||
      !detail::takeFields<L>(record_.data, list, std::make_index_sequence<L.count>{})) {
    return false;
  }
  field_ = L.count;
  column_ = L.inputSpan;
  return true;
}

template <const Layout& L, class... Targets>
ReadStatus readFields(RecordIo& io, std::int32_t unit, OnEndOfFile onEnd, Targets&... targets) {
  static_assert(L.inputSpan <= kMaxInputSpan, "record layout too wide for the reader");
  static_assert(!L.wholeItems, "an input field needs its width");
  static_assert(notation::itemsFit<L, Targets...>(true),
                "the targets do not fit the data fields of the layout");
  FieldStatement statement(io, unit, L, onEnd, FieldStatement::FirstRecord::later);
  if constexpr (sizeof...(Targets) <= L.dataFields) {
    if (statement.tryWholeRecord<L>(targets...)) return ReadStatus::done;
  }
  (statement.next(targets) && ...);
  return statement.finish();
}

// `count` sets of integer targets read by one statement, the i-th set (i from 1) being the targets
// that targetsOf(i) ties together: the same as one readFields with all of them in order, the
// layout taken again for each record. A link's points, longitude then latitude:
//
//   readFieldsEach<PointLine>(io, 10, onEnd, n, [](auto i) { return std::tie(lon[i], lat[i]); });
template <const Layout& L, class TargetsOf>
ReadStatus readFieldsEach(RecordIo& io, std::int32_t unit, OnEndOfFile onEnd, std::int32_t count,
                          TargetsOf targetsOf) {
  static_assert(L.inputSpan <= kMaxInputSpan, "record layout too wide for the reader");
  static_assert(L.dataFields != 0 && L.dataFields == L.count, "integer fields only");
  using Set = decltype(targetsOf(1));
  constexpr std::size_t kSet = std::tuple_size_v<Set>;
  const auto addressesOf = [&](std::int32_t i) {
    return std::apply(
        [](auto&... target) {
          static_assert((std::is_same_v<decltype(target), std::int32_t&> && ...),
                        "the targets must be std::int32_t");
          return std::array<std::int32_t*, kSet>{&target...};
        },
        targetsOf(i));
  };
  FieldStatement statement(io, unit, L, onEnd, FieldStatement::FirstRecord::later);
  const std::int64_t total = std::int64_t{count > 0 ? count : 0} * std::int64_t{kSet};
  std::array<std::int32_t*, kSet> set{};
  std::int32_t i = 0;
  std::size_t j = kSet;  // the next target is set[j]; kSet: take the next set first
  constexpr auto kPerRecord = static_cast<std::int64_t>(L.count);
  // A record whose fields are whole sets: its fields go straight into the sets' targets.
  const auto tryRecordOfSets = [&]<std::size_t... S>(std::index_sequence<S...>) {
    return std::apply([&](auto&... target) { return statement.tryWholeRecord<L>(target...); },
                      std::tuple_cat(targetsOf(i + 1 + static_cast<std::int32_t>(S))...));
  };
  // The statement's last sets, fewer than a record holds, from a record that ends after them.
  const auto tryShortRecordOfLastSets = [&]<std::size_t... R>(std::size_t sets,
                                                              std::index_sequence<R...>) {
    const auto take = [&]<std::size_t... S>(std::index_sequence<S...>) {
      return std::apply([&](auto&... target) { return statement.tryShortLastRecord<L>(target...); },
                        std::tuple_cat(targetsOf(i + 1 + static_cast<std::int32_t>(S))...));
    };
    // R = 0 would be no set at all; the sets wanted are one of 1 to L.count / kSet - 1.
    return ((R != 0 && sets == R && take(std::make_index_sequence<R>{})) || ...);
  };
  // Where a record splits sets: a whole record's worth of values, handed out afterwards.
  const auto tryRecordIntoValues = [&](std::int32_t(&values)[L.count]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return statement.tryWholeRecord<L>(values[I]...);
    }
    (std::make_index_sequence<L.count>{});
  };
  for (std::int64_t done = 0; done < total;) {
    // A record is taken whole while the statement wants all of its fields; the last one of a
    // link, often short, goes field by field. (Should a whole record fail after some fields,
    // reading it field by field gives every one of them its value again.)
    if constexpr (L.count % kSet == 0) {
      if (j == kSet && total - done >= kPerRecord &&
          tryRecordOfSets(std::make_index_sequence<L.count / kSet>{})) {
        i += static_cast<std::int32_t>(L.count / kSet);
        done += kPerRecord;
        continue;
      }
      if (j == kSet && total - done < kPerRecord &&
          tryShortRecordOfLastSets(static_cast<std::size_t>(total - done) / kSet,
                                   std::make_index_sequence<L.count / kSet>{})) {
        break;  // the statement's last targets
      }
    } else {
      std::int32_t values[L.count];
      if (total - done >= kPerRecord && tryRecordIntoValues(values)) {
        for (std::size_t k = 0; k < L.count; ++k) {
          if (j == kSet) {
            set = addressesOf(++i);
            j = 0;
          }
          *set[j++] = values[k];
        }
        done += kPerRecord;
        continue;
      }
    }
    if (j == kSet) {
      set = addressesOf(++i);
      j = 0;
    }
    if (!statement.next(*set[j++])) return ReadStatus::endOfFile;
    ++done;
  }
  return statement.finish();
}

}  // namespace roadtrk
