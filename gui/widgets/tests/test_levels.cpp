// The level indicators on headless DirectFB: the drawn level width for each
// level, picture and step, the battery and network presets, the state
// pictures, the level function's argument and its removal.
#include <gtest/gtest.h>

#include <atomic>

#include "widget_fixture.h"
#include "zuBatLevel.h"
#include "zuImage.h"
#include "zuNetLevel.h"
#include "zuStatusLine.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::kPaper;
constexpr zuPixel kLevel = 0xFFFF00;
constexpr zuPixel kMask = 0x0000FF;
constexpr zuPixel kWarn = 0xFF0000;
constexpr zuPixel kAdd = 0x00FFFF;
constexpr zuPixel kText = 0xFFFFFF;

std::atomic<unsigned short> g_answer{0};
std::atomic<intptr_t> g_arg{0};
unsigned short answer(intptr_t self) {
  g_arg = self;
  return g_answer;
}

class Levels : public zu::test::StatusLineTest {
 protected:
  // Added in the test's colours.
  template <class O>
  O* add(O* o) {
    StatusLineTest::add(o);
    o->SetColor(kLevel, kPaper);
    o->SetAddColors(kMask, kWarn, kAdd);
    o->SetTextColor(kText);
    return o;
  }
  // Columns of the object's box that hold a pixel of a colour.
  int columns(zuStatusObject* o, zuPixel ink) {
    int n = 0;
    const auto a = art(o->GetX(), o->GetY(), o->GetWidth(), o->GetHeight(), ink);
    for (int c = 0; c < o->GetWidth(); ++c) {
      bool any = false;
      for (const auto& row : a) any = any || row[static_cast<size_t>(c)] == '#';
      n += any;
    }
    return n;
  }
  int drawAt(zuProgressObject* o, unsigned short v) {
    clear();
    g_answer = v;
    return o->Draw(fb);
  }
};

// Without a level picture the bar is level x width / 100, cut to whole steps.
TEST_F(Levels, BarWidthByLevelAndStep) {
  struct Case {
    unsigned short width, step, level;
    int columns;
  } cases[] = {
      {40, 1, 25, 10}, {40, 4, 30, 12}, {40, 4, 35, 12}, {40, 1, 0, 0},
      {40, 1, 100, 40}, {40, 1, 0xFF, 40},  // above 100: clipped to the object
      {40, 3, 1, 0},                        // less than one step
  };
  for (const Case& c : cases) {
    auto* o = add(new zuProgressObject(10, 5, c.width, 8, answer));
    o->SetStep(c.step);
    o->SetStep(0);  // ignored
    EXPECT_EQ(o->GetStep(), c.step);
    EXPECT_EQ(drawAt(o, c.level), 0);
    EXPECT_EQ(columns(o, kLevel), c.columns) << c.level << " step " << c.step;
    EXPECT_EQ(inkPixels(kLevel), c.columns * 8) << c.level;
    line->Del(o);
  }
}

