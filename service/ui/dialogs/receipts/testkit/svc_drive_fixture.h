// The receipt dialogs against the real service ("kkt 3") and the drive
// simulator: the drive registered, the service started, the client on its
// queue and the program's fiscal port behind a counter of the codes sent;
// the boxes recorded (the scripted user answers them).  A shift is opened
// and a document's tags are read back through the client library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "fiscal_service.h"
#include "registration_command.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "svc_real_ports.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_settings.h"

namespace rcpttest {

// The program's fiscal port, counting the codes it carries.
class CountingPort : public SvcFiscalPort {
 public:
  explicit CountingPort(SvcFiscalPort* real) : r_(real) {}
  std::vector<int> codes;
  int Count(int code) const {
    int n = 0;
    for (int c : codes) n += c == code;
    return n;
  }
  int IO(KxCommand& c, unsigned t) override {
    codes.push_back(c.GetCmdCode() & 0xFF);
    return r_->IO(c, t);
  }
  int Flush() override { return r_->Flush(); }
  int SendCmd(const void* d, unsigned n) override {
    KxCommand c;
    if (n > 2 && c.SetPacket(static_cast<const char*>(d), n) > 0) codes.push_back(c.GetCmdCode() & 0xFF);
    else if (n > 5) codes.push_back(Code(static_cast<const char*>(d), n));
    return r_->SendCmd(d, n);
  }
  int SendPrn() override { return r_->SendPrn(); }
  int SendInfo() override { return r_->SendInfo(); }
  int SendVer() override { return r_->SendVer(); }
  int Recv(unsigned char* k, void* b, unsigned n, unsigned t) override { return r_->Recv(k, b, n, t); }
  int SendBypass(const void* d, unsigned n) override { return r_->SendBypass(d, n); }
  int RecvBypass(void* b, unsigned n, unsigned t) override { return r_->RecvBypass(b, n, t); }
  int Print(const char* d, unsigned n, unsigned t) override { return r_->Print(d, n, t); }
  int Activate(unsigned n, unsigned t) override { return r_->Activate(n, t); }
  bool HasQueue() override { return r_->HasQueue(); }
  void Sleep(unsigned ms) override { r_->Sleep(ms); }

 private:
  // The code of a request frame: the two hex digits before its first FS.
  static int Code(const char* d, unsigned n) {
    std::string f(d, n);
    size_t fs = f.find('\x1C');
    if (fs == std::string::npos || fs < 2) return -1;
    return (int)strtol(f.substr(fs - 2, 2).c_str(), nullptr, 16);
  }
  SvcFiscalPort* r_;
};

class ReceiptDrive : public fiscaltest::FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    if (HasFatalFailure()) return;
    if (agents_ == 0) {
      Drive([](fiscaltest::Line& line) { ASSERT_NE(fiscaltest::RegisterDrive(line), 0u); });
    }
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
    ASSERT_TRUE(kkt::test::wait_until([] {
      KxCommand c;
      return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
    }, 30000, 200));
    if (agents_ != 0) {
      ASSERT_NO_FATAL_FAILURE(RegisterWithAgents());
    }
    Svc_ResetCache();
    SvcSettings_Reset();
    SvcSettings_Load();
    Svc_SetPrintBound(60000);
    Svc_BindPorts(&port, &ui);
  }
  void TearDown() override {
    Svc_BindPorts(nullptr, nullptr);
    KxInterface::msgQueue = -1;
    SvcSettings_Reset();
    FiscalService::TearDown();
  }
  // The register registered through the core (FFD 1.05) with the agent
  // kinds agents_, so that agent items are taken.
  void RegisterWithAgents() {
    const fiscaltest::Registration r;
    const std::string rn = ExpectedRegistrationNumber(r.order, r.inn, r.serial);
    KxCommand start;
    ASSERT_GT(start.CmdStart(), 0);
    ASSERT_EQ(Do(start), 0);
    KxCommand reg;
    ASSERT_GT(reg.CmdRegistration_1_05(r.user.c_str(), r.inn.c_str(), r.taxation, rn.c_str(), r.modes, "", "IVANOV", "",
                                       r.address.c_str(), r.ofd_inn.c_str(), r.order.c_str(), 0, 0, agents_, "OFD",
                                       r.email.c_str(), r.site.c_str(), r.place.c_str()),
              0);
    ASSERT_EQ(Do(reg, 60000), 0) << std::hex << reg.GetSubError();
  }
  // A client command: its main error (-1 no answer).
  static int Do(KxCommand& c, unsigned timeout = 30000) {
    int r = KxInterface::IO(c, timeout);
    return r != 0 ? -1 : c.GetMainError();
  }
  void OpenShift() {
    KxCommand c;
    ASSERT_GT(c.CmdShiftOpen("IVANOV", "", "", "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  long Sim(const std::string& key) { return SimStatus(key); }
  std::string Ctl(const std::string& line) { return sim->ctl(line); }
  // The tags of a document as the client reads them (one text a line).
  static std::string Tags(unsigned fd) {
    KxCommand c;
    if (c.CmdFNGetDoc(fd, 3) <= 0 || Do(c) != 0) return "<no document>";
    std::string all;
    for (int i = 0; i < 100; ++i) {
      KxCommand t;
      if (t.CmdFNGetDoc(fd, 4) <= 0 || Do(t) != 0) break;
      for (int f = 5; f < t.GetFieldCount(); ++f) {
        char b[1100] = {};
        t.GetFieldValue((unsigned)f, b, sizeof b);
        all += std::string(b) + "\n";
      }
    }
    return all;
  }
  // The drive's open document (0 none) and its last document number.
  long OpenDoc() { return Sim("open"); }
  unsigned LastFd() { return (unsigned)Sim("fd"); }
  size_t Jobs() { return kkt::test::printer_jobs(root).size(); }
  // The job count once the printer has been quiet for half a second.
  size_t SettledJobs() {
    size_t n = Jobs();
    uint64_t start = kkt_now_ms(), quiet = start;
    while (kkt_now_ms() - quiet < 500 && kkt_now_ms() - start < 15000) {
      kkt_sleep_ms(50);
      size_t m = Jobs();
      if (m != n) {
        n = m;
        quiet = kkt_now_ms();
      }
    }
    return n;
  }

  uint8_t agents_ = 0;  // set by a test's constructor: registered through the core with these agent kinds
  CountingPort port{Svc_KxPort()};
  svctest::RecordingNotifier ui;
};

}  // namespace rcpttest
