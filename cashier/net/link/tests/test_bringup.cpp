// Bringing links up and down on the scripted terminal: a table of scripts and
// what comes out (code, boxes, the platform calls in order, the record).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "link_fixture.h"

using linktest::FakeNotifier;
using linktest::LinkTest;

namespace {

// No timeout attribute here, so a wait for the address lasts the default 20 s, which
// ProfileWithoutTimeoutKeeps20Seconds measures.
const char* kEth = "<conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\"/>";
// The short time-out lets the row whose address stays away end with -11 instead of waiting out the
// default.
const char* kEthT3 = "<conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\" timeout=\"3\"/>";
// A zero time-out is not the same as a missing one: without a UI the connect gives -1, and with a
// UI the wait form takes over the waiting.
const char* kEthT0 = "<conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\" timeout=\"0\"/>";
// The password is a distinctive string because the table test searches the log and the boxes for
// it after each row.
const char* kGprs =
    "<conn name=\"МТС\" type=\"GPRS\" apn=\"internet.mts.ru\" login=\"mts\" pass=\"mts-secret\" number=\"*99#\" "
    "timeout=\"10\"/>";
// With sec 3 the join goes ahead without a scan, so the successful row lists no wifi_scan_ssid.
const char* kWifi = "<conn name=\"Склад\" type=\"WIFI\" apn=\"Office\" pass=\"wifi-key-123\" sec=\"3\" timeout=\"5\"/>";
// Differs from kWifi in sec alone: 7 makes the bring-up scan first, so the outcome also depends on
// what wifi_scan lists.
const char* kWifi7 = "<conn name=\"Склад\" type=\"WIFI\" apn=\"Office\" pass=\"wifi-key-123\" sec=\"7\" timeout=\"5\"/>";

// ppp_check answers 1032 before it answers 0, so the bring-up has to poll; a script with 1032
// alone ends in -33 instead.
const char* kGprsUp = "power_on=0\nppp0=127.0.0.3\nppp_check=1032*3,0\n";
const char* kWifiUp = "wifi_power=0\nwlan0=127.0.0.4\nwifi_scan=Office:3\nwifi_join=1\nwifi_status=0,1\n";

// One row of the table: profile, script and ui are the input, and the other fields are what must
// be seen once Conn_Connect has returned.
struct Case {
  const char* what;
  const char* profile;
  const char* script;
  // False passes a null notifier to Conn_Connect, so such a row can expect no boxes.
  bool ui;
  int code;
  std::vector<std::string> boxes;  // error boxes (progress boxes left out)
  // An empty list means that the calls are not compared, not that none are made.
  std::vector<std::string> calls;  // the platform calls, repeats shown once
  const char* type;                // Conn_TypeName afterwards (nullptr: no link)
  const char* address;
};

// The table sits in a function so that it is built on first use. The suite's registration reads
// its size during static initialisation, and a function-local static is ready then whatever the
// order of the globals.
const std::vector<Case>& cases() {
  // The expected calls are compared with calls(), which folds only neighbouring repeats. A pair
  // such as ppp_close, wnet_power_down listed twice therefore stands for two passes of the
  // take-down, and folding it in the row would make the row fail. One failure may also leave two
  // boxes: when the scan shows Guest but not Office, the not-found box comes first, then the box
  // of the failed join with -9, while the code stays -22.
  static const std::vector<Case> c = {
      {"Ethernet up", kEth, "eth0=127.0.0.2\n", true, 0, {}, {}, "ETH1", "127.0.0.2"},
      {"Ethernet without an address: -11 after its time-out", kEthT3, "eth0=127.0.0.2\neth0_up=0\n", true, -11,
       {"ОШИБКА|Ошибка CheckDHCP\nerror -1"}, {}, nullptr, ""},
      {"timeout 0 without a UI: -1", kEthT0, "eth0=127.0.0.2\neth0_up=0\n", false, -1, {}, {}, nullptr, ""},
      {"timeout 0 with a UI: the wait form until the address comes", kEthT0, "eth0=127.0.0.2\neth0_up=0~1000,1\n",
       true, 0, {}, {}, "ETH1", "127.0.0.2"},
      {"GPRS up", kGprs, kGprsUp, true, 0, {},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "wnet_select_sim", "wnet_checksim", "wnet_getmodinfo",
        "ppp_open", "ppp_check", "ppp_set_dns"},
       "GPRS", "127.0.0.3"},
      {"GPRS attached after 2 s", kGprs, "power_on=0\nattach=-1~2000,0\nppp0=127.0.0.3\nppp_open=0\n", true, 0, {},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "wnet_select_sim", "wnet_checksim", "wnet_getmodinfo",
        "ppp_open"},
       "GPRS", "127.0.0.3"},
      {"no modem: -30", kGprs, "power_on=-7\n", true, -30, {"ОШИБКА|GPRS модуль не открыт (-7)\n\nERROR: -7"},
       {"wnet_power_on", "ppp_close", "wnet_power_down", "ppp_close", "wnet_power_down"}, nullptr, ""},
      {"never attached: -31 after 20 s", kGprs, "power_on=0\nattach=-5\n", true, -31,
       {"ОШИБКА|GPRS модуль не открыт (-5)\n\nERROR: -5"},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "ppp_close", "wnet_power_down"}, nullptr, ""},
      {"SIM slot not selected: -31, nothing dialled", kGprs, "power_on=0\nselect_sim=-2\nppp0=127.0.0.3\n", true,
       -31, {"ОШИБКА|Ошибка выбора слота SIM1 (-2)\n\nERROR: -2"},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "wnet_select_sim", "ppp_close", "wnet_power_down",
        "ppp_close", "wnet_power_down"},
       nullptr, ""},
      {"no SIM: -31", kGprs, "power_on=0\nchecksim=-4010\n", true, -31,
       {"ОШИБКА|Отсуствует SIM карта в слоте 1 (-4010)\n\nERROR: -4010"},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "wnet_select_sim", "wnet_checksim", "ppp_close",
        "wnet_power_down", "ppp_close", "wnet_power_down"},
       nullptr, ""},
      {"PPP never up: -33 with -1001", kGprs, "power_on=0\nppp_check=1032\n", true, -33,
       {"ОШИБКА|Ошибка соединения с провайдером (-1001)\n\nERROR: -1001"},
       {"wnet_power_on", "wnet_init", "wnet_set_attached", "wnet_select_sim", "wnet_checksim", "wnet_getmodinfo",
        "ppp_open", "ppp_check", "ppp_close", "wnet_power_down"},
       nullptr, ""},
      {"Wi-Fi up, security from the file", kWifi, kWifiUp, true, 0, {},
       {"wifi_power_control", "wifi_power_control_force", "wifi_connect_ssid", "wifi_get_status"}, "WIFI",
       "127.0.0.4"},
      {"Wi-Fi module missing: -20", kWifi, "wifi_power=-3\n", true, -20,
       {"ОШИБКА|WiFi модуль не открыт (-3)\n\nERROR: -3"}, {"wifi_power_control", "wifi_disconnect", "wifi_power_control"},
       nullptr, ""},
      {"no access point in range: -21", kWifi7, "wifi_power=0\nwifi_scan=\n", true, -21,
       {"ОШИБКА|Не найдены WiFi AP (0)\n\nERROR: 0"},
       {"wifi_power_control", "wifi_power_control_force", "wifi_scan_ssid", "wifi_connect_ssid", "wifi_get_status",
        "wifi_disconnect", "wifi_power_control"},
       nullptr, ""},
      {"the profile's access point missing: -22, joined once all the same", kWifi7,
       "wifi_power=0\nwifi_scan=Guest:0\nwifi_join=-9\n", true, -22,
       {"ОШИБКА|Не найдена WiFi AP\nOffice", "ОШИБКА|Ошибка соединения с AP\nOffice\nerror -9"},
       {"wifi_power_control", "wifi_power_control_force", "wifi_scan_ssid", "wifi_connect_ssid", "wifi_disconnect",
        "wifi_power_control"},
       nullptr, ""},
      {"Wi-Fi joined but no address: -11", kWifi, "wifi_power=0\nwlan0=127.0.0.4\nwlan0_delay=60000\nwifi_join=0\n",
       true, -11, {"ОШИБКА|Ошибка CheckDHCP\nerror 1"}, {}, nullptr, ""},
  };
  return c;
}

