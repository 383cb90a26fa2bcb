// The UI manager with its GUI thread on real DirectFB (headless): start-up,
// the command channel, pausing, modal runs driven by the user callback, and
// commands from the GUI thread itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "kkt/clock.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuUI_flat.h"
#include "zu_screen.h"

// Drives the UI manager from the test thread while its GUI thread carries out the commands and
// answers each one. The fixture starts the manager, hands it two forms and shuts it down after the
// test. Modal tests share atomics with a callback on the GUI thread: they reset the counters, call
// Show, wait for some passes, then end the run through the callback's answer, EndModal or another
// command. The outcome of a run is read with GetLastError after WaitEndModal.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::Screen;

// Two forms that draw nothing (no frame, no shade, no widgets) and end only
// by the callbacks of the runs here; the frame buffer owns them, Done
// destroys them.
zuForm* g_forms[3] = {};
// Needed after each Init whose forms are used, since Done destroys them and the old pointers
// dangle. Slot 0 stays null so that the numbers 1 and 2 index directly.
void make_forms() {
  for (int n = 1; n <= 2; ++n) {
    g_forms[n] = new zuForm();
    g_forms[n]->SetOption(ZU_FORM_NO_FRAME | ZU_FORM_NO_SHADE);
    ASSERT_GE(zuUI::Add(g_forms[n]), 0);
  }
}
zuForm* fake_form(int n) { return g_forms[n]; }

class UI : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = zuUI::Init(0);
    ASSERT_NE(ui, nullptr);
    // Init can return a manager and still report a start-up error, so both are checked.
    ASSERT_EQ(zuUI::GetLastError(), 0);
    make_forms();
  }
  void TearDown() override {
    EXPECT_EQ(zuUI::Done(), 0);
    EXPECT_EQ(zuUI::GetUI(), nullptr);
  }
  // Constructed before SetUp and destroyed after TearDown, so the display outlives the manager.
  // The 24 is taken off the height: 240 - 24 = 216.
  Screen screen{24};
  zuUI* ui = nullptr;
};

TEST_F(UI, StartsOnceWithItsWindow) {
  // With a manager running, both start functions return the existing one, whatever their
  // arguments.
  EXPECT_EQ(zuUI::Init(0), ui);
  EXPECT_EQ(zuUI::InitExt(0x4000, 1000), ui);
  EXPECT_EQ(zuUI::GetWidth(), 320);
  EXPECT_EQ(zuUI::GetHeight(), 240 - 24);
  EXPECT_EQ(zuUI::GetClientHeight(), 240 - 24);
  EXPECT_FALSE(pthread_equal(zuUI::threadId, zuUI::hostId));
  EXPECT_NE(zuUI::GetEvents(), nullptr);
  // The idle start-up drew nothing yet; a refresh shows the frame buffer.
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  ASSERT_NE(fb, nullptr);
  char version[64];
  EXPECT_GT(zuUI::GetVersion(version), 6);
  EXPECT_EQ(strncmp(version, "Build ", 6), 0);
  EXPECT_EQ(zuUI::GetVersion(nullptr), 0);
  // c starts at 9 because its expected value is 0; a zero start could not show that it was
  // written.
  unsigned short a = 0, b = 0, c = 9, d = 0;
  zuUI::GetBuildInfo(&a, &b, &c, &d);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 4);
}

