// The service program's connections and manual OFD exchange on the real
// toolkit headless, with the real service, the drive simulator, the OFD peer
// on loopback and the platform stand-in's Ethernet mapped to 127.0.0.2.
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "conn.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "ofd_testkit.h"
#include "screen_fixture.h"
#include "svc_conn.h"
#include "zuMenu.h"
#include "zuWidget.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using svcscreen::OnBox;
using svcscreen::OnHeader;

constexpr uint32_t kEnter = 13, kEscape = 27, kDown = 6;

class ConnScreens : public svcscreen::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"kkt_dlg_ofd.xml", "kkt_dlg_conn_wait.xml", "kkt_menu_conn.xml", "kkt_dlg_conn_type.xml",
                          "kkt_dlg_conn_eth.xml", "kkt_dlg_ussd.xml", "kkt_dlg_conn_wifi_pass.xml",
                          "kkt_dlg_conn_wifi_1.xml", "kkt_dlg_conn_wifi_2.xml", "kkt_dlg_conn_wifi_3.xml"}) {
      std::ifstream in(kkt::test::source_path(std::string("res/") + f), std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_FALSE(body.empty()) << f;
      root.write_file(std::string("/home/user0/kkt/kktres/") + f, body);
    }
    root.write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
    pos_reset_terminal();
    Conn_Reset();
  }
  void TearDown() override {
    OFD_StopThread(nullptr);
    Conn_Reset();
    pos_reset_terminal();
    peer.stop();
    Screens::TearDown();
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Svc_StartupQuery(nullptr);
    Svc_BindConnections();
    ASSERT_TRUE(peer.start());
    KxCommand c;
    ASSERT_GT(c.CmdOFDSetParam("127.0.0.1", (unsigned short)peer.port, 60, 2, 2), 0);
    ASSERT_EQ(KxInterface::IO(c, 5000), 0);
    ASSERT_EQ(c.GetMainError(), 0);
  }
  // The code-made menu's selected item (0-based), -1 for none.
  static int Selected() {
    auto* m = dynamic_cast<zuMenu*>(zuUI::GetUI()->modalForm.load());
    zuMenuItem* it = m ? m->GetSelectedObject() : nullptr;
    if (it == nullptr) return -1;
    int i = 0;
    for (zuViewObject* o = m->GetFirst(); o; o = m->GetNext(o), ++i)
      if (o == it) return i;
    return -1;
  }
  ofdtest::Peer peer{root};
};

// On an empty settings file the OFD key offers the type menu; Ethernet comes
// up on the stand-in's interface, every waiting document goes to the peer
// and is confirmed, the profile is stored under its type's name, and the
// link is down after.  With nothing waiting: the box and no link.
TEST_F(ConnScreens, ManualExchangeOnAnEmptySettingsFileMakesTheDefaultConnection) {
  ASSERT_EQ(mkdir(root.path("/var/screen").c_str(), 0755), 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  // every screen the channel shows, as it shows it
  std::atomic<bool> watching{true};
  std::mutex seenMutex;
  std::string seen;
  std::thread watcher([&] {
    std::string last;
    while (watching) {
      std::string now = root.read_file("/var/screen/screen.txt");
      if (now != last) {
        std::lock_guard<std::mutex> g(seenMutex);
        seen += now;
        last = now;
      }
      kkt::test::wait_until([] { return false; }, 2, 1);
    }
  });
  ASSERT_GE(SimStatus("unsent"), 1);
  SvcSettings_Set("conn", "Default", "3");  // Ethernet preselected
  std::string info;
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}),
        OnBox(KX_CP1251("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ"), {kEnter}, [&] { info = svcscreen::BoxText(); })});
  Dlg_OfdConn(Svc_Notifier(), nullptr);
  WaitUser();
  watching = false;
  watcher.join();
  // the worker stopped behind the service program's own box
  EXPECT_NE(seen.find("ПОДОЖДИТЕ ЗАВЕРШЕНИЯ ОБМЕНА С ОФД"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ПОТОКА"), std::string::npos);
  EXPECT_EQ(SimStatus("unsent"), 0);
  EXPECT_NE(info.find(KX_CP1251("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ")), std::string::npos) << info;
  EXPECT_EQ(Conn_IsActive(), 0);
  mxml_node_t* conn = SvcSettings_GetNode("settings/connections/conn");
  ASSERT_NE(conn, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(conn, "name"), "ETH1");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "type"), "ETH1");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "dhcp"), "1");
  // the peer saw the header with the drive's number, over the link's address
  const std::string log = peer.log();
  EXPECT_NE(log.find("127.0.0.2:"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("fn=\"") + Svc_FnNumber() + "\""), std::string::npos) << log;
  const unsigned ffd = Svc_ReadFfdVersion();
  const char* version = ffd == 0 ? "version=01 00" : ffd == 2 ? "version=01 05" : "version=01 10";
  EXPECT_NE(log.find(version), std::string::npos) << ffd << "\n" << log;
  // nothing waits now: the box, no link
  User({OnBox(KX_CP1251("НЕТ ДОКУМЕНТОВ ОЖИДАЮЩИХ ОТПРАВКУ НА ОФД"), {kEnter})});
  Dlg_OfdConn(Svc_Notifier(), nullptr);
  WaitUser();
  EXPECT_EQ(Conn_IsActive(), 0);
}

