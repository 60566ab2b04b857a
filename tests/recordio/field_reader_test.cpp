// Fixed-column reading: integer and character fields, commas in integer fields, short records,
// reuse of a layout over several records, and the end of the input with and without a branch.
#include "recordio/field_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordio/records.h"
#include "tests/recordio/exit_as_main.h"
#include "tests/recordio/input_file_fixture.h"

namespace roadtrk {
namespace {

using namespace std::string_literals;
using readtest::InputFileTest;
using readtest::kUnit;
using readtest::kUntouched;
using readtest::padded;
using readtest::text;

// The widths add up to 80 columns: 3 + 10 + 3 + 2 + 24 + 22 + 16. Text after column 80 belongs to
// no field, which the "EXTRA 99" row relies on.
constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));
// Ten values in 80 columns. A list of more than ten values goes back to the start of the layout
// and takes another record.
constexpr Layout PointLine = layout(5 * group(I(8), I(8)));
constexpr Layout FirstPoint = layout(I(8));
constexpr Layout WideInteger = layout(I(12));
// Two integer fields in a row, then a character field, so that a shift caused by a comma shows up
// in both kinds of field that follow.
constexpr Layout CommaFields = layout(I(6), I(6), A(3));
constexpr Layout SixBytes = layout(A(6));

using FieldReaderTest = InputFileTest;

// Statements of death tests, whose targets do not matter.
void readWideInteger(RecordIo& io, OnEndOfFile onEnd) {
  std::int32_t value = 0;
  readFields<WideInteger>(io, kUnit, onEnd, value);
}
void readLedgerRecord(RecordIo& io) {
  CharField<120> tag;
  CharField<24> a;
  CharField<22> b;
  CharField<16> d;
  std::int32_t code = 0, count = 0, kind = 0;
  readFields<LedgerRecord>(io, kUnit, OnEndOfFile::fail, tag, code, count, kind, a, b, d);
}
// Twelve values need two records of ten, so a file with a single point record meets its end at the
// eleventh value.
void readSixPoints(RecordIo& io) {
  std::int32_t p[12];
  readFields<PointLine>(io, kUnit, OnEndOfFile::fail, p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                        p[7], p[8], p[9], p[10], p[11]);
}

// Expected texts are given without their trailing blanks; the test pads them to the length of each
// target before comparing.
struct LedgerCase {
  const char* what;
  std::string record;
  std::string tag;
  std::int32_t code, count, kind;
  std::string seg1, seg2, seg3;
};

// All records go into one file and are read in order, one per statement. A statement that took too
// few or too many records would therefore also upset the rows after it. The CR LF endings check
// that the CR is not taken as data, most visibly for the empty record, whose fields must be blank
// or zero.
TEST_F(FieldReaderTest, LedgerRecords) {
  const std::string seg1 = "\x93\x8C\x8B\x9E\x93\x73 ROUTE 1"s;  // Shift-JIS bytes pass unchanged
  const LedgerCase cases[] = {
      {"empty record gives blanks and zeros", "", "   ", 0, 0, 0, "", "", ""},
      {"every field, and columns beyond the layout ignored",
       "L01"
       "     12345"
       " 45"
       "-6" +
           padded(seg1, 24) + padded("SEG TWO", 22) + padded("SEG 3", 16) + "EXTRA 99",
       "L01", 12345, 45, -6, seg1, "SEG TWO", "SEG 3"},
      {"short record padded with blanks", "L01    12", "L01", 12, 0, 0, "", "", ""},
      {"record ending inside a character field",
       "L02"
       "         1"
       "  3"
       " 1"
       "ABC",
       "L02", 1, 3, 1, "ABC", "", ""},
      {"digits split by the field widths", "ABC12345678901234567", "ABC", 1234567890, 123, 45, "67",
       "", ""},
      {"a comma is data in a character field", "a,b         7", "a,b", 7, 0, 0, "", "", ""},
      {"blanks inside integer fields",
       "X  "
       " 1 2 3 4 5"
       "- 1"
       " 2",
       "X", 12345, -1, 2, "", "", ""},
  };
  std::string file;
  for (const LedgerCase& c : cases) file += c.record + "\r\n";
  open(file);
  for (const LedgerCase& c : cases) {
    SCOPED_TRACE(c.what);
    CharField<120> tag;
    CharField<24> a;
    CharField<22> b;
    CharField<16> d;
    // Marks every byte, so that one the read fails to store or to pad is seen in the comparison
    // with blanks.
    tag.fill('#');
    a.fill('#');
    b.fill('#');
    d.fill('#');
    std::int32_t code = kUntouched, count = kUntouched, kind = kUntouched;
    ASSERT_EQ(
        readFields<LedgerRecord>(io, kUnit, OnEndOfFile::fail, tag, code, count, kind, a, b, d),
        ReadStatus::done);
    // The tag field has 3 columns but its target has 120 bytes: the other 117 must have become
    // blanks.
    EXPECT_EQ(text(tag), padded(c.tag, 120));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text(a), padded(c.seg1, 24));
    EXPECT_EQ(text(b), padded(c.seg2, 22));
    EXPECT_EQ(text(d), padded(c.seg3, 16));
  }
}

