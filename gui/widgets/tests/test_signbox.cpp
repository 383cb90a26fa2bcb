// The signature box: pens and lines in the bitmap, the BMP file (layout,
// bottom-up rows, the safe replacement of the previous file), and strokes
// drawn through real tslib (touchkit packets on a pseudo-terminal) on
// headless DirectFB, shown on screen and saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "kkt_test.h"
#include "touch_ui_fixture.h"
#include "zuForm.h"
#include "zuSignBox.h"
#include "zuTouchPad.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
unsigned rd32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}
int inkCount(const zuSignBox& box, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += box.IsInk(x, y);
  return n;
}

TEST(SignBox, PensAndLines) {
  struct Case {
    unsigned short pen;
    unsigned short x, y;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {3, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},  // the outside pixels are skipped
      {3, 5, 5, {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}},
      {2, 5, 5, {{4, 4}, {5, 4}, {4, 5}, {5, 5}}},
      {1, 5, 5, {{5, 5}}},
      {1, 19, 9, {{19, 9}}},  // the last pixel of the box
      {3, 19, 9, {{18, 8}, {19, 8}, {18, 9}, {19, 9}}},
  };
  for (const Case& c : cases) {
    zuSignBox box(0, 0, 20, 10);
    box.SetLineWidth(c.pen);
    box.SetLineWidth(0);
    box.SetLineWidth(4);
    EXPECT_EQ(box.GetLineWidth(), c.pen);
    box.makePoint(c.x, c.y);
    EXPECT_EQ(inkCount(box, 20, 10), static_cast<int>(c.pixels.size())) << c.pen << " at " << c.x << "," << c.y;
    for (auto [px, py] : c.pixels) EXPECT_TRUE(box.IsInk(px, py)) << px << "," << py;
  }
  zuSignBox box(0, 0, 20, 10);
  box.SetLineWidth(1);
  box.makeLine(2, 1, 12, 1);
  EXPECT_EQ(inkCount(box, 20, 10), 11);
  box.Reset();
  box.makeLine(9, 9, 0, 0);  // the diagonal, drawn backwards
  EXPECT_EQ(inkCount(box, 20, 10), 10);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(box.IsInk(i, i));
  box.Reset();
  box.makeLine(0, 0, 19, 3);  // shallow: one pixel a column
  EXPECT_EQ(inkCount(box, 20, 10), 20);
  EXPECT_EQ(box.IsSigned(), 0);  // only touches sign the box
}

class SignFiles : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  std::string dir = root.dir();
};

TEST_F(SignFiles, BitmapFileLayout) {
  struct Case {
    unsigned short w, h;
    unsigned stride;
  } cases[] = {{100, 72, 16}, {64, 20, 8}, {1, 1, 4}, {33, 5, 8}};
  for (const Case& c : cases) {
    zuSignBox box(0, 0, c.w, c.h);
    box.SetLineWidth(1);
    box.makePoint(0, static_cast<unsigned short>(c.h - 1));  // bottom left
    const std::string path = dir + "/sign.bmp";
    ASSERT_EQ(box.SaveData(path.c_str()), 0);
    const auto b = readFile(path);
    ASSERT_EQ(b.size(), 62u + c.h * c.stride) << c.w;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(rd32(b, 2), b.size());
    EXPECT_EQ(rd32(b, 10), 62u);
    EXPECT_EQ(rd32(b, 14), 40u);
    EXPECT_EQ(rd32(b, 18), c.w);
    EXPECT_EQ(rd32(b, 22), c.h);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 1);
    EXPECT_EQ(rd32(b, 34), c.h * c.stride);
    EXPECT_EQ(rd32(b, 38), 3780u);
    EXPECT_EQ(rd32(b, 54), 0x00FFFFFFu);  // white background
    EXPECT_EQ(rd32(b, 58), 0u);           // black ink
    EXPECT_EQ(b[62], 0x80) << "the first row stored is the bottom row";
    size_t ink = 0;
    for (size_t i = 62; i < b.size(); ++i) ink += b[i] != 0;
    EXPECT_EQ(ink, 1u);
  }
}