// conn/Default preselects the type menu's item: 2 Wi-Fi, else GPRS.
TEST_F(ConnScreens, DefaultValuePreselectsTheConnectionType) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const struct {
    const char* value;  // null: none stored
    int item;
  } cases[] = {{"2", 1}, {"7", 0}, {nullptr, 0}, {"3", 2}};
  for (const auto& c : cases) {
    SvcSettings_Reset();
    SvcSettings_Load();
    SvcSettings_Create();
    if (c.value) SvcSettings_Set("conn", "Default", c.value);
    int seen = -2;
    User({{[] { return svcscreen::Header() == KX_CP1251("ТИП СОЕДИНЕНИЯ") && svcscreen::BoxText().empty(); },
           {kEscape},
           [&] { seen = Selected(); }}});
    EXPECT_EQ(Svc_ConnConnect(Svc_ConnNotifier(), nullptr), -1);
    WaitUser();
    EXPECT_EQ(seen, c.item) << (c.value ? c.value : "none");
    EXPECT_EQ(Conn_IsActive(), 0);
  }
}

// The exchange against a peer that closes after the header, stays silent
// or resets: the error line names the server; Escape breaks it off ("ОБМЕН
// ПРЕРВАН"); the documents still wait; the link is down after.
TEST_F(ConnScreens, ErrorLinesNameTheServerAndEscapeBreaksOff) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const long unsent = SimStatus("unsent");
  ASSERT_GE(unsent, 1);
  for (const char* fault : {"closehdr", "silent", "reset"}) {
    // an empty settings file each time: the default connection again
    unlink(root.path("/home/user0/kkt/kktdata/kktsettings.xml").c_str());
    SvcSettings_Reset();
    SvcSettings_Load();
    SvcSettings_Create();
    SvcSettings_Set("conn", "Default", "3");
    ASSERT_EQ(peer.ctl("clear"), "ok");
    ASSERT_EQ(peer.ctl(std::string("fault ") + fault + " count=always"), "ok");
    std::string info, title;
    User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}),
          {[] { return svcscreen::WidgetText("info").find(KX_CP1251("СЕРВЕР: 127.0.0.1:")) != std::string::npos; },
           {kEscape},
           {}},
          OnBox(KX_CP1251("СЕРВЕР: 127.0.0.1:"), {kEnter}, [&] {
            info = svcscreen::BoxText();
            title = svcscreen::Header();
          })});
    Dlg_OfdConn(Svc_Notifier(), nullptr);
    WaitUser();
    EXPECT_EQ(title, KX_CP1251("ОБМЕН ПРЕРВАН")) << fault;
    EXPECT_NE(info.find(KX_CP1251("ОШИБКА: ")), std::string::npos) << fault << "\n" << info;
    EXPECT_NE(info.find(KX_CP1251("СЕРВЕР: 127.0.0.1:") + std::to_string(peer.port)), std::string::npos) << info;
    EXPECT_EQ(SimStatus("unsent"), unsent) << fault;
    EXPECT_EQ(Conn_IsActive(), 0) << fault;
  }
}

// The editor with no profile: "edit" leads into a new one (its name and
// type form), cancelling it stores nothing.
TEST_F(ConnScreens, EditingWithNoProfileLeadsIntoANewOne) {
  ASSERT_NO_FATAL_FAILURE(Start());
  User({OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEnter}), OnHeader(KX_CP1251("НОВОЕ СОЕДИНЕНИЕ"), {kEscape}),
        OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape})});
  Dlg_ConnSetParam(Svc_Notifier(), nullptr);
  WaitUser();
  EXPECT_EQ(SvcSettings_GetNode("settings/connections/conn"), nullptr);
}

