// Text of the print stream on paper: lines, wrapping, alignment, print modes,
// character tables, feeds, the copy mark and pages.
#include "prn_internal.h"
#include "prn_test_util.h"

using namespace prntest;

namespace {

class PrnText : public Engine {};

// The expected image of one glyph row pattern at x (normal width).
bool GlyphDot(unsigned char code, int row, int col) {
  return (Font[4 + 12 * code + row] >> (7 - col)) & 1;
}

TEST_F(PrnText, LinesAreFontHighPlusSpacing) {
  Rows rows = Print("AB\nCD\n");
  ASSERT_GE(rows.size(), 26u);
  EXPECT_EQ(ReadText(rows, 0, 2), "AB");
  EXPECT_EQ(ReadText(rows, 14, 2), "CD");  // 12 rows and the default spacing of 2
  // The glyphs are exactly the font's, one blank dot between cells.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(Dot(rows, c, r), c < 8 && GlyphDot('A', r, c)) << r << "," << c;
      EXPECT_EQ(Dot(rows, 9 + c, r), c < 8 && GlyphDot('B', r, c)) << r << "," << c;
    }
  // Only the two lines are printed: 14 + 12 + 2 rows.
  EXPECT_EQ(rows.size(), 28u);
}

TEST_F(PrnText, CyrillicTextReadsBack) {
  // "ИТОГО: 123,45 РУБ" in CP866.
  std::string text = "\x88\x92\x8E\x83\x8E: 123,45 \x90\x93\x81";
  Rows rows = Print(text + "\n");
  EXPECT_EQ(CanonicalText(ReadText(rows, 0, static_cast<int>(text.size()))), CanonicalText(text));
  // Small letters and the box-drawing range have their own glyphs.
  std::string lower = "\xA0\xA1\xA2\xE0\xE1\xEF\xC5\xDB";  // а б в р с я ┼ █
  rows = Print(lower + "\n");
  EXPECT_EQ(CanonicalText(ReadText(rows, 0, static_cast<int>(lower.size()))), CanonicalText(lower));
}

TEST_F(PrnText, FortyTwoCharactersFitTheFortyThirdWraps) {
  std::string line(43, 'W');
  line[41] = 'X';
  line[42] = 'Y';
  Rows rows = Print(line + "\n");
  EXPECT_EQ(ReadText(rows, 0, 42), line.substr(0, 42));
  EXPECT_EQ(CellAt(rows, 0, 14), 'Y');
  EXPECT_EQ(CountDots(rows, 378, 0, 384, 12), 0);  // nothing drawn past the 42nd cell
}

TEST_F(PrnText, JustificationRightAndCentre) {
  Rows rows = Print("\x1b" "a\x02" "12345\n" "\x1b" "a1" "abc\n" "\x1b" "a\x05" "x\n");
  // Right: five cells end at dot 382.
  EXPECT_EQ(ReadText(rows, 0, 5, 384 - 45), "12345");
  int rightmost = -1;
  for (int x = 0; x < 384; ++x)
    if (CountDots(rows, x, 0, x + 1, 12) > 0) rightmost = x;
  EXPECT_LE(rightmost, 382);
  EXPECT_GE(rightmost, 375);
  // Centre: (384 - 27) / 2.
  EXPECT_EQ(ReadText(rows, 14, 3, (384 - 27) / 2), "abc");
  // Another value is ignored.
  EXPECT_EQ(CellAt(rows, 0, 28), 'x');
}

TEST_F(PrnText, DoubleHeightWidthReverseUnderline) {
  // ESC ! 0x30: double height and width; LF clears the modes.
  Rows rows = Print("\x1b!\x30" "H\nH\n");
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 16; ++c)
      ASSERT_EQ(Dot(rows, c, r), GlyphDot('H', r / 2, c / 2)) << r << "," << c;
  // The line was 24 rows high: the next starts 26 rows down, normal size.
  EXPECT_EQ(CellAt(rows, 0, 26), 'H');

  // GS B 1: white on black across the advance, the blank column too.
  rows = Print("\x1d" "B\x01" "I\x1d" "B\x00" "I\n");
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 8; ++c) ASSERT_EQ(Dot(rows, c, r), !GlyphDot('I', r, c)) << r << "," << c;
    ASSERT_TRUE(Dot(rows, 8, r));
  }
  EXPECT_EQ(CellAt(rows, 9, 0), 'I');

  // ESC ! 0x80: one extra row under the glyph across the advance.
  rows = Print("\x1b!\x80" "u\n" "v\n");
  EXPECT_EQ(CellAt(rows, 0, 0), 'u');
  EXPECT_EQ(CountDots(rows, 0, 12, 9, 13), 9);
  EXPECT_EQ(CountDots(rows, 9, 12, 384, 13), 0);
  EXPECT_EQ(CellAt(rows, 0, 15), 'v');  // 13 rows and the spacing
}

