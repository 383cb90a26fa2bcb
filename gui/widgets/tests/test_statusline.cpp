// The status line in the UI manager's composition on headless DirectFB: the
// strip at the top or the bottom, filled and drawn with its objects, hidden
// by EnableStatusLine, and the forms' client area leaving it out.
#include <gtest/gtest.h>

#include "../../core/tests/zu_screen.h"
#include "zuForm.h"
#include "zuStatusLine.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// An object that fills its rectangle and can claim to animate.
class Block : public zuStatusObject {
 public:
  Block(short bx, short by) : zuStatusObject(bx, by, 10, 8) {}
  int DrawObject(zuFrameBuffer* fb, zuViewPort* port) override {
    ++draws;
    return fb->Fill(port, x, y, width, height, 0xFF0000);
  }
  int IsAnimate() override { return animate; }
  int animate = 0;
  int draws = 0;
};

TEST(StatusLine, ComposedAtTheTopOrTheBottom) {
  for (unsigned short where : {static_cast<unsigned short>(0), static_cast<unsigned short>(ZU_STATUS_BOTTOM)}) {
    zu::test::Screen screen(20);
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    auto* line = new zuStatusLine(16, static_cast<unsigned short>(where | ZU_STATUS_FILLED));
    line->SetColor(0x00FF00);
    auto* block = new Block(100, 4);
    ASSERT_GE(line->Add(block), 0);
    EXPECT_EQ(line->IsAnimate(), 0);
    block->animate = 1;
    EXPECT_EQ(line->IsAnimate(), 1);
    block->animate = 0;
    ASSERT_EQ(zuUI::SetStatusLine(line), 0);  // the manager owns it
    EXPECT_EQ(zuUI::GetClientHeight(), 220 - 16);
    zuForm* form = new zuForm();
    form->SetOption(ZU_FORM_FILLED | ZU_FORM_NO_FRAME);
    form->SetColors(0, 0x0000FF);
    ASSERT_GE(zuUI::Add(form), 0);
    ASSERT_EQ(zuUI::View(form), 0);
    const int strip = where ? 220 - 16 : 0;
    const int client = where ? 0 : 16;
    EXPECT_EQ(screen.shown(5, strip + 2), 0x00FF00u) << where;
    EXPECT_EQ(screen.shown(100, strip + 4), 0xFF0000u) << where;  // the object, in strip coordinates
    EXPECT_EQ(screen.shown(5, client + 2), 0x0000FFu) << where;    // the form below (or above) it
    EXPECT_GE(block->draws, 1);
    // Hidden: the form takes the whole height.
    ASSERT_EQ(zuUI::EnableStatusLine(0), 0);
    ASSERT_EQ(zuUI::View(form), 0);
    EXPECT_EQ(zuUI::GetClientHeight(), 220);
    EXPECT_EQ(screen.shown(5, strip + 2), 0x0000FFu) << where;
    EXPECT_EQ(zuUI::Done(), 0);
  }
}

TEST(StatusLine, OptionsAndAFailingObject) {
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
  zuStatusLine line(16, 0);
  EXPECT_EQ(line.GetType(), ZU_TYPE_STATUSLINE);
  EXPECT_EQ(line.SetOption(ZU_STATUS_HIDDEN), ZU_STATUS_HIDDEN);
  EXPECT_EQ(line.IsOption(ZU_STATUS_HIDDEN), 1);
  EXPECT_EQ(line.IsOption(0), 0);
  EXPECT_EQ(line.ClearOption(ZU_STATUS_HIDDEN), 0);
  EXPECT_EQ(line.Draw(nullptr), -4);
  struct Failing : zuStatusObject {
    Failing() : zuStatusObject(0, 0, 5, 5) {}
    int DrawObject(zuFrameBuffer*, zuViewPort*) override { return -13; }
  };
  auto* after = new Block(20, 0);
  line.Add(new Failing);
  line.Add(after);
  EXPECT_EQ(line.Draw(zuUI::GetFrameBuffer()), -13);
  EXPECT_EQ(after->draws, 0);  // the objects after a failing one wait for the next pass
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
