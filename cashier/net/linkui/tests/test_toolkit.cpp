// The link room's notifier on the real toolkit (headless DirectFB, the GUI
// thread, keys posted into the window's event buffer): the forms of res/ are
// filled and read back by name, menus answer with their selection, the wait
// form runs its timer, and an address wait ends on screen.
#include <directfb.h>
#include <gtest/gtest.h>
#include <mxml.h>

#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "conn.h"
#include "conn_cashier.h"
#include "conn_toolkit.h"
#include "settings.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "libpos.h"
#include "zuUI.h"
#include "zuWidget.h"

int* __argc = nullptr;
char*** __argv = nullptr;

#ifndef KKT_RES_DIR
#error "KKT_RES_DIR names the resource folder"
#endif

namespace {

DFBResult post_key(DFBWindowEventType type, uint32_t symbol) {
  DFBEvent e = {};
  e.clazz = DFEC_WINDOW;
  e.window.clazz = DFEC_WINDOW;
  e.window.type = type;
  e.window.key_symbol = static_cast<DFBInputDeviceKeySymbol>(symbol);
  IDirectFBEventBuffer* events = zuUI::GetEvents();
  return events->PostEvent(events, &e);
}

mxml_node_t* g_tree = nullptr;

class Toolkit : public ::testing::Test {
 protected:
  Toolkit() {
    root.write_file("/etc/pos.conf", "status_bar_height=20\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  }
  void SetUp() override {
    ASSERT_NE(zuUI::Init(0), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
    pos_reset_terminal();
    Conn_Reset();
  }
  void TearDown() override {
    if (presser.joinable()) presser.join();
    EXPECT_EQ(zuUI::Done(), 0);
    Conn_Reset();
    if (g_tree != nullptr) mxmlDelete(g_tree);
    g_tree = nullptr;
  }
  // Presses the keys in turn once a form runs modally.
  void press(std::vector<uint32_t> keys) {
    presser = std::thread([keys] {
      if (!kkt::test::wait_until([] { return zuUI::IsModal() == 1; }, 10000)) return;
      for (uint32_t k : keys) {
        kkt_sleep_ms(50);
        post_key(DWET_KEYDOWN, k);
        post_key(DWET_KEYUP, k);
      }
    });
  }
  // Presses each group of keys in a modal run of its own (one form after another).
  void press_each(std::vector<std::vector<uint32_t>> groups) {
    presser = std::thread([groups] {
      for (auto& keys : groups) {
        if (!kkt::test::wait_until([] { return zuUI::IsModal() == 1; }, 10000)) return;
        for (uint32_t k : keys) {
          kkt_sleep_ms(50);
          post_key(DWET_KEYDOWN, k);
          post_key(DWET_KEYUP, k);
        }
        kkt_sleep_ms(400);  // the run ends and the next form comes up
      }
    });
  }
  void done() {
    if (presser.joinable()) presser.join();
  }
  kkt::test::DeviceRoot root;
  ConnToolkitNotifier ui{zuUI::GetUI(), KKT_RES_DIR};
  std::thread presser;
};

TEST_F(Toolkit, FormsAreFilledAndReadBackByName) {
  ConnForm f;
  f.values = {{"ap", "internet.mts.ru"}, {"login", "mts"}, {"pass", "mts"}, {"number", "*99#"},
              {"timeout", "45"}, {"pin", ""}, {"slot", "0"}};
  f.hidden = {"slot", "slotn"};
  press({DIKS_RETURN});
  EXPECT_EQ(ui.Form("cortaly_dlg_conn_gprs.xml", &f), 1);
  done();
  EXPECT_EQ(f.values["ap"], "internet.mts.ru");
  EXPECT_EQ(f.values["number"], "*99#");
  EXPECT_EQ(f.values["timeout"], "45");

  ConnForm e;
  e.values = {{"dhcp", "0"}, {"ip", "10.0.0.5"}, {"mask", ""}, {"gw", ""}, {"dns", ""}};
  press({DIKS_ESCAPE});
  EXPECT_LE(ui.Form("cortaly_dlg_conn_eth.xml", &e), 0);  // cancelled
  done();
  EXPECT_EQ(e.values["dhcp"], "0");
  EXPECT_EQ(e.values["ip"], "10.0.0.5");
  EXPECT_EQ(e.values["mask"], "");

  ConnForm t;
  t.values = {{"name", "НОВОЕ"}, {"type", "2"}};
  press({DIKS_RETURN});
  EXPECT_EQ(ui.Form("cortaly_dlg_conn_type.xml", &t), 1);
  done();
  EXPECT_EQ(t.values["name"], "НОВОЕ");
  EXPECT_EQ(t.values["type"], "2");

  EXPECT_EQ(ui.Form("cortaly_no_such_form.xml", &t), -1);

  // a radio group's choice moves with the keypad from the value it was given
  // ('8' down, '5' checks; Enter is the form's OK)
  ConnForm a;
  a.values = {{"auth", "2"}};
  press({'8', '8', '5', DIKS_RETURN});
  EXPECT_EQ(ui.Form("cortaly_dlg_conn_wifi_2.xml", &a), 1);
  done();
  EXPECT_EQ(a.values["auth"], "4");
}

TEST_F(Toolkit, MenusAnswerWithTheirSelection) {
  int sel = 0;
  press({DIKS_CURSOR_DOWN, DIKS_RETURN});
  EXPECT_EQ(ui.Menu("ОПЕРАТОР МОБ.СВЯЗИ", {"МТС", "БиЛайн", "МегаФон"}, &sel), 1);
  done();
  EXPECT_EQ(sel, 1);
  ConnForm m;
  m.values["item"] = "3";
  press({DIKS_RETURN});
  EXPECT_EQ(ui.Form("cortaly_menu_conn.xml", &m), 1);
  done();
  EXPECT_EQ(m.values["item"], "3");
}

TEST_F(Toolkit, WaitFormRunsItsTimer) {
  std::string msg = "Получение адреса (DHCP)";
  int ticks = 0;
  EXPECT_EQ(ui.WaitForm("cortaly_dlg_conn_wait.xml", &msg,
                        [&](uint64_t elapsed, std::string* m) {
                          ++ticks;
                          *m = "Получение адреса (DHCP)\n" + std::to_string(elapsed);
                          return ticks < 3 ? 2 : 1;
                        }),
            1);
  EXPECT_EQ(ticks, 3);
  EXPECT_NE(msg.find("\n"), std::string::npos);
  // the user ends it
  press({DIKS_ESCAPE});
  EXPECT_EQ(ui.WaitForm("cortaly_dlg_conn_wait.xml", &msg, [](uint64_t, std::string*) { return 0; }), 0);
  done();
}

TEST_F(Toolkit, AddressWaitOnScreen) {
  g_tree = mxmlLoadString(nullptr,
                          "<?xml version=\"1.0\"?><cortalyfn><connections>"
                          "<conn name=\"Офис\" type=\"ETH1\" timeout=\"0\"/></connections></cortalyfn>",
                          MXML_OPAQUE_CALLBACK);
  ConnSettings s;
  s.root = []() { return g_tree; };
  s.save = []() { return 0; };
  Conn_BindSettings(s);
  root.write_file("/etc/terminal.ctl", "eth0=127.0.0.2\neth0_up=0~600,1\n");
  EXPECT_EQ(Conn_Connect(&ui, nullptr), 0);
  EXPECT_STREQ(Conn_IfAddress(), "127.0.0.2");
  Conn_Disconnect();
  root.write_file("/etc/terminal.ctl", "eth0=127.0.0.2\neth0_up=0\n");
  press({DIKS_ESCAPE});
  EXPECT_EQ(Conn_Connect(&ui, nullptr), -2);  // closed by the user
  done();
}

// The interactive Wi-Fi variant on screen: the access point menu of the scan,
// then the key form naming the chosen access point.
TEST_F(Toolkit, InteractiveWifiMenuAndKeyForm) {
  root.write_file("/etc/terminal.ctl", "wifi_power=0\nwlan0=127.0.0.4\nwifi_scan=Guest:0,Office:4\nwifi_join=0\n");
  Conn_SetMode(1);
  ConnRecord rec{};
  rec.type = CONN_WIFI;
  rec.timeout = 5;
  rec.wifi.security = 7;
  press_each({{DIKS_CURSOR_DOWN, DIKS_RETURN}, {DIKS_RETURN}});
  EXPECT_EQ(Conn_ConnectWifi(&ui, &rec), 0);
  done();
  EXPECT_STREQ(rec.wifi.ap, "Office");
  EXPECT_EQ(rec.wifi.security, 4);
  std::string log = root.read_file("/var/pos/events.log");
  EXPECT_NE(log.find("wifi_connect_ssid ap=\"Office\" security=4 kind=2"), std::string::npos) << log;
  Conn_SetMode(0);
  wifi_disconnect();
  wifi_power_control(0);
}

// In cortalyfn: the settings store's settings.xml, start-up's first GPRS
// attach (the OFD's profile up once and down, under the wait box), and an
// edit saved by the store (mode 0600) that a restart reads back.
TEST_F(Toolkit, CashierBindingOnTheSettingsStore) {
  root.write_file(std::string(SETTINGS_DATA_DIR) + SETTINGS_FILE_NAME,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cortalyfn><connections>"
                  "<conn name=\"Eth\" type=\"ETH1\"/>"
                  "<conn name=\"One\" type=\"GPRS\" apn=\"one\" number=\"*99#\" timeout=\"5\"/>"
                  "<conn name=\"Two\" type=\"GPRS\" apn=\"two\" pass=\"ppp-secret\" number=\"*99#\" timeout=\"5\"/>"
                  "</connections><shift><ofd name=\"two\"/></shift></cortalyfn>");
  ASSERT_GE(Settings_Load(), 0);
  Conn_BindCashier(zuUI::GetUI(), KKT_RES_DIR);
  ASSERT_NE(Conn_CashierNotifier(), nullptr);
  root.write_file("/etc/terminal.ctl", "power_on=0\nppp_open=0\nppp0=127.0.0.3\n");
  EXPECT_EQ(Conn_StartupAttach(Conn_CashierNotifier()), 1);
  std::string log = root.read_file("/var/pos/events.log");
  EXPECT_NE(log.find("\\\"two\\\""), std::string::npos) << log;  // the APN in the chat script
  EXPECT_EQ(log.find("ppp-secret"), std::string::npos);
  size_t up = log.find("ppp_open"), down = log.rfind("wnet_power_down");
  ASSERT_NE(up, std::string::npos);
  ASSERT_NE(down, std::string::npos);
  EXPECT_LT(up, down);
  EXPECT_EQ(Conn_IsActive(), 0);

  // a profile saved from the record through the store: the file is 0600 and
  // the security mode comes back after a reload
  mxml_node_t* e = mxmlFindElement(Settings_GetRoot(), Settings_GetRoot(), "conn", "name", "Eth", MXML_DESCEND);
  ASSERT_NE(e, nullptr);
  Conn_Record()->type = CONN_WIFI;
  strcpy(Conn_Record()->wifi.ap, "Office");
  strcpy(Conn_Record()->wifi.key, "wifi-key-1");
  Conn_Record()->wifi.security = 5;
  Conn_Record()->timeout = 9;
  press({DIKS_RETURN});  // the "saved" notice
  EXPECT_EQ(Conn_Save(Conn_CashierNotifier(), e), 0);
  done();
  Conn_Record()->type = CONN_NONE;
  struct stat st{};
  ASSERT_EQ(stat(Settings_Path(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Settings_Free();
  ASSERT_GE(Settings_Load(), 0);
  e = mxmlFindElement(Settings_GetRoot(), Settings_GetRoot(), "conn", "name", "Eth", MXML_DESCEND);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(e, "sec"), "5");
  EXPECT_STREQ(mxmlElementGetAttr(e, "type"), "WIFI");
  Settings_Free();
}

}  // namespace
