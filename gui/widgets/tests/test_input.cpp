// The one-line editor on headless DirectFB: the number entry modes, the
// leading-zero rule, sign and hex shift, multi-tap on the fake clock, CP1251
// bytes from the key schemes and the on-screen keyboard, touch, and what the
// screen shows (text, cursor, scroll marks, hint line).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "widget_fixture.h"
#include "zuFont.h"
#include "zuInput.h"
#include "zuKeyScheme.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::key;
using zu::test::WidgetTest;

constexpr unsigned char kPoint = '.';
constexpr unsigned char kHex = '*';
constexpr unsigned char kSign = '-';
constexpr unsigned char kBack = 8;
constexpr unsigned char kLongBack = 14;

class InputTest : public WidgetTest {
 protected:
  zuInput* make(unsigned short maxLen, unsigned short options, unsigned short radix = 0) {
    zuInput* in = add(new zuInput(10, 40, 100, 20, maxLen, options));
    in->SetRadix(radix);
    in->SetControlCodes(kPoint, kHex, kSign, 0);
    form->SetFocused(in);
    EXPECT_EQ(in->IsActive(), 1);
    return in;
  }
  static int press(zuInput* in, unsigned char k) {
    zuEvent e = key(k);
    return in->HandleEvent(&e);
  }
  // Value after each key.
  static std::vector<std::string> type(zuInput* in, const char* keys) {
    std::vector<std::string> out;
    for (const char* k = keys; *k; ++k) {
      press(in, static_cast<unsigned char>(*k));
      out.emplace_back(in->GetValue());
    }
    return out;
  }
};

