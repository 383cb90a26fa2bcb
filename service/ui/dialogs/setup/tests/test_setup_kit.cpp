// The set-up menus as a technician meets them: the drive simulator, the
// fiscal service ("kkt 3") and "kkt 1" as programs on a private device
// root, keys in and the screen back through the application test kit: the
// settings menu opens the option words' first form, the registration menu
// the FFD choice (the core's firmware level 3); Escape leads back.
#include "appkit.h"

namespace {

using kkt::apptest::ScreenItem;

class SetupMenus : public kkt::apptest::AppTest {
 protected:
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }
  bool MainMenu() {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      bool menu = false;
      for (const auto& it : s) {
        if (it.kind == "msgbox") return false;
        menu |= it.kind == "menu" && it.get("header").rfind("SN: ", 0) == 0;
      }
      return menu;
    }, 60000);
  }
  // Down n times in the menu on top, then Enter.
  bool Choose(int n) {
    for (int i = 0; i < n; ++i)
      if (!kit.Key((unsigned char)6)) return false;
    return kit.Enter();
  }
};

TEST_F(SetupMenus, SettingsAndRegistrationMenusOpenTheirDialogs) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_TRUE(kit.StartProgram("kkt", {"1"}));
  ASSERT_TRUE(MainMenu()) << Report();
  ASSERT_TRUE(kit.Key("7"));  // 7. Настройки, by its digit
  ASSERT_TRUE(kit.WaitScreen("name=\"sets_params\"")) << Report();
  ASSERT_TRUE(Choose(7));  // 8. Параметры
  ASSERT_TRUE(kit.WaitScreen("name=\"param\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("8. Параметры 1")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("name=\"sets_params\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(MainMenu()) << Report();
  ASSERT_TRUE(kit.Key("5"));  // 5. Фискальный накопитель
  ASSERT_TRUE(kit.WaitScreen("name=\"fn_reg\"")) << Report();
  ASSERT_TRUE(kit.Key("7"));  // 7. Регистрация
  ASSERT_TRUE(kit.WaitScreen("name=\"select\"")) << Report();  // the FFD choice
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("name=\"fn_close\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(MainMenu()) << Report();
}

}  // namespace
