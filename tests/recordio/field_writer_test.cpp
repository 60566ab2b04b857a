#include "recordio/field_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "recordio/failure.h"
#include "recordio/records.h"
#include "recordio/units.h"
#include "tests/recordio/exit_as_main.h"

namespace roadtrk {
namespace {

constexpr std::int32_t kUnit = 20;
constexpr std::int32_t kOtherUnit = 21;

// The program's own write layouts, and a few more that show what the writer does with skips and
// record ends.
constexpr Layout MaxSeqOfNode = layout("MAX SEQ OF NODE:", I(7));
constexpr Layout SkipDetail = layout(X(1), I(5), I(5));
constexpr Layout SkipData = layout("Skip data (list not found,$)");
constexpr Layout AnnounceCount = layout(I(4), Dollar);
constexpr Layout AnnounceRoute = layout(X(1), I(4), X(1), I(5), X(1), A(24), A(22));
constexpr Layout FormatVersion = layout("I  PCX5 2.09", Slash);
constexpr Layout AppendedSegmentStart = layout(Slash, "H  ", Dollar);
constexpr Layout SegmentStart = layout("H  ", Dollar);
constexpr Layout TitleByte = layout(A(1), Dollar);
constexpr Layout SegmentNumber = layout("(", I(4, 4), ")");
constexpr Layout ColumnHeader = layout(Slash, "H  LATITUDE    LONGITUDE");
constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));
constexpr Layout FileNameEcho = layout(A(40));
constexpr Layout NnpTooSmall = layout("NNP parameter must be increased");
constexpr Layout RouteCodeDigits = layout(I(5, 5));
// A Shift-JIS prompt (bytes of "リンク" and " >> ") left open for the typed answer.
constexpr Layout ShiftJisPrompt = layout("\x83\x8a\x83\x93\x83\x4e >> ", Dollar);
constexpr Layout TrailingSkip = layout(I(4), X(3));
constexpr Layout InnerSkip = layout(I(2), X(3), I(2));
constexpr Layout LeadingSkip = layout(X(2), "AB");
constexpr Layout EmptyRecords = layout(Slash);
constexpr Layout TwoRecords = layout("AB", Slash, "CD");
constexpr Layout CodeBetweenNames = layout(A(3), I(2), A(3));
constexpr Layout NumberedRecord = layout("T  ", I(7), " point");  // 16 bytes and CR LF
constexpr Layout SpacedText = layout("AB", X(2), "C");
constexpr Layout WholeTitle = layout("H  ", A(), "(", I(4, 4), ")");
constexpr Layout WholeTitleAppended = layout(Slash, "H  ", A(), "(", I(4, 4), ")");
constexpr Layout WholeFieldBetween = layout("[", A(), "]");

CharField<24> field24(const std::string& text) {
  CharField<24> f;
  f.fill(' ');
  text.copy(f.data(), f.size());
  return f;
}
CharField<22> field22(const std::string& text) {
  CharField<22> f;
  f.fill(' ');
  text.copy(f.data(), f.size());
  return f;
}
CharField<40> field40(const std::string& text) {
  CharField<40> f;
  f.fill(' ');
  text.copy(f.data(), f.size());
  return f;
}

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

std::string numberedRecord(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "T  %7d point\r\n", i);
  return text;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

using NameField = CharField<240>;

NameField nameField(const std::string& path) {
  NameField f;
  f.fill(' ');
  path.copy(f.data(), f.size());
  return f;
}

