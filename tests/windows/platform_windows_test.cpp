// The Windows side of the platform file: console events arriving on a thread of their own, the
// read-only second try of an open, Windows' separators in track file names and Windows' absolute
// names.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "recordio/failure.h"
#include "recordio/field_reader.h"
#include "recordio/field_writer.h"
#include "recordio/platform.h"
#include "recordio/records.h"
#include "recordio/units.h"
#include "tests/recordio/exit_as_main.h"

namespace roadtrk::platform {
// The routine registered with the console (platform_windows.cpp). The console cannot be made to
// send control-BREAK or window-closed to a process, so these tests call it as the system does:
// on a thread of its own.
BOOL WINAPI onConsoleControl(DWORD type);
}  // namespace roadtrk::platform

namespace roadtrk {
namespace {

constexpr std::int32_t kTrackUnit = 20;
constexpr std::int32_t kInputUnit = 10;

constexpr Layout Whole = layout("T  ", I(7), " point");  // 16 bytes and CR LF
constexpr Layout Open = layout("H  ", Dollar);           // a record left open
constexpr Layout Text = layout(A(8));

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `s` as a regular expression of GoogleTest's own (Windows) dialect that matches exactly `s`.
std::string quoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string(".*+?^$()[]{}|\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// A directory named after the test: a death test's child is a new run of the test program
// here, and must find the names its parent expects.
class TempDirectory : public testing::Test {
 protected:
  // The run's record layer, as the program's run object holds it.
  // On the heap: held in place, its blocks would put the fixture's other base classes megabytes
  // away, farther than the sanitizer's check of their dynamic type allows.
  std::unique_ptr<RecordIo> ioOwned_ = std::make_unique<RecordIo>();
  RecordIo& io = *ioOwned_;
  void SetUp() override {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("roadtrk-windows-") + test->test_suite_name() + "." + test->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    if (!testing::internal::InDeathTestChild()) std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dir_ = dir.string();
  }
  void TearDown() override {
    closeUnit(io, kTrackUnit);
    closeUnit(io, kInputUnit);
    std::error_code ignored;
    if (!testing::internal::InDeathTestChild()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string& leaf) const {
    return (std::filesystem::path(dir_) / leaf).string();
  }
  template <std::size_t N = 240>
  static CharField<N> field(const std::string& text) {
    CharField<N> f;
    f.fill(' ');
    text.copy(f.data(), f.size());
    return f;
  }
  std::string dir_;
};

// ---------------------------------------------------------------------------------------------
// Console events

struct EventCase {
  const char* name;
  DWORD type;
  const char* event;  // the name in the line
  int status;
};

class ConsoleEventDeathTest : public TempDirectory,
                              public testing::WithParamInterface<EventCase> {};

// The event comes while the track file holds a whole record and an open one: the line, the whole
// record in the file and nothing of the open one, and the event's status.
TEST_P(ConsoleEventDeathTest, FromAnotherThreadClosesWithWholeRecords) {
  const EventCase& c = GetParam();
  const std::string file = path("event.trk");
  EXPECT_EXIT(exitAsMain(io,
                         [&] {
                           startRun(io);
                           openUnit(io, kTrackUnit, field(file), OpenMode::createNew);
                           writeFields<Whole>(io, kTrackUnit, 1);
                           writeFields<Open>(io, kTrackUnit);
                           std::thread console(platform::onConsoleControl, c.type);
                           console.join();  // the handler ends the process
                           std::_Exit(99);
                         }),
              testing::ExitedWithCode(c.status),
              "^" +
                  quoted(std::string("roadtrk: error (200): program aborting due to ") + c.event +
                         " event\n") +
                  "$");
  EXPECT_EQ(fileBytes(file), "T        1 point\r\n");
}

// While the run holds the events (a unit's buffers are being changed), the handler waits; it
// writes its line once the hold ends.
TEST_P(ConsoleEventDeathTest, WaitsForTheHoldToEnd) {
  const EventCase& c = GetParam();
  EXPECT_EXIT(exitAsMain(io,
                         [&] {
                           startRun(io);
                           platform::holdConsoleEvents();
                           std::thread console(platform::onConsoleControl, c.type);
                           Sleep(200);
                           platform::writeDiagnostic("held\n", 5);
                           platform::releaseConsoleEvents();
                           console.join();
                           std::_Exit(99);
                         }),
              testing::ExitedWithCode(c.status),
              "^held\n" + quoted(std::string("roadtrk: error (200): program aborting due to ") +
                                 c.event + " event\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEventDeathTest,
    testing::Values(EventCase{"ControlC", CTRL_C_EVENT, "control-C", 130},
                    EventCase{"ControlBreak", CTRL_BREAK_EVENT, "control-BREAK", 1},
                    EventCase{"WindowClose", CTRL_CLOSE_EVENT, "window-CLOSE", 2}),
    [](const testing::TestParamInfo<EventCase>& row) { return std::string(row.param.name); });

TEST(ConsoleEvents, LogOffAndShutdownAreLeftToTheSystem) {
  const auto io = std::make_unique<RecordIo>();
  startRun(*io);
  EXPECT_EQ(platform::onConsoleControl(CTRL_LOGOFF_EVENT), FALSE);
  EXPECT_EQ(platform::onConsoleControl(CTRL_SHUTDOWN_EVENT), FALSE);
}

// ---------------------------------------------------------------------------------------------
// Opening a file that another process holds

// Another process (here: another handle) holds the file open for reading and writing and lets
// others do the same: the first try, which lets no one else write, is refused; the second opens
// the file for reading only, and the first write to it ends the run.
class HeldFileDeathTest : public TempDirectory {
 protected:
  void hold(const std::string& file, DWORD share) {
    std::ofstream(file, std::ios::binary) << "ABCDEFGH\r\n";
    holder_ = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (holder_ == INVALID_HANDLE_VALUE) std::_Exit(98);
  }
  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldFileDeathTest, HeldForWritingOpensReadOnly) {
  const std::string file = path("held.txt");
  EXPECT_EXIT(
      exitAsMain(io,
                 [&] {
                   hold(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
                   openUnit(io, kInputUnit, field(file), OpenMode::existingFile);
                   CharField<8> text;
                   readFields<Text>(io, kInputUnit, OnEndOfFile::fail, text);
                   if (std::string(text.data(), text.size()) != "ABCDEFGH") std::_Exit(97);
                   writeFields<Whole>(io, kInputUnit, 1);
                 }),
      testing::ExitedWithCode(47),
      "^" + quoted("roadtrk: severe (47): write to READONLY file, unit 10, file " + file + "\n"));
  EXPECT_EQ(fileBytes(file), "ABCDEFGH\r\n");
}

TEST_F(HeldFileDeathTest, HeldWithoutSharingIsAnOpenFailure) {
  // Neither try is let in: failure 30, after the system's own description of the refusal.
  const std::string file = path("locked.txt");
  EXPECT_EXIT(exitAsMain(io,
                         [&] {
                           hold(file, 0);
                           openUnit(io, kInputUnit, field(file), OpenMode::existingFile);
                         }),
              testing::ExitedWithCode(30),
              "^roadtrk: .+\n" +
                  quoted("roadtrk: severe (30): open failure, unit 10, file " + file + "\n"));
}

using FileOpens = TempDirectory;

TEST_F(FileOpens, AppendWritesAtTheEndOfWhatIsThere) {
  const std::string file = path("append.trk");
  openUnit(io, kTrackUnit, field(file), OpenMode::createNew);
  writeFields<Whole>(io, kTrackUnit, 1);
  closeUnit(io, kTrackUnit);
  openUnit(io, kTrackUnit, field(file), OpenMode::append);
  writeFields<Whole>(io, kTrackUnit, 2);
  closeUnit(io, kTrackUnit);
  EXPECT_EQ(fileBytes(file), "T        1 point\r\nT        2 point\r\n");
}

// ---------------------------------------------------------------------------------------------
// Track file names and absolute names

struct NameCase {
  const char* name;
  std::string bytes;
  bool leaves;
};

class TrackName : public testing::TestWithParam<NameCase> {};

TEST_P(TrackName, SeparatorsOutsideDoubleByteCharacters) {
  const NameCase& c = GetParam();
  EXPECT_EQ(platform::leavesCurrentDirectory(c.bytes.data(), c.bytes.size()), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TrackName,
    testing::Values(
        NameCase{"Plain", "00007ABC.trk", false}, NameCase{"Slash", "00007AB/C.trk", true},
        NameCase{"Backslash", "00007AB\\C.trk", true}, NameCase{"Colon", "00007AB:C.trk", true},
        NameCase{"Nul", std::string("00007AB\0C.trk", 13), true},
        // 0x5C as the trail byte of a double-byte character, at both ends of the lead ranges.
        NameCase{"TrailOfFirstLead", "\x81\x5C.trk", false},
        NameCase{"TrailOfLastLowLead", "\x9F\x5C.trk", false},
        NameCase{"TrailOfFirstHighLead", "\xE0\x5C.trk", false},
        NameCase{"TrailOfLastLead", "\xFC\x5C.trk", false},
        // Bytes just outside the lead ranges are characters of their own.
        NameCase{"AfterByte80", "\x80\x5C.trk", true},
        NameCase{"AfterHalfWidthKatakana", "\xA0\x5C.trk", true},
        NameCase{"AfterByteDF", "\xDF\x5C.trk", true},
        NameCase{"AfterByteFD", "\xFD\x5C.trk", true},
        // A lead byte takes the next byte whatever it is: the pairs are counted from the start.
        NameCase{"LeadAsTrail", "\x81\x81\x5C", true},
        NameCase{"TwoCharacters", "\x81\x5C\x83\x5C", false},
        NameCase{"BackslashAfterCharacter", "\x83\x5C\\x", true},
        // A byte that cannot be a trail byte is read on its own after a lead byte too.
        NameCase{"SlashAfterLead", "\x83/x", true}, NameCase{"ColonAfterLead", "\x83:x", true},
        NameCase{"NulAfterLead", std::string("\x83\0x", 3), true},
        NameCase{"LowestTrail", "\x83\x40", false}, NameCase{"HighestTrail", "\x83\xFC", false},
        NameCase{"LeadByteLast", "x\x83", false}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

std::string absolute(const std::string& name, std::size_t capacity = 4096) {
  std::string out(capacity, '?');
  platform::FileState current{};
  std::size_t n = platform::absoluteName(current, name.data(), name.size(), out.data(), capacity);
  out.resize(n < capacity ? n : capacity);
  return n <= capacity ? out : out + "...(" + std::to_string(n) + ")";
}

std::string currentDirectory() {
  char dir[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  std::string d(dir, n);
  return d.back() == '\\' ? d : d + "\\";
}

TEST(AbsoluteName, AsWindowsWritesIt) {
  const std::string here = currentDirectory();
  EXPECT_EQ(absolute("ledger.txt"), here + "ledger.txt");
  EXPECT_EQ(absolute("a/b/../c.txt"), here + "a\\c.txt");
  EXPECT_EQ(absolute("C:/x/./y/../z.txt"), "C:\\x\\z.txt");
  EXPECT_EQ(absolute("C:\\x\\z.txt"), "C:\\x\\z.txt");
  // Names the system does not complete: the current directory and the name as text.
  EXPECT_EQ(absolute(""), here);
  EXPECT_EQ(absolute(std::string("a/b\0c/d", 7)), here + "a\\b" + std::string("\0c\\d", 4));
}

TEST(AbsoluteName, TooLongForTheBufferGivesItsFullLength) {
  const std::string here = currentDirectory();
  const std::string whole = here + "ledger.txt";
  EXPECT_EQ(absolute("ledger.txt", 5),
            whole.substr(0, 5) + "...(" + std::to_string(whole.size()) + ")");
}

TEST(ErrorText, IsTheSystemsTextWithoutItsLineEnd) {
  const std::string text = platform::errorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ');
}

}  // namespace
}  // namespace roadtrk
