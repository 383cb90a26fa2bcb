// The keypad on real DirectFB (headless): key events posted into the UI
// window's event buffer, the long-Backspace rule on the fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "kkt_test.h"
#include "zuKeyboard.h"
#include "zu_screen.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using kkt::test::FakeClock;

class Keypad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
    events = zuUI::GetEvents();
    ASSERT_NE(events, nullptr);
    ASSERT_NE(zuKeyboard::handle, nullptr);
    zuKeyboard::Flush();
  }
  void TearDown() override { zuUI::Done(); }

  void post(DFBWindowEventType type, uint32_t symbol) {
    ASSERT_EQ(zu::test::post_key(events, type, symbol), DFB_OK);
  }
  void down(uint32_t s) { post(DWET_KEYDOWN, s); }
  void up(uint32_t s) { post(DWET_KEYUP, s); }
  std::vector<int> drain() {
    std::vector<int> keys;
    while (char c = zuKeyboard::GetKey()) keys.push_back(static_cast<unsigned char>(c));
    return keys;
  }

  zu::test::Screen screen{20};
  FakeClock clock;
  IDirectFBEventBuffer* events = nullptr;
};

TEST_F(Keypad, SymbolsGiveCodesAndMaskBits) {
  const struct {
    uint32_t symbol;
    int code;
    uint32_t mask;
  } cases[] = {
      {'0', '0', 0x1},         {'5', '5', 0x20},        {'9', '9', 0x200},       {'*', '*', 0},
      {'#', '#', 0},           {0x08, 8, 0x1000},       {0x0D, 13, 0x800},       {0x1B, 27, 0x400},
      {0xF00A, 1, 0x10000},    {0xF002, 5, 0x20000},    {0xF003, 6, 0x40000},    {0xF201, 7, 0x4000},
      {0xF204, 20, 0x8000},    {0xF202, 21, 0x2000},    {'a', 'a', 0},           {0xC0, 0xC0, 0},
      {0xFF, 0xFF, 0},         {0x01, 1, 0x10000},  // same code as Pause, so the same bit
      // a PC's F10 and F1-F4: the terminal's keys 0xF0-0xF4
      {0xF10A, 0xF0, 0},       {0xF101, 0xF1, 0},       {0xF102, 0xF2, 0},       {0xF103, 0xF3, 0},
      {0xF104, 0xF4, 0},
  };
  for (const auto& c : cases) {
    down(c.symbol);
    EXPECT_EQ(static_cast<uint32_t>(zuKeyboard::GetState()), c.mask) << std::hex << c.symbol;
    EXPECT_EQ(zuKeyboard::IsHit(), 0) << std::hex << c.symbol;  // queued on release only
    up(c.symbol);
    EXPECT_EQ(zuKeyboard::GetState(), 0) << std::hex << c.symbol;
    EXPECT_EQ(zuKeyboard::IsHit(), 1) << std::hex << c.symbol;
    char k = zuKeyboard::GetKey();
    EXPECT_EQ(static_cast<unsigned char>(k), c.code) << std::hex << c.symbol;
    EXPECT_EQ(static_cast<uint32_t>(zuKeyboard::GetKeyMask(k)), c.mask) << std::hex << c.symbol;
  }
  EXPECT_LT(zuKeyboard::codeOfSymbol(0xC0), 0);  // 0x80..0xFF read as negative once widened
}

TEST_F(Keypad, OtherSymbolsAreConsumedAndIgnored) {
  for (uint32_t s : {0x0u, 0x100u, 0x410u, 0xF005u, 0xF105u, 0xF10Bu, 0xF208u, 0xF301u}) {
    down(s);
    up(s);
  }
  // Events that are not keys change nothing either.
  post(DWET_GOTFOCUS, '1');
  EXPECT_EQ(zuKeyboard::GetState(), 0);
  EXPECT_EQ(zuKeyboard::IsHit(), 0);
  EXPECT_EQ(events->HasEvent(events), DFB_BUFFEREMPTY);
}