// Drops the progress boxes, which carry the title СОЕДИНЕНИЕ, so that a row needs to list only the
// errors. The order of the remaining boxes is kept, since the rows compare it.
std::vector<std::string> error_boxes(const FakeNotifier& ui) {
  std::vector<std::string> out;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. The bar belongs to the prefix, so a longer title that merely begins with the same
  // word is kept.
  for (auto& b : ui.boxes)
    if (b.rfind("СОЕДИНЕНИЕ|", 0) != 0) out.push_back(b);
  return out;
}

// The parameter is an index into cases(), not the row itself. Each index runs as its own test with
// a new fixture, so links, log and clock do not carry over from row to row.
class Bringup : public LinkTest, public ::testing::WithParamInterface<size_t> {};

// Runs one row: it connects, compares code, boxes and calls, then checks that the record agrees
// with the outcome, and at last takes the link down. The expected type doubles as the switch
// between the two outcomes, because a null type means that no link may be left.
TEST_P(Bringup, ScriptGivesCodeBoxesCallsAndRecord) {
  const Case& c = cases()[GetParam()];
  SCOPED_TRACE(c.what);
  profiles(c.profile);
  script(c.script);
  FakeNotifier ui;
  // This is the fake clock, which the sleep hook moves on, so the 20 s rows take hardly any real
  // time.
  uint64_t t0 = kkt_now_ms();
  // No profile name is passed and no menu answer is scripted. FakeNotifier would report a chooser
  // as cancelled, so a row with a UI reaches code 0 only if a single profile is taken without
  // asking.
  EXPECT_EQ(Conn_Connect(c.ui ? &ui : nullptr, nullptr), c.code);
  EXPECT_EQ(error_boxes(ui), c.boxes);
  if (!c.calls.empty()) {
    EXPECT_EQ(calls(), c.calls);
  }
  EXPECT_EQ(Conn_IsActive(), c.type != nullptr ? 1 : 0);
  if (c.type != nullptr) {
    EXPECT_STREQ(Conn_TypeName(), c.type);
    EXPECT_NE(Conn_GetName()[0], '\0');
    // The settings tree holds UTF-8 while Conn_GetName gives CP1251, so the attribute is converted
    // before the two are compared. The search stops at the first conn element, which is the only
    // one in the profiles of this table.
    EXPECT_EQ(Conn_ToCp1251(mxmlElementGetAttr(mxmlFindElement(linktest::settings_tree(), linktest::settings_tree(),
                                                                 "conn", nullptr, nullptr, MXML_DESCEND),
                                                "name")),
              Conn_GetName());
    EXPECT_STREQ(Conn_GetLastName(), Conn_GetName());
  } else {
    // Without a link the type is a null pointer but the name is an empty string, so callers may
    // index the name but must test the type first.
    EXPECT_EQ(Conn_TypeName(), nullptr);
    EXPECT_EQ(Conn_GetName()[0], '\0');
  }
  EXPECT_STREQ(Conn_IfAddress(), c.address);
  // no password or key in the log or a box
  std::string all = log();
  // Log and boxes are joined into one string so that a single search covers both places where a
  // secret could show up.
  for (auto& b : ui.boxes) all += b;
  // Both secrets are looked for in each row, whatever its link type, so a new row gets the check
  // for free as long as it uses these profiles.
  EXPECT_EQ(all.find("mts-secret"), std::string::npos);
  EXPECT_EQ(all.find("wifi-key-123"), std::string::npos);
  // every poll slept: time passed on the seam, never in a busy loop
  if (c.code == -31 && std::string(c.script).find("attach") != std::string::npos) {
    EXPECT_GE(kkt_now_ms() - t0, 20000u);
    // The upper bound leaves 400 ms for polling steps that run past the 20 s limit.
    EXPECT_LE(kkt_now_ms() - t0, 20400u);
  }
  // Runs after failed rows too, so taking down a link that is not there must leave the state
  // inactive.
  Conn_Disconnect();
  EXPECT_EQ(Conn_IsActive(), 0);
}