// With a level picture: the left part of the picture, as wide as the level.
TEST_F(Levels, PictureWidthByLevel) {
  struct Case {
    bool net;
    unsigned short width, level;
    int drawn;  // columns of the picture drawn
  } cases[] = {
      {false, 18, 50, 8}, {false, 18, 100, 16}, {false, 18, 0, 0}, {false, 18, 25, 4},
      {true, 16, 50, 6},  // 8 columns cut to whole 3-pixel bars
      {true, 16, 100, 15}, {true, 16, 20, 3},
  };
  for (const Case& c : cases) {
    zuProgressObject* o = c.net ? static_cast<zuProgressObject*>(new zuNetLevel(10, 5, c.width, 12, answer))
                                : new zuBatLevel(10, 5, c.width, 12, answer);
    add(o);
    EXPECT_EQ(o->GetType(), c.net ? ZU_TYPE_NETLEVEL : ZU_TYPE_BATLEVEL);
    ASSERT_GE(drawAt(o, c.level), 0);
    const auto got = art(10, 5, c.width, 12, kLevel);
    // The same picture drawn by hand: the level part only (and the mask,
    // the net indicator's border on top), centred as the indicator does.
    clear();
    zuImage* level = zuImage::CreateMemIcon(c.net ? ZU_MEMICON_NETWORK : ZU_MEMICON_BATTERY_CHARGE);
    level->SetColor(kLevel);
    const int dx = (c.width - level->GetWidth()) / 2;
    if (c.drawn) level->Draw(fb, nullptr, 0, 0, static_cast<short>(10 + dx), 5, static_cast<unsigned short>(c.drawn), 12);
    zuImage::Destroy(level);
    if (c.net) {
      fb->Border(nullptr, 10, 5, c.width, 12, kLevel);
    } else {
      zuImage* outline = zuImage::CreateMemIcon(ZU_MEMICON_BATTERY);
      outline->SetColor(kMask);
      outline->Draw(fb, nullptr, 0, 0, 10, 5, 18, 12);
      zuImage::Destroy(outline);
    }
    EXPECT_EQ(got, art(10, 5, c.width, 12, kLevel)) << (c.net ? "net " : "battery ") << c.level;
    line->Del(o);
  }
}

TEST_F(Levels, StatePicturesTextAndTheFunction) {
  auto* b = add(new zuBatLevel(10, 5, 18, 12, answer));
  // Level 0: no level, the outline in the mask colour.
  EXPECT_EQ(drawAt(b, 0), 0);
  EXPECT_EQ(inkPixels(kLevel), 0);
  EXPECT_GT(inkPixels(kMask), 0);
  EXPECT_EQ(inkPixels(kWarn) + inkPixels(kAdd), 0);
  EXPECT_EQ(g_arg.load(), reinterpret_cast<intptr_t>(b));  // called with the indicator
  // Warning: the outline turns to the warning colour; addition: the plug.
  EXPECT_EQ(drawAt(b, ZU_LEVEL_WARNING), 0);
  EXPECT_EQ(inkPixels(kMask), 0);
  EXPECT_GT(inkPixels(kWarn), 0);
  EXPECT_EQ(drawAt(b, ZU_LEVEL_ADDITION | 40), 0);
  EXPECT_GT(inkPixels(kAdd), 0);
  EXPECT_GT(inkPixels(kLevel), 0);
  // A text is drawn over everything; an empty font slot is an error.
  b->SetText("5");
  EXPECT_EQ(drawAt(b, 0), 0);
  EXPECT_GT(inkPixels(kText), 0);
  b->SetFont(200);
  EXPECT_EQ(drawAt(b, 0), -13);
  b->SetFont(0);
  b->SetText(nullptr);
  // Without the function: only the background and the border.
  b->SetUserFunc(nullptr);
  b->SetBorder(1);
  EXPECT_EQ(drawAt(b, 100 | ZU_LEVEL_WARNING), 0);
  EXPECT_EQ(inkPixels(kMask) + inkPixels(kWarn), 0);
  EXPECT_EQ(inkPixels(kLevel), 2 * 18 + 2 * 10);  // the border, in the level colour
  EXPECT_EQ(b->Draw(nullptr), -4);
  EXPECT_EQ(b->IsAnimate(), 0);
}

// The level function changes the indicator before it answers, as an
// application's battery function sets the text and its colour.
zuProgressObject* g_seen = nullptr;
unsigned short relabel(intptr_t self) {
  auto* o = reinterpret_cast<zuProgressObject*>(self);
  g_seen = o;
  o->SetText("!");
  o->SetTextColor(kWarn);
  return 50;
}

TEST_F(Levels, TheFunctionMayChangeTheIndicator) {
  auto* o = add(new zuProgressObject(10, 5, 40, 16, relabel));
  EXPECT_EQ(o->Draw(fb), 0);
  EXPECT_EQ(g_seen, o);
  EXPECT_STREQ(o->GetText(), "!");
  EXPECT_GT(inkPixels(kWarn), 0);
  EXPECT_EQ(columns(o, kLevel), 20);
}

}  // namespace
