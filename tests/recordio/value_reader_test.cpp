// Free-format value lists: separators, null values, repeat counts, the list end mark, quoted and
// plain character values, numbers for integer targets, the failures, and the end of the input.
#include "recordio/value_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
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

// Runs free-format value lists from small input files through the reader and compares the targets
// and the returned status, or the exit status and diagnostic where the input is fatal. A statement
// is either one readValues call or a ValueStatement: constructed, asked for one value per target
// with next, then closed with finish. Targets start with a marker value, so a null value or an
// unreached target shows up as an untouched one. Several tests then read a following line, which
// checks that a statement passes over the rest of its last line and nothing beyond it.
constexpr auto kNull = std::nullopt;  // the target keeps its value

// Widths add up to 80 columns: 3 + 10 + 3 + 2 + 24 + 22 + 16.
constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));

// Helpers shared by the cases: one runs a whole integer statement, the other checks where that
// statement left the unit.
class ValueReaderTest : public InputFileTest {
 protected:
  // Reads `count` integer targets, item by item as the program does, and finishes the statement.
  ReadStatus readIntegers(std::size_t count, std::vector<std::int32_t>& values,
                          OnEndOfFile onEnd = OnEndOfFile::fail) {
    // Resets results of an earlier call, so that a value left over from it cannot pass for one
    // read now.
    values.assign(count, kUntouched);
    ValueStatement statement(io, kUnit, onEnd);
    for (std::int32_t& v : values) {
      // A false result stops the loop but not the statement: finish still runs and supplies the
      // status, such as endOfFile when the input ran out.
      if (!statement.next(v)) break;
    }
    return statement.finish();
  }

  // The next statement of the unit, which every case places on the line after its list.
  void expectNextStatementOn(std::string_view line) {
    CharField<8> next;
    // The fill shows whether the value was really stored and blank-padded: "NEXT" must give four
    // letters and four blanks, with no '#' left.
    next.fill('#');
    ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, next), ReadStatus::done);
    EXPECT_EQ(text(next), padded(std::string(line), 8));
  }
};

// Statements of death tests, whose targets do not matter.
void readOneInteger(RecordIo& io) {
  std::int32_t value = 0;
  readValues(io, kUnit, OnEndOfFile::fail, value);
}
void readOneText(RecordIo& io) {
  CharField<120> value;
  readValues(io, kUnit, OnEndOfFile::fail, value);
}
// Three targets let a failure in the second value be reached, as in "1,2e", and make a list of two
// values such as "10 20" run into the end of the input.
void readThreeIntegers(RecordIo& io, OnEndOfFile onEnd) {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  readValues(io, kUnit, onEnd, a, b, c);
}

// The length of values is also the number of targets the statement asks for, so a list may hold
// more than is read.
struct ListCase {
  const char* what;
  std::string lines;
  std::vector<std::optional<std::int32_t>> values;  // kNull: the target keeps its value
};