TEST_F(PrnText, CharacterTablesAndBlankCells) {
  // Another table: the fiscal sign in the core's data, a blank in a client's.
  Rows rows = Print("\x1b\x1dt\x01\xf0\x1b\x1dt\x0a" "A\n");
  EXPECT_EQ(CellAt(rows, 0, 0), '\0');
  EXPECT_EQ(CellAt(rows, 9, 0), 'A');
  PrnSetDirectPrint(1);
  rows = Print("\x1b\x1dt\x01\xf0\x1b\x1dt\x0a" "A\n");
  PrnSetDirectPrint(0);
  EXPECT_EQ(CountDots(rows, 0, 0, 9, 12), 0);
  EXPECT_EQ(CellAt(rows, 9, 0), 'A');
  // 0xFF is a blank cell that still advances.
  rows = Print("\xff" "B\n");
  EXPECT_EQ(CountDots(rows, 0, 0, 9, 12), 0);
  EXPECT_EQ(CellAt(rows, 9, 0), 'B');
}

TEST_F(PrnText, LineSpacingAndFeeds) {
  PrnSetLineSpacing(6);  // takes effect at the reset or ESC '2'
  Rows rows = Print("A\n\x1b" "2B\n");
  EXPECT_EQ(CellAt(rows, 0, 14), 'B');
  PrnReset();
  rows = Print("A\nB\n");
  EXPECT_EQ(CellAt(rows, 0, 18), 'B');
  PrnSetLineSpacing(2);
  PrnReset();
  // ESC J 60 ends the line with text, then the next line is at least 40 rows.
  rows = Print("A\x1bJ\x3c" "B\nC\n");
  EXPECT_EQ(CellAt(rows, 0, 0), 'A');
  EXPECT_EQ(CellAt(rows, 0, 14), 'B');
  EXPECT_EQ(CellAt(rows, 0, 14 + 40 + 2), 'C');
  // CR and FF are ignored; unknown ESC, GS, FS sequences print nothing.
  rows = Print("A\rB\x0c" "C\x1bqxD\x1dqxE\x1cqxyF\x1dPxyG\x1d$\x30" "\x00H\n");
  EXPECT_EQ(ReadText(rows, 0, 8), "ABCDEFGH");
}

TEST_F(PrnText, CopyMarkReplacesTheBannerOfARepeatCopy) {
  // User-defined characters on, mode byte 0x28: the banner " !" of a copy.
  std::string stream = S("\x1b%\x01\x1b!\x28 !\x1b%\x00\x1b!\x00" "Z\n");
  Rows rows = Print(stream);
  EXPECT_EQ(CellAt(rows, 0, 0), 'Z');  // no banner: nothing drawn in that state

  PrnSetCopyMark();
  rows = Print(stream);
  std::string banner = "            \x8A\x8E\x8F\x88\x9F \x84\x8E\x8A\x93\x8C\x85\x8D\x92\x80";
  EXPECT_EQ(CanonicalText(ReadText(rows, 0, 27)), CanonicalText(banner));
  EXPECT_EQ(CellAt(rows, 0, 14), 'Z');

  // Not for a client's print request.
  PrnReset();
  PrnSetCopyMark();
  PrnSetDirectPrint(1);
  rows = Print(stream);
  PrnSetDirectPrint(0);
  EXPECT_EQ(CellAt(rows, 0, 0), 'Z');
}

TEST_F(PrnText, LongDocumentIsPrintedInPages) {
  // 400 lines of 14 rows: 5600 rows, more than one page of 5000.
  std::string doc;
  for (int i = 0; i < 400; ++i) doc += "L" + std::to_string(i % 10) + "\n";
  Rows rows = Print(doc);
  // Every line printed once, in order, none torn across the page break.
  int found = 0;
  for (int y = 0; y + 12 <= static_cast<int>(rows.size()); ++y) {
    if (CellAt(rows, 0, y) == 'L') {
      ASSERT_EQ(CellAt(rows, 9, y), static_cast<char>('0' + found % 10)) << "line " << found;
      ++found;
      y += 11;
    }
  }
  EXPECT_EQ(found, 400);
  EXPECT_GE(rows.size(), 5500u);
}