TEST_F(UI, OptionsAndSimpleCommands) {
  // SetOption adds bits and ClearOption removes them, and both answer the whole resulting word:
  // 0x0101 without 0x0001 is 0x0100.
  EXPECT_EQ(zuUI::SetOption(0x0101), 0x0101);
  EXPECT_EQ(zuUI::GetOption(), 0x0101);
  EXPECT_EQ(zuUI::ClearOption(0x0001), 0x0100);
  EXPECT_EQ(zuUI::EnableStatusLine(0), 0);
  EXPECT_EQ(zuUI::Flush(), 0);
  EXPECT_EQ(zuUI::Refresh(), 0);
  EXPECT_GE(zuUI::Test(), 0);
  EXPECT_EQ(zuUI::GetLastError(), 0);
  EXPECT_EQ(zuUI::SetVirtualKeyboard(nullptr), -14);  // no touch screen here
  EXPECT_EQ(zuUI::SetFileFont(6, nullptr), -1);
  EXPECT_EQ(zuUI::FreeFont(8), -1);
  EXPECT_EQ(zuUI::SetBackgroundImage(nullptr), -1);
  EXPECT_EQ(zuUI::ShowBild(nullptr), -1);
  EXPECT_EQ(zuUI::View(nullptr), -1);
  EXPECT_EQ(zuUI::Show(nullptr), -1);
  EXPECT_EQ(zuUI::EndModal(nullptr), -1);
  // No modal run: EndModal changes nothing and the next command is answered
  // with its own reply.
  EXPECT_EQ(zuUI::EndModal(fake_form(1)), 0);
  EXPECT_EQ(zuUI::IsModal(), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  // 0x0100 is still set from above, so the answer is 0x0102. A reply left over from EndModal would
  // show up here as a different number.
  EXPECT_EQ(zuUI::SetOption(0x0002), 0x0102);
}

TEST_F(UI, FlatFunctions) {
  EXPECT_EQ(zuUI_GetUI(), ui);
  EXPECT_EQ(zuUI_Show(nullptr, fake_form(1)), -1);
  EXPECT_EQ(zuUI_SetOption(nullptr, 1), -1);
  EXPECT_EQ(zuUI_SetOption(zuUI_GetUI(), 3), 3);
  EXPECT_EQ(zuUI_ClearOption(ui, 1), 2);
  EXPECT_EQ(zuUI_BlockInput(nullptr, 1), 0);
  EXPECT_EQ(zuUI_BlockInput(ui, 1), 0);
  // BlockInput answers 0 even for a null manager, so only the option word proves that the second
  // call took effect.
  EXPECT_EQ(zuUI_GetOption(), 2 | ZU_OPT_BLOCK_INPUT);
  EXPECT_EQ(zuUI_GetWidth(), 320);
  EXPECT_EQ(zuUI_GetClientHeight(), 216);
  EXPECT_EQ(zuUI_IsModal(), 0);
  EXPECT_EQ(zuColor_GetColor(ZU_TYPE_FORM, 1), 0x008000u);
  EXPECT_EQ(zuColor_SetColor(ZU_TYPE_PANEL, 0, 1), -1);
}

TEST_F(UI, ViewDrawsTheScreen) {
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0x00AA55);
  EXPECT_EQ(zuUI::View(fake_form(1)), 0);
  EXPECT_EQ(zuUI::GetLastError(), 0);
  EXPECT_EQ(screen.shown(0, 0), 0x00AA55u);
  EXPECT_EQ(screen.shown(319, 215), 0x00AA55u);
  // The colour table is static and survives Done, so white is put back for the tests that expect
  // it.
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0xFFFFFF);
}

TEST_F(UI, DeactivatePausesUntilActivate) {
  EXPECT_EQ(zuUI::Deactivate(), 0);
  EXPECT_EQ(zuUI::SetOption(1), -1);
  // Still 0, so the command refused during the pause was dropped and not kept for later.
  EXPECT_EQ(zuUI::GetOption(), 0);
  EXPECT_EQ(zuUI::EndModal(fake_form(1)), 0);  // ignored while paused
  EXPECT_EQ(zuUI::Activate(), 0);
  EXPECT_EQ(zuUI::SetOption(1), 1);
}

