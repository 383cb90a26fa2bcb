// The connection editor on screen (a program on the app kit: keys through
// the screen channel, the screen read back): a Wi-Fi profile made through the
// type form and the three-page wizard lands in settings.xml, and after a
// restart the edit shows every field again.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appkit.h"
#include "settings.h"

namespace {

using kkt::apptest::AppTest;
using kkt::apptest::ScreenItem;

class EditorScreen : public AppTest {
 protected:
  std::string settings() { return kit.root().read_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME); }
  bool start() {
    unlink(kit.root().path("/var/screen/screen.txt").c_str());  // the last run's screen is not this one's
    return kit.StartProgramAt(kkt::test::bin_path("conn_editor"), {}, "conn_editor");
  }
  bool header(const std::string& h) { return kit.WaitScreen("header=\"" + h + "\"", 20000); }
  // The last page's OK: saved, back in the list, Escape ends the editor
  // cleanly.
  void SaveAndLeave() {
    kit.Enter();
    ASSERT_TRUE(kit.WaitScreen("ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ")) << kit.ScreenText();
    kit.Enter();
    ASSERT_TRUE(header("СОЕДИНЕНИЯ")) << kit.ScreenText();
    kit.Escape();
    int st = kit.WaitProgramExit(10000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << kit.ProgramLog();
  }
  // No profile stored, the editor started, "Новое" (the third item) chosen:
  // the new profile's first page on screen.
  void OpenNewProfile() {
    kit.root().write_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cortalyfn><connections/></cortalyfn>\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(header("СОЕДИНЕНИЯ")) << kit.ScreenText() << kit.ProgramLog();
    kit.Key("#6");
    kit.Key("#6");
    kit.Enter();
    ASSERT_TRUE(header("НОВОЕ СОЕДИНЕНИЕ")) << kit.ScreenText();
  }
};

TEST_F(EditorScreen, NewWifiProfileThenEditAfterRestart) {
  ASSERT_NO_FATAL_FAILURE(OpenNewProfile());
  ScreenItem name;
  ASSERT_TRUE(kit.Find("widget", "name", &name));
  EXPECT_EQ(name.get("value"), "НОВОЕ");
  kit.Enter();  // the name as given, type WIFI
  ASSERT_TRUE(header("WIFI (1/3)")) << kit.ScreenText();
  ASSERT_TRUE(kit.Type("2468"));  // keypad digits: each its own key, no taps
  ASSERT_TRUE(kit.WaitScreen("name=\"ap\" kind=input value=\"2468\"")) << kit.ScreenText();
  kit.Enter();
  ASSERT_TRUE(header("WIFI (2/3): ЗАЩИТА")) << kit.ScreenText();
  ScreenItem auth;
  ASSERT_TRUE(kit.Find("widget", "auth", &auth));
  EXPECT_EQ(auth.get("value"), "1") << kit.ScreenText();  // a new profile: mode 0, open
  // the keypad moves the choice ('8' down) and checks it ('5'); Enter is OK
  for (const char* k : {"8", "8", "8", "5"}) kit.Key(k);
  ASSERT_TRUE(kit.WaitScreen("name=\"auth\" kind=radio text=\"\" value=\"4\"")) << kit.ScreenText();
  kit.Enter();  // the fourth: mode 3
  ASSERT_TRUE(header("WIFI (3/3): АДРЕСА")) << kit.ScreenText();
  ASSERT_NO_FATAL_FAILURE(SaveAndLeave());
  std::string xml = settings();
  EXPECT_NE(xml.find("name=\"НОВОЕ\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("type=\"WIFI\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("apn=\"2468\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("sec=\"3\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("sec\t"), std::string::npos) << xml;
  EXPECT_NE(xml.find("timeout=\"30\""), std::string::npos) << xml;

  // after a restart the edit brings the profile back
  ASSERT_TRUE(start());
  ASSERT_TRUE(header("СОЕДИНЕНИЯ")) << kit.ScreenText();
  kit.Enter();  // "Изменить": one profile, the chooser's first item
  ASSERT_TRUE(header("ВЫБОР СОЕДИНЕНИЯ")) << kit.ScreenText() << kit.ProgramLog();
  kit.Enter();
  ASSERT_TRUE(header("WIFI (1/3)")) << kit.ScreenText();
  ASSERT_TRUE(kit.WaitScreen("name=\"ap\" kind=input value=\"2468\"")) << kit.ScreenText();
  kit.Enter();
  ASSERT_TRUE(header("WIFI (2/3): ЗАЩИТА")) << kit.ScreenText();
  ASSERT_TRUE(kit.Find("widget", "auth", &auth));
  EXPECT_EQ(auth.get("value"), "4") << kit.ScreenText();  // mode 3 came back
  kit.Escape();  // back to page 1
  ASSERT_TRUE(header("WIFI (1/3)")) << kit.ScreenText();
  kit.Escape();  // cancelled: back to the list
  ASSERT_TRUE(header("СОЕДИНЕНИЯ")) << kit.ScreenText();
  kit.Escape();
  int st = kit.WaitProgramExit(10000);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST_F(EditorScreen, NewGprsProfileFromACarrierPreset) {
  ASSERT_NO_FATAL_FAILURE(OpenNewProfile());
  kit.Key("#5");  // the next widget: the type
  ASSERT_TRUE(kit.WaitScreen("name=\"type\" kind=radio text=\"\" value=\"1\" focus=1")) << kit.ScreenText();
  kit.Key("8");
  kit.Key("5");
  ASSERT_TRUE(kit.WaitScreen("name=\"type\" kind=radio text=\"\" value=\"2\"")) << kit.ScreenText();
  kit.Enter();
  ASSERT_TRUE(header("ОПЕРАТОР МОБ.СВЯЗИ")) << kit.ScreenText();
  kit.Key("#6");  // БиЛайн
  kit.Enter();
  ASSERT_TRUE(header("GPRS")) << kit.ScreenText();
  ASSERT_TRUE(kit.WaitScreen("name=\"ap\" kind=input value=\"internet.beeline.ru\"")) << kit.ScreenText();
  EXPECT_EQ(kit.ScreenText().find("name=\"slot\""), std::string::npos) << kit.ScreenText();  // one SIM slot
  ScreenItem pass;
  ASSERT_TRUE(kit.Find("widget", "pass", &pass));
  EXPECT_NE(pass.get("value"), "beeline");  // the password is not shown
  EXPECT_FALSE(pass.get("value").empty());
  ASSERT_NO_FATAL_FAILURE(SaveAndLeave());
  std::string xml = settings();
  for (const char* part : {"type=\"GPRS\"", "apn=\"internet.beeline.ru\"", "login=\"beeline\"",
                           "number=\"*99***1#\"", "timeout=\"45\""})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  struct stat stt{};
  ASSERT_EQ(stat(kit.root().path(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME).c_str(), &stt), 0);
  EXPECT_EQ(stt.st_mode & 0777, 0600u);  // it holds the PPP password
}

}  // namespace