TEST_F(ValueReaderTest, IntegerLists) {
  // A comma ends the value before it; only a further comma makes a null. So "1,\n3" gives 1, 3,
  // while "1,\n,3" gives 1, null, 3. In "2* , 7" the comma belongs to the second null and adds no
  // third one. After a slash the remaining targets are null, whatever follows on the line. The s
  // suffix on the NUL case keeps the bytes after the NUL, which a plain literal would lose on
  // conversion to std::string.
  const ListCase cases[] = {
      {"seven values over two lines, the eighth ignored",
       "10 20 30\n40,,60 70 80\n",
       {10, 20, 30, 40, kNull, 60, 70}},
      {"repeat count", "3*5 6\n", {5, 5, 5, 6}},
      {"repeated nulls", "2* 7\n", {kNull, kNull, 7}},
      {"repeated nulls before a comma", "2*,7\n", {kNull, kNull, 7}},
      {"repeated nulls before blanks and a comma", "2* , 7\n", {kNull, kNull, 7}},
      {"repeat count and comma", "2*3,4\n", {3, 3, 4}},
      {"repeated real value", "2*1.5 7\n", {1, 1, 7}},
      {"repeat count over a record end", "1 3*2\n4\n", {1, 2, 2, 2, 4}},
      {"slash ends the list", "1 2 / 3\n", {1, 2, kNull, kNull}},
      {"slash right after a value", "1 2/3\n", {1, 2, kNull, kNull}},
      {"slash on a later line", "1\n/ 2\n", {1, kNull, kNull}},
      {"slash after repeated nulls", "2*/ 5\n", {kNull, kNull, kNull}},
      {"comma at the end of a record and at the start of the next", "1,\n,3\n", {1, kNull, 3}},
      {"comma at the end of a record, blanks, comma", "1 ,  \n  , 3\n", {1, kNull, 3}},
      {"comma at the end of a record then a value", "1,\n3\n", {1, 3}},
      {"blanks around commas", "1 , 2 ,, 4\n", {1, 2, kNull, 4}},
      {"blanks between two commas", "1, ,3\n", {1, kNull, 3}},
      {"leading comma", ",5\n", {kNull, 5}},
      {"trailing nulls", "1,,\n", {1, kNull}},
      {"tabs separate", "1\t2\t,\t3\n", {1, 2, 3}},
      {"NUL separates", "1\0 2\n"s, {1, 2}},
      {"blank records passed over", "\n  \n\t\n1\n\n \n2\n", {1, 2}},
      {"CR LF line ends", "1 2\r\n3\r\n", {1, 2, 3}},
      {"huge repeat count", "2147483647*9\n", {9, 9, 9}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra line gives expectNextStatementOn something to find; lists that need more values
    // than one line holds must still stop before it.
    open(c.lines + "NEXT\n");
    std::vector<std::int32_t> values;
    ASSERT_EQ(readIntegers(c.values.size(), values), ReadStatus::done);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i], c.values[i].value_or(kUntouched)) << "value " << i + 1;
    }
    expectNextStatementOn("NEXT");
  }
}

// The whole list in one call gives the same as item by item.
TEST_F(ValueReaderTest, WholeListInOneCall) {
  open("10 20 30\n40,,60 70 80\nNEXT\n");
  std::int32_t v[7] = {kUntouched, kUntouched, kUntouched, kUntouched,
                       kUntouched, kUntouched, kUntouched};
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, v[0], v[1], v[2], v[3], v[4], v[5], v[6]),
            ReadStatus::done);
  // The fifth target meets the empty place in "40,,60" and keeps its marker; 80 has no target and
  // is dropped with the rest of its line.
  const std::int32_t expected[7] = {10, 20, 30, 40, kUntouched, 60, 70};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], expected[i]) << "value " << i + 1;
  expectNextStatementOn("NEXT");
}

TEST_F(ValueReaderTest, HugeRepeatCountFinishesQuickly) {
  // Two targets use up two of the 2147483647 repeats. The other 2147483645 must be dropped when
  // the statement finishes, neither stepped through one by one nor carried into the next
  // statement.
  open("2147483647*9\n2147483647*\nNEXT\n");
  auto start = std::chrono::steady_clock::now();
  std::vector<std::int32_t> values;
  ASSERT_EQ(readIntegers(2, values), ReadStatus::done);
  EXPECT_EQ(values, (std::vector<std::int32_t>{9, 9}));
  ASSERT_EQ(readIntegers(2, values), ReadStatus::done);
  // The second list repeats nulls, so a 9 here would mean that repeats of the first list had
  // leaked over.
  EXPECT_EQ(values, (std::vector<std::int32_t>{kUntouched, kUntouched}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  expectNextStatementOn("NEXT");
}

struct NumberCase {
  std::string value;
  std::int32_t expected;
};

TEST_F(ValueReaderTest, NumbersForIntegerTargets) {
  // The exponent is applied first, then the fraction is cut toward zero, and the result must fit
  // 32 bits: "25E-1" is 2.5 and gives 2, "214748364.7e1" is exactly 2147483647, and "2147483647.9"
  // still fits. Logical values give -1 for true and 0 for false. Inside quotes blanks are dropped,
  // so "' 1 2'" gives 12, and an empty quoted value gives 0.
  const NumberCase cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"1.9", 1},
      {"-1.9", -1},
      {".5", 0},
      {"-.5", 0},
      {"5.", 5},
      {"1e3", 1000},
      {"2.5E-1", 0},
      {"25E-1", 2},
      {"1d2", 100},
      {"1Q1", 10},
      {"1E+2", 100},
      {"0.0000000000001e13", 1},
      {"123456789e-4", 12345},
      {"2147483647.9", 2147483647},
      {"-2147483648.9", -2147483647 - 1},
      {"214748364.7e1", 2147483647},
      {"1e-99999999999", 0},
      {"T", -1},
      {"t", -1},
      {".T", -1},
      {".true.", -1},
      {"F", 0},
      {".f", 0},
      {"FALSE", 0},
      {"' 1 2'", 12},
      {"'  -  7'", -7},
      {"\"42\"", 42},
      {"''", 0},
      {"'2147483647'", 2147483647},
  };
  std::string file;
  // All cases share one file, one line each. The 99 must be passed over by each statement;
  // otherwise the next case would read it in place of its own value.
  for (const NumberCase& c : cases) file += c.value + " 99\n";
  open(file);
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("value " + c.value);
    std::int32_t value = kUntouched;
    ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, value), ReadStatus::done);
    EXPECT_EQ(value, c.expected);
  }
}