TEST_F(UI, StopReleasesTheDisplayAndStartTakesItBack) {
  EXPECT_EQ(zuUI::Stop(), 0);
  EXPECT_EQ(zuUI::GetSurface(), nullptr);
  EXPECT_EQ(zuUI::SetOption(1), -1);
  // View answers 0 although there is no display to draw on; the failure is visible only through
  // GetLastError.
  EXPECT_EQ(zuUI::View(fake_form(1)), 0);
  EXPECT_EQ(zuUI::GetLastError(), -1);
  EXPECT_EQ(zuUI::Start(), 0);
  ASSERT_NE(zuUI::GetSurface(), nullptr);
  EXPECT_NE(zuUI::GetFrameBuffer()->GetPixels(), nullptr);
  // A colour not used before, so pixels left from an earlier picture cannot satisfy the check.
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0x102030);
  EXPECT_EQ(zuUI::View(fake_form(1)), 0);
  EXPECT_EQ(zuUI::GetLastError(), 0);
  EXPECT_EQ(screen.shown(10, 10), 0x102030u);
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0xFFFFFF);
}

// Runs once paused by Deactivate and once by Stop. Done must get through to the GUI thread in both
// states. The fixture is not used, as its TearDown would call Done again.
TEST(UIDone, DoneWhilePausedDoesNotHang) {
  for (int stop = 0; stop < 2; ++stop) {
    Screen screen;
    ASSERT_NE(zuUI::Init(0), nullptr);
    EXPECT_EQ(stop ? zuUI::Stop() : zuUI::Deactivate(), 0);
    EXPECT_EQ(zuUI::Done(), 0);
    EXPECT_EQ(zuUI::GetUI(), nullptr);
  }
}

TEST(UIDone, SingleThreadMode) {
  Screen screen;
  zuUI* ui = zuUI::Init(ZU_OPT_SINGLE_THREAD | ZU_OPT_REDRAW_IDLE);
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(pthread_equal(zuUI::threadId, zuUI::hostId));
  EXPECT_EQ(screen.shown(5, 5), 0xFFFFFFu);  // drawn once right after Init
  // The answer holds the option bits given to Init together with the new 4.
  EXPECT_EQ(zuUI::SetOption(4), 0x8006);
  EXPECT_EQ(zuUI::EndModal(fake_form(1)), -1);
  EXPECT_EQ(zuUI::Refresh(), 0);
  EXPECT_EQ(zuUI::Done(), 0);
  EXPECT_EQ(zuUI::GetUI(), nullptr);
}

// ------------------------------------------------------------- pictures

// A B16 image of one colour.
std::string b16(int w, int h, uint32_t colour) {
  // A zeroed 54-byte header with fields at the offsets a BMP uses: pixel start at 10, width at 18,
  // height at 22, low byte first. A width of 320 is stored as 0x40, 0x01.
  std::string d(54, '\0');
  d[10] = 54;
  d[18] = static_cast<char>(w & 0xFF);
  d[19] = static_cast<char>(w >> 8);
  d[22] = static_cast<char>(h & 0xFF);
  d[23] = static_cast<char>(h >> 8);
  for (int i = 0; i < w * h; ++i)
    for (int b = 0; b < 4; ++b) d.push_back(static_cast<char>((colour >> (8 * b)) & 0xFF));
  return d;
}

zuImage* image_of(int w, int h, uint32_t colour) {
  std::string d = b16(w, h, colour);
  // d is gone when this returns, so the image must not keep a pointer into its bytes.
  return zuImage::CreateFromData(reinterpret_cast<const unsigned char*>(d.data()), d.size(), "b16");
}

// Polls for up to 5 seconds, because the GUI thread draws in its own time.
bool wait_shown(Screen& screen, int x, int y, uint32_t colour) {
  return kkt::test::wait_until([&] { return screen.shown(x, y) == colour; }, 5000);
}

