// Records as the reader cuts them out of a unit's bytes: line ends, the last line without a line
// end, the control-Z end record, records that straddle the blocks read from the system, and lines
// far longer than a block.
#include "recordio/record_input.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "recordio/records.h"
#include "tests/recordio/input_file_fixture.h"

namespace roadtrk {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using readtest::InputFileTest;
using readtest::kReadSizes;
using readtest::kUnit;

using Records = std::vector<std::string>;

struct RecordCase {
  const char* name;
  std::string_view bytes;
  Records records;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

const RecordCase kRecordCases[] = {
    {"EmptyFile", "", {}},
    {"LineFeeds", "abc\ndef\n", {"abc", "def"}},
    {"CarriageReturnLineFeeds", "abc\r\ndef\r\n", {"abc", "def"}},
    {"MixedLineEnds", "abc\r\ndef\nghi\r\n", {"abc", "def", "ghi"}},
    {"EmptyRecords", "\n\r\n\n", {"", "", ""}},
    {"LoneCarriageReturnIsData", "a\rb\n\rc\n", {"a\rb", "\rc"}},
    {"OnlyOneCarriageReturnRemoved", "a\r\r\n\r\r\n", {"a\r", "\r"}},
    {"LastRecordWithoutLineFeed", "abc\ndef", {"abc", "def"}},
    {"LastRecordEndsInCarriageReturn", "abc\ndef\r", {"abc", "def"}},
    {"LastRecordEndsInTwoCarriageReturns", "abc\r\r", {"abc\r"}},
    {"LastRecordIsOneCarriageReturn", "abc\n\r", {"abc", ""}},
    {"ControlZEndsInput", "abc\n\x1A\ndef\n", {"abc"}},
    {"ControlZWithCarriageReturnEndsInput", "abc\r\n\x1A\r\ndef\r\n", {"abc"}},
    {"ControlZAtEndOfFile", "abc\n\x1A", {"abc"}},
    {"ControlZAndCarriageReturnAtEndOfFile", "abc\n\x1A\r", {"abc"}},
    {"ControlZFirstRecord", "\x1A\nabc\n", {}},
    {"ControlZWithOtherBytesIsData",
     "\x1A"
     "abc\n\x1A\x1A\nx\x1A\n\x1A \n\x1A\r\r\n\x1A\tz",
     {"\x1A"
      "abc",
      "\x1A\x1A", "x\x1A", "\x1A ", "\x1A\r", "\x1A\tz"}},
    {"ControlZAfterDataRecordsWithControlZ", "\x1A\x1A\n\x1A\n", {"\x1A\x1A"}},
    {"TabsNulsAndDoubleByteCharactersAreData",
     "\t\0\x82\xA0\x83\x5C\n\x93\x8C\x8B\x9E\0\n"sv,
     {"\t\0\x82\xA0\x83\x5C"s, "\x93\x8C\x8B\x9E\0"s}},
    {"RecordsLongerThanSmallReads",
     "0123456789ABCDEF\r\n\r\nFEDCBA9876543210\r",
     {"0123456789ABCDEF", "", "FEDCBA9876543210"}},
};

class RecordTest : public InputFileTest,
                   public ::testing::WithParamInterface<std::tuple<RecordCase, std::size_t>> {
 protected:
  void SetUp() override {
    setInputReadSizeForTesting(io, std::get<1>(GetParam()));
    write(std::get<0>(GetParam()).bytes);
  }

  // The records as a fixed-column read fetches them, whole while they fit a block.
  Records fetchAll() {
    connect();
    Unit& u = statementUnit(io, kUnit);
    Records records;
    RecordView view{};
    while (fetchRecord(u, kMaxInputSpan, view)) records.emplace_back(view.data, view.size);
    // The end stays the end: a control-Z record is not passed over by a later read.
    EXPECT_FALSE(fetchRecord(u, kMaxInputSpan, view));
    EXPECT_FALSE(beginRecord(u));
    return records;
  }

  // The records as a value list reads them, byte by byte.
  Records readBytewise() {
    connect();
    Unit& u = statementUnit(io, kUnit);
    Records records;
    while (beginRecord(u)) {
      std::string record;
      for (int c = recordByte(u); c != kRecordEnd; c = recordByte(u)) {
        record.push_back(static_cast<char>(c));
      }
      records.push_back(record);
    }
    EXPECT_FALSE(beginRecord(u));
    RecordView view{};
    EXPECT_FALSE(fetchRecord(u, kMaxInputSpan, view));
    return records;
  }
};

TEST_P(RecordTest, FetchedRecords) {
  EXPECT_EQ(fetchAll(), std::get<0>(GetParam()).records);
}

TEST_P(RecordTest, BytewiseRecords) {
  EXPECT_EQ(readBytewise(), std::get<0>(GetParam()).records);
}

// A value list that stops in the middle of a record leaves the rest of it unread; the next
// statement, of either kind, starts with the following record.
TEST_P(RecordTest, StatementsThatStopInsideRecords) {
  connect();
  Unit& u = statementUnit(io, kUnit);
  Records records;
  for (bool whole = true;; whole = !whole) {
    if (whole) {
      RecordView view{};
      if (!fetchRecord(u, kMaxInputSpan, view)) break;
      records.emplace_back(view.data, view.size);
    } else {
      if (!beginRecord(u)) break;
      int c = recordByte(u);
      records.push_back(c == kRecordEnd ? std::string() : std::string(1, static_cast<char>(c)));
      if (c != kRecordEnd) skipRecordRest(u);
    }
  }
  const Records& all = std::get<0>(GetParam()).records;
  ASSERT_EQ(records.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(records[i], i % 2 == 0 ? all[i] : all[i].substr(0, 1)) << "record " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordTest,
                         ::testing::Combine(::testing::ValuesIn(kRecordCases),
                                            ::testing::ValuesIn(kReadSizes)),
                         [](const ::testing::TestParamInfo<RecordTest::ParamType>& named) {
                           return std::string(std::get<0>(named.param).name) + "_" +
                                  readtest::readSizeName(std::get<1>(named.param));
                         });

// Lines longer than a block, read by a fixed-column layout and as a value list: the first columns
// are read, the rest of the line is passed over, and the next record follows.
constexpr Layout TagAndNumber = layout(A(4), I(4));

std::string longLine(std::size_t size) {
  std::string line = "HEAD  42 ";
  line.resize(size, 'x');
  return line;
}

class LongLineTest : public InputFileTest,
                     public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {
 protected:
  void SetUp() override {
    setInputReadSizeForTesting(io, std::get<1>(GetParam()));
    std::string line = longLine(std::get<0>(GetParam()));
    // A long line, a short one, a long one with CR LF, a short one, a long last line without LF.
    write(line + "\nNEXT   7\r\n" + line + "\r\nNEXT   8\n" + line);
    connect();
  }
};

TEST_P(LongLineTest, FixedColumnRead) {
  const std::int32_t numbers[] = {42, 7, 42, 8, 42};
  for (std::int32_t expected : numbers) {
    CharField<4> tag{};
    std::int32_t number = -1;
    ASSERT_EQ(readFields<TagAndNumber>(io, kUnit, OnEndOfFile::branch, tag, number),
              ReadStatus::done);
    EXPECT_EQ(std::string_view(tag.data(), tag.size()), expected == 42 ? "HEAD" : "NEXT");
    EXPECT_EQ(number, expected);
  }
  CharField<4> tag{};
  std::int32_t number = -1;
  EXPECT_EQ(readFields<TagAndNumber>(io, kUnit, OnEndOfFile::branch, tag, number),
            ReadStatus::endOfFile);
}

TEST_P(LongLineTest, ValueListRead) {
  const std::int32_t numbers[] = {42, 7, 42, 8, 42};
  for (std::int32_t expected : numbers) {
    CharField<4> tag{};
    std::int32_t number = -1;
    ASSERT_EQ(readValues(io, kUnit, OnEndOfFile::branch, tag, number), ReadStatus::done);
    EXPECT_EQ(std::string_view(tag.data(), tag.size()), expected == 42 ? "HEAD" : "NEXT");
    EXPECT_EQ(number, expected);
  }
  CharField<4> tag{};
  EXPECT_EQ(readValues(io, kUnit, OnEndOfFile::branch, tag), ReadStatus::endOfFile);
}

INSTANTIATE_TEST_SUITE_P(LongLines, LongLineTest,
                         ::testing::Combine(::testing::Values(kInputBlock - 2, kInputBlock - 1,
                                                              kInputBlock, kInputBlock + 1,
                                                              3 * kInputBlock + 5),
                                            ::testing::ValuesIn(kReadSizes)),
                         [](const ::testing::TestParamInfo<LongLineTest::ParamType>& named) {
                           return "Line" + std::to_string(std::get<0>(named.param)) + "_" +
                                  readtest::readSizeName(std::get<1>(named.param));
                         });

#ifndef _WIN32  // the memory of a forked child
// Peak resident memory of the calling process, in bytes.
std::int64_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

using MemoryTest = InputFileTest;

// Reads the records of the memory test's file, by the layout or as value lists, and meets the end.
bool readRecordsAroundLongLines(RecordIo& io, bool valueLists) {
  const std::string_view tags[] = {"HEAD", "NEXT", "HEAD", ""};
  const std::int32_t numbers[] = {42, 7, 42, 0};
  for (int i = 0; i < 4; ++i) {
    CharField<4> tag{};
    std::int32_t number = 0;
    ReadStatus status = valueLists
                            ? readValues(io, kUnit, OnEndOfFile::branch, tag, number)
                            : readFields<TagAndNumber>(io, kUnit, OnEndOfFile::branch, tag, number);
    if (tags[i].empty()) return status == ReadStatus::endOfFile;
    if (status != ReadStatus::done || std::string_view(tag.data(), tag.size()) != tags[i] ||
        number != numbers[i]) {
      return false;
    }
  }
  return false;
}

// A 40 MB line is read without being held: a fixed-column read keeps the columns its layout looks
// at and passes over the rest, a value list passes over the rest of the line after its values.
// Measured in a child process, whose peak starts at what it inherits.
TEST_F(MemoryTest, LongLineIsNotHeldInMemory) {
  constexpr std::size_t kLineBytes = 40u << 20;
  {
    std::FILE* f = std::fopen(path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string chunk = longLine(1u << 20);
    for (std::size_t done = 0; done < kLineBytes; done += chunk.size()) {
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
      chunk.assign(chunk.size(), 'x');
    }
    // The next record, then the same line again as the last record, without a line end.
    std::string next = "\nNEXT   7\n";
    ASSERT_EQ(std::fwrite(next.data(), 1, next.size(), f), next.size());
    chunk = longLine(1u << 20);
    for (std::size_t done = 0; done < kLineBytes; done += chunk.size()) {
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
      chunk.assign(chunk.size(), 'x');
    }
    ASSERT_EQ(std::fclose(f), 0);
  }
  connect();

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reports the peak growth, or -1 when the records were not read as expected. The same file
    // is read by fixed-column layouts, then again as value lists.
    std::int64_t before = peakResidentBytes();
    std::int64_t growth = -1;
    bool ok = readRecordsAroundLongLines(io, false);
    connect();
    ok = ok && readRecordsAroundLongLines(io, true);
    if (ok) growth = peakResidentBytes() - before;
    ssize_t written = ::write(pipeEnds[1], &growth, sizeof growth);
    _exit(written == static_cast<ssize_t>(sizeof growth) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::int64_t growth = -2;
  ssize_t got = read(pipeEnds[0], &growth, sizeof growth);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof growth));
  ASSERT_GE(growth, 0) << "the records around the long lines were not read as expected";
  std::printf("peak memory growth reading two %zu-byte lines twice: %lld KiB\n", kLineBytes,
              static_cast<long long>(growth / 1024));
  RecordProperty("PeakGrowthKiB", std::to_string(growth / 1024));
  EXPECT_LT(growth, static_cast<std::int64_t>(kLineBytes / 16));
}

#endif  // _WIN32

}  // namespace
}  // namespace roadtrk
