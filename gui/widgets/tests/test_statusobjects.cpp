// The status objects drawn on headless DirectFB inside a status line: the
// drawing frame (background, back image, content, border), the placement of
// texts by the justify value, the clock that shows no text, and the image
// list's current frame.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "widget_fixture.h"
#include "zuClock.h"
#include "zuFont.h"
#include "zuImage.h"
#include "zuImagesObject.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::kPaper;
constexpr zuPixel kInk = 0xFFFF00;
constexpr zuPixel kBack = 0x00FF00;

using zu::test::solid;

class StatusObjects : public zu::test::StatusLineTest {
 protected:
  void SetUp() override {
    StatusLineTest::SetUp();
    if (HasFatalFailure()) return;
    font = fb->GetFont(0);
    ASSERT_NE(font, nullptr);
  }

  static int count_of(const zu::test::Art& a) {
    int n = 0;
    for (const auto& row : a)
      for (char ch : row) n += ch == '#';
    return n;
  }

  zuFont* font = nullptr;
};

// The text lands where the placement rule puts it, skip included: the drawn
// rectangle equals the string drawn by hand at the expected place.
TEST_F(StatusObjects, TextPlacedByTheJustifyValue) {
  const int fw = font->width, fh = font->height;
  struct Case {
    unsigned char justify;
    const char* text;
    int w, h;
  } cases[] = {
      {1, "AB", 60, 20},           // left, vertical centre
      {2, "AB", 60, 20},           // right: ends at the right edge
      {0, "AB", 60, 20},           // centre
      {6, "AB", 60, 20},           // right and top
      {9, "AB", 60, 20},           // left and bottom
      {0, "ABCDEFGHIJKLMNOP", 40, 20},  // wider than the object: its middle part
      {8, "AB", 60, 4},            // taller than the object, bottom: the skip is in the rows
  };
  for (const Case& c : cases) {
    clear();
    auto* t = new zuTextObject(10, 5, static_cast<unsigned short>(c.w), static_cast<unsigned short>(c.h), c.text);
    t->SetColor(kInk, kBack);
    t->SetJustify(c.justify);
    line->Add(t);
    ASSERT_EQ(t->Draw(fb), 0);
    const auto got = art(10, 5, c.w, c.h, kInk);
    line->Del(t);

    const int cw = static_cast<int>(strlen(c.text)) * fw;
    const int hj = c.justify & 3, vj = c.justify >> 2;
    const int dx = hj == 1 ? 0 : hj == 2 ? c.w - cw : (c.w - cw) / 2;
    const int dy = vj == 1 ? 0 : vj == 2 ? c.h - fh : (c.h - fh) / 2;
    clear();
    font->DrawString(fb, nullptr, c.text, 0, static_cast<unsigned short>(dx < 0 ? -dx : 0),
                     static_cast<unsigned short>(dy < 0 ? -dy : 0), static_cast<short>(10 + (dx > 0 ? dx : 0)),
                     static_cast<short>(5 + (dy > 0 ? dy : 0)), static_cast<unsigned short>(c.w),
                     static_cast<unsigned short>(c.h), kInk);
    // Only the object's own box may show ink.
    fb->Fill(nullptr, 10 + static_cast<short>(c.w), 5, 100, 40, kPaper);
    fb->Fill(nullptr, 10, 5 + static_cast<short>(c.h), 200, 40, kPaper);
    EXPECT_EQ(got, art(10, 5, c.w, c.h, kInk)) << "justify " << int(c.justify) << " " << c.text;
    EXPECT_GT(count_of(got), 0) << c.text;
  }
}

