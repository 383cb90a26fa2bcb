// The fiscal client layer against the real service ("kkt 3") with the drive
// simulator registered for sale: the layer's ports bound to the client
// library and a test environment.
#pragma once

#include <fstream>
#include <sstream>

#include "KxInterface.h"
#include "fr_testkit.h"
#include "service_drive.h"

namespace fre2e {

class FiscalLayer : public e2etest::ServiceDrive {
 protected:
  void SetUp() override {
    ServiceDrive::SetUp();
    if (HasFatalFailure()) return;
    ConnectClient();
    FR_ResetState();
    FR_BindEnv(&env);
    FR_BindPort(&port);
  }
  void TearDown() override {
    FR_BindEnv(nullptr);
    FR_BindPort(nullptr);
    KxInterface::msgQueue = -1;
    ServiceDrive::TearDown();
  }
  void ConnectClient() {
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
  }
  // The terminal clock requests the platform recorded.
  int SetTimeEvents() {
    std::string log = root.exists("/var/pos/events.log") ? root.read_file("/var/pos/events.log") : "";
    int n = 0;
    for (size_t at = 0; (at = log.find("set_time", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  void Receipt(int items) {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    for (int i = 0; i < items; ++i) {
      std::string name = "TEA NUMBER " + std::to_string(i);
      ASSERT_GT(c.CmdReceiptItem(name.c_str(), "", "10.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
      ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    }
    ASSERT_GT(c.CmdReceiptTotal(""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTender(0, "1000.00", "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptClose(), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  static std::string Utf8Status() { return frtest::Utf8(FR_StatusName()); }
  frtest::FakeEnv env;
  frtest::CountingPort port;
};

}  // namespace fre2e
