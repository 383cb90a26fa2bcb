// The screen channel on the real toolkit (headless DirectFB, the GUI thread
// running): a form and a menu shown, keys written into the FIFO as a person
// or a test kit writes them, and screen.txt and screen.png read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../core/tests/gui_thread_fixture.h"
#include "kkt_test.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuKeyboard.h"
#include "zuMenu.h"
#include "zuScreenChannel.h"
#include "zuStatic.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"

// Three things are checked here. The first test calls the static helpers directly: key line to
// code, code to DirectFB symbol, CP1251 to UTF-8. The other two share a fixture that switches the
// channel on through an environment variable, then work from outside like a separate process
// would: they write lines into the FIFO and poll screen.txt until the expected line appears. Each
// step waits for the effect of the previous one before more keys are sent, since the files change
// on another thread's schedule. Both end by sending a closing key and waiting for the modal loop
// to finish.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// A line is either one printable character, taken as itself, or # and a decimal code from 1 to
// 255. A trailing carriage return is dropped, so "#5\r" gives 5, while "12" and "#1a" are refused
// whole rather than cut to a valid start.
TEST(ScreenChannelKeys, LinesAndSymbols) {
  struct Case {
    const char* line;
    int ok;
    unsigned char code;
  } cases[] = {
      {"1", 1, '1'},       {"a", 1, 'a'},     {"#", 1, '#'},      {"#13", 1, 13},  {"#27", 1, 27},
      {"#5\r", 1, 5},      {"#255", 1, 255},  {"#0", 0, 0},       {"#256", 0, 0},  {"#1a", 0, 0},
      {"", 0, 0},          {"12", 0, 0},      {"#1234", 0, 0},    {"\t", 0, 0},    {"#-1", 0, 0},
  };
  for (const Case& c : cases) {
    unsigned char code = 0;
    EXPECT_EQ(zuScreenChannel::ParseKeyLine(c.line, &code), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.line;
    }
  }
  // Each code goes in as the symbol the keypad gives it.
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(13), (uint32_t)DIKS_RETURN);
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(27), (uint32_t)DIKS_ESCAPE);
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(8), (uint32_t)DIKS_BACKSPACE);
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(1), (uint32_t)DIKS_PAUSE);
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(5), (uint32_t)DIKS_CURSOR_UP);
  EXPECT_EQ(zuScreenChannel::SymbolOfCode(6), (uint32_t)DIKS_CURSOR_DOWN);
  // Not every code has a symbol: 0 marks those without one and they are skipped. For the rest the
  // keyboard's own conversion must lead back to the same code, so a change to one table without
  // the other fails here.
  for (unsigned c = 1; c < 256; ++c) {
    uint32_t s = zuScreenChannel::SymbolOfCode((unsigned char)c);
    if (s != 0) {
      EXPECT_EQ((unsigned char)zuKeyboard::codeOfSymbol(s), c) << c;
    }
  }
  // CP1251 into UTF-8.
  EXPECT_EQ(zuScreenChannel::Utf8("\xC4\xC0 \xED\xE5\xF2 \xA8\xB8 \xB9"), "ДА нет Ёё №");
  // 0x98 has no character in CP1251, so a question mark stands in for it.
  EXPECT_EQ(zuScreenChannel::Utf8("\x98"), "?");
}

