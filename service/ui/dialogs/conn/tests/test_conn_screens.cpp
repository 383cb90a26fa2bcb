// The service program's connections and manual OFD exchange on the real
// toolkit headless, with the real service, the drive simulator, the OFD peer
// on loopback and the platform stand-in's Ethernet mapped to 127.0.0.2.
#include "conn.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "ofd_testkit.h"
#include "screen_fixture.h"
#include "svc_conn.h"
#include "zuMenu.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using svcscreen::OnBox;
using svcscreen::OnHeader;

constexpr uint32_t kEnter = 13, kEscape = 27;

class ConnScreens : public svcscreen::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"kkt_dlg_ofd.xml", "kkt_dlg_conn_wait.xml", "kkt_menu_conn.xml", "kkt_dlg_conn_type.xml",
                          "kkt_dlg_conn_eth.xml", "kkt_dlg_ussd.xml"}) {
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
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_GE(SimStatus("unsent"), 1);
  SvcSettings_Set("conn", "Default", "3");  // Ethernet preselected
  std::string info;
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}),
        OnBox(KX_CP1251("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ"), {kEnter}, [&] { info = svcscreen::BoxText(); })});
  Dlg_OfdConn(Svc_Notifier(), nullptr);
  WaitUser();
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

// The exchange against a silent peer: the error line names the server;
// Escape breaks it off ("ОБМЕН ПРЕРВАН"); the document still waits.
TEST_F(ConnScreens, ErrorLinesNameTheServerAndEscapeBreaksOff) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const long unsent = SimStatus("unsent");
  ASSERT_GE(unsent, 1);
  ASSERT_EQ(peer.ctl("fault closehdr count=always"), "ok");
  SvcSettings_Set("conn", "Default", "3");
  std::string info;
  User({OnHeader(KX_CP1251("ТИП СОЕДИНЕНИЯ"), {kEnter}),
        {[] { return svcscreen::WidgetText("info").find(KX_CP1251("СЕРВЕР: 127.0.0.1:")) != std::string::npos; },
         {kEscape},
         {}},
        OnBox(KX_CP1251("СЕРВЕР: 127.0.0.1:"), {kEnter}, [&] { info = svcscreen::BoxText(); })});
  Dlg_OfdConn(Svc_Notifier(), nullptr);
  WaitUser();
  EXPECT_NE(info.find(KX_CP1251("ОШИБКА: ")), std::string::npos) << info;
  EXPECT_NE(info.find(KX_CP1251("СЕРВЕР: 127.0.0.1:") + std::to_string(peer.port)), std::string::npos) << info;
  EXPECT_EQ(SimStatus("unsent"), unsent);
  EXPECT_EQ(Conn_IsActive(), 0);
}

}  // namespace
