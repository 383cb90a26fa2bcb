// The message box on headless DirectFB: its layout by flags (read back from
// the built form), and its answers when shown modally through the GUI
// thread with keys posted into the window's event buffer, when it times
// out, when it is only drawn, and when it could not be shown at all.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../../core/tests/zu_screen.h"
#include "kkt_test.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_msgbox.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

struct Box {
  short x, y;
  unsigned short w, h;
};
Box boxOf(zuViewObject* o) {
  return {static_cast<short>(o->GetX()), static_cast<short>(o->GetY()), static_cast<unsigned short>(o->GetWidth()),
          static_cast<unsigned short>(o->GetHeight())};
}

class MessageBoxLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    W = zuUI::GetClientWidth();
    H = zuUI::GetClientHeight();
  }
  void TearDown() override { zuUI::Done(); }
  zu::test::Screen screen{20};
  int W = 0, H = 0;
};

TEST_F(MessageBoxLayout, ButtonsByFlags) {
  ASSERT_EQ(W, 320);
  ASSERT_EQ(H, 220);
  const struct {
    unsigned short flags;
    unsigned long timeout;
    const char* first;  // caption of the first button in the form, null: none
    int firstX;
    const char* second;
    int secondX;
    int width;
  } cases[] = {
      {0x0001, 0, "OK", 80, nullptr, 0, 160},
      {0x0000, 0, "OK", 80, nullptr, 0, 160},            // no flags, no time-out: OK
      {0x0000, 2000, nullptr, 0, nullptr, 0, 0},         // time-out alone: no button
      {0x0001, 2000, "OK", 80, nullptr, 0, 160},
      {0x0002, 0, "O\xD2\xCC\xC5\xCD\xC0", 80, nullptr, 0, 160},
      {0x0003, 0, "\xCE\xCA", 180, "O\xD2\xCC\xC5\xCD\xC0", 20, 120},  // OK added first
      {0x0041, 0, "\xC4\xC0", 80, nullptr, 0, 160},
      {0x0042, 0, "\xCD\xC5\xD2", 80, nullptr, 0, 160},
      {0x0043, 0, "\xC4\xC0", 180, "\xCD\xC5\xD2", 20, 120},
      {0x0004, 0, nullptr, 0, nullptr, 0, 0},
      {0x1003, 0, nullptr, 0, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    zuForm* f = zuext_MessageBoxBaseCreate(zuUI::GetUI(), "T", "text", c.flags, c.timeout);
    ASSERT_NE(f, nullptr);
    const int h = f->GetHeaderHeight();
    EXPECT_TRUE(f->GetOptions() & ZU_FORM_NO_ICONS);
    auto* msg = dynamic_cast<zuMultiLine*>(f->GetByName("msg"));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetWrapMode(), 1);
    const bool buttons = (c.flags & 0x1004) == 0;
    Box m = boxOf(msg);
    EXPECT_EQ(m.x, 2);
    EXPECT_EQ(m.y, 2);
    EXPECT_EQ(m.w, W - 6);
    EXPECT_EQ(m.h, buttons ? H - 75 - h : H - 6 - h) << c.flags;
    // The widgets in form order: the message, then the buttons.
    zuViewObject* o = f->GetNext(f->GetFirst());
    for (auto [caption, x] : {std::pair{c.first, c.firstX}, std::pair{c.second, c.secondX}}) {
      if (caption == nullptr) continue;
      ASSERT_NE(o, nullptr) << c.flags;
      auto* b = dynamic_cast<zuButton*>(o);
      ASSERT_NE(b, nullptr);
      EXPECT_STREQ(b->GetText(), caption) << c.flags;
      Box bb = boxOf(b);
      EXPECT_EQ(bb.x, x) << c.flags;
      EXPECT_EQ(bb.y, H - 50 - h) << c.flags;
      EXPECT_EQ(bb.w, c.width) << c.flags;
      EXPECT_EQ(bb.h, 30);
      const bool ok = b->GetCode() == 13;
      EXPECT_STREQ(b->GetName(), ok ? "ok" : "cancel");
      if (!ok) {
        EXPECT_EQ(b->GetCode(), 27);
      }
      o = f->GetNext(o);
    }
    EXPECT_EQ(o, nullptr) << c.flags;
    delete f;
  }
}

TEST_F(MessageBoxLayout, ChildBoxAlertFontAndJustify) {
  zuForm* f = zuext_MessageBoxCreate(nullptr, "T", "x", 0x0083);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetCorrectionX(), W / 4);
  EXPECT_EQ(f->GetCorrectionY(), H / 4);
  EXPECT_EQ(f->GetWidth(), W / 2);
  EXPECT_EQ(f->GetHeight(), H / 2);
  const int h = f->GetHeaderHeight();
  auto* ok = dynamic_cast<zuButton*>(f->GetByName("ok"));
  auto* cancel = dynamic_cast<zuButton*>(f->GetByName("cancel"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->GetX(), 10);
  EXPECT_EQ(ok->GetX(), 90);
  EXPECT_EQ(ok->GetWidth(), 60);
  EXPECT_EQ(ok->GetY(), H / 2 - 50 - h);
  delete f;

  const struct {
    unsigned short flags;
    unsigned short font;
    unsigned char justifyH;
  } looks[] = {{0x0010, 0, 0}, {0x0100, 99, 1}, {0x0200, 99, 2}, {0x0300, 99, 1}, {0x0000, 99, 0}};
  for (const auto& l : looks) {
    f = zuext_MessageBoxCreate(nullptr, "T", "x", l.flags);
    ASSERT_NE(f, nullptr);
    auto* msg = dynamic_cast<zuMultiLine*>(f->GetByName("msg"));
    ASSERT_NE(msg, nullptr);
    if (l.font != 99) {
      EXPECT_EQ(msg->GetFontIndex(), l.font);
    }
    EXPECT_EQ(msg->justifyH(), l.justifyH) << l.flags;
    delete f;
  }
  // The alert look: filled, dark red, drawn so.
  f = zuext_MessageBoxCreate(nullptr, "T", "x", 0x0009);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->GetOptions() & ZU_FORM_FILLED);
  EXPECT_EQ(f->GetBackColor(), 0x800000u);
  ASSERT_GE(zuUI::Add(f), 0);
  f->Reset();
  ASSERT_EQ(zuUI::View(f), 0);
  EXPECT_EQ(screen.shown(5, 200), 0x800000u);
}

