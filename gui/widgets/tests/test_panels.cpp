// Panels, multi-panels and multi-forms on headless DirectFB: the slide from
// hidden to open and back, the key codes and the edge-zone touches, the main
// form's events while panels are open, the paging of a multi-form after a
// swipe, and the screen read back at each stage.
#include <gtest/gtest.h>

#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "zuMultiForm.h"
#include "zuMultiPanel.h"
#include "zuPanel.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

constexpr zuPixel kPaper = 0x102030;
constexpr zuPixel kMain = 0x0000FF;
constexpr zuPixel kPanel = 0xFFFF00;

zuForm* filled(zuForm* f, zuPixel back) {
  f->SetOption(ZU_FORM_FILLED | ZU_FORM_NO_FRAME);
  f->ClearOption(ZU_FORM_HEADER);
  f->SetColors(0, back);
  return f;
}

using zu::test::key;
zuEvent touch(int x, int y, unsigned char phase = ZU_PHASE_PRESS, unsigned char flags = 0) {
  zuEvent e{};
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.flags = flags;
  return e;
}

class Panels : public zu::test::FrameBufferTest {
 protected:
  Panels() : FrameBufferTest(kPaper) {}
  void SetUp() override {
    FrameBufferTest::SetUp();
    if (HasFatalFailure()) return;
    multi = new zuMultiPanel();
    ASSERT_GE(zuUI::Add(multi), 0);  // the frame buffer becomes its parent
    multi->SetMainForm(filled(new zuForm(), kMain));
    multi->GetMainForm()->SetCloseControlCode(0, 'x');
    left = new zuPanel(0, 20, 200, 100, ZU_PANEL_LEFT);
    filled(left, kPanel);
    ASSERT_GE(multi->Add(left), 0);
    multi->Reset();
  }
  // Events without input until the panel stands still; the moves made.
  std::vector<int> slide(zuPanel* p) {
    std::vector<int> moves;
    for (int i = 0; i < 1000 && (p->GetSlideSpeed() != 0 || moves.empty()); ++i) {
      const short before = p->GetPosition();
      zuEvent e{};
      p->HandleEvent(&e);
      moves.push_back(p->GetPosition() - before);
    }
    return moves;
  }

  zuMultiPanel* multi = nullptr;
  zuPanel* left = nullptr;
};

TEST_F(Panels, SlideFromHiddenToOpenAndBack) {
  EXPECT_EQ(left->GetType(), ZU_TYPE_PANEL);
  EXPECT_EQ(multi->GetType(), ZU_TYPE_MULTIPANEL);
  EXPECT_EQ(left->GetCorrectionX(), -195);
  EXPECT_EQ(left->IsHide(), 1);
  EXPECT_EQ(left->IsOpen(), 0);
  // Hidden: a strip of 5 pixels over the main form.
  multi->Draw(fb);
  EXPECT_EQ(art(0, 20, 7, 1, kPanel), zu::test::Art(1, "#####??"));  // ? the main form
  EXPECT_EQ(zu::test::Screen::drawn(5, 50), kMain);
  EXPECT_EQ(zu::test::Screen::drawn(2, 10), kMain);  // above the panel

  left->Open();
  std::vector<int> moves = slide(left);
  const std::vector<int> start = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4};
  ASSERT_GE(moves.size(), start.size());
  EXPECT_EQ(std::vector<int>(moves.begin(), moves.begin() + 10), start);
  int pos = -195;
  for (int m : moves) {
    const int d = 0 - pos;
    EXPECT_LE(m, 4);
    if (m != d && d <= 8) {
      EXPECT_LE(m, 2) << "at " << pos;
    }
    if (m != d && d <= 2) {
      EXPECT_EQ(m, 1) << "at " << pos;
    }
    pos += m;
  }
  EXPECT_EQ(left->GetCorrectionX(), 0);
  EXPECT_EQ(left->IsOpen(), 1);
  clear();
  multi->Draw(fb);
  EXPECT_EQ(inkPixels(kPanel), 200 * 100);

  // Hide: the same slide the other way, ending hidden.
  left->Hide();
  moves = slide(left);
  EXPECT_EQ(moves[0], -1);
  EXPECT_EQ(left->GetCorrectionX(), -195);
  EXPECT_EQ(left->IsHide(), 1);
}

TEST_F(Panels, KeyCodesAndEdgeTouches) {
  left->SetCommandCode('h', 'o');
  // The hide code on a hidden panel: nothing, but handled.
  zuEvent e = key('h');
  EXPECT_EQ(left->HandleEvent(&e), 0);
  EXPECT_EQ(e.handled, 1);
  EXPECT_EQ(left->GetSlideSpeed(), 0);
  EXPECT_EQ(left->IsHide(), 1);
  // The open code opens; it works in mid-slide too.
  e = key('o');
  EXPECT_EQ(left->HandleEvent(&e), 2);
  EXPECT_EQ(e.handled, 1);
  EXPECT_GT(left->GetSlideSpeed(), 0);
  slide(left);
  EXPECT_EQ(left->IsOpen(), 1);
  // A touch 15 pixels from the left edge hides the open panel ...
  e = touch(15, 50);
  left->HandleEvent(&e);
  EXPECT_LT(left->GetSlideSpeed(), 0);
  slide(left);
  EXPECT_EQ(left->IsHide(), 1);
  // ... and opens the hidden one; outside the zone or the panel's height, nothing.
  for (auto [tx, ty] : {std::pair{25, 50}, std::pair{15, 130}, std::pair{15, 10}}) {
    e = touch(tx, ty);
    left->HandleEvent(&e);
    EXPECT_EQ(left->GetSlideSpeed(), 0) << tx << "," << ty;
  }
  e = touch(15, 50);
  left->HandleEvent(&e);
  EXPECT_GT(left->GetSlideSpeed(), 0);
  slide(left);
  EXPECT_EQ(left->IsOpen(), 1);
}