struct IntegerCase {
  std::string field;
  std::int32_t value;
};

// Rules for a 12-column integer field: blanks count for nothing wherever they stand, so "1 2" is
// 12 and "  -  7" is -7. A field with no digits is zero, even with a sign in it. Both ends of the
// 32-bit range are accepted, and a comma ends the field, so "12,3" gives 12.
TEST_F(FieldReaderTest, IntegerFields) {
  const IntegerCase cases[] = {
      {"", 0},
      {"            ", 0},
      {"7", 7},  // a short record: the rest of the field is blank
      {"           7", 7},
      {"1 2", 12},
      {"  -  7", -7},
      {" + 5 ", 5},
      {"-0", 0},
      {"-", 0},
      {"  +  ", 0},
      {"000000000042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"  2147483647", 2147483647},
      {"- 2 147 483 648", -2147483},  // only the first 12 columns belong to the field
      {"12,3", 12},
  };
  std::string file;
  for (const IntegerCase& c : cases) file += c.field + "\n";
  open(file);
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("field \"" + c.field + "\"");
    std::int32_t value = kUntouched;
    ASSERT_EQ(readFields<WideInteger>(io, kUnit, OnEndOfFile::fail, value), ReadStatus::done);
    EXPECT_EQ(value, c.value);
  }
}

// What the integer field refuses: values just outside the 32-bit range on either side, a second
// sign or one after a digit, and characters such as a point, a letter or a tab. A tab is not a
// blank here, so even a field holding nothing else fails. In "7 a" the blank does not end the
// number, and the letter after it is still examined.
TEST_F(FieldReaderTest, InvalidIntegerFieldsAreConversionFailures) {
  const char* const fields[] = {
      "2147483648", "9999999999", "-2147483649", "99999999999", "12.5", "1-2",  "--1", "+-1",
      "1+",         "1\t2",       "\t",          "abc",         "1e3",  "0x1F", "7 a",
  };
  for (const char* field : fields) {
    SCOPED_TRACE("field \""s + field + "\"");
    // Fatal with or without an end-of-file branch.
    for (OnEndOfFile onEnd : {OnEndOfFile::fail, OnEndOfFile::branch}) {
      // The read runs in the death test's child process, so the parent's unit does not move; each
      // pass sets up its own input.
      open(std::string(field) + "\n");
      EXPECT_EXIT(exitAsMain(io, [&] { readWideInteger(io, onEnd); }),
                  ::testing::ExitedWithCode(64), diagnostic(64, "input conversion error"));
    }
  }
}

// The ten-column code of a ledger record holds at most 2147483647.
TEST_F(FieldReaderTest, TenColumnFieldBeyondRange) {
  // The value fills all ten columns and is one more than the largest 32-bit integer, so the width
  // of the field alone does not keep a value in range.
  open(
      "L01"
      "2147483648\n");
  EXPECT_EXIT(exitAsMain(io, [&] { readLedgerRecord(io); }), ::testing::ExitedWithCode(64),
              diagnostic(64, "input conversion error"));
}

struct CommaCase {
  std::string record;
  std::int32_t first, second;
  std::string rest;
};

// A comma ends an integer field early, and the next field starts just after it.
TEST_F(FieldReaderTest, CommaEndsIntegerField) {
  // In "  12,3456789AB" the first field stops at column 5, the second takes the six columns
  // "345678" and the text gets "9AB". In "123456,7" the first field uses up its six columns before
  // the comma, so the comma ends the second field at once: that one is 0, and the text starts at
  // "7".
  const CommaCase cases[] = {
      {"  12,3456789AB", 12, 345678, "9AB"}, {",7", 0, 7, ""},        {"1,2,3", 1, 2, "3"},
      {"123456,7", 123456, 0, "7"},          {"1,,xyz", 1, 0, "xyz"}, {"12,", 12, 0, ""},
  };
  std::string file;
  for (const CommaCase& c : cases) file += c.record + "\n";
  open(file);
  for (const CommaCase& c : cases) {
    SCOPED_TRACE("record \"" + c.record + "\"");
    std::int32_t first = kUntouched, second = kUntouched;
    CharField<3> rest;
    rest.fill('#');
    ASSERT_EQ(readFields<CommaFields>(io, kUnit, OnEndOfFile::fail, first, second, rest),
              ReadStatus::done);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(text(rest), padded(c.rest, 3));
  }
}

