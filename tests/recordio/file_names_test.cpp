// File names: trimming a name field, joining a name to a directory, and the absolute name a unit
// is opened and shown with.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <array>
#include <string>
#include <string_view>

#include "recordio/file_names.h"
#include "recordio/platform.h"

namespace roadtrk {
namespace {

std::string trimmed(std::string_view field) {
  return std::string(trimFileName(field.data(), field.size()));
}

TEST(TrimFileName, DropsLeadingBlanksAndTrailingBlanksAndNuls) {
  using namespace std::string_literals;
  struct Case {
    std::string field;
    std::string name;
  };
  const Case cases[] = {
      {"", ""},
      {"        ", ""},
      {"\0\0\0 \0 \0 \0 \0 \0 "s, ""},
      {"a", "a"},
      {"  data.txt   ", "data.txt"},
      {"a b  c" + std::string(40, ' '), "a b  c"},
      // Padding of every length around the eight-byte steps, blanks and NULs mixed.
      {"x" + std::string(7, ' '), "x"},
      {"x" + std::string(8, ' '), "x"},
      {"x" + std::string(9, '\0'), "x"},
      {"x" + std::string(15, ' ') + "\0"s, "x"},
      {"x" + std::string(16, ' '), "x"},
      {"x" + std::string(17, ' '), "x"},
      // Bytes that are neither blank nor NUL but share bits with them end the padding.
      {"x\x01" + std::string(8, ' '), "x\x01"},
      {"x!" + std::string(8, ' '), "x!"},
      {"x\xa0" + std::string(8, ' '), "x\xa0"},
      {"\x82\xa0" + std::string(8, '\0'), "\x82\xa0"},  // a Shift-JIS character is kept whole
      {std::string(9, ' ') + "y" + std::string(9, ' '), "y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimmed(c.field), c.name) << "field of " << c.field.size() << " bytes";
  }
}

TEST(JoinPathText, ResolvesDotsAndSlashesAsText) {
  struct Case {
    std::string_view directory, name, joined;
  };
  const Case cases[] = {
      {"/home/u", "a//b/../c", "/home/u/a/c"},
      {"/home/u", "a.trk", "/home/u/a.trk"},
      {"/home/u/", "./a", "/home/u/a"},
      {"/home/u", "../../../a", "/a"},
      {"/home/u", "/abs/x", "/abs/x"},
      {"/home/u", "", "/home/u/"},
      {"/home/u", "dir/", "/home/u/dir/"},
      {"/", "a", "/a"},
      {"/", "..", "/"},
  };
  for (const Case& c : cases) {
    char out[64];
    const std::size_t n = joinPathText(c.directory, c.name, out, sizeof out);
    EXPECT_EQ(std::string_view(out, n), c.joined) << c.directory << " + " << c.name;
  }
}

#ifndef _WIN32
// POSIX: the absolute name of a plain name is built without walking the directory each time; it
// must be the same text as the full join of the current directory and the name. (Windows asks
// the system; its tests are its own.)
TEST(PosixAbsoluteName, IsTheCurrentDirectoryJoinedWithTheName) {
  std::array<char, 4096> cwd{};
  ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
  platform::FileState current{};
  const std::string_view names[] = {"a.trk",   "00159Route159East_Coast.trk",
                                    "...",     "x..y",
                                    ".hidden", ".",
                                    "..",      "./a",
                                    "../a",    "a/b",
                                    "a/",      "/abs/x",
                                    "",        "\x82\xa0\x82\xa2.trk"};
  for (std::string_view name : names) {
    char expected[8192];
    char got[8192];
    const std::size_t e =
        joinPathText(name.starts_with('/') ? "" : cwd.data(), name, expected, sizeof expected);
    const std::size_t g =
        platform::absoluteName(current, name.data(), name.size(), got, sizeof got);
    EXPECT_EQ(std::string_view(got, g), std::string_view(expected, e)) << name;
  }
}

TEST(PosixAbsoluteName, ReportsTheFullLengthWhenTheRoomIsShort) {
  std::array<char, 4096> cwd{};
  ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
  platform::FileState current{};
  char full[8192];
  const std::size_t whole = platform::absoluteName(current, "name.trk", 8, full, sizeof full);
  char small[4];
  EXPECT_EQ(platform::absoluteName(current, "name.trk", 8, small, sizeof small), whole);
  EXPECT_EQ(std::string_view(small, sizeof small), std::string_view(full, sizeof small));
}
#endif

}  // namespace
}  // namespace roadtrk
