// The modal loop of the GUI thread with scripted forms: redraws, blocked
// input, the user callback, keyboard blocking by a key mask, animation and
// the injected character, with keys posted into the UI window's event buffer
// (real DirectFB, headless).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "kkt/clock.h"
#include "gui_thread_fixture.h"
#include "zuForm.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// A form whose answers are scripted; it counts what the loop does to it.
class FakeForm : public zuForm {
 public:
  FakeForm() = default;
  int HandleEvent(zuEvent* e) override {
    ++events;
    if (int c = injectOnEvent.exchange(0)) zuUI::SetChar(static_cast<unsigned char>(c));
    {
      std::lock_guard<std::mutex> g(lock);
      keys.push_back(e->keyCode);
    }
    return e->keyCode != 0 ? answerWithKey.load() : answerAlways.load();
  }
  int Draw(zuFrameBuffer*) override {
    ++draws;
    return 0;
  }
  int IsAnimate() override { return animate ? 1 : 0; }
  void SetState(int s) override { seenState = s; }
  int GetState() override { return seenState; }

  std::atomic<int> answerWithKey{0};   // answer when the event has a key
  std::atomic<int> answerAlways{0};    // answer otherwise
  std::atomic<bool> animate{false};
  std::atomic<int> draws{0};
  std::atomic<int> events{0};
  std::atomic<int> seenState{-99};
  std::atomic<int> injectOnEvent{0};   // a button's way: SetChar, then answer
  std::mutex lock;
  std::vector<int> keys;  // key codes the form was given (0 included)
};

zuForm* as_form(FakeForm* f) { return f; }

}  // namespace

namespace {

std::mutex g_keyLock;
std::vector<std::pair<int, int>> g_keyCalls;  // kind, key
void key_callback(unsigned char kind, unsigned char key, unsigned int) {
  std::lock_guard<std::mutex> g(g_keyLock);
  g_keyCalls.emplace_back(kind, key);
}
std::atomic<int> g_blockCalls{0};
std::atomic<int> g_blockState{0};
void block_callback(int on) {
  ++g_blockCalls;
  g_blockState = on;
}

using zu::test::until;

class Modal : public zu::test::GuiThreadTest {
 protected:
  Modal() : GuiThreadTest(24) {}
  void SetUp() override {
    GuiThreadTest::SetUp();
    if (HasFatalFailure()) return;
    form = new FakeForm;
    ASSERT_GE(zuUI::Add(as_form(form)), 0);
    zuUI::SetKeyboard(key_callback);
    g_keyCalls.clear();
  }
  std::vector<int> nonzero_keys() {
    std::lock_guard<std::mutex> g(form->lock);
    std::vector<int> k;
    for (int c : form->keys)
      if (c != 0) k.push_back(c);
    return k;
  }
  void end_run() {
    EXPECT_EQ(zuUI::EndModal(as_form(form)), 0);
    EXPECT_EQ(zuUI::WaitEndModal(), 0);
  }

  FakeForm* form = nullptr;
};

TEST_F(Modal, RedrawAnswerRedrawsAndGoesOn) {
  form->answerWithKey = 2;
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  ASSERT_TRUE(until([&] { return form->events > 0; }));
  int drawn = form->draws;  // the run began with one draw
  EXPECT_GE(drawn, 1);
  press('5');
  ASSERT_TRUE(until([&] { return nonzero_keys().size() == 1; }));
  ASSERT_TRUE(until([&] { return form->draws == drawn + 1; }));
  press('6');
  ASSERT_TRUE(until([&] { return form->draws == drawn + 2; }));
  EXPECT_EQ(zuUI::IsModal(), 1);
  EXPECT_EQ(nonzero_keys(), (std::vector<int>{'5', '6'}));
  end_run();
  EXPECT_EQ(form->seenState, -1);
  EXPECT_EQ(zuUI::GetLastError(), -1);
}

TEST_F(Modal, OkAnswerEndsAfterOneMoreDraw) {
  form->answerWithKey = 1;
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  ASSERT_TRUE(until([&] { return form->events > 0; }));
  int drawn = form->draws;
  press(13);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->seenState, 1);
  EXPECT_EQ(zuUI::GetLastError(), 1);
  EXPECT_EQ(form->draws, drawn + 1);
}