// The chooser by purpose: with no profile (no section, or an empty one)
// renaming and deleting say so and editing goes on as a new profile without
// a box; with no settings tree every purpose names the file.
TEST_F(ConnScreens, ChooserBoxesFollowThePurpose) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string none = KX_CP1251("НЕТ НАСТРОЕННЫХ СОЕДИНЕНИЙ");
  const std::string noFile = KX_CP1251("ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ИСПОРЧЕН\nkktsettings.xml");
  const struct {
    const char* settings;  // null: no tree at all
    int downs;             // 0 edit, 1 rename, 3 delete
    const std::string* box;  // null: no box, the new profile's form instead
  } cases[] = {{"<settings/>", 0, nullptr},         {"<settings><connections/></settings>", 0, nullptr},
               {"<settings/>", 1, &none},           {"<settings><connections/></settings>", 1, &none},
               {"<settings/>", 3, &none},           {"<settings><connections/></settings>", 3, &none},
               {nullptr, 1, &noFile},               {nullptr, 3, &noFile}};
  for (const auto& c : cases) {
    SvcSettings_Reset();
    if (c.settings) {
      root.write_file("/home/user0/kkt/kktdata/kktsettings.xml",
                      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.settings + "\n");
      SvcSettings_Load();
      ASSERT_NE(SvcSettings_Root(), nullptr);
    }
    std::vector<uint32_t> keys(c.downs, kDown);
    keys.push_back(kEnter);
    std::string seen;
    std::vector<svcscreen::Step> steps = {OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), keys)};
    if (c.box)
      steps.push_back(OnBox(*c.box, {kEnter}, [&] { seen = svcscreen::BoxText(); }));
    else
      steps.push_back(OnHeader(KX_CP1251("НОВОЕ СОЕДИНЕНИЕ"), {kEscape}));
    steps.push_back(OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape}));
    User(steps);
    Dlg_ConnSetParam(Svc_Notifier(), nullptr);
    WaitUser();
    if (c.box) {
      EXPECT_EQ(seen, *c.box) << (c.settings ? c.settings : "no tree") << " " << c.downs;
    }
  }
}

// Editing leaves the record at the edited profile's type; deleting keeps
// it while a profile remains and clears it with the last one.
TEST_F(ConnScreens, EditKeepsTheTypeAndDeletingTheLastClearsIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SvcSettings_Reset();
  root.write_file("/home/user0/kkt/kktdata/kktsettings.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><connections>"
                  "<conn name=\"LAN\" type=\"ETH1\" dhcp=\"1\"/><conn name=\"LAN2\" type=\"ETH1\" dhcp=\"1\"/>"
                  "</connections></settings>\n");
  SvcSettings_Load();
  ASSERT_EQ(Conn_Record()->type, CONN_NONE);
  User({OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEnter}), OnHeader(KX_CP1251("ВЫБОР СОЕДИНЕНИЯ"), {kEnter}),
        OnHeader("ETHERNET", {kEnter}), OnBox(KX_CP1251("ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ"), {kEnter}),
        OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape})});
  Dlg_ConnSetParam(Svc_Notifier(), nullptr);
  WaitUser();
  EXPECT_EQ(Conn_Record()->type, CONN_ETH1);
  const struct {
    const char* left;  // the profile still stored, null: none
    uint16_t type;
  } deletes[] = {{"LAN2", CONN_ETH1}, {nullptr, CONN_NONE}};
  for (const auto& d : deletes) {
    User({OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kDown, kDown, kDown, kEnter}),
          OnHeader(KX_CP1251("ВЫБОР СОЕДИНЕНИЯ"), {kEnter}), OnBox(KX_CP1251("УДАЛИТЬ СОЕДИНЕНИЕ"), {kEnter}),
          OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape})});
    Dlg_ConnSetParam(Svc_Notifier(), nullptr);
    WaitUser();
    mxml_node_t* conn = SvcSettings_GetNode("settings/connections/conn");
    if (d.left) {
      ASSERT_NE(conn, nullptr);
      EXPECT_STREQ(mxmlElementGetAttr(conn, "name"), d.left);
    } else {
      EXPECT_EQ(conn, nullptr);
    }
    EXPECT_EQ(Conn_Record()->type, d.type) << (d.left ? d.left : "none left");
  }
  EXPECT_EQ(root.read_file("/home/user0/kkt/kktdata/kktsettings.xml").find("LAN"), std::string::npos);
}

