// The drive-information and OFD menus as a technician meets them: "kkt 1"
// as a program through the application test kit, the menus walked with the
// keypad; the drive's status in its box, a registration parameter typed
// into its form, the OFD parameter form opened and left.
#include "appkit.h"

namespace {

class InfoProgram : public kkt::apptest::AppTest {
 protected:
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }
  // Down from the chosen entry `from` to the n-th (from 1) and into it:
  // each key once the menu shows the entry before it chosen, no box over it.
  void Open(int n, const std::string& text, int from = 1) {
    for (int i = from; i <= n; ++i) {
      ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<kkt::apptest::ScreenItem>& s) {
        bool chosen = false;
        for (const auto& it : s) {
          if (it.kind == "msgbox") return false;
          chosen |= it.kind == "item" && it.get("n") == std::to_string(i) && it.get("selected") == "1";
        }
        return chosen;
      })) << i << Report();
      if (i < n) {
        ASSERT_TRUE(kit.Key("#6"));
      }
    }
    ASSERT_TRUE(kit.WaitScreen("text=\"" + text + "\" selected=1")) << Report();
    ASSERT_TRUE(kit.Enter());
  }
};

TEST_F(InfoProgram, StatusParameterAndOfdForm) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_TRUE(kit.StartProgram("kkt", {"1"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"SN: ", 60000)) << Report();
  ASSERT_NO_FATAL_FAILURE(Open(5, "5. Фискальный накопитель"));
  ASSERT_NO_FATAL_FAILURE(Open(1, "1. Статус ФН"));
  ASSERT_TRUE(kit.WaitMessageBox("ФАЗА ЖИЗНИ: '03' ФИСКАЛЬНЫЙ РЕЖИМ")) << Report();
  ASSERT_TRUE(kit.WaitMessageBox("НОМЕР ФН: '9999078900001234'")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(Open(4, "4. Параметр регистрации"));
  ASSERT_TRUE(kit.WaitScreen("name=\"tlv\"")) << Report();
  ASSERT_TRUE(kit.Type("1018"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("7701234567")) << Report();
  ASSERT_TRUE(kit.WaitScreen("ПАРАМЕТР 1018")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("text=\"4. Параметр регистрации\" selected=1")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("header=\"SN: ")) << Report();
  ASSERT_NO_FATAL_FAILURE(Open(6, "6. ОФД", 5));  // the main menu keeps its choice
  ASSERT_NO_FATAL_FAILURE(Open(1, "1. Параметры ОФД"));
  ASSERT_TRUE(kit.WaitScreen("name=\"fns\"")) << Report();
  ASSERT_TRUE(kit.Escape());  // left without saving
  ASSERT_TRUE(kit.WaitScreen("text=\"1. Параметры ОФД\" selected=1")) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

}  // namespace
