// The module's slips through the real service and its printer stand-in: an
// approved payment with the simulator, its text record printed; a bitmap
// series printed and deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "card_test.h"
#include "fiscal_e2e.h"

namespace {

// Drives the card module against a simulator process and looks at the fiscal layer's print jobs.
// SetUp makes the data directories and binds cardEnv only once the base layer is up; TearDown
// stops the simulator and unbinds cardEnv before the base layer goes. The module keeps its state
// in globals, so it is reset on both sides of a test.
class SlipThroughService : public fre2e::FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so it has to be checked here.
    if (HasFatalFailure()) return;
    mkdir(root.path("/data").c_str(), 0755);
    mkdir(root.path("/data/tmp").c_str(), 0755);
    mkdir(root.path("/data/public").c_str(), 0755);
    Card_ResetState();
    Card_BindEnv(&cardEnv);
    cardEnv.noPick = 1;
  }
  void TearDown() override {
    sim.stop(2000);
    Card_BindEnv(nullptr);
    Card_ResetState();
    FiscalLayer::TearDown();
  }
  cardtest::TestEnv cardEnv;
  frtest::RecordingNotifier ui;
  kkt::test::Process sim;
};

TEST_F(SlipThroughService, ApprovedPaymentSlipAndBitmapSeries) {
  sim = kkt::test::Process::start(kkt::test::bin_path("cardsim"), {"--log", root.path("/tmp/cardsim.log")},
                                  root.path("/tmp/cardsim.out"));
  // msgget without a create flag fails until the queue exists, so CardQueue_Init starts only when
  // there is one to open.
  ASSERT_TRUE(kkt::test::wait_until([&] { return msgget(root.card_key(), 0) >= 0; }, 10000));
  ASSERT_EQ(0, CardQueue_Init(&ui));
  CardModule_SetType(CARD_TYPE_QUEUE);
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  ASSERT_EQ(0, CardModule_Operation(&ui, "250.00", 0, 0, amount, text, ref, t13, t14));
  EXPECT_STREQ("250.00", amount);
  size_t before = Jobs().size();
  CardModule_PrintSlip(&ui, 0, 0);
  std::string printed = TextOf(RowsAfter(before));
  EXPECT_NE(std::string::npos, printed.find("CARD SLIP")) << printed;
  EXPECT_NE(std::string::npos, printed.find("AMOUNT 25000")) << printed;
  EXPECT_FALSE(root.exists("/data/tmp/uni_check.dat"));
  EXPECT_TRUE(ui.Shown().empty());

  std::ifstream in(kkt::test::source_path("gui/core/fuzz/corpus/bmp/mono1.bmp"), std::ios::binary);
  std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A one-bit bitmap has 62 bytes before its pixels: 14 + 40, and 8 for two palette entries.
  ASSERT_GT(bmp.size(), 62u);
  root.write_file("/data/public/cheque_1.bmp", bmp);
  root.write_file("/data/public/cheque_2.bmp", bmp);
  before = Jobs().size();
  CardModule_PrintSlip(&ui, 0, 0);
  EXPECT_TRUE(kkt::test::wait_until([&] { return Jobs().size() >= before + 2; }, 15000));
  EXPECT_FALSE(root.exists("/data/public/cheque_1.bmp"));
  EXPECT_FALSE(root.exists("/data/public/cheque_2.bmp"));
}

}  // namespace