TEST(UIPictures, BackgroundFromTheWorkingFolderIsCentred) {
  Screen screen(24);
  screen.root().write_file("/res/fon.b16", b16(100, 50, 0xFF0000));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The picture is looked up relative to the working folder, so the change must come before
  // InitExt. The old folder is restored before the result is checked, so a failed start does not
  // leave later tests in the wrong place.
  ASSERT_EQ(chdir(screen.root().dir().c_str()), 0);
  zuUI* ui = zuUI::InitExt(ZU_OPT_RESOURCES, 100000);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(zuUI::GetLastError(), 0);
  EXPECT_NE(zuUI::GetResources(), nullptr);
  ASSERT_NE(ui->background, nullptr);
  make_forms();
  EXPECT_EQ(zuUI::View(fake_form(1)), 0);
  // 320 x 216: the image at (110, 83), the UI colour around it.
  EXPECT_EQ(screen.shown(110, 83), 0xFF0000u);
  // Centring gives (320 - 100) / 2 = 110 and (216 - 50) / 2 = 83, so the last image pixel is (209,
  // 132). The checks below are one pixel outside.
  EXPECT_EQ(screen.shown(209, 132), 0xFF0000u);
  EXPECT_EQ(screen.shown(109, 83), 0xFFFFFFu);
  EXPECT_EQ(screen.shown(210, 132), 0xFFFFFFu);
  EXPECT_EQ(screen.shown(110, 82), 0xFFFFFFu);
  // A new background replaces it and is drawn at once.
  EXPECT_EQ(zuUI::SetBackgroundImage(image_of(320, 216, 0x0000FF)), 0);
  EXPECT_EQ(screen.shown(0, 0), 0x0000FFu);
  EXPECT_EQ(zuUI::Done(), 0);
}

TEST_F(UI, PictureShownWhileNoFormIs) {
  zuImage* picture = image_of(20, 20, 0x00FF00);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(zuUI::ShowBild(picture), 0);
  // The idle loop draws it centred: (150, 98) of 320 x 216.
  EXPECT_TRUE(wait_shown(screen, 150, 98, 0x00FF00));
  // The far corner: 150 + 19 and 98 + 19.
  EXPECT_EQ(screen.shown(169, 117), 0x00FF00u);
  EXPECT_EQ(screen.shown(149, 98), 0xFFFFFFu);
  // Showing a form destroys the picture.
  EXPECT_EQ(zuUI::View(fake_form(1)), 0);
  // View destroyed the image, so the local pointer dangles from here on.
  EXPECT_EQ(ui->picture, nullptr);
  EXPECT_EQ(screen.shown(150, 98), 0xFFFFFFu);
}

// ------------------------------------------------------------ modal runs

std::atomic<int> g_passes{0};
// What the callback returns on its next pass. In these tests 0 and 5 let the run go on, while 1
// and 150 end it.
std::atomic<int> g_answer{0};
std::atomic<int> g_refused{0};
std::atomic<intptr_t> g_lastForm{0};

int counting_callback(zuEvent*, intptr_t form) {
  // Stored before the counter goes up, so a test that has seen the pass also sees the form that
  // belongs to it.
  g_lastForm = form;
  ++g_passes;
  return g_answer.load();
}

int reentrant_callback(zuEvent*, intptr_t) {
  // The GUI thread must not wait for itself: refused at once.
  g_refused = zuUI::SetOption(1);
  // Must return at once as well: the run cannot end while its own callback is waiting for it.
  zuUI::WaitEndModal();
  return 150;
}

// Gives up after 10 seconds, so a stalled GUI thread fails the test instead of hanging it.
bool wait_passes(int n) {
  uint64_t deadline = kkt_now_ms() + 10000;
  while (g_passes.load() < n) {
    if (kkt_now_ms() > deadline) return false;
    kkt_sleep_ms(5);
  }
  return true;
}

TEST_F(UI, CallbackEndsTheRun) {
  // Reset before Show, because the callback may already run before Show returns.
  g_passes = 0;
  g_answer = 5;  // ignored
  ASSERT_EQ(zuUI::Show(fake_form(1), counting_callback), 0);
  EXPECT_EQ(zuUI::IsModal(), 1);
  ASSERT_TRUE(wait_passes(3));
  EXPECT_EQ(zuUI::IsModal(), 1);
  EXPECT_EQ(g_lastForm.load(), reinterpret_cast<intptr_t>(fake_form(1)));
  g_answer = 150;
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  // The callback's final answer becomes the result of the run.
  EXPECT_EQ(zuUI::GetLastError(), 150);
  EXPECT_EQ(zuUI::IsModal(), 0);
  // Waiting again after the end returns at once.
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
}