// A new Wi-Fi profile first scans: the access point menu, its key and the
// join; the profile is stored at once with what was found (the addresses
// zero under DHCP) and the module is let go.  When the scan finds nothing
// the three pages follow with the security mode unknown (7).
TEST_F(ConnScreens, NewWifiProfileTakesWhatTheScanFound) {
  ASSERT_NO_FATAL_FAILURE(Start());
  root.write_file("/etc/terminal.ctl",
                  "wifi_power=0\nwifi_scan=Office:3,Guest:0\nwifi_join=1\nwifi_status=0*2,1\nwlan0=127.0.0.4\n");
  pos_reset_terminal();
  User({OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kDown, kDown, kEnter}), OnHeader(KX_CP1251("НОВОЕ СОЕДИНЕНИЕ"), {kEnter}),
        OnHeader(KX_CP1251("ВЫБОР WIFI ТОЧКИ"), {kEnter}),
        svcscreen::OnWidget("pass", {'1', '2', '3', '4', '5', '6', '7', '8', kEnter}),
        OnBox(KX_CP1251("ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ"), {kEnter}), OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape})});
  Dlg_ConnSetParam(Svc_Notifier(), nullptr);
  WaitUser();
  mxml_node_t* conn = SvcSettings_GetNode("settings/connections/conn");
  ASSERT_NE(conn, nullptr);
  const struct {
    const char* attr;
    const char* value;
  } stored[] = {{"name", "НОВОЕ"}, {"type", "WIFI"}, {"apn", "Office"}, {"sec", "3"},      {"pass", "12345678"},
                {"timeout", "45"}, {"dhcp", "1"},    {"ip", "0.0.0.0"}, {"mask", "0.0.0.0"}, {"gw", "0.0.0.0"},
                {"dns", "0.0.0.0"}};
  for (const auto& a : stored) {
    const char* v = mxmlElementGetAttr(conn, a.attr);
    EXPECT_STREQ(v ? v : "(none)", a.value) << a.attr;
  }
  const std::string log = root.read_file("/var/pos/events.log");
  const size_t join = log.find("wifi_connect_ssid");
  ASSERT_NE(join, std::string::npos) << log;
  EXPECT_NE(log.find("wifi_disconnect", join), std::string::npos) << log;
  EXPECT_NE(log.find("wifi_power_control 0", join), std::string::npos) << log;
  EXPECT_EQ(Conn_GetMode(), 0);

  // nothing in range: the error, then the pages with mode 7 preset
  SvcSettings_Reset();
  unlink(root.path("/home/user0/kkt/kktdata/kktsettings.xml").c_str());
  SvcSettings_Load();
  SvcSettings_Create();
  root.write_file("/etc/terminal.ctl", "wifi_power=0\nwifi_scan=\n");
  pos_reset_terminal();
  User({OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kDown, kDown, kEnter}), OnHeader(KX_CP1251("НОВОЕ СОЕДИНЕНИЕ"), {kEnter}),
        OnBox(KX_CP1251("Не найдены WiFi AP"), {kEnter}), OnHeader("WIFI (1/3)", {'2', '4', kEnter}),
        OnHeader("WIFI (2/3)", {kEnter}), OnHeader("WIFI (3/3)", {kEnter}), OnBox(KX_CP1251("ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ"), {kEnter}),
        OnHeader(KX_CP1251("СОЕДИНЕНИЯ"), {kEscape})});
  Dlg_ConnSetParam(Svc_Notifier(), nullptr);
  WaitUser();
  conn = SvcSettings_GetNode("settings/connections/conn");
  ASSERT_NE(conn, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(conn, "apn"), "24");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "sec"), "7");
}

