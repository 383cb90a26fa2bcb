// The menu keys over a link of the scripted terminal: the Ethernet profile of
// the ofd element (its interface on 127.0.0.2), the drive simulator, the real
// service and the OFD peer.
#include <gtest/gtest.h>
#include <mxml.h>

#include "fiscal_e2e.h"
#include "link_fixture.h"
#include "ofd_fiscal.h"
#include "ofd_testkit.h"
#include "libpos.h"

using namespace fre2e;

namespace {

mxml_node_t* g_tree = nullptr;

class MenuKeys : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    if (HasFatalFailure()) return;
    FR_StartChecks(nullptr);
    OFD_BindDrive(OFD_FiscalDrive());
    ASSERT_TRUE(peer.start());
    KxCommand c;
    ASSERT_GT(c.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(peer.port), 60, 2, 2), 0);
    ASSERT_EQ(Do(c), 0);
    pos_reset_terminal();
    Conn_Reset();
    g_tree = mxmlLoadString(nullptr,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cortalyfn><connections>"
                            "<conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\"/></connections>"
                            "<shift><ofd name=\"Офис\" mode=\"1\"/></shift></cortalyfn>",
                            MXML_OPAQUE_CALLBACK);
    ASSERT_NE(g_tree, nullptr);
    ConnSettings s;
    s.root = []() { return g_tree; };
    s.save = []() { return 0; };
    Conn_BindSettings(s);
    root.write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  }
  void TearDown() override {
    OFD_StopThread(nullptr);
    OFD_BindDrive(nullptr);
    Conn_Reset();
    pos_reset_terminal();
    if (g_tree) mxmlDelete(g_tree);
    g_tree = nullptr;
    peer.stop();
    FiscalLayer::TearDown();
  }
  ofdtest::Peer peer{root};
  linktest::FakeNotifier conn;
};

TEST_F(MenuKeys, TransferAutoBringsTheOfdLinkUpForTheDialogAndTakesItDownAfter) {
  OpenShift();
  ofdtest::RecordingUi ui;
  OFD_TransferAuto(&ui, &conn, nullptr);
  EXPECT_EQ(SimValue("unsent"), 0);
  EXPECT_TRUE(ui.HasLine("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ"));
  EXPECT_EQ(Conn_IsActive(), 0);  // it was down before
  // the worker's socket was bound to the link's address
  EXPECT_NE(peer.log().find("127.0.0.2:"), std::string::npos) << peer.log();
}

TEST_F(MenuKeys, TransferAutoLeavesALinkThatWasUpAsItWas) {
  ASSERT_EQ(Conn_Connect(&conn, "Офис"), 0);
  ofdtest::RecordingUi ui;
  OFD_TransferAuto(&ui, &conn, nullptr);
  EXPECT_EQ(SimValue("unsent"), 0);
  EXPECT_EQ(Conn_IsActive(), 1);
  // nothing waits now: the notice, closing by itself, and no dialog
  ofdtest::RecordingUi again;
  OFD_TransferAuto(&again, &conn, nullptr);
  ASSERT_EQ(again.boxes.size(), 1u);
  EXPECT_EQ(again.boxes[0].title, "ВНИМАНИЕ");
  EXPECT_EQ(again.boxes[0].text, "НЕТ ДОКУМЕНТОВ ОЖИДАЮЩИХ ОТПРАВКУ НА ОФД");
  EXPECT_EQ(again.boxes[0].autoclose, 3000u);
  EXPECT_FALSE(again.opened);
  Conn_Disconnect();
}

TEST_F(MenuKeys, TransferManualConnectsAndDisconnectsAfter) {
  conn.menu_answers.push_back(0);  // the profile, should a menu be asked
  ofdtest::RecordingUi ui;
  OFD_TransferManual(&ui, &conn, nullptr);
  EXPECT_EQ(SimValue("unsent"), 0);
  EXPECT_EQ(Conn_IsActive(), 0);
  EXPECT_NE(peer.log().find("127.0.0.2:"), std::string::npos) << peer.log();
}

}  // namespace