TEST_F(PrnText, ALineThatWouldCrossTheLastRowStartsANewPage) {
  // 357 lines of 14 rows end at row 4998: the next glyph does not fit.
  std::string doc;
  for (int i = 0; i < 357; ++i) doc += "P\n";
  ASSERT_EQ(PrnMarkup(doc.data(), static_cast<unsigned>(doc.size())), PRN_OK);
  EXPECT_EQ(prn::RasterLine, 4998);
  EXPECT_TRUE(Jobs().empty());  // nothing printed yet
  ASSERT_EQ(::PrnText("Q", 1), PRN_OK);
  // The complete rows went to the printer; the new line is at the top.
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].rows.size(), 4998u);
  EXPECT_EQ(prn::RasterLine, 0);
  EXPECT_EQ(prn::RasterColumn, 9);
  ASSERT_EQ(PrnEndDocument(), PRN_OK);
  jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].rows.size(), 4998u + 12);
  EXPECT_EQ(CellAt(jobs[0].rows, 0, 4998), 'Q');
  EXPECT_EQ(CellAt(jobs[0].rows, 0, 4984), 'P');
}

TEST_F(PrnText, ControlLengthAndLineWidth) {
  struct Case {
    std::string seq;
    unsigned len;
    char line_end;
    char incomplete;
  };
  const Case cases[] = {
      {S("\x1c" "p\x01\x00"), 4, 0, 0},  {S("\x1c" "ab"), 3, 0, 0},       {S("\x1d$\x30\x00"), 4, 0, 0},
      {S("\x1dPab"), 4, 0, 0},           {S("\x1dk\x02" "123\0"), 7, 0, 0}, {S("\x1dk\x49\x03" "abc"), 7, 0, 0},
      {S("\x1dk\x49\x05" "ab"), 0, 0, 1}, {S("\x1dk\x49"), 2, 0, 0},       {S("\x1dk\x02" "12"), 0, 0, 1},
      {S("\x1d" "Bx"), 3, 0, 0},         {S("\x1b\x1dt\x01"), 4, 0, 0},    {S("\x1b\x1dxy"), 3, 0, 0},
      {S("\x1b$ab"), 4, 0, 0},           {S("\x1b%\x00"), 3, 1, 0},        {S("\x1b%\x01"), 3, 0, 0},
      {S("\x1b" "3x"), 3, 1, 0},         {S("\x1bJx"), 3, 1, 0},           {S("\x1b" "2"), 2, 0, 0},
      {S("\x1bL"), 2, 0, 0},             {S("\x1bS"), 2, 0, 0},            {S("\x1bi"), 2, 0, 0},
      {S("\x1bW12345678"), 10, 0, 0},    {S("\x1bW123"), 0, 0, 1},         {S("\x1b&\x00" "AB"), 5, 0, 0},
      {S("\x1b&\x02" "AB\x01xy\x02" "abcd"), 5 + 3 + 5, 0, 0},          {S("\x1b&\x02" "AB\x01xy"), 0, 0, 1},
      {S("\x1b!"), 0, 0, 1},             {S("\x1b!\x10"), 3, 0, 0},        {S("A"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    char le = 9, inc = 9;
    EXPECT_EQ(PrnControlLength(c.seq.data(), 0, static_cast<unsigned>(c.seq.size()), &le, &inc), c.len)
        << testing::PrintToString(c.seq);
    EXPECT_EQ(le, c.line_end) << testing::PrintToString(c.seq);
    EXPECT_EQ(inc, c.incomplete) << testing::PrintToString(c.seq);
  }
  std::string s = "ab\x1b!\x10" "cd\nxyz";
  EXPECT_EQ(PrnLineWidth(s.data(), static_cast<unsigned>(s.size())), 36u);
  s = "ab\x1bJ\x10" "cd";
  EXPECT_EQ(PrnLineWidth(s.data(), static_cast<unsigned>(s.size())), 18u);
  s = std::string(60, 'x');
  EXPECT_EQ(PrnLineWidth(s.data(), static_cast<unsigned>(s.size())), 378u);
}

}  // namespace
