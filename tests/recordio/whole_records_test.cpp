// Records taken whole: readFieldsEach, and readFields where a record holds every column of its
// layout, must give what reading target by target gives, also where a record needs the byte-wise
// scan (a sign, a comma, a blank between digits), is short, or the input ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "recordio/field_reader.h"
#include "recordio/records.h"
#include "tests/recordio/input_file_fixture.h"

namespace roadtrk {
namespace {

using readtest::InputFileTest;
using readtest::kReadSizes;
using readtest::kUnit;
using readtest::kUntouched;

constexpr Layout PointLine = layout(5 * group(I(8), I(8)));
constexpr Layout NarrowFields = layout(I(3), I(5), 2 * I(1), I(6));  // 16 columns
constexpr Layout FirstColumns = layout(I(8));

const std::string kFull =
    " 5021947 1284924 5021960 1284931 5022013 1285002 5022101 1285110 5022188 1285199\r\n";

struct Taken {
  std::vector<std::int32_t> lon, lat;
  ReadStatus status;
  std::int32_t after;  // the first field of the record read next, or kUntouched at the end
};

class WholeRecords : public InputFileTest {
 protected:
  // Opens `file` after a first record that is read at once, so that the records of `file` are
  // met where they lie in the input block, as they mostly are in a run.
  void openAfterARecord(const std::string& file) {
    open("       1\n" + file);
    std::int32_t first = kUntouched;
    ASSERT_EQ(readFields<FirstColumns>(io, kUnit, OnEndOfFile::fail, first), ReadStatus::done);
    ASSERT_EQ(first, 1);
  }

  // n points by readFieldsEach, or with `oneByOne` by a statement taking one target at a time.
  template <const Layout& L>
  Taken read(const std::string& file, std::int32_t n, bool oneByOne) {
    openAfterARecord(file);
    Taken t{std::vector<std::int32_t>(40, kUntouched), std::vector<std::int32_t>(40, kUntouched),
            ReadStatus::done, kUntouched};
    if (oneByOne) {
      FieldStatement statement(io, kUnit, L, OnEndOfFile::branch);
      for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!statement.next(t.lon[k]) || !statement.next(t.lat[k])) break;
      }
      t.status = statement.status();
    } else {
      t.status = readFieldsEach<L>(io, kUnit, OnEndOfFile::branch, n, [&](std::int32_t i) {
        const auto k = static_cast<std::size_t>(i);
        return std::tie(t.lon[k], t.lat[k]);
      });
    }
    readFields<FirstColumns>(io, kUnit, OnEndOfFile::branch, t.after);
    return t;
  }

  template <const Layout& L>
  void expectSame(const char* what, const std::string& file, std::int32_t n) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(what) + ", " + std::to_string(n) + " points, " +
                   readtest::readSizeName(size));
      setInputReadSizeForTesting(io, size);
      const Taken whole = read<L>(file, n, false);
      const Taken single = read<L>(file, n, true);
      EXPECT_EQ(whole.lon, single.lon);
      EXPECT_EQ(whole.lat, single.lat);
      EXPECT_EQ(whole.status, single.status);
      EXPECT_EQ(whole.after, single.after);
    }
  }
};

TEST_F(WholeRecords, PointLinesGiveWhatTargetByTargetGives) {
  const std::string later = "     777     778     779     780     781     782     783     784\n";
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"full records", kFull + kFull + kFull + later},
      {"line feeds only", " 1 2 3 4 5 6 7 8 9 10\n" + kFull.substr(0, 80) + "\n" + later},
      {"a minus sign", kFull + "      -1 1284924 5021960 1284931 5022013 1285002 5022101 1285110 " +
                           "5022188 1285199\n" + later},
      {"a plus sign", kFull + " +5021947 128492 5021960 1284931 5022013 1285002 5022101 1285110 " +
                          "5022188 128519\n" + later},
      {"a blank between digits", "  50 1947 1284924 5021960 1284931 5022013 1285002 5022101 " +
                                     std::string("1285110 5022188 1285199\n") + kFull + later},
      {"a comma", "1,2,3,4,5,6,7,8,9,10,\n" + kFull + later},
      {"blank fields", std::string(80, ' ') + "\n" + kFull + later},
      {"short records", " 5021947 1284924 5021960\n" + kFull.substr(0, 79) + "\n" + later},
      {"trailing columns", kFull.substr(0, 80) + "garbage after the fields\n" + kFull + later},
      {"a carriage return inside the trailing columns",
       kFull.substr(0, 80) + "\r 1\r\n" + kFull + later},
      {"end of input inside the points", kFull + " 5021947 1284924"},
      {"control-Z record", kFull + "\x1A\r\n" + kFull},
      {"empty file", ""},
      // A link's last line, with fewer points than a line holds: taken where it lies when it
      // ends right after the points the statement still wants.
      {"a short last record", kFull + kFull.substr(0, 32) + "\r\n" + later},
      {"a short last record, LF", kFull + kFull.substr(0, 48) + "\n" + later},
      {"a short last record, longer", kFull + kFull.substr(0, 40) + "\r\n" + later},
      {"a short last record, signed", kFull + "      -1 1284924\r\n" + later},
      {"a short last record, then control-Z", kFull + kFull.substr(0, 16) + "\r\n\x1A\r\n" + later},
      {"a control-Z where the last record should be", kFull + "\x1A\r\n" + later},
      // Blank columns after it convert; they must not reach a target (found by fuzzing).
      {"a control-Z, then blank columns", kFull + "\x1A\r\n" + std::string(60, ' ') + "\r\n"},
  };
  for (const Case& c : cases) {
    for (std::int32_t n : {-1, 0, 1, 4, 5, 6, 7, 8, 10, 12, 15, 16}) {
      expectSame<PointLine>(c.what, c.file, n);
    }
  }
}

