// Multi-line text on a form on headless DirectFB: word wrap and the cut
// modes, long texts, scrolling by keys, editing by multi-tap on the fake
// clock, and the guards for a view narrower than one character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "widget_fixture.h"
#include "zuMultiLine.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::press;
using zu::test::WidgetTest;

// 12x16 font (slot 1): a widget 124 pixels wide shows 10 characters a line.
constexpr unsigned short kTenWide = 124;

class MultiLineTest : public WidgetTest {
 protected:
  // The low byte of mode is the wrap mode and the high byte holds the option flags, hence the
  // shifts by 8 in the callers. The default height of 84 is five rows of 16 pixels plus a margin
  // of 4.
  zuMultiLine* make(unsigned short mode, const char* text, unsigned short w = kTenWide, unsigned short h = 84) {
    zuMultiLine* m = add(new zuMultiLine(10, 20, w, h, mode, text));
    m->Reset();
    return m;
  }
  // Walks the text as getLine breaks it: each call sets c to the length of the line at s and
  // returns the start of the next one. 0 can mean "no more lines" because a following line never
  // starts at offset 0. A null or empty text still yields one empty string.
  static std::vector<std::string> lines(zuMultiLine* m) {
    std::vector<std::string> out;
    const char* v = m->GetValue();
    const uint32_t total = v != nullptr ? static_cast<uint32_t>(strlen(v)) : 0;
    uint32_t s = 0;
    // The bound ends the walk should getLine never return 0, so a text of more than 1,000 lines
    // comes back cut short.
    for (int guard = 0; guard < 1000; ++guard) {
      uint32_t c = 0;
      uint32_t next = m->getLine(total, s, c);
      // A last line may start at the very end of the text: in the editable "ab\n" it starts at 3,
      // which equals total, and must give an empty string.
      out.emplace_back(s < total ? std::string(v + s, c < total - s ? c : total - s) : std::string());
      if (next == 0) break;
      s = next;
    }
    return out;
  }
};

