// FR_RunCommand as a table: (UI or none, hidefrcommands, transport failure,
// main error, sub error) -> (boxes, result, statuses shown), against a
// scripted fiscal port; and the status name, the guards and the status line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KxError.h"
#include "KxInterface.h"
#include "fr_testkit.h"
#include "kkt_test.h"

using namespace frtest;

namespace {

struct Row {
  const char* name;
  bool ui;
  int hide;
  int transport;
  int main, sub;
  int result;
  std::vector<std::string> boxes;  // "style|text" of every box, wait boxes included
  int statusUpdates;               // refreshes of the `status` field
  unsigned hard, dyn;              // the cached statuses after the call
};

std::vector<std::string> Boxes(const RecordingNotifier& n) {
  std::vector<std::string> out;
  for (auto& b : n.boxes) out.push_back(std::to_string(b.style) + "|" + b.text);
  return out;
}

const char* kWait = "4|ВЫПОЛНЯЕТСЯ\n43 КОМАНДА";

class RunCommandTable : public ::testing::TestWithParam<Row> {};

TEST_P(RunCommandTable, BoxesResultAndStatuses) {
  const Row& row = GetParam();
  ScriptedPort port;
  Bound bound(&port);
  bound.env.hide = row.hide;
  FR_SetHardStatus(0x55);
  FR_SetDynStatus(0x5555);
  ScriptedPort::Reply r;
  r.transport = row.transport;
  r.hard = 0x0C;
  r.dyn = 0x0812;
  r.main = row.main;
  r.sub = row.sub;
  port.replies[0x43] = r;
  RecordingNotifier n;
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  EXPECT_EQ(FR_RunCommand(row.ui ? &n : nullptr, c, 1000), row.result);
  EXPECT_EQ(Boxes(n), row.boxes);
  EXPECT_EQ((int)n.statuses.size(), row.statusUpdates);
  EXPECT_EQ(FR_GetHardStatus(), row.hard);
  EXPECT_EQ(FR_GetDynStatus(), row.dyn);
  for (auto& b : n.Shown()) EXPECT_EQ(b.title, "ОШИБКА");
}

const std::string kTransport = "9|Ошибка -4 выполнения команды 43\n\nОТВЕТ НЕ ПОЛУЧЕН";
// The statuses shown are those of the failing answer itself.
std::string MainBox() {
  return std::string("9|Ошибка при выполнении команды 43:\n07:02 ") + Utf8(FR_ErrorText(7)) +
         "\n\nСТАТУСЫ: 0C 0812";
}

INSTANTIATE_TEST_SUITE_P(
    FrRows, RunCommandTable,
    ::testing::Values(
        Row{"ui_ok", true, 0, 0, 0, 0, 0, {kWait}, 1, 0x0C, 0x0812},
        Row{"ui_hidden_ok_no_box", true, 1, 0, 0, 0, 0, {}, 1, 0x0C, 0x0812},
        Row{"ui_sub_error_only_is_success", true, 0, 0, 0, 5, 0, {kWait}, 1, 0x0C, 0x0812},
        Row{"ui_transport_keeps_statuses", true, 0, -4, 0, 0, -4, {kWait, kTransport}, 0, 0x55, 0x5555},
        Row{"ui_hidden_transport_still_boxed", true, 1, -4, 0, 0, -4, {kTransport}, 0, 0x55, 0x5555},
        Row{"ui_main_error", true, 0, 0, 7, 2, 7, {kWait, MainBox()}, 1, 0x0C, 0x0812},
        Row{"ui_hidden_main_error_still_boxed", true, 1, 0, 7, 2, 7, {MainBox()}, 1, 0x0C, 0x0812},
        Row{"none_ok", false, 0, 0, 0, 0, 0, {}, 0, 0x0C, 0x0812},
        Row{"none_transport", false, 0, -4, 0, 0, -4, {}, 0, 0x55, 0x5555},
        Row{"none_main_error_same_code", false, 0, 0, 7, 2, 7, {}, 0, 0x0C, 0x0812},
        Row{"none_sub_error_only", false, 1, 0, 0, 9, 0, {}, 0, 0x0C, 0x0812}),
    [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// The first that applies, hard bits before the shift.
TEST(FrStatusName, Table) {
  Bound bound;
  struct {
    unsigned hard, dyn;
    const char* text;
  } rows[] = {
      {0x3F, 0x0800, "КОНТРОЛЛЕР НЕИСПРАВЕН"}, {0x3E, 0, "СБОЙ КОНТР. ПАМЯТИ"}, {0x3C, 0, "СБОЙ ФН"},
      {0x38, 0, "ФН БЛИЗОК К ЗАПОЛНЕН."},    {0x28, 0, "ФН ЗАПОЛНЕН"},         {0x00, 0x0800, "ККТ НЕ ЗАРЕГИСТРИР."},
      {0x08, 0x0800, "СМЕНА ОТКРЫТА"},        {0x48, 0x07F7, "СМЕНА ЗАКРЫТА"},
  };
  for (auto& r : rows) {
    FR_SetHardStatus(r.hard);
    FR_SetDynStatus(r.dyn);
    EXPECT_EQ(Utf8(FR_StatusName()), r.text) << std::hex << r.hard << " " << r.dyn;
  }
}

TEST(FrStatusLine, WaitCountEmptyAtZeroAuthLetterBattery) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier n;
  ScriptedPort::Reply r;
  r.data = {"0300"};
  port.replies[0x39] = r;
  StatusLine_UpdateWait(&n);
  EXPECT_EQ(n.waitText, "3");
  EXPECT_TRUE(n.waitBorder);
  port.replies[0x39].data = {"0000"};
  StatusLine_UpdateWait(&n);
  EXPECT_EQ(n.waitText, "");
  EXPECT_FALSE(n.waitBorder);
  bound.env.letter = 'A';
  StatusLine_UpdateAuth(&n);
  EXPECT_EQ(n.authText, "A");
  bound.env.letter = 0;
  StatusLine_UpdateAuth(&n);
  EXPECT_EQ(n.authText, "");

  // The battery indicator: every bit of the low byte is the level (22, the
  // start value, and 32..63 hold bits 0x10 and 0x20), the flags are the
  // high byte's.
  struct {
    unsigned status;
    const char* text;
    uint32_t colour;
  } cases[] = {
      {5, "5", 0xFFFFFFu},        {22, "22", 0xFFFFFFu},
      {0x10, "16", 0xFFFFFFu},    {0x20, "32", 0xFFFFFFu},
      {63, "63", 0xFFFFFFu},      {255, "255", 0xFFFFFFu},
      {0x1000 | 7, "7", 0xFF8080u},  {0x2000 | 40, "", 0xFFFFFFu},
      {0x3000 | 9, "", 0xFF8080u},
  };
  for (const auto& c : cases) {
    char text[8] = "x";
    uint32_t colour = 0;
    Battery_Text(c.status, text, sizeof text, &colour);
    EXPECT_STREQ(text, c.text) << std::hex << c.status;
    EXPECT_EQ(colour, c.colour) << std::hex << c.status;
  }
}

TEST(FrGuards, BatteryQuestionsAndRefusals) {
  Bound bound;
  RecordingNotifier n;
  Battery_SetStatus(0x3000 | 5);  // too weak but no check: passes
  EXPECT_EQ(Guard_CheckBattery(&n), 0);
  Battery_SetStatus(0x1000 | 5);
  EXPECT_EQ(Guard_CheckBattery(&n), -1);
  ASSERT_EQ(n.boxes.size(), 1u);
  bound.env.lowCharge = 10;
  Battery_SetStatus(11);
  EXPECT_EQ(Guard_CheckBattery(&n), 0);
  EXPECT_EQ(n.boxes.size(), 1u);
  Battery_SetStatus(10);  // equal to the level: asked
  n.answers = {FR_NO};
  EXPECT_EQ(Guard_CheckBattery(&n), -1);
  EXPECT_EQ(n.boxes.back().style, FR_BOX_QUESTION);
  n.answers = {FR_YES};
  EXPECT_EQ(Guard_CheckBattery(&n), 0);
}

TEST(FrGuards, FlagFileOnDiskPrivateNoLinkAndReplay) {
  kkt::test::DeviceRoot root;
  root.activate();
  EXPECT_EQ(Guard_CheckFlagFile(), 0);
  ASSERT_EQ(Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0), 0);
  struct stat st;
  ASSERT_EQ(stat(root.path("/data/tmp/fiscal_flag").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 8);
  EXPECT_EQ(Guard_CheckFlagFile(), 1);
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/closeshift"));
  Guard_ClearFlagFile();
  EXPECT_EQ(Guard_CheckFlagFile(), 0);

  // A short file still counts; a code-2 flag of another length makes no replay.
  root.write_file("/data/tmp/fiscal_flag", "x");
  EXPECT_EQ(Guard_CheckFlagFile(), 1);
  std::string rec(1000, 'r');
  ASSERT_EQ(Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, rec.data(), (unsigned)rec.size()), 0);
  EXPECT_EQ(Guard_CheckFlagFile(), 1);
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/closeshift"));
  // The receipt record: replayed, 0600.
  std::string full(FR_RECEIPT_RECORD_SIZE, '\0');
  for (size_t i = 0; i < full.size(); ++i) full[i] = (char)(i * 7);
  ASSERT_EQ(Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, full.data(), (unsigned)full.size()), 0);
  EXPECT_EQ(Guard_CheckFlagFile(), 1);
  EXPECT_EQ(root.read_file("/home/user0/cortalyfn/data/closeshift"), full);
  ASSERT_EQ(stat(root.path("/home/user0/cortalyfn/data/closeshift").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link in the flag's place is replaced, never written through.
  Guard_ClearFlagFile();
  root.write_file("/tmp/victim", "keep");
  ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path("/data/tmp/fiscal_flag").c_str()), 0);
  EXPECT_EQ(Guard_CheckFlagFile(), 0);  // a link is not read
  ASSERT_EQ(Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0), 0);
  EXPECT_EQ(root.read_file("/tmp/victim"), "keep");
  ASSERT_EQ(lstat(root.path("/data/tmp/fiscal_flag").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
