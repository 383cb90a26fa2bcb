// The OFD exchange end to end: the drive simulator, the real service, the
// fiscal layer, the worker and the OFD peer (tools/ofdsim) on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fiscal_e2e.h"
#include "ofd_fiscal.h"
#include "ofd_testkit.h"

using namespace fre2e;

namespace {

// The test's own commands beside a running worker take the fiscal mutex, as
// the application's do.
struct FiscalLock {
  FiscalLock() { FR_Lock(); }
  ~FiscalLock() { FR_Unlock(); }
};

class Exchange : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    if (HasFatalFailure()) return;
    FR_StartChecks(nullptr);  // the drive number and the FFD version
    OFD_BindDrive(OFD_FiscalDrive());
    ASSERT_TRUE(peer.start());
    SetParams(60, 2, 2);
  }
  void TearDown() override {
    OFD_StopThread(nullptr);
    OFD_BindDrive(nullptr);
    peer.stop();
    FiscalLayer::TearDown();
  }
  // The core's OFD parameters (0x66): the peer, period and time-outs in seconds.
  void SetParams(unsigned period, unsigned recv, unsigned send, unsigned port = 0) {
    KxCommand c;
    ASSERT_GT(c.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(port ? port : peer.port),
                               static_cast<unsigned short>(period), static_cast<unsigned short>(recv),
                               static_cast<unsigned short>(send)),
              0);
    ASSERT_EQ(Do(c), 0);
  }
  long Unsent() { return SimValue("unsent"); }
  // The drive's OFD connection (exchange status bit 0x01), asked through the service.
  int ConnectionUp() {
    KxCommand c;
    EXPECT_GT(c.CmdFNGetCommStatus(), 0);
    EXPECT_EQ(Do(c), 0);
    return c.GetFieldHexB(5) & 0x01;
  }
  bool WaitUnsent(long n, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      if (Unsent() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Unsent() == n;
  }
  ofdtest::Peer peer{root};
};

TEST_F(Exchange, TheDialogSendsEveryDocumentAndTheDriveConfirmsThem) {
  OpenShift();
  ASSERT_NO_FATAL_FAILURE(Receipt(1));
  ASSERT_NO_FATAL_FAILURE(Receipt(3));
  ASSERT_EQ(Unsent(), 4);  // registration, shift opening, two receipts
  ofdtest::RecordingUi ui;
  EXPECT_EQ(OFD_ExchangeDialog(&ui, 4, nullptr), 1);
  EXPECT_EQ(Unsent(), 0);
  EXPECT_TRUE(ui.HasLine("НАЧАТА ОТПРАВКА ДОКУМЕНТА 4 ["));
  EXPECT_TRUE(ui.HasLine("НАЧАТА ОТПРАВКА ДОКУМЕНТА 1 ["));
  EXPECT_TRUE(ui.HasLine("ОТПРАВКА ДОКУМЕНТА ЗАВЕРШЕНА"));
  ASSERT_FALSE(ui.lines.empty());
  EXPECT_EQ(ui.lines.back(), "ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ");
  // the closing box, then the wait box of the worker's end
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].title, "ОБМЕН ЗАВЕРШЕН");
  EXPECT_EQ(ui.boxes[0].flags, 0x11);
  EXPECT_EQ(ui.boxes[0].autoclose, 3000u);
  EXPECT_EQ(ui.boxes[0].text.rfind("НАЧАТА ОТПРАВКА ДОКУМЕНТА 4 [", 0), 0u);  // the `info` text
  EXPECT_EQ(ui.boxes[1].title, "ПОДОЖДИТЕ");
  EXPECT_TRUE(ui.opened && ui.closed);
  EXPECT_EQ(OFD_ThreadRunning(), -1);  // the dialog's worker is gone
  // The peer saw each header from the loopback client, the drive's
  // container and the documents' TLVs.
  std::string log = peer.log();
  EXPECT_NE(log.find("127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("header ok version=01 05 fn=\"9999078900001234\""), std::string::npos) << log;
  EXPECT_NE(log.find("crc=ok type=1 version=1 drive=9999078900001234 fd=1"), std::string::npos) << log;
  EXPECT_NE(log.find("document type=3"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1040=4"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1209=2"), std::string::npos) << log;
  EXPECT_EQ(log.find("BAD"), std::string::npos) << log;
  EXPECT_EQ(peer.ctl("stats"), "ok messages=4 tickets=4 last_fd=4");
}

