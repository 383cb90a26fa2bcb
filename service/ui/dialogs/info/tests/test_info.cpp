// The information text over a scripted port: the drive's type, warning and
// state lines by their bits, and field texts without control bytes.
#include <gtest/gtest.h>

#include "kkt_test.h"
#include "kx_cp1251.h"
#include "svc_info.h"
#include "svc_runner.h"
#include "svc_scripted.h"

namespace {

// Runs Svc_InfoText against scripted answers for three drive types and warning values, and looks
// for the decoded lines in the text it returns. Control bytes are planted in a core field and in
// the terminal's configuration to show that both are filtered. Each pass binds its own port, which
// must stay alive until the text has been collected.
TEST(InfoText, DriveLinesAndCleanFields) {
  kkt::test::DeviceRoot root;
  root.write_file("/etc/pos.conf", "machine=T\x1B[2J\nserial=42\n");
  const struct {
    const char* type;
    const char* warnings;
    const char* typeLine;
    const char* warningLines;  // null: none
  } cases[] = {
      {"0", "0C", KX_CP1251("ФН тип: 0 (отладочный)\n"),
       KX_CP1251("ФН предупреждения: '0C'\n- архив ФН заполнен на 90%\n- превышено время ожидания ответа ОФД\n")},
      {"1", "01", KX_CP1251("ФН тип: 1 (боевой)\n"),
       KX_CP1251("ФН предупреждения: '01'\n- до окончания срока действия 3 дня\n")},
      {"7", "00", KX_CP1251("ФН тип: 7 (не опр.)\n"), nullptr},
  };
  for (const auto& c : cases) {
    svctest::ScriptedPort port;
    Svc_BindPorts(&port, nullptr);
    // The listed values start at field 5, so "REG\nNO" is field 8 and "7701" field 9. The number
    // after the list is the permanent status, here the registered bit.
    port.On(0x97, svctest::Ok({"KKT\x01" "X\x1B" "Y", "", "", "REG\nNO", "7701"}, 0x08));
    // State "3" is field 5, the warnings are field 9 and the type is field 15. The last argument,
    // 0x0800, is the current status with the open shift bit.
    port.On(0x29, svctest::Ok({"3", "", "", "", c.warnings, "", "FN01", "", "2030-01-01", "v1", c.type}, 0x08, 0x0800));
    port.On(0x67, svctest::Ok({"1234", "", "", "", "ofd.example"}, 0x08, 0x0800));  // the last answered gives the statuses
    std::string t = Svc_InfoText(nullptr);
    EXPECT_NE(t.find(c.typeLine), std::string::npos) << c.type;
    if (c.warningLines) {
      EXPECT_NE(t.find(c.warningLines), std::string::npos) << c.warnings;
    }
    EXPECT_NE(t.find(KX_CP1251("ФН НАСТРОЕН\nФИСКАЛЬНЫЙ РЕЖИМ ОТКРЫТ\n")), std::string::npos);
    EXPECT_NE(t.find(KX_CP1251("ТИП: KKTXY\n")), std::string::npos) << t;   // control bytes dropped
    EXPECT_NE(t.find(KX_CP1251("РЕГ: REG\nNO\n")), std::string::npos);      // a line end kept
    EXPECT_NE(t.find(KX_CP1251("ОФД: ofd.example:13330\n")), std::string::npos) << t;
    EXPECT_NE(t.find(KX_CP1251("СМЕНА ОТКРЫТА\n")), std::string::npos);
    // Only the escape byte goes; "[2J" is printable and stays.
    EXPECT_NE(t.find(KX_CP1251("POS-ТЕРМИНАЛ: T[2J\n")), std::string::npos) << t;
    EXPECT_EQ(t.find('\x1B'), std::string::npos);
  }
  // The last pass's port no longer exists here, so the binding to it is cleared.
  Svc_BindPorts(nullptr, nullptr);
}

}  // namespace