TEST_F(InputTest, NumberEntryModes) {
  struct Case {
    const char* name;
    unsigned short options, maxLen, radix;
    const char* start;  // value after construction
    const char* keys;
    std::vector<std::string> values;
    unsigned short cursorAfter;
  } cases[] = {
      {"right entry", ZU_INPUT_NUMERIC | ZU_INPUT_RIGHT, 8, 2, "000", "5712", {"005", "057", "571", "5712"}, 3},
      {"point entry", ZU_INPUT_NUMERIC, 8, 2, "000", "53.79", {"500", "5300", "5300", "5370", "5379"}, 3},
      {"point entry when full", ZU_INPUT_NUMERIC, 4, 2, "000", "12.595", {"100", "1200", "1200", "1250", "1259", "1255"}, 3},
      {"fraction backspace", ZU_INPUT_NUMERIC, 8, 2, "000", "12.59\b", {"100", "1200", "1200", "1250", "1259", "1250"}, 2},
      {"leading zero refused", ZU_INPUT_NUMERIC, 8, 0, "0", "007\b", {"0", "0", "7", "0"}, 0},
      {"leading zeros kept", ZU_INPUT_NUMERIC | ZU_INPUT_LEADING_ZEROS, 8, 0, "", "007", {"0", "00", "007"}, 2},
      {"may be empty", ZU_INPUT_NUMERIC | ZU_INPUT_MAY_BE_EMPTY, 8, 0, "", "7\b", {"7", ""}, 0},
      {"whole number full", ZU_INPUT_NUMERIC, 3, 0, "0", "12345", {"1", "12", "123", "123", "123"}, 2},
      {"hex shift lasts one key", ZU_INPUT_NUMERIC | ZU_INPUT_HEX, 8, 0, "0", "*11*6*7", {"0", "A", "A1", "A1", "A1F", "A1F", "A1F7"}, 3},
      {"sign", ZU_INPUT_NUMERIC | ZU_INPUT_SIGNED, 4, 0, "0", "12--", {"1", "12", "-12", "12"}, 1},
      {"sign on a full value", ZU_INPUT_NUMERIC | ZU_INPUT_SIGNED, 2, 0, "0", "12-", {"1", "12", "12"}, 1},
      {"long backspace", ZU_INPUT_NUMERIC, 8, 2, "000", "53\x0e", {"500", "5300", "000"}, 0},
      {"replace on first key", ZU_INPUT_NUMERIC | ZU_INPUT_REPLACE, 8, 0, "0", "9", {"9"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuInput* in = make(c.maxLen, c.options, c.radix);
    EXPECT_STREQ(in->GetValue(), c.start);
    EXPECT_EQ(type(in, c.keys), c.values);
    EXPECT_EQ(in->GetCurPos(), c.cursorAfter);
    in->SetVisible(0);  // stays on the form (which owns it), out of the way
  }
}

TEST_F(InputTest, PointEntryCursorMovesBetweenWholeAndFraction) {
  zuInput* in = make(8, ZU_INPUT_NUMERIC, 2);
  type(in, "53");
  EXPECT_EQ(in->GetCurPos(), 1);
  press(in, kPoint);
  EXPECT_EQ(in->GetCurPos(), 2);  // first fraction digit
  press(in, kPoint);
  EXPECT_EQ(in->GetCurPos(), 1);  // back on the last whole digit
}

TEST_F(InputTest, ReplaceKeepsTheCursorInTheFraction) {
  zuInput* in = make(8, ZU_INPUT_NUMERIC | ZU_INPUT_REPLACE, 2);
  in->Reset();
  in->Focus();
  in->SetValue("1234");
  in->SetCurPos(3);  // on the last fraction digit
  EXPECT_EQ(type(in, "7"), std::vector<std::string>{"007"});
}

// The sign change and Backspace keep the cursor on the value, so the next
// digit lands inside the buffer (ASan reads any write past it).
TEST_F(InputTest, SignAndBackspaceNeverMoveTheCursorBelowZero) {
  const char* sequences[] = {"-5\b-", "5-\b-", "5--\b-", "-\b-\b-"};
  for (const char* s : sequences) {
    SCOPED_TRACE(s);
    zuInput* in = make(6, ZU_INPUT_NUMERIC | ZU_INPUT_SIGNED);
    for (const char* k = s; *k; ++k) {
      press(in, static_cast<unsigned char>(*k));
      EXPECT_LE(in->GetCurPos(), strlen(in->GetValue()));
    }
    press(in, '7');
    std::string v = in->GetValue();
    EXPECT_NE(v.find('7'), std::string::npos) << v;
    EXPECT_LE(v.size(), 6u);
    in->SetVisible(0);  // stays on the form (which owns it), out of the way
  }
}

TEST_F(InputTest, MultiTapTimingOnTheClock) {
  kkt::test::FakeClock clock(50000);
  zuInput* in = make(10, 0);
  EXPECT_EQ(press(in, '2'), 2);
  EXPECT_STREQ(in->GetValue(), "2");
  EXPECT_EQ(in->GetPendingKey(), '2');
  clock.advance(799);
  press(in, '2');  // within the entry: the next character
  EXPECT_STREQ(in->GetValue(), "A");
  EXPECT_EQ(in->GetCurPos(), 0);
  clock.advance(799);
  press(in, '2');
  EXPECT_STREQ(in->GetValue(), "B");
  clock.advance(800);  // the entry closes
  zuEvent idle{};
  EXPECT_EQ(in->HandleEvent(&idle), 2);
  EXPECT_EQ(in->GetPendingKey(), 0);
  EXPECT_EQ(in->GetCurPos(), 1);
  press(in, '2');  // a new entry
  EXPECT_STREQ(in->GetValue(), "B2");
  press(in, '3');  // another key closes it at once
  EXPECT_STREQ(in->GetValue(), "B23");
  EXPECT_EQ(in->GetCurPos(), 2);
  clock.advance(800);
  press(in, '3');  // too late to continue: a new character
  EXPECT_STREQ(in->GetValue(), "B233");
  press(in, kBack);  // closes the entry and deletes
  EXPECT_STREQ(in->GetValue(), "B23");
}

TEST_F(InputTest, NextCodeStepsTheEntryWithoutTimeOut) {
  kkt::test::FakeClock clock(50000);
  zuInput* in = make(10, 0);
  in->SetControlCodes(0, 0, 0, '#');
  type(in, "22");
  EXPECT_STREQ(in->GetValue(), "22");  // each press a new entry
  clock.advance(5000);
  press(in, '#');
  EXPECT_STREQ(in->GetValue(), "2A");
  press(in, '#');
  EXPECT_STREQ(in->GetValue(), "2B");
}

TEST_F(InputTest, ValuesAreCp1251Bytes) {
  kkt::test::FakeClock clock(50000);
  const char* table[] = {"0 ", "1", "2\xC0\xC1\xC2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};
  zuKeyScheme::setScheme(3, table);
  zuInput* in = make(10, 0);
  in->SetKeyScheme(3);
  type(in, "222");
  EXPECT_EQ(std::string(in->GetValue()), "\xC1");
  zuEvent e{};
  e.screenKey = 0xFF;  // CP1251 small ya from the on-screen keyboard
  in->HandleEvent(&e);
  EXPECT_EQ(std::string(in->GetValue()), "\xC1\xFF");
  EXPECT_EQ(in->GetCurPos(), 2);
  zuKeyScheme::setScheme(3, nullptr);
}

TEST_F(InputTest, MaxLenAndOverwrite) {
  zuInput one(0, 0, 40, 20, 1, 0);
  EXPECT_EQ(one.GetOptions() & ZU_INPUT_OVERWRITE, ZU_INPUT_OVERWRITE);
  zuInput deflt(0, 0, 40, 20, 0, 0);
  EXPECT_EQ(deflt.GetMaxLen(), 32);
  zuInput* in = make(1, 0);
  press(in, '4');
  press(in, '5');
  EXPECT_STREQ(in->GetValue(), "5");
  in->SetMaxLen(0);
  EXPECT_EQ(in->GetMaxLen(), 1);
  in->SetRadix(3);  // text input: radix 0
  EXPECT_EQ(in->GetRadix(), 0);
}

TEST_F(InputTest, TouchTakesTheFocusOrOpensNothingWithoutKeyboard) {
  zuInput* in = add(new zuInput(10, 40, 100, 20, 8, 0));
  zuEvent e{};
  e.phase = ZU_PHASE_RELEASE;
  e.x = 20;
  e.y = 45;
  EXPECT_EQ(in->HandleEvent(&e), 3);
  EXPECT_EQ(e.handled, 1);
  zuEvent out{};
  out.phase = ZU_PHASE_RELEASE;
  out.x = 200;
  out.y = 45;
  EXPECT_EQ(in->HandleEvent(&out), 0);
  EXPECT_EQ(out.handled, 0);
}

TEST_F(InputTest, ScreenShowsTextCursorAndScrollMarks) {
  zuInput* in = make(30, 0);
  in->SetPassiveColor(0xFFFFFF, 0x000000);
  in->SetActiveColor(0xFFFF00, 0x0000FF);
  in->SetValue("12");
  ASSERT_EQ(in->GetCurPos(), 2);
  in->Draw(fb);
  // 12x16 font, height 20: text rows 42..57, cursor line on row 58 (lines
  // end before their last point: 11 pixels of a 12-pixel cell).
  // Centred: three cells (two characters and the cursor) in 96 pixels.
  const int x0 = 10 + 2 + (96 - 36) / 2;
  EXPECT_EQ(count(x0, 58, 12 * 3, 1, 0xFFFFFF), 11);       // cursor cell after "12"
  EXPECT_EQ(count(x0 + 24, 58, 11, 1, 0xFFFFFF), 11);
  EXPECT_GT(count(x0, 42, 24, 16, 0xFFFF00), 10);          // the digits in the active colour
  EXPECT_EQ(count(x0 + 24, 42, 12, 16, 0xFFFF00), 0);
  EXPECT_EQ(count(11, 41, 1, 18, 0xFFFF00), 0);            // no scroll marks
  in->SetValue("abcdefghijklmnopqrstu");                     // 21 characters, 8 fit
  in->Draw(fb);
  EXPECT_EQ(count(11, 42, 1, 17, 0xFFFF00), 16);           // cut on the left: the end shows
  EXPECT_EQ(count(108, 42, 1, 17, 0xFFFF00), 0);
  EXPECT_EQ(count(96, 58, 11, 1, 0xFFFFFF), 11);           // cursor in the last cell
  in->SetCurPos(10);  // cell 120..131 of 252: shifted so that it ends at the edge
  fb->Fill(nullptr, 0, 0, 320, 240, zu::test::kPaper);
  in->Draw(fb);
  EXPECT_EQ(count(11, 42, 1, 17, 0xFFFF00), 16);
  EXPECT_EQ(count(108, 42, 1, 17, 0xFFFF00), 16);          // cut on the right too
  EXPECT_EQ(count(96, 58, 11, 1, 0xFFFFFF), 11);
}

TEST_F(InputTest, HiddenDigitShowsForTheTapTime) {
  kkt::test::FakeClock clock(50000);
  zuInput* in = make(8, ZU_INPUT_NUMERIC | ZU_INPUT_HIDDEN);
  in->SetPassiveColor(0xFFFFFF, 0x000000);
  in->SetActiveColor(0xFFFF00, 0x0000FF);
  in->SetHideSymbol('*');
  press(in, '7');
  EXPECT_STREQ(in->GetValue(), "7");
  in->Draw(fb);
  zu::test::Art seven = art(10, 40, 100, 20, 0xFFFF00);
  clock.advance(800);
  zuEvent idle{};
  EXPECT_EQ(in->HandleEvent(&idle), 2);
  in->Draw(fb);
  zu::test::Art star = art(10, 40, 100, 20, 0xFFFF00);
  EXPECT_NE(seven, star);
  in->SetValue("7");
  in->Draw(fb);
  EXPECT_EQ(art(10, 40, 100, 20, 0xFFFF00), star);  // the same star for a settled digit
}

TEST_F(InputTest, HintLineShowsThePendingKey) {
  kkt::test::FakeClock clock(50000);
  zuInput* in = make(8, ZU_INPUT_HINT);
  in->SetPassiveColor(0xFFFFFF, 0x000000);
  type(in, "22");  // "2ABCabc", character 1 marked
  in->Draw(fb);
  // Hint line at y 40 - 16 = 24, seven cells of 12 pixels from x 10.
  EXPECT_EQ(count(22, 24, 12, 16, 0xFFFFFF) > 100, true);  // marked cell filled in the front colour
  EXPECT_GT(count(10, 24, 12, 16, 0x000000), 100);          // other cells on the back colour
  EXPECT_EQ(count(10 + 84, 24, 12, 16, 0xFFFFFF), 0);       // nothing beyond the string
}

}  // namespace
