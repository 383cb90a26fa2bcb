// The shift-opening parameters and payment types of the settings written
// into the real fiscal service ("kkt 3" with the drive simulator on its
// line), through the client library, and read back with 0x4D and 0x4B.
#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "command_port.h"
#include "settings_service_fixture.h"
#include "shift_settings.h"
#include "xmltext.h"

namespace {

class SettingsService : public SettingsServiceTest {
 protected:
  std::vector<std::string> Params() {
    KxCommand c;
    c.CmdGetParams();
    return service_.Fields(c);
  }
  std::vector<std::string> Payment(unsigned index) {
    KxCommand c;
    c.CmdGetPayment((unsigned char)index);
    return service_.Fields(c);
  }
  cfntest::ServicePort& port_ = service_.port;
};

TEST_F(SettingsService, ParamsAndPaymentsReachTheRegister) {
  // types 0 to 4 are the register's own; a course other than 1.00 it refuses
  std::vector<std::string> params0 = Params(), pay6 = Payment(6), pay7 = Payment(7);
  ASSERT_GE(params0.size(), 4u);
  WriteSettings(
      "<cortalyfn><shift>"
      "<params param2=\"x0102\" param4=\"x0300\"/>"
      "<payments>"
      "<payment index=\"6\" name=\"ПЕРЕВОД ПО НОМЕРУ ТЕЛЕФОНА\" secondline=\"1\"/>"
      "<payment index=\"7\"/>"
      "</payments></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  ASSERT_EQ(Settings_SyncFiscalParams(&port_), 0);
  EXPECT_TRUE(port_.notes.empty());
  EXPECT_TRUE(port_.failures.empty()) << ::testing::PrintToString(port_.failures);
  std::vector<std::string> params1 = Params();
  ASSERT_GE(params1.size(), 4u);
  EXPECT_EQ(params1[1], "0201");  // param2 0x0102, low byte first
  EXPECT_EQ(params1[2], params0[2]);
  EXPECT_EQ(params1[3], "0003");  // the fourth word reached the register
  std::vector<std::string> p6 = Payment(6);
  ASSERT_GE(p6.size(), 7u);
  char want[32];
  Xml_TextCp1251("ПЕРЕВОД ПО НОМЕРУ Т", want, sizeof want);  // cut to 19 characters
  EXPECT_NE(p6[1].find(want), std::string::npos) << p6[1];
  EXPECT_EQ(p6[2], "01");
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(p6[i], pay6[i]) << i;  // the other fields kept
  EXPECT_EQ(Payment(7), pay7);  // a payment with only an index sends nothing

  // with an older build the fourth word is left out
  port_.build = 238;
  WriteSettings("<cortalyfn><shift><params param4=\"x0500\"/></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  ASSERT_EQ(Settings_SyncFiscalParams(&port_), 0);
  EXPECT_EQ(Params()[3], "0003");
}

}  // namespace