// The end of the range is exclusive, so the indexes run from 0 to size minus 1, and a row added to
// the table is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Table, Bringup, ::testing::Range<size_t>(0, cases().size()));

// The script keeps the address away, so only the user can end the wait. With 3 as the limit,
// WaitForm sleeps and ticks for n = 0, 1 and 2, which is 600 ms, then returns 0 at n = 3, and the
// connect turns that into -2.
TEST_F(LinkTest, WaitFormClosedByTheUserGivesMinus2) {
  profiles(kEthT0);
  script("eth0=127.0.0.2\neth0_up=0\n");
  FakeNotifier ui;
  ui.wait_user_closes_after = 3;
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -2);
  ASSERT_FALSE(ui.forms.empty());
  // FakeNotifier stores the file name, a colon and the message as it stood when the form opened,
  // so this pins the first text the user sees.
  EXPECT_EQ(ui.forms[0], "cortaly_dlg_conn_wait.xml: Получение адреса (DHCP)");
  EXPECT_EQ(Conn_IsActive(), 0);
}

TEST_F(LinkTest, TakeDownPowersDownWhatTheTypeStarted) {
  profiles(kGprs);
  script(kGprsUp);
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);
  // Emptying the log drops the calls of the bring-up, so what follows belongs to the take-down
  // alone.
  root.write_file("/var/pos/events.log", "");
  Conn_Disconnect();
  EXPECT_EQ(calls(), (std::vector<std::string>{"ppp_close", "wnet_power_down"}));
  // calls() shows neighbouring ppp_close entries as one, so the raw log is searched to prove that
  // both devices were closed.
  EXPECT_NE(log().find("ppp_close \"/dev/mux1\""), std::string::npos);
  EXPECT_NE(log().find("ppp_close \"/var/mux0\""), std::string::npos);

  profiles(kWifi);
  script(kWifiUp);
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);
  root.write_file("/var/pos/events.log", "");
  Conn_Disconnect();
  EXPECT_EQ(calls(), (std::vector<std::string>{"wifi_disconnect", "wifi_power_control"}));
  // The argument matters here: the same call is also part of the bring-up, and 0 is what the
  // take-down passes.
  EXPECT_NE(log().find("wifi_power_control 0"), std::string::npos);
}