TEST_F(Modal, BlockedInputGivesEmptyEventsButTheCallbackSeesTheKey) {
  zuUI::BlockInput(1);
  form->answerWithKey = 1;  // would end the run if the key got through
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  press('7');
  ASSERT_TRUE(until([&] {
    std::lock_guard<std::mutex> g(g_keyLock);
    for (auto& c : g_keyCalls)
      if (c == std::make_pair(17, int('7'))) return true;
    return false;
  }));
  int seen = form->events;
  ASSERT_TRUE(until([&] { return form->events > seen + 1; }));
  EXPECT_TRUE(nonzero_keys().empty());
  EXPECT_EQ(zuUI::IsModal(), 1);
  end_run();
  zuUI::BlockInput(0);
}

int answer_150(zuEvent*, intptr_t) { return 150; }
int answer_5(zuEvent*, intptr_t) { return 5; }

TEST_F(Modal, CallbackAnswers) {
  ASSERT_EQ(zuUI::Show(as_form(form), answer_5), 0);  // 5 is ignored
  int seen = form->events;
  ASSERT_TRUE(until([&] { return form->events > seen + 2; }));
  EXPECT_EQ(zuUI::IsModal(), 1);
  end_run();
  ASSERT_EQ(zuUI::Show(as_form(form), answer_150), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->seenState, 150);
}

TEST_F(Modal, BlockMaskTogglesBlocking) {
  FakeForm* block = new FakeForm;
  ASSERT_GE(zuUI::SetBlockForm(as_form(block)), 0);
  zuUI::SetBlockKbCallBack(block_callback);
  zuUI::SetBlockKbMask(0x2 | 0x4);  // keys '1' and '2'
  zuUI::SetOption(ZU_OPT_BLOCK_KB_MASK);
  g_blockCalls = 0;
  form->answerWithKey = 1;
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  ASSERT_TRUE(until([&] { return form->events > 0; }));
  key(DWET_KEYDOWN, '1');
  key(DWET_KEYDOWN, '2');
  ASSERT_TRUE(until([&] { return zuUI::handle.load()->keyMask == 0x6u; }));
  int blockDraws = block->draws;
  key(DWET_KEYUP, '2');
  ASSERT_TRUE(until([&] { return g_blockCalls == 1; }));
  EXPECT_EQ(g_blockState, 1);
  ASSERT_TRUE(until([&] { return block->draws > blockDraws; }));  // drawn on top
  // Blocked: the released keys reach the form as empty events.
  key(DWET_KEYUP, '1');
  press('3');
  int seen = form->events;
  ASSERT_TRUE(until([&] { return form->events > seen + 2; }));
  EXPECT_EQ(zuUI::IsModal(), 1);
  EXPECT_EQ(g_blockCalls, 1);
  end_run();
  // The run ended blocked: the callback hears the end of it.
  EXPECT_EQ(g_blockCalls, 2);
  EXPECT_EQ(g_blockState, 0);
}

TEST_F(Modal, AnimatedFormCountsSteps) {
  form->animate = true;
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  ASSERT_TRUE(until([&] { return zuUI::GetAnimationCount() >= 3; }));
  EXPECT_GE(form->draws, 4);
  end_run();
  EXPECT_EQ(zuUI::GetAnimationCount(), 0);
}

TEST_F(Modal, InjectedCharacters) {
  // A character injected while the run goes on is the next pass's key.
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  ASSERT_TRUE(until([&] { return form->events > 0; }));
  zuUI::SetChar('q');
  ASSERT_TRUE(until([&] { return nonzero_keys() == std::vector<int>{'q'}; }));
  end_run();
  {
    std::lock_guard<std::mutex> g(g_keyLock);
    EXPECT_NE(std::find(g_keyCalls.begin(), g_keyCalls.end(), std::make_pair(18, int('q'))), g_keyCalls.end());
  }
  // A form that injects and cancels in the same pass: the key callback
  // hears the pending character with kind 2.
  form->injectOnEvent = 'x';
  form->answerAlways = -1;
  ASSERT_EQ(zuUI::Show(as_form(form)), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->seenState, -1);
  std::lock_guard<std::mutex> g(g_keyLock);
  EXPECT_NE(std::find(g_keyCalls.begin(), g_keyCalls.end(), std::make_pair(2, int('x'))), g_keyCalls.end());
}

}  // namespace
