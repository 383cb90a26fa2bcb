// The drive's start checks against the real service: the cached state
// filled, an open receipt cancelled without a question, a receipt a cut left
// unprinted printed again on "yes" only, and a controller in its service
// monitor sent to the service program (mode 2) until it has left it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fiscal_e2e.h"

using namespace fre2e;

namespace {

class StartThroughService : public FiscalLayer {};

TEST_F(StartThroughService, ChecksFillTheStateAndCancelAnOpenReceiptSilently) {
  OpenShift();
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  ASSERT_GT(c.CmdReceiptItem("TEA", "", "10.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  frtest::RecordingNotifier ui;
  EXPECT_EQ(FR_StartChecks(&ui), 0);
  EXPECT_EQ(FR_GetFirmwareBuild(), 413u) << FR_GetFirmwareText();
  EXPECT_NE(std::string(FR_GetSerialNo()), "");
  EXPECT_NE(std::string(FR_GetFnNumber()), "");
  EXPECT_EQ(FR_GetFfdVersion(), 2u);
  EXPECT_EQ(FR_GetDynStatus() & FR_DS_RECEIPT_OPEN, 0u);
  EXPECT_NE(FR_GetDynStatus() & FR_DS_SHIFT_OPEN, 0u);
  EXPECT_NE(FR_GetHardStatus() & FR_HS_REGISTERED, 0u);
  EXPECT_EQ(port.Count(0x17), 1) << "the open receipt cancelled";
  for (auto& b : ui.boxes) EXPECT_NE(b.style, FR_BOX_QUESTION) << b.text;
  EXPECT_EQ(FR_GetResources(&ui), 0);
  EXPECT_EQ(FR_GetShiftInfo()->dateFlag, 1u);
  EXPECT_EQ(FR_GetShiftInfo()->nextShift, FR_GetShiftInfo()->lastShift + 1);
  EXPECT_EQ(Utf8Status(), "СМЕНА ОТКРЫТА");
}

TEST_F(StartThroughService, AFlagLeftByACutReprintsOnYesOnlyAndIsGoneBothWays) {
  OpenShift();
  ASSERT_NO_FATAL_FAILURE(Receipt(1));
  kkt::test::wait_until([&] { return TextOf(RowsAfter(0)).find("TEA NUMBER 0") != std::string::npos; }, 10000, 50);
  // The start's GetResources (0x03) prints its slip (parameter bit 0x0020
  // clear), so the receipt is the last document only before the first start.
  for (int answer : {FR_YES, FR_NO}) {
    size_t jobs = Jobs().size();
    ASSERT_EQ(Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0), 0);
    frtest::RecordingNotifier ui;
    ui.answers = {answer};
    EXPECT_EQ(FR_InitFn(&ui), 0);
    EXPECT_FALSE(root.exists("/data/tmp/fiscal_flag"));
    int questions = 0;
    for (auto& b : ui.boxes) questions += b.text.find("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ ЧЕК") != std::string::npos;
    EXPECT_EQ(questions, 1);
    if (answer == FR_YES) {
      std::string text = TextOf(RowsAfter(jobs));
      EXPECT_NE(text.find("TEA NUMBER 0"), std::string::npos) << text;
    } else {
      std::string text = TextOf(RowsAfter(jobs));
      kkt_sleep_ms(1000);
      text = TextOf(RowsAfter(jobs));
      EXPECT_EQ(text.find("TEA NUMBER 0"), std::string::npos) << text;
      EXPECT_EQ(Jobs().size(), jobs + 1) << "the slip of 0x03 only";
    }
  }
  EXPECT_EQ(env.reboots, 0);
}

TEST_F(StartThroughService, AControllerInItsMonitorRunsTheServiceProgramUntilItLeaves) {
  KxCommand m;
  ASSERT_GT(m.CmdStartMonitor(), 0);
  ASSERT_EQ(KxInterface::SendBypassRequest(const_cast<char*>(m.GetBuffer()), m.GetLength()), 0);
  kkt_sleep_ms(500);
  frtest::RecordingNotifier ui;
  bool heldDuring = false;
  std::atomic<bool> got{false};
  std::thread probe;
  env.rights = 0xFFFF;
  env.onService = [&](int) {
    // The mutex is held: another thread cannot take it.
    probe = std::thread([&] {
      FR_Lock();
      got = true;
      FR_Unlock();
    });
    kkt_sleep_ms(200);
    heldDuring = !got;
    // The technician leaves the monitor.
    char q[] = "Q";
    KxInterface::SendBypassRequest(q, 1);
    kkt_sleep_ms(1000);
  };
  FR_SetInitLoopLimit(3);
  EXPECT_EQ(FR_InitFn(&ui), 0);
  FR_SetInitLoopLimit(0);
  if (probe.joinable()) probe.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(env.serviceModes, std::vector<int>{2});
  EXPECT_TRUE(heldDuring);
  EXPECT_EQ(ui.stops, 1);
  EXPECT_EQ(ui.starts, 1);
  int monitorBoxes = 0;
  for (auto& b : ui.boxes) monitorBoxes += b.text.find("ФН В СЕРВИСНОМ МОНИТОРЕ") != std::string::npos;
  EXPECT_EQ(monitorBoxes, 1);
  EXPECT_EQ(env.reboots, 0);
}

}  // namespace