TEST_F(LinkTest, AnotherProfileTakesTheOldLinkDownFirst) {
  profiles(std::string(kGprs) + kEth);
  script(std::string(kGprsUp) + "eth0=127.0.0.2\n");
  // Two profiles are present, so the name decides which one comes up.
  ASSERT_EQ(Conn_Connect(nullptr, "МТС"), 0);
  EXPECT_STREQ(Conn_TypeName(), "GPRS");
  root.write_file("/var/pos/events.log", "");
  // the profile that is up: 0 at once, nothing called
  EXPECT_EQ(Conn_Connect(nullptr, "МТС"), 0);
  // calls() leaves out names that begin with netif_, so an empty list still allows the address to
  // be polled.
  EXPECT_EQ(calls(), std::vector<std::string>{});
  // another one: the modem goes down before Ethernet is looked at
  EXPECT_EQ(Conn_Connect(nullptr, "Офис"), 0);
  // Ethernet adds nothing to this list, so it holds just the modem's take-down.
  EXPECT_EQ(calls(), (std::vector<std::string>{"ppp_close", "wnet_power_down"}));
  EXPECT_STREQ(Conn_TypeName(), "ETH1");
  EXPECT_STREQ(Conn_IfAddress(), "127.0.0.2");
  // a name that matches nothing, without a UI: the first profile
  Conn_Disconnect();
  EXPECT_EQ(Conn_Connect(nullptr, "нет такого"), 0);
  EXPECT_STREQ(Conn_TypeName(), "GPRS");
}