// A default Wi-Fi connection through the stand-in's module: the access
// point menu, the key form, the join; the profile keeps the security mode
// also under the name the profile reader reads.
TEST_F(ConnScreens, DefaultWifiConnectionKeepsItsSecurityForTheNextConnect) {
  ASSERT_NO_FATAL_FAILURE(Start());
  root.write_file("/etc/terminal.ctl",
                  "wifi_power=0\nwifi_scan=Office:3,Guest:0\nwifi_join=1\nwifi_status=0*2,1\nwlan0=127.0.0.4\n");
  SvcSettings_Set("conn", "Default", "2");
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}), OnHeader(KX_CP1251("ВЫБОР WIFI ТОЧКИ"), {kEnter}),
        svcscreen::OnWidget("pass", {'1', '2', '3', '4', '5', '6', '7', '8', kEnter})});
  EXPECT_EQ(Svc_ConnConnect(Svc_ConnNotifier(), nullptr), 0);
  WaitUser();
  EXPECT_EQ(Conn_IsActive(), 1);
  mxml_node_t* conn = SvcSettings_GetNode("settings/connections/conn");
  ASSERT_NE(conn, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(conn, "name"), "WIFI");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "apn"), "Office");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "encrypt"), "3");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "sec"), "3");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "pass"), "12345678");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "timeout"), "45");
  Conn_Disconnect();
  EXPECT_EQ(Conn_IsActive(), 0);
}

// A default GPRS connection (no Default value) through the stand-in's modem:
// the carrier menu must end with OK (a cancel gives -2), then the profile
// named GPRS with the carrier's APN; the carrier menu's cancel stores nothing.
TEST_F(ConnScreens, DefaultGprsConnectionThroughTheCarrierMenu) {
  ASSERT_NO_FATAL_FAILURE(Start());
  root.write_file("/etc/terminal.ctl", "power_on=0\nattach=0\nppp_open=0\nppp0=127.0.0.3\n");
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}), OnHeader(KX_CP1251("ОПЕРАТОР МОБ.СВЯЗИ"), {kEscape})});
  EXPECT_EQ(Svc_ConnConnect(Svc_ConnNotifier(), nullptr), -2);
  WaitUser();
  EXPECT_EQ(SvcSettings_GetNode("settings/connections/conn"), nullptr);
  EXPECT_EQ(Conn_IsActive(), 0);
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}), OnHeader(KX_CP1251("ОПЕРАТОР МОБ.СВЯЗИ"), {kEnter})});
  EXPECT_EQ(Svc_ConnConnect(Svc_ConnNotifier(), nullptr), 0);
  WaitUser();
  EXPECT_EQ(Conn_IsActive(), 1);
  mxml_node_t* conn = SvcSettings_GetNode("settings/connections/conn");
  ASSERT_NE(conn, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(conn, "name"), "GPRS");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "type"), "GPRS");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "apn"), "internet.mts.ru");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "number"), "*99#");
  EXPECT_STREQ(mxmlElementGetAttr(conn, "timeout"), "45");
  Conn_Disconnect();
}

// USSD on the stand-in's modem: the answer decoded, no slot choice with one
// slot; six failed requests give the text with the last result.
TEST_F(ConnScreens, UssdAnswerAndItsFailure) {
  ASSERT_NO_FATAL_FAILURE(Start());
  root.write_file("/etc/terminal.ctl",
                  "power_on=0\nussd=04110430043B0430043D0441003A0020003100300030002E0030003000200440002E\n");
  bool slotShown = true;
  std::string answer;
  User({{[] { return svcscreen::HasWidget("ussd") && svcscreen::BoxText().empty(); },
         {'1', '0', '0', kEnter},
         [&] {
           auto* w = dynamic_cast<zuWidget*>(zuUI::GetUI()->modalForm.load()->GetByName("slot"));
           slotShown = w != nullptr && w->IsVisible();
         }},
        OnBox(KX_CP1251("Баланс: 100.00 р."), {kEnter}, [&] { answer = svcscreen::BoxText(); })});
  Dlg_Ussd(Svc_Notifier(), nullptr);
  WaitUser();
  EXPECT_FALSE(slotShown);
  EXPECT_EQ(answer, KX_CP1251("Баланс: 100.00 р."));
  root.write_file("/etc/terminal.ctl", "power_on=0\nussd_result=-5\n");
  User({{[] { return svcscreen::HasWidget("ussd") && svcscreen::BoxText().empty(); }, {'5', kEnter}, {}},
        OnBox(KX_CP1251("Ошибка получения ответа беспроводного модуля -5"), {kEnter})});
  Dlg_Ussd(Svc_Notifier(), nullptr);
  WaitUser();
  const std::string log = root.read_file("/var/pos/events.log");
  size_t n = 0;
  for (size_t at = 0; (at = log.find("wnet_ussd_cmd", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 1u + 6u) << log;
}

}  // namespace
