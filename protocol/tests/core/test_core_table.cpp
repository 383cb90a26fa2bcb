// Every frame the command builders make, read by the fiscal core's own frame
// reader against the descriptor of its code in the core's command table: a
// builder and the table that disagree is a fault in one of them.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "builder_rows.h"
#include "core_fixture.h"

using namespace core;

using namespace coretest;

namespace {

bool g_called = false;
uint16_t g_fields = 0;

void Accept() {
  g_called = true;
  g_fields = FieldNo;
  EndCommandOk();
}

class BuilderAgainstTable : public CoreFixture {};

// Rows whose values in the builders' own table lie outside the ranges the
// core checks: the same builders with values in range.
const std::map<std::string, std::function<int(KxCommand&)>> kInRange = {
    {"CmdCorrection",
     [](KxCommand& c) {
       return c.CmdCorrection(1, "\xC0", "12", 2, 3, "10.00", "1.00", "2.00", "3.00", "4.00", "0.00", 1, "\xC1",
                              0x11223344, "N7", 5);
     }},
    {"CmdReceiptBarcode", [](KxCommand& c) { return c.CmdReceiptBarcode(1, 2, 1, 4, 3, "code"); }},
    {"CmdReceiptComission", [](KxCommand& c) { return c.CmdReceiptComission(1, "5.000", "1.00", "n"); }},
    {"CmdCertification(a,b)", [](KxCommand& c) { return c.CmdCertification("1234567890", "77"); }},
    {"CmdSetGraphHeader", [](KxCommand& c) { return c.CmdSetGraphHeader(1, 2, 10); }},
    {"CmdSetPayment", [](KxCommand& c) { return c.CmdSetPayment(5, "\xC0", 7, 0, 2, 7, "1.00"); }},
    {"CmdSetTax", [](KxCommand& c) { return c.CmdSetTax(1, "\xCD", "20.000", "0.00", 1, 0x0102); }},
    {"CmdTcpIpSet", [](KxCommand& c) { return c.CmdTcpIpSet(1, 0, 1, 2, 3, 4, 5, "000000000000"); }},
};

TEST_F(BuilderAgainstTable, EveryBuiltFrameIsReadWithoutError) {
  // Codes the core's table has no entry for: the core refuses them as unknown.
  const std::set<int> not_in_table = {0x00, 0x8C};
  for (const kxrows::Row& r : kxrows::rows()) {
    SCOPED_TRACE(r.name);
    KxCommand c;
    auto in_range = kInRange.find(r.name);
    ASSERT_GT(in_range != kInRange.end() ? in_range->second(c) : r.build(c), 0);
    std::string frame(c.GetBuffer(), c.GetLength());
    if (not_in_table.count(r.code)) {
      EXPECT_LT(CommandIndex(static_cast<uint8_t>(r.code)), 0);
      Answer a = Send(frame);
      ASSERT_GE(a.fields.size(), 4u) << a.raw;
      EXPECT_EQ(a.error(), 6);
      EXPECT_EQ(a.sub(), 3);
      continue;
    }
    ASSERT_GE(CommandIndex(static_cast<uint8_t>(r.code)), 0);
    Install(static_cast<uint8_t>(r.code), Accept);
    g_called = false;
    Answer a = Send(frame);
    RestoreHandler(static_cast<uint8_t>(r.code));
    ASSERT_GE(a.fields.size(), 4u) << a.raw;
    EXPECT_TRUE(a.sum_ok);
    EXPECT_EQ(a.error(), 0) << "sub " << int(a.sub()) << " desc "
                            << FindCommand(static_cast<uint8_t>(r.code))->fields << " | "
                            << frame.substr(5);
    EXPECT_TRUE(g_called);
    EXPECT_EQ(a.code(), r.code);
    EXPECT_EQ(static_cast<unsigned char>(a.id()), c.GetPacketId());
    // The reply parses in the same object that sent the command.
    std::string raw = a.raw;
    ASSERT_GT(c.SetPacket(raw.data(), static_cast<unsigned>(raw.size())), 0);
    EXPECT_EQ(c.IsCmdId(), 1);
    EXPECT_EQ(c.GetCmdCode(), r.code);
    EXPECT_EQ(c.GetMainError(), 0);
  }
}

}  // namespace