struct CharCase {
  std::string record;
  std::size_t targetSize;
  std::string stored;
};

// A6 into targets of 4, 6 and 9 bytes: the rightmost bytes when the field is wider than the
// target, padded on the right when it is narrower.
TEST_F(FieldReaderTest, CharacterFieldIntoTargetsOfOtherLengths) {
  // The field is first filled to its six columns, then fitted to the target. "ABC" becomes "ABC"
  // and three blanks, whose last four bytes are "C" and three blanks; for "AB" the last four are
  // all blank, and nothing of the text is stored.
  const CharCase cases[] = {
      {"ABCDEF", 4, "CDEF"},
      {"ABCDEF", 6, "ABCDEF"},
      {"ABCDEF", 9, "ABCDEF   "},
      {"ABCDEFGH", 9, "ABCDEF   "},
      {"AB", 4, "    "},
      {"ABC", 4, "C   "},
      {"AB", 9, "AB       "},
      {"", 4, "    "},
      {"\x82\xA0\x82\xA2\x82\xA4", 2, "\x82\xA4"},
  };
  std::string file;
  for (const CharCase& c : cases) file += c.record + "\n";
  open(file);
  for (const CharCase& c : cases) {
    SCOPED_TRACE("record \"" + c.record + "\" into " + std::to_string(c.targetSize) + " bytes");
    // Longer than the largest target, 9 bytes, so that a store past the target's end would
    // overwrite a '#' and be noticed.
    std::array<char, 12> buffer;
    buffer.fill('#');
    MutableChars target{buffer.data(), c.targetSize};
    ASSERT_EQ(readFields<SixBytes>(io, kUnit, OnEndOfFile::fail, target), ReadStatus::done);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()),
              c.stored + std::string(buffer.size() - c.targetSize, '#'));
  }
}

// Four records of ten values each: value k of record r is 100 * r + k.
std::string pointRecords() {
  std::string file;
  for (int r = 1; r <= 4; ++r) {
    for (int k = 1; k <= 10; ++k) {
      std::string v = std::to_string(100 * r + k);
      // Right-justified in eight columns, so a record is 80 bytes and, with CR LF, 82. The
      // end-of-input tests cut the first record out by that length.
      file += std::string(8 - v.size(), ' ') + v;
    }
    file += "\r\n";
  }
  return file;
}

struct PointsCase {
  std::int32_t points;
  int recordsConsumed;
};

// n points read by (5(I8,I8)) as the node-link reader reads them, item by item: ceil(n/5)
// records, and one record when n is 0 or less.
TEST_F(FieldReaderTest, PointLinesReuseTheLayout) {
  // The exact multiples matter: 5 points must take one record and 10 points two, with no further
  // record fetched once the last one is used up. The largest case takes three of the four records
  // and leaves one for the read that follows.
  const PointsCase cases[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {15, 3}};
  for (const PointsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points");
    open(pointRecords());
    std::vector<std::int32_t> lon(20, kUntouched), lat(20, kUntouched);
    FieldStatement statement(io, kUnit, PointLine, OnEndOfFile::fail);
    for (std::int32_t i = 0; i < c.points; ++i) {
      std::size_t k = static_cast<std::size_t>(i);
      ASSERT_TRUE(statement.next(lon[k]));
      ASSERT_TRUE(statement.next(lat[k]));
    }
    EXPECT_EQ(statement.status(), ReadStatus::done);
    for (std::size_t k = 0; k < lon.size(); ++k) {
      bool read = static_cast<std::int32_t>(k) < c.points;
      // Point k is in record k / 5 + 1, and its longitude is value 2 * (k % 5) + 1 there. For k =
      // 7 that is record 2, value 5: 205, with the latitude 206 right after it.
      std::int32_t value = static_cast<std::int32_t>(100 * (k / 5 + 1) + 2 * (k % 5) + 1);
      EXPECT_EQ(lon[k], read ? value : kUntouched) << "point " << k + 1;
      EXPECT_EQ(lat[k], read ? value + 1 : kUntouched) << "point " << k + 1;
    }
    std::int32_t next = kUntouched;
    // The position of the unit tells how many records were taken: the next statement must get the
    // first value of the record after them, 301 when two were consumed.
    ASSERT_EQ(readFields<FirstPoint>(io, kUnit, OnEndOfFile::fail, next), ReadStatus::done);
    EXPECT_EQ(next, 100 * (c.recordsConsumed + 1) + 1);
  }
}

