// USSD requests: the code's keys, the answer's decoding, and the request
// through the scriptable terminal's modem (its events log).
#include "dev_fixture.h"

using namespace devtest;

TEST(UssdKeys, DigitsStarDeleteAndTheElevenCharacterBound) {
  std::string code;
  EXPECT_EQ(Ussd_Key(&code, 8), 0);  // delete on an empty code
  EXPECT_EQ(code, "");
  EXPECT_EQ(Ussd_Key(&code, '1'), 1);
  EXPECT_EQ(Ussd_Key(&code, 21), 1);
  EXPECT_EQ(Ussd_Key(&code, '0'), 1);
  EXPECT_EQ(code, "1*0");
  for (int k : std::vector<int>{'#', 'a', 13, 27, 5, 6, '*', 0x7F}) EXPECT_EQ(Ussd_Key(&code, k), 0) << k;
  EXPECT_EQ(code, "1*0");
  EXPECT_EQ(Ussd_Key(&code, 8), 1);
  EXPECT_EQ(code, "1*");
  for (int i = 0; i < 20; ++i) Ussd_Key(&code, '9');
  EXPECT_EQ(code, "1*999999999");
  EXPECT_EQ(Ussd_Key(&code, 21), 0);
  EXPECT_EQ(code.size(), 11u);

  EXPECT_TRUE(Ussd_CodeIsSafe("100*1"));
  EXPECT_TRUE(Ussd_CodeIsSafe(""));
  for (const char* bad : {"100#", "1 2", "12\"", "123456789012", "1\n"}) EXPECT_FALSE(Ussd_CodeIsSafe(bad)) << bad;
}

TEST(UssdDecode, TheTable) {
  struct Row {
    const char* hex;
    const char* text;  // UTF-8 of the CP1251 result
  } rows[] = {
      {"00420061006C0061006E00630065003A00200031003000300072", "Balance: 100r"},
      {"04110430043B0430043D0441", "Баланс"},
      {"0410044F042F0430", "АяЯа"},
      {"04010451", ""},                           // Ё, ё dropped
      {"0041040100420451", "AB"},                 // dropped between others
      {"004100000042", "A"},                      // unit 0 ends
      {"0041 0042", "A"},                         // a character below '0' ends
      {"0041004G0042", "A"},                      // a bad group ends
      {"0041001F007F0080", "A\x7F"},              // below 0x20 and above 0x7F dropped
      {"00410042004", "AB"},                      // a short last group
      {"", ""},
  };
  for (auto& r : rows) EXPECT_EQ(frtest::Utf8(Ussd_Decode(r.hex)), r.text) << r.hex;
  EXPECT_EQ(Ussd_Decode(nullptr), "");
}

namespace {

class UssdThroughTheModem : public ::testing::Test {
 protected:
  void SetUp() override {
    root.activate();
    Dev_BindEnv(&env);
    ports.ui = &ui;
  }
  void TearDown() override { Dev_BindEnv(nullptr); }
  std::string Events() { return root.exists("/var/pos/events.log") ? root.read_file("/var/pos/events.log") : ""; }
  kkt::test::DeviceRoot root;
  FakeEnv env;
  RecordingNotifier ui;
  DevPorts ports;
};

}  // namespace

TEST_F(UssdThroughTheModem, TheAnswerIsShownAndTheModemIsOffAfter) {
  root.write_file("/etc/terminal.ctl",
                  "power_on=0\nussd *100#=04110430043B0430043D0441003A0020003500300072\nussd=0041\n");
  ui.keys = {'1', '0', '0', 8, '0', 21, '#'};
  USSD_Request(&ports);
  ASSERT_EQ(ui.forms.size(), 1u);
  EXPECT_EQ(ui.forms[0], "common_dlg_ussd_request.xml");
  EXPECT_EQ(ui.shownValues.back(), "*100*#");
  EXPECT_TRUE(ui.hidden.count("slot") && ui.hidden.count("slotn"));  // one SIM slot
  // "*100*#" has no answer of its own: the default one.
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "ОТВЕТ");
  EXPECT_EQ(shown[0].text, "A");
  EXPECT_EQ(shown[0].flags, 1);

  ui = RecordingNotifier();
  ui.keys = {'1', '0', '0'};
  USSD_Request(&ports);
  shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Баланс: 50r");
  std::string log = Events();
  EXPECT_NE(log.find("wnet_ussd_cmd 1 \"*100#\" 15 -> 0"), std::string::npos) << log;
  EXPECT_NE(log.find("wnet_select_sim 0"), std::string::npos) << log;
  EXPECT_GT(log.rfind("wnet_power_down"), log.rfind("wnet_ussd_cmd")) << log;
}

TEST_F(UssdThroughTheModem, SixFailuresGiveTheBoxAndTheModemIsOff) {
  root.write_file("/etc/terminal.ctl", "power_on=0\nussd_result=-5\nussd=0041\n");
  ui.keys = {'1', '0', '2'};
  USSD_Request(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Ошибка получения ответа беспроводного модуля");
  EXPECT_EQ(shown[0].flags, 9);
  std::string log = Events();
  int tries = 0;
  for (size_t at = 0; (at = log.find("wnet_ussd_cmd", at)) != std::string::npos; ++at) ++tries;
  EXPECT_EQ(tries, 6) << log;
  EXPECT_GT(log.rfind("wnet_power_down"), log.rfind("wnet_ussd_cmd")) << log;

  // Five failures then an answer: shown.
  unlink(root.path("/var/pos/events.log").c_str());
  root.write_file("/etc/terminal.ctl", "power_on=0\nussd_result=-5*5,0\nussd=0042\n");
  ui = RecordingNotifier();
  ui.keys = {'1'};
  USSD_Request(&ports);
  shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "B");
}

TEST_F(UssdThroughTheModem, NoModuleSlotsAndCancel) {
  // No modem: the box with the code.
  ui.keys = {'1'};
  USSD_Request(&ports);
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.find("GPRS модуль не открыт ("), 0u) << shown[0].text;

  // Two slots: the chosen one (1-based on the form, 0-based to the modem).
  root.write_file("/etc/terminal.ctl", "power_on=0\nussd=0041\n");
  env.slots = 2;
  ui = RecordingNotifier();
  ui.keys = {'5'};
  ui.set["slot"] = "2";
  USSD_Request(&ports);
  EXPECT_TRUE(ui.hidden.empty());
  EXPECT_NE(Events().find("wnet_select_sim 1"), std::string::npos) << Events();

  // A slot the modem refuses.
  root.write_file("/etc/terminal.ctl", "power_on=0\nselect_sim=-7\n");
  ui = RecordingNotifier();
  USSD_Request(&ports);
  shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Слот SIM карты не выбран (-7)\n\n");

  // Cancelled, or a form that cannot be built: nothing is sent.
  unlink(root.path("/var/pos/events.log").c_str());
  ui = RecordingNotifier();
  ui.state = 0;
  USSD_Request(&ports);
  ui = RecordingNotifier();
  ui.buildable = false;
  USSD_Request(&ports);
  EXPECT_TRUE(ui.Final().empty());
  EXPECT_EQ(Events().find("wnet_ussd_cmd"), std::string::npos);
}