// The number serves both as the expected exit status and as the number in the diagnostic.
struct FailureCase {
  std::string value;
  int number;
};

TEST_F(ValueReaderTest, InvalidValuesForIntegerTargetsAreFatal) {
  // Malformed plain numbers give 59. Well-formed ones outside the 32-bit range give 64, and so
  // does quoted text that is no integer in range: "'1.5'" fails although a plain 1.5 is cut to 1,
  // and the spaced digits in the last case join to 12345678901, which is too large.
  const FailureCase cases[] = {
      {"12A", 59},
      {"-", 59},
      {"+", 59},
      {"x", 59},
      {"1-", 59},
      {"--1", 59},
      {"1.2.3", 59},
      {"1e", 59},
      {"1e+", 59},
      {"1e3x", 59},
      {"1,2e", 59},  // the second value is bad
      {"2147483648", 64},
      {"-2147483649", 64},
      {"99999999999999999999", 64},
      {"3e9", 64},
      {"1e10", 64},
      {"2147483648.0", 64},
      {"-2147483649.5", 64},
      {"0.0000000000001e23", 64},
      {"2*2147483648", 64},
      {"'x'", 64},
      {"'1.5'", 64},
      {"'2147483648'", 64},
      {"'1 2 3 4 5 6 7 8 9 0 1'", 64},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("value " + c.value);
    open(c.value + "\n");
    // EXPECT_EXIT runs the statement in a child process, so the loop goes on after each fatal
    // read. With OnEndOfFile::branch, a bad value accepted by mistake would lead to an ordinary
    // return at the end of the input, not to another fatal failure.
    EXPECT_EXIT(
        exitAsMain(io, [&] { readThreeIntegers(io, OnEndOfFile::branch); }),
        ::testing::ExitedWithCode(c.number),
        diagnostic(c.number, c.number == 59 ? "value syntax error" : "input conversion error"));
  }
}

// Values are given in full length; the test cuts them to the 120 bytes of a target before
// comparing.
struct TextCase {
  const char* what;
  std::string lines;
  std::vector<std::optional<std::string>> values;  // kNull: the target keeps its value
};