// A fresh directory for each test's files; units 20 and 21 are closed after each test, whatever
// the test left behind.
class TempDirectory : public testing::Test {
 protected:
  // On the heap: held in place, its blocks would put the fixture's other base classes megabytes
  // away, farther than the sanitizer's check of their dynamic type allows.
  std::unique_ptr<RecordIo> ioOwned_ = std::make_unique<RecordIo>();
  RecordIo& io = *ioOwned_;
  void SetUp() override {
    std::random_device random;
    std::filesystem::path dir;
    do {
      dir = std::filesystem::temp_directory_path() /
            ("roadtrk-writer-" + std::to_string(random() % 1000000));
    } while (!std::filesystem::create_directory(dir));
    dir_ = dir.string();
    ASSERT_LT(path("a-long-enough-leaf.trk").size(), NameField().size());
  }
  void TearDown() override {
    closeUnit(io, kUnit);
    closeUnit(io, kOtherUnit);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // With the system's own separator: the name a diagnostic shows.
  std::string path(const std::string& leaf) const {
    return (std::filesystem::path(dir_) / leaf).string();
  }

  // Opens `unit` on the file `leaf` of the directory and returns the file's path.
  std::string open(std::int32_t unit, const std::string& leaf,
                   OpenMode mode = OpenMode::createNew) {
    std::string file = path(leaf);
    openUnit(io, unit, nameField(file), mode);
    return file;
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------------------------
// Records, as they reach a file

struct RecordCase {
  const char* name;
  void (*write)(RecordIo& io);  // the statements, in order, on unit 20
  std::string bytes;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteRecords : public TempDirectory, public testing::WithParamInterface<RecordCase> {};

TEST_P(WriteRecords, FileHoldsExactlyTheRecords) {
  const std::string file = open(kUnit, "records.trk");
  GetParam().write(io);
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(file), GetParam().bytes);
}

const RecordCase kRecordCases[] = {
    {"MaxSeqOfNode", [](RecordIo& io) { writeFields<MaxSeqOfNode>(io, kUnit, 123); },
     "MAX SEQ OF NODE:    123\r\n"},
    {"SkipBeforeIntegers", [](RecordIo& io) { writeFields<SkipDetail>(io, kUnit, 12, 34); },
     "    12   34\r\n"},
    {"OpenLineFinishedByNextStatement",
     [](RecordIo& io) {
       writeFields<AnnounceCount>(io, kUnit, 1);
       writeFields<AnnounceRoute>(io, kUnit, 7, 123, field24("ABC"), field22("DEF"));
     },
     "   1    7   123 ABC" + blanks(21) + "DEF" + blanks(19) + "\r\n"},
    // "/" last: the record after it is empty and still ends with its own terminator.
    {"SlashLast", [](RecordIo& io) { writeFields<FormatVersion>(io, kUnit); },
     "I  PCX5 2.09\r\n\r\n"},
    // "/" first: the statement starts with an empty line.
    {"SlashFirst", [](RecordIo& io) { writeFields<ColumnHeader>(io, kUnit); },
     "\r\nH  LATITUDE    LONGITUDE\r\n"},
    {"SlashOnly", [](RecordIo& io) { writeFields<EmptyRecords>(io, kUnit); }, "\r\n\r\n"},
    {"SlashBetween", [](RecordIo& io) { writeFields<TwoRecords>(io, kUnit); }, "AB\r\nCD\r\n"},
    {"SegmentHeaderByteByByte",
     [](RecordIo& io) {
       writeFields<SegmentStart>(io, kUnit);
       writeFields<TitleByte>(io, kUnit, Chars{"A", 1});
       writeFields<TitleByte>(io, kUnit, Chars{"B", 1});
       writeFields<SegmentNumber>(io, kUnit, 12);
     },
     "H  AB(0012)\r\n"},
    // A later segment: the previous line ends, the header stays open for the title.
    {"SlashThenOpenLine",
     [](RecordIo& io) {
       writeFields<AppendedSegmentStart>(io, kUnit);
       writeFields<TitleByte>(io, kUnit, Chars{"Z", 1});
       writeFields<SegmentNumber>(io, kUnit, 2);
     },
     "\r\nH  Z(0002)\r\n"},
    // A without a width writes its item whole, whatever its length: the segment header in one
    // statement gives the same bytes as the title written a byte at a time.
    {"WholeItemTitle",
     [](RecordIo& io) {
       writeFields<WholeTitle>(io, kUnit, Chars{"00123\x96\xb3\x96\xbc", 9}, 1);
     },
     "H  00123\x96\xb3\x96\xbc(0001)\r\n"},
    {"WholeItemTitleAppended",
     [](RecordIo& io) {
       writeFields<WholeTitleAppended>(io, kUnit, Chars{"Z", 1}, 2);
     },
     "\r\nH  Z(0002)\r\n"},
    {"WholeItemEmpty",
     [](RecordIo& io) {
       writeFields<WholeFieldBetween>(io, kUnit, Chars{"", 0});
     },
     "[]\r\n"},
    {"WholeItemKeepsTrailingBlanks",
     [](RecordIo& io) { writeFields<WholeFieldBetween>(io, kUnit, field22("DEF")); },
     "[DEF" + blanks(19) + "]\r\n"},
    {"TrackPoint",
     [](RecordIo& io) {
       writeFields<TrackPointLine>(io, kUnit, 35.68123456789, 139.500030517578125);
     },
     "T  N35.6812346 E139.5000305\r\n"},
    {"TrackPointLongitudeOverflow",
     [](RecordIo& io) { writeFields<TrackPointLine>(io, kUnit, 5.5, -139.5); },
     "T  N 5.5000000 E***********\r\n"},
    // The trailing blanks of the name field are written: the line is 40 bytes long.
    {"FileNameEcho",
     [](RecordIo& io) { writeFields<FileNameEcho>(io, kUnit, field40("data.txt")); },
     "data.txt" + blanks(32) + "\r\n"},
    {"Message", [](RecordIo& io) { writeFields<NnpTooSmall>(io, kUnit); },
     "NNP parameter must be increased\r\n"},
    // "$)" inside a literal is text; the record still ends.
    {"DollarInsideLiteral", [](RecordIo& io) { writeFields<SkipData>(io, kUnit); },
     "Skip data (list not found,$)\r\n"},
    {"ShiftJisLiteral",
     [](RecordIo& io) {
       writeFields<ShiftJisPrompt>(io, kUnit);
       writeFields<FileNameEcho>(io, kUnit, field40("a"));
     },
     "\x83\x8a\x83\x93\x83\x4e >> a" + blanks(39) + "\r\n"},
    // A skip at the end places nothing, so the record ends at the last byte written.
    {"TrailingSkipIsNotWritten", [](RecordIo& io) { writeFields<TrailingSkip>(io, kUnit, 1); },
     "   1\r\n"},
    {"InnerSkipIsBlanks", [](RecordIo& io) { writeFields<InnerSkip>(io, kUnit, 1, 2); },
     " 1    2\r\n"},
    {"LeadingSkipIsBlanks", [](RecordIo& io) { writeFields<LeadingSkip>(io, kUnit); }, "  AB\r\n"},
    // Records of successive statements follow one another with nothing in between.
    {"SeveralStatements",
     [](RecordIo& io) {
       writeFields<NnpTooSmall>(io, kUnit);
       writeFields<MaxSeqOfNode>(io, kUnit, -5);
       writeFields<EmptyRecords>(io, kUnit);
     },
     "NNP parameter must be increased\r\nMAX SEQ OF NODE:     -5\r\n\r\n\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Writer, WriteRecords, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& row) {
                           return std::string(row.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Files and units

class WriteUnits : public TempDirectory {};

TEST_F(WriteUnits, ClosingAddsNothing) {
  const std::string empty = open(kUnit, "empty.trk");
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(empty), "");

  // A line still open when the unit is closed gets no terminator either.
  const std::string openLine = open(kUnit, "open-line.trk");
  writeFields<SegmentStart>(io, kUnit);
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(openLine), "H  ");
}

TEST_F(WriteUnits, AppendWritesAfterTheExistingBytes) {
  const std::string file = path("appended.trk");
  putFile(file, "H  OLD(0001)\r\n");
  open(kUnit, "appended.trk", OpenMode::append);
  writeFields<AppendedSegmentStart>(io, kUnit);
  writeFields<TitleByte>(io, kUnit, Chars{"N", 1});
  writeFields<SegmentNumber>(io, kUnit, 2);
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(file), "H  OLD(0001)\r\n\r\nH  N(0002)\r\n");
}

TEST_F(WriteUnits, OpenLineWaitsForItsOwnUnit) {
  // A line left open on unit 20 is continued by the next statement on unit 20, whatever is
  // written to unit 21 in between, and unit 21's records are not drawn into it.
  const std::string first = open(kUnit, "first.trk");
  const std::string second = open(kOtherUnit, "second.trk");
  writeFields<SegmentStart>(io, kUnit);
  writeFields<MaxSeqOfNode>(io, kOtherUnit, 123);
  writeFields<TitleByte>(io, kUnit, Chars{"A", 1});
  writeFields<AnnounceCount>(io, kOtherUnit, 5);
  writeFields<SegmentNumber>(io, kUnit, 1);
  writeFields<NnpTooSmall>(io, kOtherUnit);
  closeUnit(io, kOtherUnit);
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(first), "H  A(0001)\r\n");
  EXPECT_EQ(fileBytes(second),
            "MAX SEQ OF NODE:    123\r\n   5NNP parameter must be increased\r\n");
}

TEST_F(WriteUnits, OverflowLeavesItsNeighboursAndSaysNothing) {
  const std::string file = open(kUnit, "overflow.trk");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  writeFields<TrackPointLine>(io, kUnit, -35.5, 139.5);
  writeFields<SkipDetail>(io, kUnit, 123456, 34);
  writeFields<CodeBetweenNames>(io, kUnit, CharField<3>{'a', 'b', 'c'}, 100,
                                CharField<3>{'d', 'e', 'f'});
  writeFields<RouteCodeDigits>(io, kUnit, -1);
  writeFields<MaxSeqOfNode>(io, kUnit, 7);  // the run goes on as usual
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(file),
            "T  N********** E139.5000000\r\n"
            " *****   34\r\n"
            "abc**def\r\n"
            "*****\r\n"
            "MAX SEQ OF NODE:      7\r\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST_F(WriteUnits, ManyRecordsReachTheFileWholeAndInOrder) {
  // Far more than one output block of the unit, so the file is written in several pieces.
  const std::string file = open(kUnit, "many.trk");
  std::string expected;
  for (int i = 1; i <= 20000; ++i) {
    writeFields<NumberedRecord>(io, kUnit, i);
    expected += numberedRecord(i);
  }
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(file), expected);
}

// Statements of one layout written together give the bytes of the same statements one by one,
// for no statement, one, and more than one batch, after a line left open by "$".
TEST_F(WriteUnits, StatementsWrittenTogetherGiveTheSameBytes) {
  for (std::int32_t count : {0, 1, 2, 909, 910, 911, 2000}) {  // 910 records make a batch
    SCOPED_TRACE(count);
    const std::string file = open(kUnit, "each-" + std::to_string(count) + ".trk");
    writeFields<SegmentStart>(io, kUnit);
    writeFieldsEach<NumberedRecord>(io, kUnit, count, [](std::int32_t i) { return std::tuple(i); });
    writeFields<NnpTooSmall>(io, kUnit);
    closeUnit(io, kUnit);
    std::string expected = "H  ";
    for (int i = 1; i <= count; ++i) expected += numberedRecord(i);
    expected += "NNP parameter must be increased\r\n";
    EXPECT_EQ(fileBytes(file), expected);
  }
}

TEST_F(WriteUnits, OneLineLongerThanAnOutputBlock) {
  // A whole record first, then a line built by more "$" statements than a block can hold.
  const std::string file = open(kUnit, "long-line.trk");
  writeFields<NnpTooSmall>(io, kUnit);
  writeFields<SegmentStart>(io, kUnit);
  std::string expected = "NNP parameter must be increased\r\nH  ";
  for (int i = 0; i < 150000; ++i) {
    const char byte = static_cast<char>('a' + i % 26);
    writeFields<TitleByte>(io, kUnit, Chars{&byte, 1});
    expected += byte;
  }
  writeFields<SegmentNumber>(io, kUnit, 1);
  expected += "(0001)\r\n";
  closeUnit(io, kUnit);
  EXPECT_EQ(fileBytes(file), expected);
}

TEST(WriteConsole, ConsoleGetsTheSameBytesAsAFile) {
  const auto run = std::make_unique<RecordIo>();
  RecordIo& io = *run;
  testing::internal::CaptureStdout();
  writeFields<SegmentStart>(io, kConsoleOutput);
  writeFields<TitleByte>(io, kConsoleOutput, Chars{"A", 1});
  writeFields<SegmentNumber>(io, kConsoleOutput, 12);
  writeFields<FormatVersion>(io, kConsoleOutput);
  writeFields<ShiftJisPrompt>(io, kConsoleOutput);
  const std::string out = testing::internal::GetCapturedStdout();
  // The prompt's open line is on the console at once, without a terminator.
  EXPECT_EQ(out, "H  A(0012)\r\nI  PCX5 2.09\r\n\r\n\x83\x8a\x83\x93\x83\x4e >> ");
}

// ---------------------------------------------------------------------------------------------
// Internal writes into a character field

struct InternalCase {
  const char* name;
  std::string before;  // the whole buffer
  std::size_t size;    // the field: the buffer's first `size` bytes
  void (*write)(char* field, std::size_t size);
  std::string after;
};

void PrintTo(const InternalCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteInternal : public testing::TestWithParam<InternalCase> {};

TEST_P(WriteInternal, ChangesOnlyTheField) {
  const InternalCase& c = GetParam();
  std::string buffer = c.before;
  c.write(buffer.data(), c.size);
  EXPECT_EQ(buffer, c.after);
}

const InternalCase kInternalCases[] = {
    // The route code at the start of an 80-byte title: the rest of the title stays.
    {"RouteCodeIntoTitle", "*****XYZ" + blanks(72), 5,
     [](char* f, std::size_t n) { writeInternal<RouteCodeDigits>(f, n, 123); },
     "00123XYZ" + blanks(72)},
    {"NegativeRouteCode", "ABCDE", 5,
     [](char* f, std::size_t n) { writeInternal<RouteCodeDigits>(f, n, -5); }, "*****"},
    {"ZeroRouteCode", "ABCDE", 5,
     [](char* f, std::size_t n) { writeInternal<RouteCodeDigits>(f, n, 0); }, "00000"},
    // The field is blanked first: what the record does not reach becomes blanks.
    {"ShortRecordBlanksTheRest", "ABCDEFGH", 8,
     [](char* f, std::size_t n) { writeInternal<RouteCodeDigits>(f, n, 42); }, "00042   "},
    {"TrailingSkipIsBlanks", "ABCDEFGH", 8,
     [](char* f, std::size_t n) { writeInternal<TrailingSkip>(f, n, 1); }, "   1    "},
    {"SkipsAreBlanks", "ABCDEFGH", 8,
     [](char* f, std::size_t n) { writeInternal<SpacedText>(f, n); }, "AB  C   "},
    // A record longer than the field is cut at the field's end; the bytes after it stay.
    {"LongRecordIsCut", "ABCDEFGH", 3,
     [](char* f, std::size_t n) { writeInternal<RouteCodeDigits>(f, n, 123); }, "001DEFGH"},
};

INSTANTIATE_TEST_SUITE_P(Writer, WriteInternal, testing::ValuesIn(kInternalCases),
                         [](const testing::TestParamInfo<InternalCase>& row) {
                           return std::string(row.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Failures: the run ends with the diagnostic's number as exit status

#ifndef _WIN32
// Refused writes and read-only files: a file size limit and a user without root's rights are
// POSIX's (the Windows tests check the read-only units of that system).
class TextMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  TextMatcher(std::string text, bool atStart) : text_(std::move(text)), atStart_(atStart) {}
  bool MatchAndExplain(const std::string& s, testing::MatchResultListener*) const override {
    return atStart_ ? s.compare(0, text_.size(), text_) == 0 : s.find(text_) != std::string::npos;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << (atStart_ ? "starts with " : "contains ") << testing::PrintToString(text_);
  }

 private:
  std::string text_;
  bool atStart_;
};

testing::Matcher<const std::string&> Contains(std::string text) {
  return testing::MakeMatcher(new TextMatcher(std::move(text), false));
}
testing::Matcher<const std::string&> StartsWith(std::string text) {
  return testing::MakeMatcher(new TextMatcher(std::move(text), true));
}

class WriterDeathTest : public TempDirectory {
 protected:
  // The file after a refused write: whole records only, every one as written, and all that
  // fitted under the limit.
  static void expectWholeRecords(const std::string& bytes, std::size_t limit) {
    const std::size_t recordSize = numberedRecord(1).size();
    EXPECT_EQ(bytes.size(), limit / recordSize * recordSize);
    std::string expected;
    for (std::size_t i = 1; expected.size() < bytes.size(); ++i) {
      expected += numberedRecord(static_cast<int>(i));
    }
    EXPECT_EQ(bytes, expected.substr(0, bytes.size()));
    if (!bytes.empty()) {
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
  }
};

// Not a whole number of records, so that a record straddles the limit.
constexpr rlim_t kFileSizeLimit = 4096;

void limitFileSize(RecordIo& io) {
  startRun(io);  // among others, a write past the limit is then an error instead of a signal
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kFileSizeLimit;
  setrlimit(RLIMIT_FSIZE, &limit);
}

std::string writeErrorLines(const std::string& file) {
  return "roadtrk: File too large\nroadtrk: severe (38): error during write, unit 20, file " +
         file + "\n";
}

TEST_F(WriterDeathTest, RefusedWriteEndsTheRunWith38) {
  // Records are written until the system refuses one; the run must end in the write itself.
  const std::string file = path("full.trk");
  EXPECT_EXIT(exitAsMain(io,
                         [&] {
                           limitFileSize(io);
                           openUnit(io, kUnit, nameField(file), OpenMode::createNew);
                           for (int i = 1; i <= 50000; ++i)
                             writeFields<NumberedRecord>(io, kUnit, i);
                         }),
              testing::ExitedWithCode(38), Contains(writeErrorLines(file)));
  expectWholeRecords(fileBytes(file), kFileSizeLimit);
}

TEST_F(WriterDeathTest, RefusedWriteAtCloseEndsTheRunWith38) {
  // Fewer records than a unit's output block: the refusal comes when the unit is closed.
  const std::string file = path("full-at-close.trk");
  EXPECT_EXIT(exitAsMain(io,
                         [&] {
                           limitFileSize(io);
                           openUnit(io, kUnit, nameField(file), OpenMode::createNew);
                           for (int i = 1; i <= 300; ++i) writeFields<NumberedRecord>(io, kUnit, i);
                           closeUnit(io, kUnit);
                         }),
              testing::ExitedWithCode(38), Contains(writeErrorLines(file)));
  expectWholeRecords(fileBytes(file), kFileSizeLimit);
}

bool dropPrivileges() {
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Whether a child process can become an unprivileged user (only then can root be refused a file).
bool canDropPrivileges() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(dropPrivileges() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(WriterDeathTest, WriteToReadOnlyFileEndsTheRunWith47) {
  // A file without write permission opens for reading only; the first write statement ends the
  // run before writing anything. Root may write any file, so the child gives up root first.
  const bool root = ::geteuid() == 0;
  if (root && !canDropPrivileges()) GTEST_SKIP() << "running as root without a user to become";
  const std::string file = path("read-only.trk");
  putFile(file, "H  OLD(0001)\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EXIT(
      exitAsMain(io,
                 [&] {
                   if (root && !dropPrivileges()) ::_exit(1);
                   openUnit(io, kUnit, nameField(file), OpenMode::append);
                   writeFields<AppendedSegmentStart>(io, kUnit);
                   writeFields<SegmentNumber>(io, kUnit, 2);
                 }),
      testing::ExitedWithCode(47),
      StartsWith("roadtrk: severe (47): write to READONLY file, unit 20, file " + file + "\n"));
  EXPECT_EQ(fileBytes(file), "H  OLD(0001)\r\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace roadtrk
