// The kit itself: a toolkit program started on the private root, keys
// through the FIFO, the screen read back; the drive and the service started
// as the applications find them.
#include <sys/wait.h>

#include "appkit.h"

namespace {

using kkt::apptest::AppTest;
using kkt::apptest::ParseScreen;
using kkt::apptest::ScreenItem;

TEST(ScreenParse, FieldsQuotesAndEscapes) {
  auto items = ParseScreen(
      "screen w=320 h=240 flip=7\n"
      "widget form=0 name=\"a b\" kind=static text=\"say \\\"hi\\\"\\nnext \\\\\" focus=1\n"
      "top layer=0\n");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, "screen");
  EXPECT_EQ(items[0].get("flip"), "7");
  EXPECT_EQ(items[1].get("name"), "a b");
  EXPECT_EQ(items[1].get("text"), "say \"hi\"\nnext \\");
  EXPECT_EQ(items[1].get("focus"), "1");
  // get() would give "" here, so only has() can show that the field is absent.
  EXPECT_FALSE(items[1].has("value"));
  EXPECT_EQ(items[2].get("layer"), "0");
}

class Kit : public AppTest {};

TEST_F(Kit, ProgramOnScreenKeysInScreenBack) {
  ASSERT_TRUE(kit.StartProgramAt(kkt::test::bin_path("appkit_demo"), {}, "demo"));
  ASSERT_TRUE(kit.WaitScreen("form layer=0 kind=form name=\"demo\" header=\"ДЕМО\"")) << kit.ScreenText()
                                                                                      << kit.ProgramLog();
  ScreenItem code;
  ASSERT_TRUE(kit.Find("widget", "code", &code));
  // The keys that follow go to the focused widget, so the input must hold the focus before
  // anything is typed.
  EXPECT_EQ(code.get("focus"), "1");
  ASSERT_TRUE(kit.Type("12"));
  ASSERT_TRUE(kit.WaitScreen("name=\"code\" kind=input value=\"12\"")) << kit.ScreenText();
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(kit.ScreenPicture(&rgb, &w, &h));
  // The size is the mode the kit sets in DFBARGS by default.
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  ASSERT_TRUE(kit.Enter());
  // A predicate ties the title and the text to the same box, which separate text searches would
  // not.
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "msgbox" && it.get("title") == "ГОТОВО" && it.get("text") == "КОД 12") return true;
    return false;
  })) << kit.ScreenText();
  // The first Enter brought up the box; this one answers it, after which the demo must end by
  // itself with code 0.
  ASSERT_TRUE(kit.Enter());
  int st = kit.WaitProgramExit(10000);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(Kit, DriveRegisteredAndServiceRunning) {
  ASSERT_TRUE(kit.StartDrive());
  EXPECT_EQ(kkt::test::status_value(kit.SimCtl("status"), "phase"), 3) << kit.SimCtl("status");
  ASSERT_TRUE(kit.StartService());
  EXPECT_GT(kit.ServerPid(), 0);
  kit.StopService();
  // The server may take a moment to go, so its pid is polled until ServerPid finds no live server.
  EXPECT_TRUE(kkt::test::wait_until([&] { return kit.ServerPid() == 0; }, 5000));
}

}  // namespace