TEST_F(ValueReaderTest, CharacterValues) {
  // The longest value accepted; one byte more is a syntax failure, as
  // ValueOfMoreThan2049BytesIsSyntaxFailure checks.
  const std::string longWord(2049, 'w');
  // A quoted value continues over record ends with nothing put in their place: "'ABC\nDEF'" gives
  // ABCDEF, and an empty record in between adds nothing. A doubled mark stands for one, while the
  // other kind of mark is plain data. Quotes count only at the start of a value, so "A'B" keeps
  // its apostrophe.
  const TextCase cases[] = {
      {"plain value: the first word only", "ABC DEF\n", {"ABC"}},
      {"quoted value keeps its blanks", "'ABC DEF' GHI\n", {"ABC DEF"}},
      {"doubled apostrophes", "'It''s' 'x'\n", {"It's", "x"}},
      {"doubled quotation marks", "\"say \"\"hi\"\"\"\n", {"say \"hi\""}},
      {"the other mark inside quotes", "\"it's\" 'a\"b'\n", {"it's", "a\"b"}},
      {"empty quoted value", "'' X\n", {"", "X"}},
      {"separators inside quotes are data", "'a/b, c\td' '*'\n", {"a/b, c\td", "*"}},
      {"quoted value over a record end", "'ABC\nDEF' GHI\n", {"ABCDEF"}},
      {"quoted value over a CR LF record end", "'AB\r\nCD'\r\n", {"ABCD"}},
      {"quoted value over an empty record", "'AB\n\nCD'\n", {"ABCD"}},
      {"quoted value followed by a comma and a null", "'A', ,'B'\n", {"A", kNull, "B"}},
      {"plain values end at comma, slash", "AB,CD/EF\n", {"AB", "CD", kNull}},
      {"plain values end at tab and NUL", "AB\tCD\0EF\n"s, {"AB", "CD", "EF"}},
      {"quotes inside a plain value", "A'B C\"D\n", {"A'B", "C\"D"}},
      {"Shift-JIS bytes pass unchanged",
       "\x82\xA0\x83\x5C \x93\x8C\n",
       {"\x82\xA0\x83\x5C", "\x93\x8C"}},
      {"repeated quoted value", "2*'A B'\n", {"A B", "A B"}},
      {"repeated plain value", "2*AB\n", {"AB", "AB"}},
      {"repeated nulls", "2*,X\n", {kNull, kNull, "X"}},
      {"numbers are text", "-1.5 T\n", {"-1.5", "T"}},
      {"blank first records", "\n   \n\t\nABC DEF\n", {"ABC"}},
      {"value of 2049 bytes", longWord + "\n", {longWord}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.lines + "NEXT\n");
    // No case has more than three values; a longer one needs a larger array, since the loop below
    // indexes it without a check.
    std::array<CharField<120>, 3> targets;
    for (CharField<120>& t : targets) t.fill('#');
    ValueStatement statement(io, kUnit, OnEndOfFile::fail);
    // The result is true for nulls as well, including targets after a slash, so it says nothing
    // about whether a value was stored.
    for (std::size_t i = 0; i < c.values.size(); ++i) ASSERT_TRUE(statement.next(targets[i]));
    ASSERT_EQ(statement.finish(), ReadStatus::done);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      std::string expected =
          c.values[i] ? padded(c.values[i]->substr(0, 120), 120) : std::string(120, '#');
      EXPECT_EQ(text(targets[i]), expected) << "value " << i + 1;
    }
    expectNextStatementOn("NEXT");
  }
}

// A value longer than the target keeps its first bytes, unlike a character field.
TEST_F(ValueReaderTest, ShortTargetKeepsTheLeftPart) {
  // The bytes that do not fit, EFGHIJ, are consumed with the first value; the second target starts
  // at the quoted value.
  open("ABCDEFGHIJ 'KLMNOPQ'\n");
  CharField<4> a;
  CharField<4> b;
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, a, b), ReadStatus::done);
  EXPECT_EQ(text(a), "ABCD");
  EXPECT_EQ(text(b), "KLMN");
}

TEST_F(ValueReaderTest, ValueOfMoreThan2049BytesIsSyntaxFailure) {
  const std::string tooLong(2050, '7');
  // The limit covers the whole value, not the part in one record: the last case splits it into two
  // halves of 1025 bytes, each short enough alone but 2050 together.
  const std::string cases[] = {tooLong, "'" + tooLong + "'",
                               "'" + tooLong.substr(0, 1025) + "\n" + tooLong.substr(1025) + "'"};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 3) + "... of " + std::to_string(c.size()) + " bytes");
    open(c + "\n");
    EXPECT_EXIT(exitAsMain(io, [&] { readOneText(io); }), ::testing::ExitedWithCode(59),
                diagnostic(59, "value syntax error"));
    open(c + "\n");
    // The value is all digits, yet the failure is 59 and not the 64 of a number out of range: the
    // length decides before any conversion.
    EXPECT_EXIT(exitAsMain(io, [&] { readOneInteger(io); }), ::testing::ExitedWithCode(59),
                diagnostic(59, "value syntax error"));
  }
}