TEST_F(Keypad, MaskShowsKeysHeldAndQueueKeepsReleaseOrder) {
  down('1');
  down(0xF003);
  EXPECT_EQ(zuKeyboard::GetState(), 0x2 | 0x40000);
  up(0xF003);
  EXPECT_EQ(zuKeyboard::GetState(), 0x2);
  down('2');
  up('2');
  up('1');
  // A key pressed and released within one reading is queued once.
  EXPECT_EQ(zuKeyboard::GetState(), 0);
  EXPECT_EQ(zuKeyboard::handle->count, 3);
  EXPECT_EQ(drain(), (std::vector<int>{6, '2', '1'}));
  EXPECT_EQ(zuKeyboard::GetKey(), 0);
}

TEST_F(Keypad, LongBackspaceAfterMoreThanOneSecond) {
  down(0x08);
  EXPECT_EQ(zuKeyboard::GetState(), 0x1000);
  clock.advance(1001);
  up(0x08);
  EXPECT_EQ(drain(), (std::vector<int>{14}));

  down(0x08);
  zuKeyboard::GetState();
  clock.advance(1000);
  up(0x08);
  EXPECT_EQ(drain(), (std::vector<int>{8}));

  // Two short presses more than a second apart: each release forgets its press.
  down(0x08);
  up(0x08);
  zuKeyboard::GetState();
  clock.advance(1500);
  down(0x08);
  up(0x08);
  EXPECT_EQ(drain(), (std::vector<int>{8, 8}));

  // Auto-repeat key-downs keep the first press time.
  down(0x08);
  zuKeyboard::GetState();
  clock.advance(600);
  down(0x08);
  zuKeyboard::GetState();
  clock.advance(600);
  up(0x08);
  EXPECT_EQ(drain(), (std::vector<int>{14}));
}

TEST_F(Keypad, FullQueueDropsTheOldest) {
  for (int i = 0; i < 300; ++i) up('0' + i % 10);
  EXPECT_EQ(zuKeyboard::GetState(), 0);
  EXPECT_EQ(zuKeyboard::handle->count, 256);
  std::vector<int> keys = drain();
  ASSERT_EQ(keys.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(keys[i], '0' + (i + 44) % 10) << i;
}

TEST_F(Keypad, FlushDropsPendingEventsAndQueuedKeys) {
  down('7');
  EXPECT_EQ(zuKeyboard::GetState(), 0x80);
  up('3');
  zuKeyboard::GetState();
  down(0x08);
  zuKeyboard::GetState();
  up('4');  // still in the event buffer
  zuKeyboard::Flush();
  EXPECT_EQ(zuKeyboard::handle->count, 0);
  EXPECT_EQ(zuKeyboard::handle->backspaceDownTime, 0u);
  EXPECT_EQ(events->HasEvent(events), DFB_BUFFEREMPTY);
  EXPECT_EQ(zuKeyboard::GetKey(), 0);
  EXPECT_EQ(zuKeyboard::GetState(), 0x80 | 0x1000);  // the mask keeps its value
}

TEST(KeypadNoInstance, NeutralAnswers) {
  ASSERT_EQ(zuKeyboard::handle, nullptr);
  EXPECT_EQ(zuKeyboard::GetState(), 0);
  EXPECT_EQ(zuKeyboard::IsHit(), 0);
  EXPECT_EQ(zuKeyboard::GetKey(), 0);
  zuKeyboard::Flush();
  // With an instance but no event buffer (no UI manager), nothing is read.
  zuKeyboard::Init();
  EXPECT_EQ(zuKeyboard::GetState(), 0);
  EXPECT_EQ(zuKeyboard::GetKey(), 0);
  zuKeyboard::Done();
  EXPECT_EQ(zuKeyboard::handle, nullptr);
  EXPECT_EQ(zuKeyboard::GetKeyMask(14), 0);
  EXPECT_EQ(zuKeyboard::GetKeyMask('*'), 0);
  EXPECT_EQ(zuKeyboard::GetKeyMask('#'), 0);
  EXPECT_EQ(zuKeyboard::convertCodeToZU(42), 42);
}

}  // namespace