TEST_F(StatusObjects, FlagsAndTheDrawingFrame) {
  auto* t = add(new zuTextObject(20, 2, 30, 12, ""));
  EXPECT_EQ(t->GetType(), ZU_TYPE_TEXTOBJECT);
  EXPECT_EQ(t->IsTransparency(), 1);  // the default: no fill
  EXPECT_EQ(t->IsVisible(), 1);
  EXPECT_EQ(t->IsBorder(), 0);
  t->SetJustify(6);
  EXPECT_EQ(t->GetJustify(), 6);
  t->SetJustify(3);
  t->SetJustify(12);
  EXPECT_EQ(t->GetJustify(), 6);  // both horizontal or both vertical bits: ignored
  t->SetColor(kInk, kBack);
  EXPECT_EQ(t->GetFrontColor(), kInk);
  EXPECT_EQ(t->GetBackColor(), kBack);

  // Transparent and empty: nothing at all.
  EXPECT_EQ(t->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kBack) + inkPixels(kInk), 0);
  // An empty text draws the background and the border only.
  t->SetTransparency(0);
  t->SetBorder(1);
  EXPECT_EQ(t->IsBorder(), ZU_SO_BORDER);
  EXPECT_EQ(t->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kInk), 2 * 30 + 2 * 10);
  EXPECT_EQ(inkPixels(kBack), 28 * 10);
  // Hidden: 0 and nothing drawn, the border neither.
  clear();
  t->SetVisible(0);
  EXPECT_EQ(t->IsVisible(), 0);
  EXPECT_EQ(t->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kBack) + inkPixels(kInk), 0);
  t->SetVisible(1);
  // Errors: no frame buffer, an empty font slot with a text.
  EXPECT_EQ(t->Draw(nullptr), -4);
  t->SetText("x");
  t->SetFont(200);
  EXPECT_EQ(t->GetFontIndex(), 200);
  EXPECT_EQ(t->Draw(fb), -13);
  EXPECT_EQ(line->Draw(fb), -13);
  // A text replaced by itself survives.
  t->SetFont(0);
  t->SetText(t->GetText());
  EXPECT_STREQ(t->GetText(), "x");
  t->SetText(nullptr);
  EXPECT_EQ(t->GetText(), nullptr);
}

TEST_F(StatusObjects, BackImageCentredBehindTheContent) {
  auto* t = add(new zuTextObject(40, 10, 20, 10, nullptr));
  t->SetColor(kInk, kBack);
  t->SetBackImage(solid(6, 4));  // drawn in the back colour
  EXPECT_EQ(t->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kBack), 24);
  EXPECT_EQ(art(40 + 7, 10 + 3, 6, 4, kBack), zu::test::Art(4, "######"));
  // Larger than the object: its middle part, clipped to the object.
  clear();
  t->SetBackImage(solid(30, 30));
  EXPECT_EQ(t->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kBack), 200);
  t->SetBackImage(nullptr);
  EXPECT_EQ(t->IsAnimate(), 0);
}

TEST_F(StatusObjects, ClockShowsNoText) {
  auto* c = add(new zuClock(0, 0, 60, 16, 0));
  EXPECT_EQ(c->GetType(), ZU_TYPE_CLOCK);
  c->SetText("12:34");
  c->SetFormat("%H:%M");
  EXPECT_STREQ(c->GetFormat(), "%H:%M");
  c->SetColor(kInk, kBack);
  c->SetTransparency(0);
  EXPECT_EQ(c->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kBack), 60 * 16);
  EXPECT_EQ(inkPixels(kInk), 0);
  c->SetFormat("");
  EXPECT_EQ(c->GetFormat(), nullptr);
  EXPECT_EQ(c->DrawObject(fb, nullptr), -4);
}

TEST_F(StatusObjects, ImagesShowTheCurrentFrame) {
  auto* im = add(new zuImagesObject(10, 10, 20, 20));
  EXPECT_EQ(im->GetType(), ZU_TYPE_IMAGESOBJECT);
  EXPECT_EQ(im->Add(nullptr), -2);
  EXPECT_EQ(im->Add(solid(4, 4)), 0);
  EXPECT_EQ(im->Add(solid(8, 2)), 1);
  im->SetColor(kInk, kBack);
  im->SetTransparency(0);
  im->SetCurrent(2);  // past the list: only the background
  EXPECT_EQ(im->Draw(fb), -4);
  EXPECT_EQ(inkPixels(kBack), 400);
  EXPECT_EQ(inkPixels(kInk), 0);
  im->SetCurrent(1);  // the second frame, centred
  EXPECT_EQ(im->Draw(fb), 0);
  EXPECT_EQ(inkPixels(kInk), 16);
  EXPECT_EQ(art(10 + 6, 10 + 9, 8, 2, kInk), zu::test::Art(2, "########"));
  im->SetJustify(1 | 8);  // left and bottom
  clear();
  EXPECT_EQ(im->Draw(fb), 0);
  EXPECT_EQ(art(10, 10 + 18, 8, 2, kInk), zu::test::Art(2, "########"));
  EXPECT_EQ(im->IsAnimate(), 0);
  // The status line stops at the failing object.
  im->SetCurrent(5);
  EXPECT_EQ(line->Draw(fb), -4);
}

}  // namespace