struct EndCase {
  const char* what;
  std::string file;
  std::vector<std::optional<std::int32_t>> values;  // of three targets
};

TEST_F(ValueReaderTest, EndOfInputWithBranch) {
  // Values completed before the end stay stored, and the target being sought keeps its old value.
  // A comma followed by the end, as in "10,20,", gives no null but the end itself. An unclosed
  // quoted value stores nothing, even with a repeat count. The 20 after the control-Z record is
  // never reached.
  const EndCase cases[] = {
      {"empty file", "", {kNull, kNull, kNull}},
      {"only blank records", "  \n\n\t\r\n", {kNull, kNull, kNull}},
      {"end while the third value is sought", "10 20\n\n", {10, 20, kNull}},
      {"end after a comma", "10,20,", {10, 20, kNull}},
      {"control-Z record while a value is sought", "10\n\x1A\n20\n", {10, kNull, kNull}},
      {"control-Z at the end of the file", "10 20\n\x1A", {10, 20, kNull}},
      {"end inside a quoted value", "10 '20\n", {10, kNull, kNull}},
      {"end inside a repeated quoted value", "10 2*'20", {10, kNull, kNull}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.file);
    std::vector<std::int32_t> values;
    EXPECT_EQ(readIntegers(3, values, OnEndOfFile::branch), ReadStatus::endOfFile);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i], c.values[i].value_or(kUntouched)) << "value " << i + 1;
    }
    // The unit stays connected, and every later read meets the end again.
    EXPECT_EQ(readIntegers(1, values, OnEndOfFile::branch), ReadStatus::endOfFile);
    EXPECT_EQ(values[0], kUntouched);
  }
}

TEST_F(ValueReaderTest, EndOfInputWithoutBranchIsFatal) {
  // Each input runs out before three values are complete, so the same kinds of ending that branch
  // above must now exit with 24.
  for (const char* file : {"", "  \n\n", "10 20\n", "10\n\x1A\n20\n", "10 '20\n"}) {
    SCOPED_TRACE("file \""s + file + "\"");
    open(file);
    EXPECT_EXIT(exitAsMain(io, [&] { readThreeIntegers(io, OnEndOfFile::fail); }),
                ::testing::ExitedWithCode(24), diagnostic(24, "end-of-file during read"));
  }
}

// The first lines of an input file read as value lists, then records read by a layout: each
// statement starts on the line after the one where the previous statement ended.
TEST_F(ValueReaderTest, ValueListsThenFixedColumnRecords) {
  // The empty first record is passed over while a value is sought, so the title comes from the
  // second line. "9 11" has no targets and is skipped, which puts the layout read at the start of
  // the L01 line.
  open(
      "\n"
      "LINK LEDGER 2024\n"
      "  3 , 7 9 11\n"
      "L01       123  4 1NAME\n"
      "'a quoted\n"
      "title' trailing words\n"
      "5\n");
  CharField<120> title;
  std::int32_t count = kUntouched, flag = kUntouched, code = kUntouched, kind = kUntouched;
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, title), ReadStatus::done);
  EXPECT_EQ(text(title), padded("LINK", 120));
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, count, flag), ReadStatus::done);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flag, 7);
  CharField<24> a;
  CharField<22> b;
  CharField<16> d;
  // Reuses title for the three-column tag and count for the I(3) field, which turns 3 into 4. The
  // line ends after NAME, well short of the layout's 80 columns, and the read still completes.
  ASSERT_EQ(
      readFields<LedgerRecord>(io, kUnit, OnEndOfFile::fail, title, code, count, kind, a, b, d),
      ReadStatus::done);
  EXPECT_EQ(code, 123);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(text(a), padded("NAME", 24));
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::fail, title), ReadStatus::done);
  // The two parts join without a blank, and "trailing words" after the closing quote is left
  // behind with its line.
  EXPECT_EQ(text(title), padded("a quotedtitle", 120));
  ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::branch, count), ReadStatus::done);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(readValues(io, kUnit, OnEndOfFile::branch, count), ReadStatus::endOfFile);
}

}  // namespace
}  // namespace roadtrk