// The remaining columns of the last point record are not looked at, so they may hold anything.
TEST_F(FieldReaderTest, ColumnsAfterTheLastPointAreNotRead) {
  // Value 12 ends at column 16 of the second record. Converting the text after it would be a fatal
  // error, and 999 in the next read shows that the statement went no further than this record.
  open(
      "       1       2       3       4       5       6       7       8       9      10\n"
      "      11      12 not a number\n"
      "     999\n");
  std::int32_t p[12];
  ASSERT_EQ(readFields<PointLine>(io, kUnit, OnEndOfFile::fail, p[0], p[1], p[2], p[3], p[4], p[5],
                                  p[6], p[7], p[8], p[9], p[10], p[11]),
            ReadStatus::done);
  for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(p[i], i + 1);
  std::int32_t next = 0;
  readFields<FirstPoint>(io, kUnit, OnEndOfFile::fail, next);
  EXPECT_EQ(next, 999);
}

struct EndCase {
  const char* what;
  std::string file;
  // Counts single values, two to a point: 10 means five whole points.
  int transferred;  // of six points
};

// A record that starts with control-Z ends the input just as the physical end does, even with more
// data behind it. Values stored before the end stay, and the item that meets the end is left
// alone.
TEST_F(FieldReaderTest, EndOfInputWithBranch) {
  // The 80 columns of the first record and its CR LF.
  const std::string firstRecord = pointRecords().substr(0, 82);
  const EndCase cases[] = {
      {"empty file", "", 0},
      {"end of file before the second record", firstRecord, 10},
      {"control-Z record before the second record", firstRecord + "\x1A\r\n" + firstRecord, 10},
      {"control-Z at the end of the file", "\x1A", 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.file);
    std::array<std::int32_t, 12> values;
    values.fill(kUntouched);
    FieldStatement statement(io, kUnit, PointLine, OnEndOfFile::branch);
    int transferred = 0;
    for (std::int32_t& v : values) {
      if (!statement.next(v)) break;
      ++transferred;
    }
    EXPECT_EQ(statement.status(), ReadStatus::endOfFile);
    EXPECT_EQ(transferred, c.transferred);
    for (std::size_t k = 0; k < values.size(); ++k) {
      std::int32_t expected =
          static_cast<int>(k) < c.transferred ? static_cast<std::int32_t>(101 + k) : kUntouched;
      EXPECT_EQ(values[k], expected) << "value " << k + 1;
    }
    // The unit stays connected, and every later read meets the end again.
    std::int32_t next = kUntouched;
    EXPECT_EQ(readFields<FirstPoint>(io, kUnit, OnEndOfFile::branch, next), ReadStatus::endOfFile);
    EXPECT_EQ(next, kUntouched);
  }
}

// The whole list in one call ends the same way: the targets before the end keep their values.
TEST_F(FieldReaderTest, EndOfInputInOneCall) {
  open("L01       123  7\n");
  CharField<120> tag;
  CharField<24> a;
  CharField<22> b;
  CharField<16> d;
  std::int32_t code = kUntouched, count = kUntouched, kind = kUntouched;
  ASSERT_EQ(
      readFields<LedgerRecord>(io, kUnit, OnEndOfFile::branch, tag, code, count, kind, a, b, d),
      ReadStatus::done);
  EXPECT_EQ(code, 123);
  EXPECT_EQ(count, 7);
  // Marked again, since the first call has stored 123 and 7; otherwise values left over from it
  // could not be told from a second store.
  code = count = kUntouched;
  EXPECT_EQ(
      readFields<LedgerRecord>(io, kUnit, OnEndOfFile::branch, tag, code, count, kind, a, b, d),
      ReadStatus::endOfFile);
  EXPECT_EQ(code, kUntouched);
  EXPECT_EQ(count, kUntouched);
}

TEST_F(FieldReaderTest, EndOfInputWithoutBranchIsFatal) {
  const std::string firstRecord = pointRecords().substr(0, 82);
  // The end is met at the first value, at the eleventh after one full record, and at a control-Z
  // record with data behind it; without a branch each must end the run with status 24.
  for (const std::string& file : {std::string(), firstRecord, "\x1A\n"s + firstRecord}) {
    SCOPED_TRACE("file of " + std::to_string(file.size()) + " bytes");
    open(file);
    EXPECT_EXIT(exitAsMain(io, [&] { readSixPoints(io); }), ::testing::ExitedWithCode(24),
                diagnostic(24, "end-of-file during read"));
  }
}

}  // namespace
}  // namespace roadtrk
