// The register as its users run it: "kkt 3" on a device root that starts
// empty, its drive the simulator registered for sale (by the simulator's own
// test client, not by the core); commands built and parsed by the client
// library and sent on the service queue; the print read back from the
// printer's pictures; power cuts of the server (SIGKILL) and of the drive
// (its power-cut faults).
#pragma once

#include <string>
#include <vector>

#include "KxCommand.h"
#include "kkt/clock.h"
#include "cmos.h"
#include "docs_totals.h"
#include "fiscal_service.h"
#include "print_reader.h"
#include "prn_decode.h"

namespace e2etest {

using coretest::Answer;

class ServiceDrive : public fiscaltest::FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    if (HasFatalFailure()) return;
    Drive([](fiscaltest::Line& line) { ASSERT_NE(fiscaltest::RegisterDrive(line), 0u); });
    if (HasFatalFailure()) return;
    sim->ctl("history clear");
    StartServer();
  }
  // The service started, and its start-up ended: the core answers its
  // monitor state as soon as its thread runs, but serves commands only after
  // the start-up check and the start pass (which settle what a cut left).
  void StartServer() {
    ASSERT_NO_FATAL_FAILURE(FiscalService::StartServer());
    KxCommand c;
    ASSERT_GT(c.CmdGetDateTime(), 0);
    ASSERT_EQ(Do(c), 0);
  }
  // The service started while its drive gives no usable answer: the server
  // and its core run (the monitor state is answered), nothing waits for the
  // drive.
  void StartServerWithoutDrive() { ASSERT_NO_FATAL_FAILURE(FiscalService::StartServer()); }
  // The drive back after a power cut of its own (its state file kept), with
  // faults armed from its first request.
  void RestartSim(const std::vector<std::string>& faults = {}) {
    sim->wait_exit(5000);
    sim->stop();
    std::vector<std::string> args = {"--time", fiscaltest::NowIso()};
    for (auto& f : faults) args.insert(args.end(), {"--fault", f});
    sim->set_args(args);
    ASSERT_TRUE(sim->start());
  }
  std::string Ctl(const std::string& line) { return sim->ctl(line); }
  long SimValue(const std::string& key) { return SimStatus(key); }
  void Send(const std::string& data) { Post(data); }
  // A client command through the service; its main error (-1: no answer).
  // Late answers of the start's real-time polls are dropped, as a client
  // clears the queue before its exchange: a command's answer is a frame.
  int Do(KxCommand& c, int timeout_ms = 30000) {
    if (!c.GetBuffer()) return -1;
    KX_SERVICE_MSG m;
    while (msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT) >= 0) {
    }
    Post(std::string(c.GetBuffer(), c.GetLength()));
    std::string a;
    uint64_t end = kkt_monotonic_ms() + (uint64_t)timeout_ms;
    do {
      a = Receive((int)(end - kkt_monotonic_ms()));
    } while (!a.empty() && a[0] != coretest::STX && a != "<none>" && kkt_monotonic_ms() < end);
    if (c.SetPacket(a.data(), (unsigned)a.size()) <= 0) {
      ADD_FAILURE() << "no answer to the client's command: " << a;
      return -1;
    }
    return c.GetMainError();
  }
  std::string Field(KxCommand& c, int n) {
    char b[512] = {};
    c.GetFieldValue(n, b, sizeof b);
    return b;
  }
  // The image the server keeps in its file.
  std::string Image() { return root.read_file("/home/user0/kx/cmos.txt"); }
  static int64_t Money(const std::string& img, unsigned off) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | (uint8_t)img[off + i];
    return (int64_t)v;
  }
  static unsigned Word(const std::string& img, unsigned off) {
    return (uint8_t)img[off] | ((unsigned)(uint8_t)img[off + 1] << 8);
  }
  // The text lines of a print with codes between them: a line is read where
  // every cell of it is a glyph and one at least is not blank; the search
  // goes on a row at a time through what is not text.
  static std::string TextOf(const prntest::Rows& rows) {
    std::string all;
    for (int y = 0; y + 12 <= (int)rows.size();) {
      std::string line = prntest::ReadText(rows, y, 42);
      std::string t = layouttest::Trimmed(line);
      if (line.find('?') == std::string::npos && !t.empty()) {
        all += t + "\n";
        y += 14;
      } else {
        ++y;
      }
    }
    return all;
  }
  // Jobs with rows; the rows of those after the first n (waits for one).
  std::vector<kkt::test::PrintJob> Jobs() { return layouttest::JobsWithRows(root); }
  prntest::Rows RowsAfter(size_t n) {
    prntest::Rows rows;
    kkt::test::wait_until([&] { return Jobs().size() > n; }, 15000, 20);
    auto jobs = Jobs();
    for (size_t i = n; i < jobs.size(); ++i) rows.insert(rows.end(), jobs[i].rows.begin(), jobs[i].rows.end());
    return rows;
  }
  // The number of jobs once the printer has been quiet for 500 ms (at most
  // 15 s): a print may go on after the answer that started it, in more than
  // one job, and a job that comes late must not count as the next print's.
  size_t SettledJobs() {
    size_t n = Jobs().size();
    uint64_t start = kkt_now_ms(), quiet = start;
    while (kkt_now_ms() - quiet < 500 && kkt_now_ms() - start < 15000) {
      kkt_sleep_ms(50);
      size_t m = Jobs().size();
      if (m != n) {
        n = m;
        quiet = kkt_now_ms();
      }
    }
    return n;
  }
  // A sale receipt opened by IVANOV.
  void OpenSaleReceipt() {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  // The open receipt's item (one TEA at price), total and tender in cash.
  void PayOpenReceipt(const char* price) {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptItem("TEA", "", price, "1", "", 2, 4, 1, 0, 1, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptTotal(""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTender(0, price, "", ""), 0);
    ASSERT_EQ(Do(c), 0);
  }
  // A receipt opened and paid, not yet closed.
  void PaidReceipt(const char* price) {
    ASSERT_NO_FATAL_FAILURE(OpenSaleReceipt());
    PayOpenReceipt(price);
  }
  // The open receipt's item, total, tender and close.
  void FinishReceipt(const char* price) {
    PayOpenReceipt(price);
    if (HasFatalFailure()) return;
    KxCommand c;
    ASSERT_GT(c.CmdReceiptClose(), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  // A receipt opened and paid, its close built in `close` but not sent, and
  // the drive's command history cleared for what the close makes of it.
  void PaidReceiptToClose(const char* price, KxCommand& close) {
    PaidReceipt(price);
    if (HasFatalFailure()) return;
    ASSERT_GT(close.CmdReceiptClose(), 0);
    Ctl("history clear");
  }
  // A whole receipt: opened, paid and closed.
  void Receipt(const char* price) {
    ASSERT_NO_FATAL_FAILURE(OpenSaleReceipt());
    FinishReceipt(price);
  }
  // The shift opened through the service.
  void OpenShift() {
    KxCommand c;
    ASSERT_GT(c.CmdShiftOpen("IVANOV", "", "", "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_EQ(SimValue("shift_open"), 1);
  }
};

}  // namespace e2etest
