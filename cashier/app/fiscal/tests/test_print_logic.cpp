// The printing commands' waits on a scripted port: only the answer with the
// command's own code and packet id ends them; the print dialog's closing
// stops a cancellable print only; the job check offers a reprint.
#include <gtest/gtest.h>

#include "KxInterface.h"
#include "fr_testkit.h"

using namespace frtest;

namespace {

// The answer frame to a sent frame (its packet id and code).
std::string AnswerTo(const std::string& frame, int main, int code = -1) {
  KxCommand c;
  c.SetPacket(frame.data(), (unsigned)frame.size());
  return AnswerFrame(code >= 0 ? code : c.GetCmdCode(), c.GetCmdId(), 0x08, 0x0800, main, 0);
}

bool IsDle(const std::string& f, char c) { return f.size() == 2 && f[0] == KX_DLE && f[1] == c; }

TEST(FrPrintCommand, TakesOnlyItsOwnAnswerNotALateOneOfAnEarlierCommand) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier ui;
  port.onSend = [&](const std::string& f) {
    KxCommand c;
    c.SetPacket(f.data(), (unsigned)f.size());
    // A late answer of an earlier close (another packet id, paper out), one
    // of another command with this id, then its own.
    port.inbox.push_back({KX_KIND_CMD, AnswerFrame(0x14, c.GetCmdId() == 0x21 ? 0x22 : 0x21, 0, 0, 25, 0)});
    port.inbox.push_back({KX_KIND_PRN, std::string(16, '\0')});
    port.inbox.push_back({KX_KIND_CMD, AnswerFrame(0x43, c.GetCmdId(), 0, 0, 0, 0)});
    port.inbox.push_back({KX_KIND_CMD, AnswerTo(f, 0)});
  };
  KxCommand close;
  ASSERT_GT(close.CmdReceiptClose(), 0);
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), 0);
  EXPECT_EQ(port.sent.size(), 1u);
  EXPECT_TRUE(ui.Shown().empty()) << ui.Shown()[0].text;
  EXPECT_EQ(FR_GetDynStatus(), 0x0800u);
}

TEST(FrPrintCommand, MainErrorBoxAndBatteryRefusal) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier ui;
  port.onSend = [&](const std::string& f) { port.inbox.push_back({KX_KIND_CMD, AnswerTo(f, 0x11)}); };
  KxCommand close;
  ASSERT_GT(close.CmdReceiptClose(), 0);
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), 0x11);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].text.find("Ошибка при выполнении команды 14:\n11:00"), 0u) << ui.Shown()[0].text;

  // Too weak a battery: asked; "no" sends nothing.
  Battery_SetStatus(0x1000 | 3);
  ui.answers = {FR_NO};
  ASSERT_GT(close.CmdReceiptClose(), 0);
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), -1);
  EXPECT_EQ(port.sent.size(), 1u);
  // With the no-check bit nothing is asked.
  Battery_SetStatus(0x3000 | 3);
  size_t boxes = ui.Shown().size();
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), 0x11);
  EXPECT_EQ(ui.Shown().size(), boxes + 1);
}

TEST(FrPrintDialog, ClosingStopsACancellablePrintOnly) {
  for (bool cancellable : {true, false}) {
    ScriptedPort port;
    Bound bound(&port);
    RecordingNotifier ui;
    ui.closeAfterPolls = 2;
    KxCommand z;
    ASSERT_GT(z.CmdShiftReport(), 0);
    EXPECT_EQ(FR_RunPrintDialog(&ui, z, cancellable), -1);
    int dle6 = 0;
    for (auto& f : port.sent) dle6 += IsDle(f, '6');
    EXPECT_EQ(dle6, cancellable ? 1 : 0);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Выполнения команды 30 прервано");
    EXPECT_EQ(ui.dialogCancellable, cancellable);
  }
}

TEST(FrPrintDialog, SuccessIsFollowedByTheJobCheckWhichOffersAReprint) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier ui;
  port.onSend = [&](const std::string& f) {
    if (IsDle(f, '8')) {
      port.inbox.push_back({KX_KIND_CMD, std::string(1, '\0')});
      return;
    }
    port.inbox.push_back({KX_KIND_CMD, AnswerTo(f, 0)});
  };
  KX_PRN_ANSWER a = {};
  a.status = 2;
  a.result = -6;
  a.done = 1;
  port.onPrnRequest = [&] { port.inbox.push_back({KX_KIND_PRN, std::string((const char*)&a, sizeof a)}); };
  ui.answers = {FR_YES};
  KxCommand z;
  ASSERT_GT(z.CmdShiftReport(), 0);
  EXPECT_EQ(FR_RunPrintDialog(&ui, z, true), 0);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].text, "ЗАКОНЧИЛАСЬ БУМАГА\nПОВТОРИТЬ ПЕЧАТЬ?");
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_TRUE(IsDle(port.sent[1], '8'));
  EXPECT_EQ(ui.dialogs, 2);

  // A job without an error asks nothing.
  a.result = 0;
  ui.boxes.clear();
  FR_CheckPrintJob(&ui);
  EXPECT_TRUE(ui.Shown().empty());
}

TEST(FrPrintDialog, PaperOutResendsAtOnceWithHeaderFirstFlag) {
  ScriptedPort port;
  Bound bound(&port);
  RecordingNotifier ui;
  int n = 0;
  port.onSend = [&](const std::string& f) { port.inbox.push_back({KX_KIND_CMD, AnswerTo(f, n++ == 0 ? 25 : 0)}); };
  port.onPrnRequest = [] {};
  FR_SetParamFlags(0x10);
  KxCommand z;
  ASSERT_GT(z.CmdShiftReport(), 0);
  EXPECT_EQ(FR_RunPrintDialog(&ui, z, true), 0);
  EXPECT_EQ(port.sent.size(), 2u);
  for (int c : port.codes) EXPECT_NE(c, 0x1D) << "no header with bit 0x10";
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_NE(ui.Shown()[0].text.find("В ПРИНТЕРЕ НЕТ БУМАГИ"), std::string::npos);
}

}  // namespace