class ScreenChannel : public zu::test::GuiThreadTest {
 protected:
  // The variable is set in the constructor because gtest runs that before SetUp, where the base
  // class brings the toolkit up. The destructor removes it so that later tests in the process
  // don't inherit it.
  ScreenChannel() : GuiThreadTest(0) { setenv("ZU_SCREEN_CHANNEL", "1", 1); }
  ~ScreenChannel() override { unsetenv("ZU_SCREEN_CHANNEL"); }
  void SetUp() override {
    GuiThreadTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // tested here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(zuScreenChannel::Running());
    dir = screen.root().path("/var/screen");
    struct stat st;
    ASSERT_EQ(stat((dir + "/keys").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  std::string text() { return read(dir + "/screen.txt"); }
  static std::string read(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    // A file that can't be opened reads as empty text, so a poll made before the first write
    // simply tries again.
    if (f == nullptr) return "";
    std::string s;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    return s;
  }
  bool shows(const std::string& part) {
    return kkt::test::wait_until([&] { return read(dir + "/screen.txt").find(part) != std::string::npos; }, 10000);
  }
  void keys(const std::string& lines) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it, instead of
    // hanging the test.
    int fd = open((dir + "/keys").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, lines.data(), lines.size()), (ssize_t)lines.size());
    close(fd);
  }
  std::string dir;
};

TEST_F(ScreenChannel, FormKeysTextAndPicture) {
  auto* line = new zuStatusLine(16, ZU_STATUS_FILLED);
  auto* wait = new zuTextObject(0, 0, 40, 16, "3");
  wait->SetName("wait");
  wait->SetColor(0xFFFF00, 0x000080);
  line->Add(wait);
  ASSERT_EQ(zuUI::SetStatusLine(line), 0);

  auto* form = new zuForm("\xCE\xEF\xEB\xE0\xF2\xE0", nullptr);  // "Оплата"
  form->SetName("pay");
  auto* label = new zuStatic(4, 4, 120, 20, "\xD1\xF3\xEC\xEC\xE0 \"1\"", nullptr);  // Сумма "1"
  label->SetName("lbl");
  auto* sum = new zuInput(4, 30, 120, 20, 8, ZU_INPUT_NUMERIC);
  sum->SetName("sum");
  auto* pin = new zuInput(4, 60, 120, 20, 8, ZU_INPUT_NUMERIC | ZU_INPUT_HIDDEN);
  pin->SetName("pin");
  form->Add(label);
  form->Add(sum);
  form->Add(pin);
  ASSERT_GE(zuUI::Add(form), 0);
  form->Reset();
  pin->SetValue("1234");
  ASSERT_EQ(zuUI::Show(form), 0);

  ASSERT_TRUE(shows("form layer=0 kind=form name=\"pay\" header=\"Оплата\"\n")) << text();
  EXPECT_TRUE(shows("widget form=0 name=\"lbl\" kind=static text=\"Сумма \\\"1\\\"\"\n")) << text();
  // The numeric input starts as "0", and the first digit replaces it: 4 and 2 below give "42", not
  // "042".
  EXPECT_TRUE(shows("widget form=0 name=\"sum\" kind=input value=\"0\" focus=1\n")) << text();
  EXPECT_TRUE(shows("status name=\"wait\" kind=text text=\"3\" front=#FFFF00 back=#000080\n")) << text();
  EXPECT_TRUE(shows("widget form=0 name=\"pin\" kind=input value=\"****\"\n")) << text();
  // The masked value alone doesn't prove enough: the hidden digits must not occur anywhere in the
  // file.
  EXPECT_EQ(read(dir + "/screen.txt").find("1234"), std::string::npos);

  keys("4\n2\n");
  ASSERT_TRUE(shows("name=\"sum\" kind=input value=\"42\" focus=1")) << text();
  // Up moves the focus to the next input.
  keys("#5\n");
  ASSERT_TRUE(shows("name=\"pin\" kind=input value=\"****\" focus=1")) << text();

  // The picture is the frame buffer as flipped.
  std::vector<uint8_t> rgb;
  png_image img;
  memset(&img, 0, sizeof img);
  // libpng's simplified reader needs a zeroed structure with the version set. The format is chosen
  // after the header is read and before the size is computed: RGB gives 3 bytes a pixel, 320 * 240
  // * 3 = 230400.
  img.version = PNG_IMAGE_VERSION;
  std::string png = read(dir + "/screen.png");
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.data(), png.size()));
  EXPECT_EQ(img.width, 320u);
  EXPECT_EQ(img.height, 240u);
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  int same = 0;
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 5) {
      const uint8_t* p = &rgb[((size_t)y * 320 + x) * 3];
      uint32_t v = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
      same += v == zu::test::Screen::drawn(x, y);
    }
  // Rows 0 to 238 in steps of 7 make 35, columns 0 to 315 in steps of 5 make 64, so all 2240
  // sampled pixels must match.
  EXPECT_EQ(same, (240 / 7 + 1) * (320 / 5));
  // The status line's colours are in the picture.
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = &rgb[((size_t)y * 320 + x) * 3];
      ink += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0;  // the text's colour
    }
  EXPECT_GT(ink, 5);

  // Enter ends the form; text that is not a key is skipped.
  keys("hello\n#13\n");
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), 1);
  // No temporary file is left beside the two.
  EXPECT_FALSE(kkt::test::wait_until([&] {
    for (const char* n : {"screen.png", "screen.txt"})
      if (access((dir + "/" + n + "." + std::to_string(getpid()) + ".tmp").c_str(), F_OK) == 0) return true;
    return false;
  }, 200));
}

TEST_F(ScreenChannel, MenuItemsAndTheSelectedOne) {
  auto* menu = new zuMenu("\xCC\xE5\xED\xFE", nullptr, ZU_MENU_LIST);  // "Меню"
  menu->SetName("main");
  menu->SetOption(ZU_MENU_KEEP);
  menu->SetOption(ZU_FORM_CANCEL);
  menu->AddItem("\xCF\xF0\xEE\xE4\xE0\xE6\xE0", nullptr, '1');  // "Продажа"
  menu->AddItem("\xC2\xEE\xE7\xE2\xF0\xE0\xF2", nullptr, '2');  // "Возврат"
  menu->AddItem("\xCE\xF2\xF7\xE5\xF2\xFB", nullptr, '3');      // "Отчеты"
  ASSERT_GE(zuUI::Add(menu), 0);
  menu->Reset();
  ASSERT_EQ(zuUI::Show(menu), 0);
  ASSERT_TRUE(shows("menu form=0 header=\"Меню\" selected=1 count=3\n")) << text();
  EXPECT_TRUE(shows("item form=0 n=1 name=\"\" text=\"Продажа\" selected=1\n")) << text();
  EXPECT_TRUE(shows("item form=0 n=3 name=\"\" text=\"Отчеты\"\n")) << text();
  keys("#6\n");
  // The menu itself is polled first, then its new number is looked for in the text, so the test
  // doesn't assume which item Down selects.
  ASSERT_TRUE(kkt::test::wait_until([&] { return menu->GetSelected() != 1; }, 10000));
  std::string want = "selected=" + std::to_string(menu->GetSelected()) + " count=3";
  EXPECT_TRUE(shows(want)) << text();
  keys("#27\n");
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
}

}  // namespace
