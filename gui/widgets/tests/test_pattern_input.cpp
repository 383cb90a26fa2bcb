// Pattern and IP inputs on a form on headless DirectFB: the pattern
// helpers, filling places, the pending multi-tap character in its place, a
// pattern over several lines that scrolls, and the IP input's octets.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "kkt_test.h"
#include "widget_fixture.h"
#include "zuIPInput.h"
#include "zuPatternInput.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::press;
using zu::test::WidgetTest;

class PatternTest : public WidgetTest {
 protected:
  template <class W>
  W* focus(W* w) {
    add(w);
    w->Reset();
    form->SetFocused(w);
    EXPECT_EQ(w->IsActive(), 1);
    return w;
  }
  static std::string ip(zuIPInput* in) {
    char text[16];
    EXPECT_EQ(in->GetIPtext(text, sizeof text), 0);
    return text;
  }
};

TEST(PatternHelpers, CountsPlacesLinesAndLineLengths) {
  EXPECT_EQ(zuPatternInput::calcLen("###-###-## ##"), 10);
  EXPECT_EQ(zuPatternInput::calcLen(nullptr), 0);
  EXPECT_EQ(zuPatternInput::calcLen(""), 0);
  EXPECT_EQ(zuPatternInput::calcLines("a\nb\nc"), 3);
  EXPECT_EQ(zuPatternInput::calcLines(nullptr), 0);
  unsigned short pos = 0;
  EXPECT_EQ(zuPatternInput::calcLineLen("##\r\n#", pos), 2);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(zuPatternInput::calcLineLen("##\r\n#", pos), 1);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(zuPatternInput::calcLineLen("##\r\n#", pos), 0);
}

TEST_F(PatternTest, NumericPlacesFillOverwriteAndCut) {
  struct Case {
    unsigned short options;
    const char* afterFour;
  } cases[] = {{ZU_INPUT_NUMERIC, "124"}, {ZU_INPUT_NUMERIC | ZU_INPUT_OVERWRITE, "123"}};
  for (const Case& c : cases) {
    auto* in = focus(new zuPatternInput(10, 40, 120, 20, c.options, "(###)"));
    EXPECT_EQ(in->GetMaxLen(), 3);
    for (unsigned char k : {'1', '2', '3'}) EXPECT_EQ(press(in, k), 2);
    EXPECT_EQ(in->GetCurPos(), 3);
    EXPECT_EQ(press(in, '4'), 2);  // swallowed when refused
    EXPECT_STREQ(in->GetValue(), c.afterFour);
    press(in, 8);
    EXPECT_EQ(std::string(in->GetValue()), std::string(c.afterFour, 2));
    EXPECT_EQ(in->GetCurPos(), 2);
    press(in, 14);
    EXPECT_STREQ(in->GetValue(), "");
    in->SetVisible(0);
  }
}

TEST_F(PatternTest, SettersKeepThePlaces) {
  auto* in = focus(new zuPatternInput(10, 40, 120, 20, 0, "##-##"));
  in->SetMaxLen(9);  // above the places: ignored
  EXPECT_EQ(in->GetMaxLen(), 4);
  in->SetMaxLen(2);
  EXPECT_EQ(in->GetMaxLen(), 2);
  in->SetPattern(nullptr);
  EXPECT_EQ(in->GetMaxLen(), 2);
  in->SetPattern("#.#.#");
  EXPECT_EQ(in->GetMaxLen(), 3);
  in->SetValue("abcdef");
  EXPECT_STREQ(in->GetValue(), "abc");
  EXPECT_EQ(in->GetCurPos(), 3);
}

TEST_F(PatternTest, TextPlacesShowThePendingCharacterThenTheFill) {
  kkt::test::FakeClock clock(70000);
  auto* in = focus(new zuPatternInput(10, 40, 200, 20, 0, "[##]"));
  in->SetPassiveColor(0xFFFFFF, 0);
  in->SetActiveColor(0xFFFFFF, 0);
  in->SetPatternActiveColor(0xFFFF00, 0x0000FF);
  in->SetFillSymbol('*');
  press(in, '2');
  press(in, '2');  // "A" pending in place 0
  EXPECT_EQ(in->GetCurPos(), 0);
  clear();
  in->Draw(fb);
  // Four cells of 12 pixels centred in 196: places 1 and 2 on blue.
  const int x0 = 10 + 2 + (196 - 48) / 2;
  const int y0 = 40 + (20 - 16) / 2;
  EXPECT_EQ(count(x0 + 12, y0, 24, 15, 0x0000FF) + count(x0 + 12, y0, 24, 15, 0xFFFF00), 24 * 15);  // above the cursor line
  EXPECT_GT(count(x0 + 12, y0, 12, 16, 0xFFFF00), 10);  // the pending "A"
  zu::test::Art pendingA = art(x0 + 12, y0, 12, 15, 0xFFFF00);
  clock.advance(800);
  zuEvent idle{};
  EXPECT_EQ(in->HandleEvent(&idle), 2);  // the entry closes, the cursor moves on
  EXPECT_EQ(in->GetCurPos(), 1);
  EXPECT_STREQ(in->GetValue(), "A");
  clear();
  in->Draw(fb);
  EXPECT_EQ(art(x0 + 12, y0, 12, 15, 0xFFFF00), pendingA);     // the typed "A" in its place
  EXPECT_NE(art(x0 + 24, y0, 12, 15, 0xFFFF00), pendingA);     // the fill symbol
  EXPECT_GT(count(x0 + 24, y0, 12, 15, 0xFFFF00), 0);
}