// Fields narrower than eight columns, the last one at the very end of the record: its eight-byte
// load reaches past the record.
TEST_F(WholeRecords, NarrowFieldsUpToTheRecordEnd) {
  struct Case {
    const char* what;
    std::string file;
  };
  // Columns: 1-3 | 4-8 | 9 | 10 | 11-16.
  const Case cases[] = {
      {"digits", "123  34567 89012\n 13  34678  8901\n  1    234     5\n"},
      {"no line end", "123  34567 89012\n 13  34678  8901"},
      {"carriage returns", "123  34567 89012\r\n 13  34678  8901\r\n"},
      {"signs", " -2  34567-89012\n     -4678  -891\n  1    234     5\n"},
      {"a short record", "123  34567 8901\n 13  34678  8901\n"},
  };
  for (const Case& c : cases) {
    for (std::int32_t n : {1, 2, 3, 4, 6}) expectSame<NarrowFields>(c.what, c.file, n);
  }
}

TEST_F(WholeRecords, ValuesOfAWholePointLine) {
  open(kFull);
  std::array<std::int32_t, 6> lon{}, lat{};
  ASSERT_EQ(readFieldsEach<PointLine>(io, kUnit, OnEndOfFile::fail, 5,
                                      [&](std::int32_t i) {
                                        const auto k = static_cast<std::size_t>(i);
                                        return std::tie(lon[k], lat[k]);
                                      }),
            ReadStatus::done);
  EXPECT_EQ(lon, (std::array<std::int32_t, 6>{0, 5021947, 5021960, 5022013, 5022101, 5022188}));
  EXPECT_EQ(lat, (std::array<std::int32_t, 6>{0, 1284924, 1284931, 1285002, 1285110, 1285199}));
}

// readFields with a layout of character and wide fields: a whole record and the field-by-field
// reading agree on every record, whether or not it needs the byte-wise scan.
constexpr Layout LinkRecord = layout(A(3), 4 * I(6), I(6), I(2), I(10), I(6));

TEST_F(WholeRecords, RecordsOfMixedFields) {
  const std::string records[] = {
      "LK 452804     1  1808  1809    89 1       446   385",
      "LK 452804     1  1808  1809    89 1  2147483647   385",
      "LK 452804     1  1808  1809    89 1 -2147483648   385",
      "LK 452804     1  1808  1809    89 1    44,6   385",
      "LK 452804     1  1808  1809    89 1       4 6   385",
      "LK 452804     1  1808  1809    89 1       446   38",
      "LK",
      "L\x82\xa0"
      "452804     1  1808  1809    89 1       446   385 and more",
      // A line end among the character columns: the record is shorter than it looks.
      "L\nK 452804     1  1808  1809    89 1       446   385",
      "L\r\nK 452804     1  1808  1809    89 1       446   385",
  };
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    std::array<std::int32_t, 8> whole, single;
    CharField<3> wholeTag, singleTag;
    whole.fill(kUntouched);
    single.fill(kUntouched);
    openAfterARecord(record + "\n");
    ASSERT_EQ(readFields<LinkRecord>(io, kUnit, OnEndOfFile::fail, wholeTag, whole[0], whole[1],
                                     whole[2], whole[3], whole[4], whole[5], whole[6], whole[7]),
              ReadStatus::done);
    openAfterARecord(record + "\n");
    FieldStatement statement(io, kUnit, LinkRecord, OnEndOfFile::fail);
    ASSERT_TRUE(statement.next(singleTag));
    for (std::int32_t& v : single) ASSERT_TRUE(statement.next(v));
    EXPECT_EQ(whole, single);
    EXPECT_EQ(readtest::text(wholeTag), readtest::text(singleTag));
  }
}

