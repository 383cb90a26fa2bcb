// Test fixture for the toolkit on real DirectFB: started in single-thread
// mode over the headless screen, the frame buffer filled with a paper colour,
// and read-back of drawn rectangles as ASCII art.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuEvent.h"
#include "zu_screen.h"

namespace zu::test {

using Art = std::vector<std::string>;

// A key event: the key code and the mask of the keys held with it.
inline zuEvent key(unsigned char k, uint32_t mask = 0) {
  zuEvent e{};
  e.keyCode = k;
  e.keyMask = mask;
  return e;
}
// A key event handed to a widget or form: its answer.
template <class T>
int press(T* o, unsigned char k, uint32_t mask = 0) {
  zuEvent e = key(k, mask);
  return o->HandleEvent(&e);
}
// A touch event (phase, touch flags, screen point) handed to a widget or
// form: its answer.
template <class T>
int touch(T* o, unsigned char phase, unsigned char flags, int x, int y) {
  zuEvent e{};
  e.phase = phase;
  e.flags = flags;
  e.x = x;
  e.y = y;
  return o->HandleEvent(&e);
}

class FrameBufferTest : public ::testing::Test {
 protected:
  explicit FrameBufferTest(zuPixel paper) : paper_(paper) {}

  void SetUp() override {
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
    fb = zuUI::GetFrameBuffer();
    ASSERT_NE(fb, nullptr);
    ASSERT_NE(fb->GetPixels(), nullptr);
    clear();
  }
  void TearDown() override { zuUI::Done(); }

  void clear() { fb->Fill(nullptr, 0, 0, 320, 240, paper_); }
  // The frame buffer's pixels of a rectangle: '#' ink, '.' paper, '?' other.
  Art art(int x, int y, int w, int h, zuPixel ink) const {
    Art out;
    for (int r = 0; r < h; ++r) {
      std::string row;
      for (int c = 0; c < w; ++c) {
        uint32_t p = Screen::drawn(x + c, y + r);
        row += p == ink ? '#' : p == paper_ ? '.' : '?';
      }
      out.push_back(row);
    }
    return out;
  }
  // Pixels of the ink colour in the whole frame buffer.
  int inkPixels(zuPixel ink) const {
    int n = 0;
    for (const auto& row : art(0, 0, fb->PixelWidth(), fb->PixelHeight(), ink))
      for (char c : row) n += c == '#';
    return n;
  }

  Screen screen{20};
  zuFrameBuffer* fb = nullptr;

 private:
  zuPixel paper_;
};

}  // namespace zu::test