TEST_F(PatternTest, LongLinesScrollToTheCursorAndKeepTheirOffset) {
  // Two lines of 12 places; 8 cells fit in the 100-pixel widget.
  auto* in = focus(new zuPatternInput(10, 40, 100, 40, ZU_INPUT_NUMERIC, "############\n############"));
  in->SetJustify(ZU_JUSTIFY_LEFT | ZU_JUSTIFY_TOP);
  in->SetPassiveColor(0xFFFFFF, 0);
  in->SetActiveColor(0xFF00FF, 0);
  for (int i = 0; i < 11; ++i) press(in, '1');
  clear();
  in->Draw(fb);
  EXPECT_EQ(count(11, 40, 1, 16, 0xFF00FF), 16);   // left mark of line 1: scrolled
  EXPECT_EQ(count(11, 56, 1, 16, 0xFF00FF), 16);   // line 2 keeps the offset
  for (int i = 0; i < 3; ++i) press(in, '2');
  EXPECT_EQ(in->GetCurPos(), 14);
  clear();
  in->Draw(fb);
  EXPECT_EQ(count(108, 56, 1, 16, 0xFF00FF), 16);  // right mark of line 2
}

TEST_F(PatternTest, IpOctetsStayBelow256) {
  auto* in = focus(new zuIPInput(10, 40, 200, 20, 0));
  in->SetControlCodes('.', 0, 0, 0);
  EXPECT_STREQ(in->GetValue(), "  0  0  0  0");
  EXPECT_EQ(in->GetCurPos(), 2);
  struct Step {
    unsigned char k;
    const char* text;
    unsigned short cursor;
  } steps[] = {
      {'0', "0.0.0.0", 2},  // no leading zero
      {'1', "1.0.0.0", 2},   {'9', "19.0.0.0", 2}, {'2', "192.0.0.0", 2},
      {'5', "192.0.0.0", 2},  // 1925: refused
      {'.', "192.0.0.0", 5}, {'1', "192.1.0.0", 5}, {'0', "192.10.0.0", 5},
      {8, "192.1.0.0", 5},   {8, "192.0.0.0", 5},
      {8, "192.0.0.0", 2},    // a zero octet: back to the previous one
      {8, "19.0.0.0", 2},
      {'.', "19.0.0.0", 5},  {'.', "19.0.0.0", 8}, {'.', "19.0.0.0", 11},
      {'.', "19.0.0.0", 2},   // wraps to the first octet
      {14, "0.0.0.0", 2},
      {8, "0.0.0.0", 2},      // the first octet stays
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.k));
    EXPECT_EQ(press(in, s.k), 2);
    EXPECT_EQ(ip(in), s.text);
    EXPECT_EQ(in->GetCurPos(), s.cursor);
  }
}

TEST_F(PatternTest, IpTextInAndOut) {
  auto* in = focus(new zuIPInput(10, 40, 200, 20, 0));
  EXPECT_EQ(in->SetIPtext("10.0.0.1"), 0);
  EXPECT_STREQ(in->GetValue(), " 10  0  0  1");
  EXPECT_EQ(in->GetCurPos(), 11);
  for (const char* bad : {"300.1.1.1", "1.2.3", "", "a.b.c.d"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(in->SetIPtext(bad), -1);
    EXPECT_EQ(ip(in), "10.0.0.1");  // octets and text as they were
    EXPECT_STREQ(in->GetValue(), " 10  0  0  1");
  }
  EXPECT_EQ(in->SetIPtext("0.0.0.0"), 0);
  EXPECT_EQ(in->GetCurPos(), 2);
  unsigned char all[4] = {255, 255, 255, 255};
  in->SetIP(all);
  char small[15];
  EXPECT_EQ(in->GetIPtext(small, sizeof small), -1);
  EXPECT_EQ(in->GetIPtext(nullptr, 16), -1);
  unsigned char ten[4] = {10, 0, 0, 1};
  in->SetIP(ten);
  EXPECT_EQ(in->GetIPtext(small, sizeof small), 0);
  EXPECT_STREQ(small, "10.0.0.1");
  unsigned char back[4] = {};
  in->GetIP(back);
  EXPECT_EQ(memcmp(back, ten, 4), 0);
}

// A shorter pattern or length never leaves a buffer smaller than the
// octets' text (ASan reads any write past it).
TEST_F(PatternTest, IpBufferHoldsTheOctetsAfterSetters) {
  auto* in = focus(new zuIPInput(10, 40, 200, 20, 0));
  unsigned char a[4] = {192, 168, 100, 200};
  in->SetMaxLen(3);
  in->SetIP(a);
  EXPECT_STREQ(in->GetValue(), "192168100200");
  in->SetPattern("#");
  in->SetIP(a);
  EXPECT_STREQ(in->GetValue(), "192168100200");
  press(in, 14);
  EXPECT_STREQ(in->GetValue(), "  0  0  0  0");
}

}  // namespace