TEST_F(LinkTest, ChooserMenuListsProfiles) {
  // The middle profile has no name on purpose: the menu makes up СОЕДИНЕНИЕ 2 from its place in
  // the list, counted from 1.
  profiles(std::string(kGprs) + "<conn type=\"ETH1\"/>" + kEth);
  script("eth0=127.0.0.2\n");
  FakeNotifier ui;
  // The answer counts from 0, so 1 picks the second entry, the one without a name.
  ui.menu_answers = {1};
  EXPECT_EQ(Conn_Connect(&ui, nullptr), 0);
  ASSERT_EQ(ui.menus.size(), 1u);
  EXPECT_EQ(ui.menus[0], "ВЫБОР СОЕДИНЕНИЯ: [GPRS:МТС] [ETH1:СОЕДИНЕНИЕ 2] [ETH1:Офис]");
  EXPECT_STREQ(Conn_TypeName(), "ETH1");
  Conn_Disconnect();
  ui.menu_answers = {-1};
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -1);  // cancelled: no box
}

TEST_F(LinkTest, MissingSettingsAndBadProfiles) {
  FakeNotifier ui;
  // The fixture starts without a tree, so this is the case where the settings cannot be read at
  // all.
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -1);
  EXPECT_EQ(ui.boxes.back(), "ОШИБКА|ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ИСПОРЧЕН\nsettings.xml");
  // Assigning directly is fine because the pointer is still null; the first profiles() call in the
  // loop below deletes this tree.
  linktest::settings_tree() = mxmlLoadString(nullptr, "<?xml version=\"1.0\"?><cortalyfn/>", MXML_OPAQUE_CALLBACK);
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -1);
  EXPECT_EQ(ui.boxes.back(), "ОШИБКА|НЕ НАЙДЕН РАЗДЕЛ 'connections' В ФАЙЛЕ НАСТРОЕК\nsettings.xml");
  // The bad profiles are an unknown type, no type, an empty access point, and an APN and a number
  // with quotes in them. The parser turns &quot; into a real double quote, so the check sees the
  // character itself.
  for (const char* bad : {
           "<conn name=\"x\" type=\"MODEM\"/>",
           "<conn name=\"x\"/>",
           "<conn name=\"x\" type=\"WIFI\" apn=\"\"/>",
           "<conn name=\"x\" type=\"GPRS\" apn=\"inet&quot;'ATD\" number=\"*99#\"/>",
           "<conn name=\"x\" type=\"GPRS\" apn=\"inet\" number=\"*99#'\"/>",
       }) {
    SCOPED_TRACE(bad);
    profiles(bad);
    // The modem would power on if asked, so a log without wnet_power_on shows that the profile was
    // refused before the hardware was touched.
    script("power_on=0\n");
    ui.boxes.clear();
    EXPECT_EQ(Conn_Connect(&ui, nullptr), -1);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"ОШИБКА|НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ СОЕДИНЕНИЯ"});
    EXPECT_EQ(log().find("wnet_power_on"), std::string::npos);  // nothing powered
  }
}

// A missing timeout ends in -11 after a full wait even without a UI, where an explicit 0 gives -1.
TEST_F(LinkTest, ProfileWithoutTimeoutKeeps20Seconds) {
  profiles(kEth);
  script("eth0=127.0.0.2\neth0_up=0\n");
  uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(Conn_Connect(nullptr, nullptr), -11);
  uint64_t spent = kkt_now_ms() - t0;
  EXPECT_GE(spent, 20000u);
  EXPECT_LE(spent, 20400u);
}

