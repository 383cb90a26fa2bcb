// Thousands of command round trips from several threads at once: each gets
// exactly its own answer, none is lost and none is answered twice.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zu_screen.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

TEST(UIStress, RoundTripsFromManyThreads) {
  zu::test::Screen screen;
  ASSERT_NE(zuUI::Init(0), nullptr);
  ASSERT_EQ(zuUI::GetLastError(), 0);
  constexpr int kThreads = 6;
  constexpr int kRounds = 1000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // Every thread owns one option bit: the answer is the whole options
      // word, so its own bit tells whether the answer is to its command.
      const unsigned short bit = static_cast<unsigned short>(0x0100 << t);
      for (int i = 0; i < kRounds; ++i) {
        int set = zuUI::SetOption(bit);
        if (set < 0 || !(set & bit)) ++wrong[t];
        int cleared = zuUI::ClearOption(bit);
        if (cleared < 0 || (cleared & bit)) ++wrong[t];
        if (i % 100 == 0 && zuUI::Refresh() != 0) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(zuUI::GetOption(), 0);
  // Nothing stale is left: the next command gets its own answer.
  EXPECT_EQ(zuUI::SetOption(1), 1);
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
