// The information screen's text from the real service (kkt 3 with the drive
// simulator), and its fixed blocks as a table of statuses.
#include <string>

#include "info.h"
#include "scripted_port.h"
#include "settings_service_fixture.h"
#include "zuext_util.h"

namespace {

// A CP1251 character takes at most three bytes in UTF-8, and the extra byte holds the terminator,
// also for empty input. A failed conversion gives "".
std::string utf8(const std::string& cp1251) {
  std::string out(cp1251.size() * 3 + 1, '\0');
  int n = zuext_Win1251toUtf8(cp1251.c_str(), out.data(), out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

using InfoService = SettingsServiceTest;

// Program, version and terminal lines come from facts set here, register and drive lines from the
// service. have_kkt_version stays false, so no "KKT:" line may appear.
TEST_F(InfoService, TextFromTheRealService) {
  InfoFacts f;
  f.build_date = "Dec 27 2026";
  f.service_build_date = "Dec 26 2026 12:00:00";  // cut to 15 characters
  f.have_service_version = true;
  f.service_version[0] = 2;
  f.service_version[1] = 5;
  f.service_version[2] = 2;
  f.service_version[3] = 2008;
  f.ffd_version = 3;
  f.terminal_model = "stand-in";
  f.terminal_serial = "00000001";
  std::string t = utf8(Info_BuildText(&service_.port, f));
  // rfind with position 0 can match only at the start, so this pins the opening lines and the
  // empty line left by having no modules.
  EXPECT_EQ(t.rfind("ПРОГ: cortalyfn\n\nСБР.ПРОГ: Dec 27 2026\nВЕР.ПРОГ: 2.5.6\n", 0), 0u) << t;
  EXPECT_NE(t.find("СБР.СЕРВ: Dec 26 2026 12:\n"), std::string::npos) << t;
  EXPECT_NE(t.find("ВЕР.СЕРВ: 2.5.2.2008\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("KKT:"), std::string::npos) << t;
  // the register's own answers
  KxCommand sn;
  sn.CmdGetSerialNo();
  // The serial number is asked for separately and compared, so the test does not depend on the
  // number the simulator holds.
  std::vector<std::string> serial = service_.Fields(sn);
  ASSERT_FALSE(serial.empty());
  EXPECT_NE(t.find("SN: " + utf8(serial[0]) + "\n"), std::string::npos) << t;
  EXPECT_NE(t.find("ТИП: "), std::string::npos) << t;
  EXPECT_NE(t.find("РЕГИСТРАЦИЯ: ФФД 1.1\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("КОД АКТ"), std::string::npos) << t;  // 0x97 has no field 12
  EXPECT_NE(t.find("ФН: "), std::string::npos) << t;
  EXPECT_NE(t.find("ФН предупреждения: '"), std::string::npos) << t;
  EXPECT_NE(t.find("\nPOS-ТЕРМИНАЛ: stand-in\nSN: 00000001\n"), std::string::npos) << t;
  EXPECT_EQ(t.substr(t.size() - strlen("\nКАРТЫ НЕ ПОДДЕРЖИВАЮТСЯ")), "\nКАРТЫ НЕ ПОДДЕРЖИВАЮТСЯ");
  EXPECT_TRUE(service_.port.failures.empty()) << ::testing::PrintToString(service_.port.failures);
}

// With no command answered, the text is built from the facts alone. 0x35 is 01, 04, 10 and 20, so
// near-full and full are both printed, and bit 08 is clear; 0xC001 gives the open receipt and both
// 4000 and 8000 lines.
TEST(InfoText, StatusBlocksTable) {
  struct {
    unsigned hard, dyn;
    std::string want;
  } cases[] = {
      {0x08, 0x0800, "\nПОСТОЯННЫЙ СТАТУС: 08\nФН ЗАРЕГИСТРИРОВАН\n\nТЕКУЩИЙ СТАТУС: 0800\nСМЕНА ОТКРЫТА\n"},
      // unregistered: no line break, the next block's "\n" follows directly
      {0x00, 0x0000, "\nПОСТОЯННЫЙ СТАТУС: 00\nФН НЕ ЗАРЕГИСТРИРОВАН\nТЕКУЩИЙ СТАТУС: 0000\n"},
      {0x35, 0xC001,
       "\nПОСТОЯННЫЙ СТАТУС: 35\nКОНТРОЛЛЕР ФН НЕИСПРАВЕН\nСБОЙ ФН\nФН БЛИЗОК К ЗАПОЛНЕНИЮ\nФН ПОЛНОСТЬЮ ЗАПОЛНЕН\n"
       "ФН НЕ ЗАРЕГИСТРИРОВАН\nТЕКУЩИЙ СТАТУС: C001\nОТКРЫТЫЙ ЧЕК\nРПКУ БЛИЗКО К ЗАПОЛНЕНИЮ\nРПКУ ПЕРЕПОЛНЕН\n"},
  };
  for (auto& c : cases) {
    cfntest::ScriptedPort port;
    // Info_BuildText accepts only a result of 0, so -2 on these codes skips every block that needs
    // an answer.
    port.errors[0x96] = port.errors[0x97] = port.errors[0x29] = port.errors[0x67] = -2;  // no answers
    InfoFacts f;
    f.hard_status = c.hard;
    f.dyn_status = c.dyn;
    f.card_module = "KAVRET";
    std::string t = utf8(Info_BuildText(&port, f));
    EXPECT_NE(t.find(c.want), std::string::npos) << t;
    // The search stops before the status block because the terminal's own "SN:" line is printed
    // further down in any case.
    EXPECT_EQ(t.substr(0, t.find("ПОСТОЯННЫЙ")).find("SN:"), std::string::npos) << t;
    EXPECT_EQ(t.find("ТИП"), std::string::npos);  // failed commands leave their lines out
    EXPECT_EQ(t.substr(t.size() - strlen("\nБ.МОД: KAVRET")), "\nБ.МОД: KAVRET");
    // The screen must ask silently, whatever the outcome of the command.
    for (auto& s : port.sent) EXPECT_FALSE(s.with_ui);
  }
  EXPECT_EQ(Info_KeyHandler('0'), INFO_STATE_PRINT);
  EXPECT_EQ(Info_KeyHandler('1'), 0);
}

}  // namespace