// Ten characters fit on a line. "the quick" takes nine, so the viewer drops the space after it
// while the editable text keeps it as the tenth. In cut mode the line feed counts as one of the
// ten: "abc\ndefghi".
TEST_F(MultiLineTest, LineBreaking) {
  struct Case {
    const char* name;
    unsigned short mode;
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"viewer word wrap", ZU_WRAP_WORDS, "the quick brown fox", {"the quick", "brown fox"}},
      {"editable keeps the space", ZU_WRAP_WORDS | (ZU_MULTILINE_EDIT << 8), "the quick brown fox",
       {"the quick ", "brown fox"}},
      {"long word cut", ZU_WRAP_WORDS, "abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"line feeds", ZU_WRAP_WORDS, "ab\r\ncd\nef", {"ab", "cd", "ef"}},
      {"cut mode keeps line feeds", ZU_WRAP_CUT, "abc\ndefghijklmn", {"abc\ndefghi", "jklmn"}},
      {"no wrap", ZU_WRAP_NONE, "a long line that does not wrap\nnext", {"a long line that does not wrap", "next"}},
      {"editable text ending with a line feed", ZU_WRAP_WORDS | (ZU_MULTILINE_EDIT << 8), "ab\n", {"ab", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuMultiLine* m = make(c.mode, c.text);
    EXPECT_EQ(lines(m), c.expected);
    EXPECT_EQ(m->GetLineCount(), c.expected.size());
    // The widget stays on the form and the next case puts another at the same place, so this one
    // is hidden first.
    m->SetVisible(0);
  }
}

TEST_F(MultiLineTest, EmptyEditableHasOneLineAndTheCursorAtTheStart) {
  zuMultiLine* m = make(ZU_WRAP_WORDS | (ZU_MULTILINE_EDIT << 8), nullptr);
  EXPECT_EQ(m->GetLineCount(), 1u);
  EXPECT_EQ(m->GetCursor(), 0u);
  EXPECT_GE(m->GetBufferSize(), 128u);
  EXPECT_EQ(m->IsUseVirtualKeyboard(), 1);
  zuMultiLine* viewer = make(ZU_WRAP_WORDS, nullptr);
  EXPECT_EQ(viewer->GetValue(), nullptr);
  EXPECT_EQ(viewer->GetLineCount(), 0u);
  EXPECT_EQ(press(viewer, 8), 0);
  EXPECT_EQ(viewer->Draw(fb), 0);
}

// A view narrower than one character, or a font slot without a font, still
// makes progress: one character a line.
TEST_F(MultiLineTest, NarrowViewTakesOneCharacterALine) {
  // 14 pixels less the margin of 4 leave 10, too few for one glyph of 12. The space is still
  // dropped, so seven characters give six lines.
  zuMultiLine* narrow = make(ZU_WRAP_WORDS, "abc def", 14);
  EXPECT_EQ(narrow->GetLineChars(), 0u);
  EXPECT_EQ(lines(narrow), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  zuMultiLine* cut = make(ZU_WRAP_CUT, "abcd", 14);
  EXPECT_EQ(cut->GetLineCount(), 4u);
  zuMultiLine* noFont = add(new zuMultiLine(10, 20, 100, 50, ZU_WRAP_WORDS, nullptr));
  // The empty slot is chosen before the text is set, so the lines are broken without any glyph
  // width to divide by.
  noFont->SetFont(40);
  noFont->SetValue("xy z");
  EXPECT_EQ(noFont->GetLineCount(), 3u);
  EXPECT_EQ(noFont->Draw(fb), -1);  // no font: nothing drawn
}

TEST_F(MultiLineTest, ViewerScrollsByKeysWithinItsText) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  zuMultiLine* m = make(ZU_WRAP_WORDS, text.c_str());
  form->SetFocused(m);
  m->Select();
  // '2' and '8' move by one row of 16 pixels, 5 and 6 by a page of 84 - 4 = 80. A key that cannot
  // move the text answers 0.
  const int32_t limit = m->GetScrollLimitY();
  ASSERT_GT(limit, 0);
  EXPECT_EQ(press(m, '2'), 0);  // at the top
  EXPECT_EQ(press(m, '8'), 2);
  EXPECT_EQ(m->GetScrollY(), 16);
  EXPECT_EQ(press(m, 6), 2);
  EXPECT_EQ(m->GetScrollY(), 16 + 84 - 4);
  m->AdjustToLastLine();
  EXPECT_EQ(m->GetScrollY(), limit);
  EXPECT_EQ(press(m, '8'), 0);  // at the bottom
  EXPECT_EQ(press(m, 6), 0);
  EXPECT_EQ(press(m, 5), 2);
  EXPECT_EQ(m->GetScrollY(), limit - 80);
}

TEST_F(MultiLineTest, LongTextScrollsToItsEndAndBack) {
  std::string text;
  // Each line has at least 29 characters and only 16 fit, so it takes two rows or more: over
  // 10,000 rows of 16 pixels, well past what 16 bits can hold.
  for (int i = 0; i < 5000; ++i) text += "Line number " + std::to_string(i) + " of a long text.\n";
  zuMultiLine* m = make(ZU_WRAP_WORDS, text.c_str(), 200, 100);
  EXPECT_GT(m->GetLineCount(), 5000u);
  ASSERT_GT(m->GetScrollLimitY(), 65535);
  m->AdjustToLastLine();
  EXPECT_EQ(m->GetScrollY(), m->GetScrollLimitY());
  m->SetPassiveColor(0xFF00FF, 0);
  clear();
  EXPECT_EQ(m->Draw(fb), 0);
  EXPECT_GT(count(10, 20, 200, 100, 0xFF00FF), 100);  // the end shows
  // The cap turns a scroll that gets stuck into a failed check instead of an endless loop.
  int presses = 0;
  while (m->GetScrollY() > 0 && presses++ < 10000) press(m, 5);
  EXPECT_EQ(m->GetScrollY(), 0);
  m->AddValue("The very end.");
  m->AdjustToLastLine();
  EXPECT_EQ(m->GetScrollY(), m->GetScrollLimitY());
}

TEST_F(MultiLineTest, MultiTapEditingOnTheClock) {
  // A repeated key steps through its symbols while less than 800 ms have passed since the last
  // press. Two gaps of 799 ms show that each press starts the wait anew. The cursor stays on the
  // open symbol until it closes.
  kkt::test::FakeClock clock(90000);
  zuMultiLine* m = make(ZU_WRAP_WORDS | (ZU_MULTILINE_EDIT << 8), nullptr);
  form->SetFocused(m);
  press(m, '2');
  clock.advance(799);
  press(m, '2');
  clock.advance(799);
  press(m, '2');
  EXPECT_STREQ(m->GetValue(), "B");  // symbol 2 of "2ABCabc"
  EXPECT_EQ(m->GetCursor(), 0u);
  clock.advance(800);
  zuEvent idle{};
  EXPECT_EQ(m->HandleEvent(&idle), 2);  // closes, the cursor moves on
  EXPECT_EQ(m->GetCursor(), 1u);
  press(m, '3');
  press(m, '4');  // another key closes at once
  EXPECT_STREQ(m->GetValue(), "B34");
  // No time has passed since '4', so the backspace removes a symbol that is still open.
  press(m, 8);
  EXPECT_STREQ(m->GetValue(), "B3");
}

TEST_F(MultiLineTest, CarriageReturnGetsItsLineFeedAndBackspaceTakesBoth) {
  zuMultiLine* m = make(ZU_WRAP_WORDS | (ZU_MULTILINE_EDIT << 8), nullptr);
  form->SetFocused(m);
  auto type = [&](unsigned char c) {
    zuEvent e{};
    // A screen key enters its character directly, so a repeated 'x' appends instead of stepping
    // through symbols.
    e.screenKey = c;
    return m->HandleEvent(&e);
  };
  // Fill the buffer so that the carriage return takes its last free byte and
  // the line feed after it needs more room.
  std::string typed;
  // Stops with two bytes left, one for the next character and one for the terminator. With a
  // buffer of 128 that is at 126 characters: the carriage return fits, the line feed does not.
  while (strlen(m->GetValue()) + 2 < m->GetBufferSize()) {
    type('x');
    typed += 'x';
  }
  const uint32_t size = m->GetBufferSize();
  EXPECT_EQ(type('\r'), 2);
  EXPECT_EQ(std::string(m->GetValue()), typed + "\r\n");
  EXPECT_GT(m->GetBufferSize(), size);
  EXPECT_EQ(m->GetCursor(), typed.size() + 2);
  EXPECT_GT(m->GetLineCount(), 1u);
  press(m, 8);
  EXPECT_EQ(std::string(m->GetValue()), typed);
  // The limit equals the present length, so one more character is already too many.
  m->SetMaxLen(static_cast<unsigned long>(typed.size()));
  type('y');
  EXPECT_EQ(std::string(m->GetValue()), typed);  // full: refused
}

TEST_F(MultiLineTest, ScreenShowsWrappedLines) {
  zuMultiLine* m = make(ZU_WRAP_WORDS, "the quick brown fox");
  // Left and top justification fix the text 2 pixels inside the widget at (10, 20), so the rows
  // start at y 22 and 38 and a third would start at 54.
  m->SetJustify(ZU_JUSTIFY_LEFT | ZU_JUSTIFY_TOP);
  m->SetPassiveColor(0xFF00FF, 0);
  // With both colours alike the count does not depend on whether the widget is active.
  m->SetActiveColor(0xFF00FF, 0);
  clear();
  EXPECT_EQ(m->Draw(fb), 0);
  EXPECT_GT(count(12, 22, 9 * 12, 16, 0xFF00FF), 50);   // "the quick"
  EXPECT_GT(count(12, 38, 9 * 12, 16, 0xFF00FF), 50);   // "brown fox"
  EXPECT_EQ(count(12, 54, 100, 16, 0xFF00FF), 0);
}

}  // namespace