TEST_F(LinkTest, OpenOfdAndReleaseLeaveAnEarlierLinkUp) {
  // The ofd element goes in as a sibling of connections and names the second profile, so taking
  // the first one by default would show up as GPRS.
  profiles(std::string(kGprs) + kEth, "<shift><ofd name=\"Офис\"/></shift>");
  script(std::string(kGprsUp) + "eth0=127.0.0.2\n");
  // The result tells Conn_Release what to do: 0 means this call brought the link up, so the
  // release takes it down again.
  int r = Conn_OpenOfd(nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(Conn_TypeName(), "ETH1");
  Conn_Release(r);
  EXPECT_EQ(Conn_IsActive(), 0);

  ASSERT_EQ(Conn_Connect(nullptr, "МТС"), 0);
  r = Conn_OpenOfd(nullptr);
  // With a link already up the answer is 1, and the link stays as it is even though ofd names
  // another profile. Releasing with 1 then leaves it running.
  EXPECT_EQ(r, 1);
  Conn_Release(r);
  EXPECT_STREQ(Conn_TypeName(), "GPRS");
  EXPECT_STREQ(Conn_IfAddress(), "127.0.0.3");
}

TEST_F(LinkTest, ChatScriptHoldsApnNumberAndTimeout) {
  // Zeroing the record leaves the fields that are not set below empty.
  ConnRecord rec{};
  rec.timeout = 45;
  strcpy(rec.gprs.apn, "internet.mts.ru");
  strcpy(rec.gprs.number, "*99#");
  // The text is compared byte for byte, including the blanks after '45' and 'ATZ'. The APN stands
  // in double quotes inside a single-quoted string, so either kind of quote in a value would end
  // the string early; the two checks below refuse such values.
  EXPECT_EQ(Conn_WriteChatScript(&rec),
            "ABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\nABORT 'ERROR'\nABORT 'NO ANSWER'\nABORT 'BUSY'\n"
            "ABORT 'Invalid Login'\nABORT 'Login incorrect'\nTIMEOUT '45' \n'' 'ATZ' \n"
            "'OK' 'AT+CGDCONT=1,\"IP\",\"internet.mts.ru\"'\n'OK' 'ATDT*99#'\n'CONNECT' ''\n");
  EXPECT_TRUE(Conn_ApnIsSafe("internet.beeline-2.ru"));
  EXPECT_FALSE(Conn_ApnIsSafe("a b"));
  EXPECT_FALSE(Conn_ApnIsSafe("inet\"'"));
  EXPECT_TRUE(Conn_NumberIsSafe("+7*99***1#"));
  // A quote and a line break would close the dial string and start a line of its own in the
  // script.
  EXPECT_FALSE(Conn_NumberIsSafe("*99#'\nATH"));
}

TEST_F(LinkTest, InteractiveVariants) {
  // a failed slot selection ends the interactive bring-up with -33
  profiles(kGprs);
  script("power_on=0\nselect_sim=-2\n");
  // The same slot failure gives -31 in the table, which runs without this call. The mode stays on
  // for all three connects of this test.
  Conn_SetMode(1);
  FakeNotifier ui;
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -33);
  // Wi-Fi without a name: the access point menu and the key form
  profiles("<conn name=\"W\" type=\"WIFI\" apn=\"Any\" sec=\"7\" timeout=\"5\"/>");
  script("wifi_power=0\nwlan0=127.0.0.4\nwifi_scan=Guest:0,Any:4\nwifi_join=0\n");
  // The form is handed the access point's name to show and gives the key back through the pass
  // value.
  ui.form_answers = {[](ConnForm* f) {
    EXPECT_EQ(f->values["name"], "Any");
    f->values["pass"] = "typed-key";
    return 1;
  }};
  EXPECT_EQ(Conn_Connect(&ui, nullptr), 0);
  EXPECT_EQ(ui.forms.back(), "cortaly_dlg_conn_wifi_pass.xml");
  // Security 4 comes from the scan entry Any:4, not from the 7 in the profile. The key is logged
  // by length only: typed-key has 9 characters.
  EXPECT_NE(log().find("ap=\"Any\" security=4 kind=2 key=<9 chars>"), std::string::npos);
  EXPECT_EQ(log().find("typed-key"), std::string::npos);
  Conn_Disconnect();

  // GPRS: the wait form runs until ppp_check answers 0, then the link is up
  profiles(kGprs);
  script("power_on=0\nppp0=127.0.0.3\nppp_open=1032\nppp_check=1032*3,0\n");
  ui.forms.clear();
  EXPECT_EQ(Conn_Connect(&ui, nullptr), 0);
  ASSERT_FALSE(ui.forms.empty());
  EXPECT_EQ(ui.forms.back(), "cortaly_dlg_conn_wait.xml: Соединяемся с мобильной сетью");
  EXPECT_STREQ(Conn_TypeName(), "GPRS");
  Conn_Disconnect();
  // Mode 1 was set for this test alone, so it is put back once the last link is down.
  Conn_SetMode(0);
}

