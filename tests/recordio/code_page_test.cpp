#include "recordio/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using roadtrk::CodePageConverter;

TEST(CodePage, Cp932ToUtf8ConvertsKanjiKanaAndAscii) {
  CodePageConverter cp = CodePageConverter::cp932ToUtf8();
  std::string out = "left over";
  // 国道20号 (kanji, ASCII digits), then the half-width katakana ｱ, then the NEC row-13 sign ①
  // and the tilde-like 0x8160, which plain Shift-JIS maps differently from code page 932.
  ASSERT_TRUE(
      cp.convert("\x8d\x91\x93\xb9"
                 "20\x8d\x86"
                 "\xb1"
                 "\x87\x40"
                 "\x81\x60",
                 out));
  EXPECT_EQ(out,
            "\xe5\x9b\xbd\xe9\x81\x93"
            "20\xe5\x8f\xb7"
            "\xef\xbd\xb1"
            "\xe2\x91\xa0"
            "\xef\xbd\x9e");
  ASSERT_TRUE(cp.convert("", out));
  EXPECT_EQ(out, "");
}

TEST(CodePage, InvalidOrCutSequencesGiveTheOffsetOfTheFirstBadByte) {
  CodePageConverter cp = CodePageConverter::cp932ToUtf8();
  struct Case {
    std::string in;
    std::size_t offset;
  };
  const Case cases[] = {
      {"ab\x81", 2},  // lead byte at the end: cut short
      {"\x8d\x91"
       "x\x81\x20",
       3},             // lead byte followed by a byte that cannot trail
      {"abc\xa0", 3},  // 0xa0 is no character in code page 932
  };
  for (const Case& c : cases) {
    std::string out;
    std::size_t offset = 99;
    EXPECT_FALSE(cp.convert(c.in, out, &offset)) << c.in;
    EXPECT_EQ(offset, c.offset) << c.in;
    // A failure leaves the converter ready for the next text.
    ASSERT_TRUE(cp.convert("ok", out));
    EXPECT_EQ(out, "ok");
  }
}

TEST(CodePage, LongTextGoesThroughInPieces) {
  CodePageConverter cp = CodePageConverter::cp932ToUtf8();
  std::string in;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    in += "\x8d\x91";  // 国: two bytes in, three out
    expected += "\xe5\x9b\xbd";
  }
  std::string out;
  ASSERT_TRUE(cp.convert(in, out));
  EXPECT_EQ(out, expected);

  CodePageConverter moved = std::move(cp);
  ASSERT_TRUE(moved.convert("\x8d\x91", out));
  EXPECT_EQ(out, "\xe5\x9b\xbd");
}

}  // namespace