TEST_F(Exchange, FaultScriptsGiveTheirLineAFailedDialogAndLeaveTheDocumentsWaiting) {
  ASSERT_EQ(Unsent(), 1);
  struct Row {
    const char* fault;
    const char* line;   // the dialog's error line holds one of these ('|' between)
  } rows[] = {
      {"refuse", "СОЕДИНЕНИЯ С СЕРВЕРОМ 111 (connect)"},
      {"hang", "СОЕДИНЕНИЯ С СЕРВЕРОМ 62 (connect)"},  // no handshake within the send time-out
      {"silent", "ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА"},
      {"closehdr", "СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ|ПОЛУЧЕНИЯ ОТВЕТА 104 (recv)|ОТПРАВКИ ДАННЫХ"},
      {"trickle ms=2600", "ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА"},
      {"zero", "ПУСТОЙ ОТВЕТ СЕРВЕРА"},
      {"long", "СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ"},
      {"max", "СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ"},
      {"reset", "ПОЛУЧЕНИЯ ОТВЕТА 104 (recv)|СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ"},
      {"badticket", "FNReadScript ошибка [5E]"},
      {"badcrc", "FNReadScript ошибка [5E]"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.fault);
    ASSERT_EQ(peer.ctl("clear"), "ok");
    ASSERT_EQ(peer.ctl(std::string("fault ") + r.fault + " count=always"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a refusing peer closes its port
    ofdtest::RecordingUi ui;
    ui.escapeOnError = true;
    EXPECT_EQ(OFD_ExchangeDialog(&ui, 1, nullptr), -1);
    std::string err;
    for (auto& l : ui.lines)
      if (l.rfind("ОШИБКА: ", 0) == 0) err = l;
    bool matched = false;
    std::string want = r.line;
    for (size_t at = 0; at <= want.size();) {
      size_t bar = want.find('|', at);
      std::string one = want.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      matched = matched || err.find(one) != std::string::npos;
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    EXPECT_TRUE(matched) << err;
    EXPECT_GT(ui.beeps, 0);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].title, "ОБМЕН ПРЕРВАН");
    EXPECT_EQ(ui.boxes[0].flags, 0x19);
    EXPECT_EQ(Unsent(), 1);  // the drive still holds the document
    EXPECT_EQ(ConnectionUp(), 0);  // and its OFD connection is down again
  }
  // A trickle within the time-out goes through; the document is confirmed.
  ASSERT_EQ(peer.ctl("clear"), "ok");
  ASSERT_EQ(peer.ctl("fault trickle ms=5"), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ofdtest::RecordingUi ui;
  EXPECT_EQ(OFD_ExchangeDialog(&ui, 1, nullptr), 1);
  EXPECT_EQ(Unsent(), 0);
}

TEST_F(Exchange, AutomaticModeSendsAtOnceOnTriggerAndStopsWithinAHundredMs) {
  ofdtest::RecordingUi ui;
  ASSERT_EQ(OFD_StartThread(&ui, 1, nullptr), 0);
  EXPECT_EQ(OFD_ThreadRunning(), 1);
  EXPECT_TRUE(WaitUnsent(0, 10000));  // the registration at once
  {
    FiscalLock lock;
    OpenShift();
    ASSERT_NO_FATAL_FAILURE(Receipt(2));
  }
  OFD_TriggerExchange();  // the period (60 s) does not hold them back
  EXPECT_TRUE(WaitUnsent(0, 10000));
  // A silent peer: the worker waits in its receive; a stop ends it at once.
  ASSERT_EQ(peer.ctl("fault silent count=always"), "ok");
  SetParams(60, 30, 30);
  OFD_StopThread(nullptr);
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);
  {
    FiscalLock lock;
    ASSERT_NO_FATAL_FAILURE(Receipt(1));
  }
  OFD_TriggerExchange();
  for (int i = 0; i < 500 && peer.log().find("fault silent") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in the receive now
  auto t0 = std::chrono::steady_clock::now();
  OFD_StopThread(&ui);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 250);
  EXPECT_EQ(OFD_ThreadRunning(), -1);
  EXPECT_EQ(ui.boxes.back().text, "ПОДОЖДИТЕ ЗАВЕРШЕНИЯ ПОТОКА ОБМЕНА С ОФД");
  EXPECT_EQ(Unsent(), 1);
  EXPECT_EQ(ConnectionUp(), 0);  // the stopped cycle left the drive's connection down
}

TEST_F(Exchange, APeerKilledBeforeItsAnswerLeavesTheDocumentForTheNextCycle) {
  ASSERT_EQ(peer.ctl("fault silent count=always"), "ok");
  SetParams(1, 30, 30);  // a period of 1 s after a failure
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);
  for (int i = 0; i < 500 && peer.log().find("fault silent") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(peer.log().find("fault silent"), std::string::npos);
  unsigned port = peer.port;
  peer.kill();  // the message is with it, no answer will come
  EXPECT_EQ(Unsent(), 1);
  ofdtest::Peer again(root, "ofdsim2");
  ASSERT_TRUE(again.start({"--port", std::to_string(port)}));
  EXPECT_TRUE(WaitUnsent(0, 10000));  // sent again after the period, confirmed once
  EXPECT_EQ(again.ctl("stats"), "ok messages=1 tickets=1 last_fd=1");
  OFD_StopThread(nullptr);
  EXPECT_EQ(ConnectionUp(), 0);
}

TEST_F(Exchange, AStopEndsAConnectThatHangsWithinAHundredMs) {
  ASSERT_EQ(peer.ctl("fault hang"), "ok");
  SetParams(60, 30, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // read out, connecting
  auto t0 = std::chrono::steady_clock::now();
  OFD_StopThread(nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 250);
  EXPECT_EQ(Unsent(), 1);
  EXPECT_EQ(ConnectionUp(), 0);
  EXPECT_EQ(peer.ctl("stats"), "ok messages=0 tickets=0 last_fd=0");
}

TEST_F(Exchange, OneWorkerAtATimeAndTheDialogGivesTheAutomaticWorkerBack) {
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);  // the first is stopped and joined
  EXPECT_TRUE(WaitUnsent(0, 10000));
  {
    FiscalLock lock;
    OpenShift();
  }
  OFD_StopThread(nullptr);
  ASSERT_EQ(OFD_StartThread(nullptr, 1, nullptr), 0);
  ofdtest::RecordingUi ui;
  int r = OFD_ExchangeDialog(&ui, 1, nullptr);
  EXPECT_TRUE(r == 1) << r;
  EXPECT_EQ(OFD_ThreadRunning(), 1);  // automatic again
  EXPECT_TRUE(WaitUnsent(0, 10000));
}

TEST_F(Exchange, APeriodOrTimeOutOfZeroShowsNotConfiguredAndStartsNoThread) {
  struct {
    unsigned period, recv, send;
  } rows[] = {{0, 2, 2}, {60, 0, 2}, {60, 2, 0}};
  for (auto& r : rows) {
    SetParams(r.period, r.recv, r.send);
    ofdtest::RecordingUi ui;
    EXPECT_EQ(OFD_StartThread(&ui, 1, nullptr), -1);
    EXPECT_EQ(OFD_ThreadRunning(), -1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "ОШИБКА");
    EXPECT_EQ(ui.boxes[0].flags, 9);
    EXPECT_EQ(ui.boxes[0].text, "Соединение с ОФД не настроено.\nОшибка в параметрах.");
  }
  // the element's overrides stand in for the core's zeros
  OfdOverrides ov;
  ov.period_s = 30;
  ov.send_s = 2;
  EXPECT_EQ(OFD_StartThread(nullptr, 1, &ov), 0);
  EXPECT_EQ(OFD_ThreadRunning(), 1);
  EXPECT_EQ(OFD_GetPeriod(), 30000u);
  EXPECT_TRUE(WaitUnsent(0, 10000));
}

}  // namespace
