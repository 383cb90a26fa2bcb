// Fixture of the loader tests: the toolkit on headless DirectFB (320x240,
// RGB32, a 20-pixel status bar of the platform stand-in) in single-thread
// mode, a folder for description files and images, and small helpers to
// write documents and read back what was built and drawn.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../core/tests/zu_screen.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace zuext::test {

// A description document: the XML declaration, then body.
inline std::string doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body; }

// A 24-bit BMP of w x h pixels of one colour (0x00RRGGBB).
inline std::string bmp(int w, int h, uint32_t rgb) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<uint32_t>(row * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      b[at] = static_cast<char>(rgb & 0xFF);
      b[at + 1] = static_cast<char>((rgb >> 8) & 0xFF);
      b[at + 2] = static_cast<char>((rgb >> 16) & 0xFF);
    }
  return b;
}

inline std::string base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16 | (uint32_t)(unsigned char)in[i + 1] << 8 |
                 (unsigned char)in[i + 2];
    for (int k = 3; k >= 0; --k) out += a[(v >> (6 * k)) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16 | (uint32_t)(unsigned char)in[i + 1] << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
  }
  void TearDown() override { zuUI::Done(); }

  // A file of the test's folder (created with its folders); its full path.
  std::string put(const std::string& name, const std::string& content) {
    screen.root().write_file("/res/" + name, content);
    return dir() + "/" + name;
  }
  std::string dir() const { return const_cast<zu::test::Screen&>(screen).root().dir() + "/res"; }

  // A form or menu built from a document held in memory.
  zuForm* load(const std::string& body, int* err = nullptr) {
    std::string d = doc(body);
    int e = 99;
    zuForm* f = zuextFormFromMemory(d.data(), d.size(), &e);
    if (err) *err = e;
    return f;
  }
  // Shows the form once (the manager owns it from now on).
  void show(zuForm* form) {
    ASSERT_NE(form, nullptr);
    ASSERT_GE(zuUI::Add(form), 0);
    form->Reset();
    ASSERT_EQ(zuUI::View(form), 0);
  }
  uint32_t shown(int x, int y) { return screen.shown(x, y); }

  zu::test::Screen screen{20};
};

}  // namespace zuext::test