TEST_F(Panels, EdgesPositions) {
  struct Case {
    unsigned short edge;
    short x, y;
    unsigned short w, h;
    int hidden, open;
    bool horizontal;
  } cases[] = {
      {ZU_PANEL_LEFT, 0, 10, 100, 50, 5 - 100, 0, true},
      {ZU_PANEL_RIGHT, 0, 10, 100, 50, 320 - 5, 320 - 100, true},
      {ZU_PANEL_TOP, 30, 0, 100, 60, 5 - 60, 0, false},
      {ZU_PANEL_BOTTOM, 30, 0, 100, 60, 220 - 5, 220 - 60, false},  // the UI area is 220 rows high
  };
  for (const Case& c : cases) {
    auto* p = new zuPanel(c.x, c.y, c.w, c.h, static_cast<unsigned short>(c.edge | ZU_FORM_FILLED));
    ASSERT_GE(multi->Add(p), 0);
    p->Reset();
    EXPECT_EQ(c.horizontal ? p->GetCorrectionX() : p->GetCorrectionY(), c.hidden) << c.edge;
    EXPECT_EQ(p->GetSlideTarget(), c.open) << c.edge;
    p->Open();
    slide(p);
    EXPECT_EQ(p->GetPosition(), c.open) << c.edge;
    EXPECT_EQ(p->IsOpen(), 1);
    multi->Del(p);
  }
}

TEST_F(Panels, MainFormOnlyWhileEveryPanelIsHidden) {
  zuEvent e = key('x');
  EXPECT_EQ(multi->HandleEvent(&e), ZU_RESULT_CLOSE0);  // the main form's close code
  left->Open();
  e = key('x');
  EXPECT_EQ(multi->HandleEvent(&e), ZU_RESULT_CLOSE0);  // the panel was still hidden when it took the event
  e = key('x');
  EXPECT_NE(multi->HandleEvent(&e), ZU_RESULT_CLOSE0);  // now it moves
  for (int i = 0; i < 500 && !left->IsOpen(); ++i) {
    zuEvent none{};
    multi->HandleEvent(&none);
  }
  ASSERT_EQ(left->IsOpen(), 1);
  e = key('x');
  EXPECT_EQ(multi->HandleEvent(&e), 0);
  left->Hide();
  for (int i = 0; i < 500 && !left->IsHide(); ++i) {
    zuEvent none{};
    EXPECT_NE(multi->HandleEvent(&none), ZU_RESULT_CLOSE0);
  }
  e = key('x');
  EXPECT_EQ(multi->HandleEvent(&e), ZU_RESULT_CLOSE0);
}

TEST_F(Panels, MultiFormPagesAfterASwipe) {
  auto* pages = new zuMultiForm();
  EXPECT_EQ(pages->GetType(), ZU_TYPE_MULTIFORM);
  const zuPixel colours[3] = {0xFF0000, 0x00FF00, 0x00FFFF};
  for (zuPixel c : colours) ASSERT_GE(pages->Add(filled(new zuForm(), c)), 0);
  ASSERT_GE(zuUI::Add(pages), 0);
  pages->Reset();
  EXPECT_EQ(pages->GetWidth(), 960);
  EXPECT_EQ(pages->GetPageMax(), 640);
  pages->Draw(fb);
  EXPECT_EQ(zu::test::Screen::drawn(10, 100), colours[0]);
  // A drag to the left that starts on the first page moves the pages.
  zuEvent e = touch(100, 50, ZU_PHASE_MOVE, ZU_TOUCH_LEFT);
  EXPECT_EQ(pages->HandleEvent(&e), 2);
  EXPECT_EQ(e.handled, 1);
  EXPECT_EQ(pages->GetPageOffset(), 1);
  // Then the view slides on to the left edge of the second page and stops.
  for (int i = 0; i < 1000 && pages->GetPageSpeed() != 0; ++i) {
    zuEvent none{};
    pages->HandleEvent(&none);
  }
  EXPECT_EQ(pages->GetPageOffset(), 320);
  EXPECT_EQ(pages->GetCorrectionX(), -320);
  clear();
  pages->Draw(fb);
  EXPECT_EQ(zu::test::Screen::drawn(0, 100), colours[1]);
  EXPECT_EQ(zu::test::Screen::drawn(319, 100), colours[1]);
  // Back to the right: to the left edge of the first visible page.
  e = touch(100, 50, ZU_PHASE_MOVE, ZU_TOUCH_RIGHT);
  pages->HandleEvent(&e);
  for (int i = 0; i < 1000 && pages->GetPageSpeed() != 0; ++i) {
    zuEvent none{};
    pages->HandleEvent(&none);
  }
  EXPECT_EQ(pages->GetPageOffset(), 0);
  clear();
  pages->Draw(fb);
  EXPECT_EQ(zu::test::Screen::drawn(10, 100), colours[0]);
  // Without pages every event other than a drag answers -1.
  auto* empty = new zuMultiForm();
  ASSERT_GE(zuUI::Add(empty), 0);
  empty->Reset();
  zuEvent none{};
  EXPECT_EQ(empty->HandleEvent(&none), -1);
}

}  // namespace