// The box shown through the GUI thread; keys come from a second thread once
// the run is under way.
class MessageBoxAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(0), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
  }
  void TearDown() override {
    if (presser.joinable()) presser.join();
    EXPECT_EQ(zuUI::Done(), 0);
  }
  // Presses key once the box runs modally.
  void pressWhenShown(uint32_t key) {
    presser = std::thread([key] {
      if (!kkt::test::wait_until([] { return zuUI::IsModal() == 1; }, 10000)) return;
      IDirectFBEventBuffer* events = zuUI::GetEvents();
      zu::test::post_key(events, DWET_KEYDOWN, key);
      zu::test::post_key(events, DWET_KEYUP, key);
    });
  }
  int ask(unsigned short flags, uint32_t key) {
    pressWhenShown(key);
    int r = zuext_MessageBox(zuUI::GetUI(), "Q", "Sure?", flags);
    presser.join();
    return r;
  }
  zu::test::Screen screen{20};
  std::thread presser;
};

TEST_F(MessageBoxAnswers, KeysGiveTheAnswerTable) {
  const struct {
    unsigned short flags;
    uint32_t key;
    int answer;
  } cases[] = {
      {0x0003, DIKS_RETURN, 1}, {0x0003, DIKS_ESCAPE, 2}, {0x000B, DIKS_ESCAPE, 2}, {0x0001, DIKS_RETURN, 1},
      {0x1000, DIKS_ESCAPE, -1},  // the end state itself
      {0x1000, DIKS_RETURN, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.flags, c.key), c.answer) << c.flags << " " << c.key;
  // Nothing is left on the frame buffer.
  EXPECT_EQ(zuUI::GetFrameBuffer()->GetCount(), 0);
}

TEST_F(MessageBoxAnswers, TimeOutCallbackAndDrawnOnce) {
  EXPECT_EQ(zuext_MessageBoxBase(zuUI::GetUI(), "N", "closing", 0, 300, nullptr), 32);
  static std::atomic<int> calls{0};
  calls = 0;
  pressWhenShown(DIKS_RETURN);
  EXPECT_EQ(zuext_MessageBoxBack(zuUI::GetUI(), "N", "x", 1, [](zuEvent*, intptr_t) -> int {
              ++calls;
              return 0;
            }),
            1);
  presser.join();
  EXPECT_GT(calls.load(), 0);
  // Drawn once: the answer at once, the picture stays until the next redraw.
  EXPECT_EQ(zuext_MessageBox(zuUI::GetUI(), "W", "wait", 0x000C), 1);
  EXPECT_EQ(zuUI::IsModal(), 0);
  EXPECT_EQ(zuUI::GetFrameBuffer()->GetCount(), 0);
  EXPECT_EQ(screen.shown(5, 200), 0x800000u);
}

// Drawn once without the alert look (flag 0x0004 alone, as the programs show
// a notice while work goes on): its header and text are on the screen after
// the answer, until the next redraw.
TEST_F(MessageBoxAnswers, DrawnOnceStaysOnTheScreen) {
  // over an empty screen, and over a program's form shown before it
  for (bool over_form : {false, true}) {
    SCOPED_TRACE(over_form);
    zuForm* main = nullptr;
    if (over_form) {
      main = new zuForm("MAIN", nullptr);
      main->SetOption(ZU_FORM_FILLED);
      main->SetColors(main->GetFrontColor(), 0x004000);
      ASSERT_GE(zuUI::Add(main), 0);
      main->Reset();
      ASSERT_EQ(zuUI::View(main), 0);
    }
    const std::vector<uint32_t> before = zu::test::Screen::layer_pixels();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(zuext_MessageBox(zuUI::GetUI(), "WAIT", "printing the report", 0x0004), 1);
    EXPECT_EQ(zuUI::IsModal(), 0);
    EXPECT_EQ(zuUI::GetFrameBuffer()->GetCount(), over_form ? 1 : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the GUI thread runs on meanwhile
    const std::vector<uint32_t> after = zu::test::Screen::layer_pixels();
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    EXPECT_GT(changed, after.size() / 10) << changed;
    if (main) zuUI::Del(main);
  }
}

TEST(MessageBoxUnseen, AnswersNoWithoutAManager) {
  zu::test::Screen screen(20);
  ASSERT_EQ(zuUI::GetUI(), nullptr);
  EXPECT_EQ(zuext_MessageBox(nullptr, "Q", "Delete?", 0x0003), 2);
  EXPECT_EQ(zuext_MessageBox(nullptr, "Q", "Delete?", 0x0001), 2);
  EXPECT_EQ(zuext_MessageBox(nullptr, "W", "wait", 0x0004), 2);
  EXPECT_EQ(zuext_MessageBox(nullptr, "Q", "x", 0x1000), -1);
}

}  // namespace
