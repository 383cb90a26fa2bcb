// The UI helpers' screens on the app kit: a QR symbol shown by ShowQrCode is
// read back from the screen's picture by zbar.
#include <sys/wait.h>
#include <unistd.h>
#include <zbar.h>

#include "appkit.h"
#include "uihelp.h"

namespace {

using kkt::apptest::AppTest;

// zbar's reading of an RGB picture, "" when none.
std::string decode(const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> grey((size_t)w * h);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = (uint8_t)((rgb[3 * i] * 30 + rgb[3 * i + 1] * 59 + rgb[3 * i + 2] * 11) / 100);
  zbar::zbar_image_scanner_t* sc = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(sc, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(sc, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* img = zbar::zbar_image_create();
  zbar::zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(img, (unsigned)w, (unsigned)h);
  zbar::zbar_image_set_data(img, grey.data(), grey.size(), nullptr);
  std::string out;
  if (zbar::zbar_scan_image(sc, img) > 0) out = zbar::zbar_symbol_get_data(zbar::zbar_image_first_symbol(img));
  zbar::zbar_image_destroy(img);
  zbar::zbar_image_scanner_destroy(sc);
  return out;
}

class Screens : public AppTest {};

// Only the text between <QR> and </QR> is encoded; Escape ends the dialog.
// The dialog runs on cortalyfn's own UI (dark forms under the status line):
// the code is read from the screen's picture as a buyer's camera sees it, and
// its light field (with the quiet zone) stays whole above the screen's edge.
TEST_F(Screens, QrCodeOnTheScreenDecodesToItsPayload) {
  ASSERT_TRUE(kit.StartProgramAt(kkt::test::bin_path("uihelp_screens"),
                                 {"qr", "cortaly_dlg_qr.xml", "ОПЛАТА <QR>t=20261227T1700&s=100.00&fn=9999078900001234</QR> ХВОСТ"},
                                 "uihelp_screens"));
  ASSERT_TRUE(kit.WaitScreen("header=\"QR-КОД\"")) << kit.ScreenText() << kit.ProgramLog();
  std::string got;
  ASSERT_TRUE(kkt::test::wait_until([&] {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!kit.ScreenPicture(&rgb, &w, &h)) return false;
    got = decode(rgb, w, h);
    return !got.empty();
  }, 10000)) << kit.ScreenText();
  EXPECT_EQ(got, "t=20261227T1700&s=100.00&fn=9999078900001234");
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(kit.ScreenPicture(&rgb, &w, &h));
  // the rows above the form's lower border, inside its side borders
  int light = 0;
  for (int y = h - 6; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const uint8_t* p = &rgb[3 * ((size_t)y * w + x)];
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
    }
  EXPECT_EQ(light, 0) << "the code's field runs into the screen's lower edge";
  ASSERT_TRUE(kit.Escape());
  int st = kit.WaitProgramExit(20000);
  EXPECT_TRUE(WIFEXITED(st)) << st;
  EXPECT_NE(kit.ProgramLog().find("state -1"), std::string::npos) << kit.ProgramLog();
}

// Nothing to show is not the cashier's cancel: a missing dialog, one without
// its static "qr" and a text that cannot be encoded each say so in a box and
// end with UIHELP_SHOW_FAILED, never with the cancel's -1.
TEST_F(Screens, QrCodeThatCannotBeShownIsAFailureNotACancel) {
  kit.root().write_file("/home/user0/cortalyfn/res/broken_dlg_qr.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FORM><TEXT>QR-КОД</TEXT></FORM>\n");
  struct {
    const char* dialog;
    const char* text;
    const char* box;
  } cases[] = {
      {"cortaly_dlg_qr.xml", "<QR></QR>", "НЕ УДАЛОСЬ ПОКАЗАТЬ QR-КОД"},
      {"broken_dlg_qr.xml", "t=1&s=2", "НЕ УДАЛОСЬ ПОКАЗАТЬ QR-КОД"},
      {"missing_dlg_qr.xml", "t=1&s=2", "НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(kit.StartProgramAt(kkt::test::bin_path("uihelp_screens"), {"qr", c.dialog, c.text}, "uihelp_screens"));
    ASSERT_TRUE(kit.WaitMessageBox(c.box, 20000)) << kit.ScreenText() << kit.ProgramLog();
    EXPECT_NE(kit.ScreenText().find(c.dialog), std::string::npos) << kit.ScreenText();
    EXPECT_EQ(kit.ScreenText().find("header=\"QR-КОД\""), std::string::npos) << kit.ScreenText();
    ASSERT_TRUE(kit.Enter());
    int st = kit.WaitProgramExit(20000);
    EXPECT_TRUE(WIFEXITED(st)) << st;
    EXPECT_NE(kit.ProgramLog().find("state " + std::to_string(UIHELP_SHOW_FAILED)), std::string::npos)
        << kit.ProgramLog();
  }
}

// The message screens built in code: the beeping one (a beep in the event
// log) and the network error with its detail; Enter (OK) ends each.
TEST_F(Screens, MessageScreensBuiltInCode) {
  struct {
    std::vector<std::string> args;
    std::string header, text;
    bool beeps;
  } cases[] = {
      {{"beep", "ВНИМАНИЕ", "НЕТ БУМАГИ"}, "ВНИМАНИЕ", "НЕТ БУМАГИ", true},
      {{"neterror", "connect: 10.0.0.1:7777"}, "ОШИБКА СЕТИ", "connect: 10.0.0.1:7777", false},
  };
  for (const auto& c : cases) {
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    unlink(kit.root().path("/var/pos/events.log").c_str());
    ASSERT_TRUE(kit.StartProgramAt(kkt::test::bin_path("uihelp_screens"), c.args, "uihelp_screens"));
    ASSERT_TRUE(kit.WaitScreen("header=\"" + c.header + "\"")) << kit.ScreenText() << kit.ProgramLog();
    ASSERT_TRUE(kit.WaitScreen("kind=multiline text=\"" + c.text + "\"")) << kit.ScreenText();
    EXPECT_NE(kit.ScreenText().find("kind=button text=\"OK\""), std::string::npos) << kit.ScreenText();
    if (c.header == "ОШИБКА СЕТИ") {
      EXPECT_NE(kit.ScreenText().find("text=\"ОШИБКА СЕТИ ИЛИ СОЕДИНЕНИЕ С СЕТЬЮ ОТСУТСТВУЕТ\\n\\n\""), std::string::npos)
          << kit.ScreenText();
    }
    EXPECT_EQ(kit.EventLog().find("beep 4 200") != std::string::npos, c.beeps) << kit.EventLog();
    // OK until the program says how the box ended (once it has, it may be
    // gone with its key FIFO, and a key could no longer be sent)
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (kit.ProgramLog().find("state 1") != std::string::npos) return true;
      kit.Enter();
      return false;
    }, 10000)) << kit.ProgramLog() << kit.ScreenText();
    kit.WaitProgramExit(20000);
  }
}

}  // namespace