// Server and client share one thread. That works because the kernel completes the connection in
// the listen queue, so connect returns before accept is called.
TEST_F(LinkTest, BoundSocketReachesALoopbackServerFromTheLinkAddress) {
  profiles(kEth);
  script("eth0=127.0.0.2\n");
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);

  int srv = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one, and getsockname below reads it back
  // for the client.
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(srv, 4), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(srv, reinterpret_cast<sockaddr*>(&sa), &len), 0);

  int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(c, 0);
  // the server's port is passed, as the OFD exchange does; the local port is the system's
  ASSERT_EQ(Conn_BindSocket(c, ntohs(sa.sin_port)), 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  sockaddr_in peer{};
  len = sizeof peer;
  int a = accept(srv, reinterpret_cast<sockaddr*>(&peer), &len);
  ASSERT_GE(a, 0);
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, buf, sizeof buf);
  // The server sees the link's address as the source, which proves that the socket was bound to
  // the link rather than left to the routing default.
  EXPECT_STREQ(buf, "127.0.0.2");
  // Had the passed port been used for the local end, the two ports would be equal.
  EXPECT_NE(peer.sin_port, sa.sin_port);
  close(a);
  close(c);
  close(srv);

  Conn_Disconnect();
  int d = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(Conn_BindSocket(d, 80), -1);  // no link, no address
  close(d);
}

}  // namespace

namespace {

// scripts/run's terminal: every kind of link comes up on its address.
TEST_F(LinkTest, TheDefaultTerminalBringsEveryLinkUp) {
  // The control file is read from its real place and copied into the fixture's root, so the test
  // follows each change made to that file.
  FILE* f = fopen(KKT_TERMINAL_CTL, "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  script(text);
  // The Wi-Fi profile is the one that scans, so the default terminal must also list Office among
  // its access points, or the connect would give -22.
  profiles(std::string(kEth) + kGprs + kWifi7);
  const std::vector<std::pair<const char*, const char*>> links = {
      {"Офис", "127.0.0.2"}, {"МТС", "127.0.0.3"}, {"Склад", "127.0.0.4"}};
  // Each link is taken down before the next one, so no pass starts with a link already up.
  for (auto& [name, addr] : links) {
    SCOPED_TRACE(name);
    FakeNotifier ui;
    EXPECT_EQ(Conn_Connect(&ui, name), 0);
    EXPECT_STREQ(Conn_IfAddress(), addr);
    Conn_Disconnect();
  }
}

}  // namespace

namespace {

TEST_F(LinkTest, LongNameIsCutTo63Characters) {
  // Plain ASCII takes one byte per character in UTF-8 and in CP1251, so 63 characters are also 63
  // bytes.
  std::string name(70, 'N');
  profiles("<conn name=\"" + name + "\" type=\"ETH1\"/>");
  script("eth0=127.0.0.2\n");
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);
  EXPECT_EQ(std::string(Conn_GetName()), name.substr(0, 63));
}

}  // namespace