TEST_F(SignFiles, SaveReplacesThePreviousFileOnlyWhenComplete) {
  const std::string path = dir + "/fiscal_header";
  zuSignBox box(0, 0, 100, 72);
  // Untouched: a valid all-white file, answer 0, mode 0644.
  const mode_t old = umask(0);
  ASSERT_EQ(box.SaveData(path.c_str()), 0);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const auto previous = readFile(path);
  ASSERT_EQ(previous.size(), 1214u);

  // A write that fails half way (the file size limit): -9, the previous
  // file stays as it was and no partial file is left in the folder.
  box.makePoint(10, 10);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 600;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto entries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() || e.is_symlink();
    return n;
  };
  const int before = entries();
  const int failed = box.SaveData(path.c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(failed, -9);
  EXPECT_EQ(readFile(path), previous);
  EXPECT_EQ(entries(), before);

  // A folder that does not exist: -7.  A link in the target's place is
  // replaced, the file it pointed to is not written through it.
  EXPECT_EQ(box.SaveData((dir + "/none/sign").c_str()), -7);
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/link").c_str()), 0);
  EXPECT_EQ(box.SaveData((dir + "/link").c_str()), 0);  // not signed by a touch
  EXPECT_EQ(readFile(victim).size(), 4u);
  ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// ------------------------------------------------ strokes on a real touch screen

constexpr zuPixel kPaper = 0x102030;
constexpr zuPixel kInk = 0xFFFF00;

class TouchSign : public zu::test::TouchUiTest {
 protected:
  void SetUp() override {
    TouchUiTest::SetUp();
    if (HasFatalFailure()) return;
    fb = zuUI::GetFrameBuffer();
    form = new zuForm();
    form->SetOption(ZU_FORM_NO_FRAME | ZU_FORM_FILLED);
    form->SetColors(0, kPaper);
    ASSERT_GE(zuUI::Add(form), 0);
    box = new zuSignBox(40, 30, 120, 80);
    box->SetPassiveColor(kInk, kPaper);
    box->SetActiveColor(kInk, kPaper);
    box->SetLineWidth(1);
    ASSERT_GE(form->Add(box), 0);
    form->Reset();
    zuTouchPad::SetSignMode(form->IsSign() ? 1 : 0);
  }
  // One pass of the modal loop: the samples written since the last pass
  // (points of the UI area; the status bar of 20 rows lies above it) are
  // read, and the pass's event goes to the form.
  void pass(const std::vector<std::pair<int, int>>& points, bool up = false) {
    std::vector<uint8_t> bytes;
    for (auto [x, y] : points) {
      auto p = touch_.packet(true, x, y + 20);
      bytes.insert(bytes.end(), p.begin(), p.end());
    }
    if (up) {
      auto p = touch_.packet(false, 0, 0);
      bytes.insert(bytes.end(), p.begin(), p.end());
    }
    if (!bytes.empty()) touch_.send(bytes);
    sample(20);
    form->HandleEvent(&event);
  }

  zuFrameBuffer* fb = nullptr;
  zuForm* form = nullptr;
  zuSignBox* box = nullptr;
};

TEST_F(TouchSign, StrokesAreDrawnShownAndSaved) {
  ASSERT_EQ(zuTouchPad::signMode, 1);
  // One stroke: every sample of a pass is joined, also across passes.
  pass({{50, 40}, {60, 40}, {70, 40}});
  pass({{70, 50}, {70, 60}});
  pass({}, true);
  EXPECT_EQ(box->IsSigned(), 1);
  for (int x = 10; x <= 30; ++x) EXPECT_TRUE(box->IsInk(x, 10)) << x;  // box coordinates
  for (int y = 10; y <= 30; ++y) EXPECT_TRUE(box->IsInk(30, y)) << y;
  const int first = inkCount(*box, 120, 80);
  EXPECT_EQ(first, 21 + 20);

  // Leaving the box and coming back starts a new stroke.
  pass({{100, 70}, {180, 70}});  // the second point is outside
  pass({{100, 90}});
  pass({}, true);
  EXPECT_FALSE(box->IsInk(60, 45));  // nothing between (60, 40) and (60, 60) of the box
  EXPECT_TRUE(box->IsInk(60, 40));
  EXPECT_TRUE(box->IsInk(60, 60));
  EXPECT_EQ(inkCount(*box, 120, 80), first + 2);

  // On screen, in the ink colour, at the box's place.
  ASSERT_EQ(zuUI::View(form), 0);
  EXPECT_EQ(zu::test::Screen::drawn(40 + 20, 30 + 10), kInk);
  EXPECT_EQ(zu::test::Screen::drawn(40 + 30, 30 + 20), kInk);
  EXPECT_EQ(zu::test::Screen::drawn(40 + 20, 30 + 20), kPaper);
  EXPECT_EQ(screen_.shown(40 + 20, 30 + 10), kInk);

  // Saved: the ink bits of the file are the box's (rows bottom-up).
  const std::string path = screen_.root().dir() + "/fiscal_header";
  ASSERT_EQ(box->SaveData(path.c_str()), 1);
  const auto b = readFile(path);
  ASSERT_EQ(b.size(), 62u + 80 * 16);
  int fileInk = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool bit = (b[62 + static_cast<size_t>(79 - y) * 16 + x / 8] & (0x80 >> (x % 8))) != 0;
      fileInk += bit;
      if (bit != box->IsInk(x, y)) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(fileInk, first + 2);

  // Backspace clears the box, selected or not.
  zuEvent bs{};
  bs.keyCode = 8;
  EXPECT_EQ(box->HandleEvent(&bs), 2);
  EXPECT_EQ(bs.handled, 1);
  EXPECT_EQ(box->IsSigned(), 0);
  EXPECT_EQ(inkCount(*box, 120, 80), 0);
}

}  // namespace