// A character field last: a CR right after the record's columns belongs to the line end, and a
// record one column short reads that column as a blank.
constexpr Layout CodeAndTag = layout(I(3), A(4));

TEST_F(WholeRecords, CharacterFieldAtTheRecordEnd) {
  const std::string files[] = {"123abcd\r\n    4321\r\n",
                               "123abc\r\n    4321\r\n",
                               "123abc\n    4321\n",
                               "123ab\rc\n    4321\n",
                               "123abcd",
                               "123abcdefgh\r\n    4321"};
  for (const std::string& file : files) {
    SCOPED_TRACE(testing::PrintToString(file));
    for (std::size_t size : kReadSizes) {
      setInputReadSizeForTesting(io, size);
      std::int32_t wholeCode = kUntouched, singleCode = kUntouched;
      CharField<4> wholeTag{}, singleTag{};
      std::int32_t wholeNext = kUntouched, singleNext = kUntouched;
      openAfterARecord(file);
      readFields<CodeAndTag>(io, kUnit, OnEndOfFile::branch, wholeCode, wholeTag);
      readFields<FirstColumns>(io, kUnit, OnEndOfFile::branch, wholeNext);
      openAfterARecord(file);
      {
        FieldStatement statement(io, kUnit, CodeAndTag, OnEndOfFile::branch);
        ASSERT_TRUE(statement.next(singleCode));
        ASSERT_TRUE(statement.next(singleTag));
      }
      readFields<FirstColumns>(io, kUnit, OnEndOfFile::branch, singleNext);
      EXPECT_EQ(wholeCode, singleCode);
      EXPECT_EQ(readtest::text(wholeTag), readtest::text(singleTag));
      EXPECT_EQ(wholeNext, singleNext);
    }
  }
}

// Character targets whose length the reader knows at compile time, narrower and wider than
// their field, against targets given by address and length.
constexpr Layout SixBytes = layout(A(6));

template <std::size_t N>
void expectSameCharacters(RecordIo& io, const std::string& record) {
  SCOPED_TRACE(testing::PrintToString(record) + " into " + std::to_string(N) + " bytes");
  CharField<N> known;
  std::array<char, N> given;
  readFields<SixBytes>(io, kUnit, OnEndOfFile::fail, known);
  MutableChars target{given.data(), N};
  readFields<SixBytes>(io, kUnit, OnEndOfFile::fail, target);
  EXPECT_EQ(std::string(known.data(), N), std::string(given.data(), N));
}

TEST_F(WholeRecords, CharacterTargetsOfKnownLength) {
  for (const std::string record : {"ABCDEF", "ABCDEFGH", "AB", "\x82\xA0\x82\xA2\x82\xA4"}) {
    // Each record twice: read once into each kind of target.
    openAfterARecord(record + "\n" + record + "\n" + record + "\n" + record + "\n" + record + "\n" +
                     record + "\n");
    expectSameCharacters<4>(io, record);
    expectSameCharacters<6>(io, record);
    expectSameCharacters<9>(io, record);
  }
}

// A record of only control-Z ends the input: the statement meets the end, and its targets keep
// what they held, although the bytes after the control-Z would make a record of the layout.
constexpr Layout ShortAndLong = layout(I(3), I(8));

TEST_F(WholeRecords, ControlZRecordLeavesTheTargetsAlone) {
  for (const std::string end : {"\x1A\n", "\x1A\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    openAfterARecord(end + "12345678901234\n");
    std::int32_t a = kUntouched, b = kUntouched;
    EXPECT_EQ(readFields<ShortAndLong>(io, kUnit, OnEndOfFile::branch, a, b),
              ReadStatus::endOfFile);
    EXPECT_EQ(a, kUntouched);
    EXPECT_EQ(b, kUntouched);
    openAfterARecord(end + "ABCDEFGH\n");
    CharField<6> tag;
    tag.fill('#');
    EXPECT_EQ(readFields<SixBytes>(io, kUnit, OnEndOfFile::branch, tag), ReadStatus::endOfFile);
    EXPECT_EQ(readtest::text(tag), "######");
  }
}

}  // namespace
}  // namespace roadtrk