TEST_F(UI, EndModalOfTheRunningFormOnly) {
  g_passes = 0;
  g_answer = 0;
  ASSERT_EQ(zuUI::Show(fake_form(1), counting_callback), 0);
  ASSERT_TRUE(wait_passes(1));
  // Answers 0 for the wrong form too, so only further passes prove that form 1 is still running.
  EXPECT_EQ(zuUI::EndModal(fake_form(2)), 0);
  int before = g_passes.load();
  // Two more, since one pass may already have been under way when EndModal was answered.
  ASSERT_TRUE(wait_passes(before + 2));
  EXPECT_EQ(zuUI::IsModal(), 1);
  EXPECT_EQ(zuUI::EndModal(fake_form(1)), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  // A run ended by EndModal leaves -1 here, not the callback's value.
  EXPECT_EQ(zuUI::GetLastError(), -1);
  EXPECT_EQ(zuUI::IsModal(), 0);
}

TEST_F(UI, CommandsDuringARunGetOneAnswerEach) {
  g_passes = 0;
  g_answer = 0;
  ASSERT_EQ(zuUI::Show(fake_form(1), counting_callback), 0);
  ASSERT_TRUE(wait_passes(1));
  EXPECT_EQ(zuUI::SetOption(0x10), 0x10);      // served between passes
  EXPECT_EQ(zuUI::ClearOption(0x10), 0);
  EXPECT_EQ(zuUI::Deactivate(), -1);           // refused while a form runs
  EXPECT_EQ(zuUI::EnableStatusLine(1), 0);
  EXPECT_EQ(zuUI::IsModal(), 1);
  // View ends the run first, then draws.
  EXPECT_EQ(zuUI::View(fake_form(2)), 0);
  EXPECT_EQ(zuUI::GetLastError(), 0);
  EXPECT_EQ(zuUI::IsModal(), 0);
}

TEST_F(UI, ShowEndsTheRunningForm) {
  g_passes = 0;
  g_answer = 0;
  ASSERT_EQ(zuUI::Show(fake_form(1), counting_callback), 0);
  ASSERT_TRUE(wait_passes(1));
  ASSERT_EQ(zuUI::Show(fake_form(2), counting_callback), 0);
  EXPECT_EQ(zuUI::IsModal(), 1);
  // Read after the second Show has ended the first run, so the next pass must come from form 2.
  int before = g_passes.load();
  ASSERT_TRUE(wait_passes(before + 1));
  EXPECT_EQ(g_lastForm.load(), reinterpret_cast<intptr_t>(fake_form(2)));
  g_answer = 1;
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(zuUI::GetLastError(), 1);
}

TEST_F(UI, CommandFromTheGuiThreadIsRefused) {
  g_refused = 0;
  ASSERT_EQ(zuUI::Show(fake_form(1), reentrant_callback), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(zuUI::GetLastError(), 150);
  EXPECT_EQ(g_refused.load(), -6);
  // The refused command did not set its bit.
  EXPECT_EQ(zuUI::GetOption(), 0);
}

TEST(UIDone, DoneEndsARunningForm) {
  Screen screen;
  ASSERT_NE(zuUI::Init(0), nullptr);
  make_forms();
  g_passes = 0;
  g_answer = 0;
  ASSERT_EQ(zuUI::Show(fake_form(1), counting_callback), 0);
  ASSERT_TRUE(wait_passes(1));
  // Nothing orders this thread against Done, so WaitEndModal has to return whichever comes first;
  // otherwise join would never finish.
  std::thread waiter([] { zuUI::WaitEndModal(); });
  EXPECT_EQ(zuUI::Done(), 0);
  waiter.join();
  EXPECT_EQ(zuUI::GetUI(), nullptr);
}

}  // namespace
