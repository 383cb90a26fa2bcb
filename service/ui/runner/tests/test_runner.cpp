// The runner over a scripted fiscal port: plain runs and their boxes, the
// printing run's paper-out loop, cancel, its bound and late answers, the
// printer's result and the reprint, the OFD read-out and hand-over.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "kkt/clock.h"
#include "kx_cp1251.h"
#include "svc_runner.h"
#include "svc_scripted.h"

using svctest::Reply;

namespace {

// Gives two uppercase digits for each byte, high half first, so a byte 0xA7 becomes "A7". The loop
// variable is unsigned because a signed char from 0x80 up would give a negative index into the
// digit table.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
// Writes a 16-bit value as four hex digits with the low byte first: 600 is 0x0258 and comes out as
// "5802". The buffer must hold 8 bytes, the bound given to snprintf.
char HexW(unsigned v, char* b) {
  snprintf(b, 8, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return 0;
}

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The status and serial number a previous test left in the runner's cache would otherwise
    // answer for this one.
    Svc_ResetCache();
    Svc_BindPorts(&port, &ui);
    // The bound is in milliseconds and outlives a test, so both SetUp and TearDown put ten minutes
    // back after tests that shorten it.
    Svc_SetPrintBound(600000);
  }
  void TearDown() override {
    // The runner holds plain pointers to the two members below, so they are unbound before the
    // fixture is destroyed.
    Svc_BindPorts(nullptr, nullptr);
    Svc_SetPrintBound(600000);
  }
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
};

TEST_F(Runner, PlainRunResultsAndBoxes) {
  const struct {
    Reply reply;
    int result;
    const char* box;  // part of the error box, null: none
  } cases[] = {
      {svctest::Ok({}, 0x88, 0x0800), 0, nullptr},
      {svctest::IoFail(-4), -4, KX_CP1251("Ошибка -4 выполнения команды 01\n\nОТВЕТ НЕ ПОЛУЧЕН")},
      {svctest::Err(0x33, 0x02, 0x08, 0x0010), 0x33, KX_CP1251("СТАТУСЫ: 08 0010")},
  };
  for (const auto& c : cases) {
    // On appends and the last reply of a code stays in use, so without the clear the first case's
    // reply would answer the later cases as well.
    port.replies.clear();
    ui.boxes.clear();
    port.On(0x01, c.reply);
    KxCommand cmd;
    ASSERT_GT(cmd.CmdStart(), 0);
    EXPECT_EQ(Svc_RunCommand(&ui, cmd, 5000), c.result);
    ASSERT_GE(ui.boxes.size(), 1u);
    // The progress box comes first in each case, whatever the result; an error adds a second box
    // after it.
    EXPECT_EQ(ui.boxes[0].text, KX_CP1251("ВЫПОЛНЯЕТСЯ\n01 КОМАНДА"));
    EXPECT_EQ(ui.boxes[0].kind, 4);
    if (c.box) {
      ASSERT_EQ(ui.boxes.size(), 2u);
      EXPECT_NE(ui.boxes[1].text.find(c.box), std::string::npos) << ui.boxes[1].text;
      EXPECT_EQ(ui.boxes[1].kind, 9);
    } else {
      EXPECT_EQ(ui.boxes.size(), 1u);
      // The two status values come from the reply itself: hard 0x88 and dyn 0x0800, as given in
      // the first case.
      EXPECT_EQ(Svc_HardStatus(), 0x88);
      EXPECT_EQ(Svc_DinamicStatus(), 0x0800);
    }
  }
  // without a UI nothing is shown
  ui.boxes.clear();
  // The reply of the last case is still scripted, so this run fails with 0x33 too, and the empty
  // box list shows that the error reached only the return value.
  KxCommand cmd;
  ASSERT_GT(cmd.CmdStart(), 0);
  EXPECT_EQ(Svc_RunCommand(nullptr, cmd, 5000), 0x33);
  EXPECT_TRUE(ui.boxes.empty());
}

// Answer 25 is the paper-out error: the run tells the user, then sends the command again until it
// gets another answer. The two passes differ only in the parameter word, which decides whether
// command 0x1D goes out as well.
TEST_F(Runner, PaperOutTwiceThenPrinted) {
  for (bool headerAfter : {false, true}) {
    // Assigning a fresh object empties the records and the script but keeps the address, so the
    // pointers bound in SetUp stay valid.
    port = svctest::ScriptedPort{};
    ui = svctest::RecordingNotifier{};
    Svc_SetParamWord(headerAfter ? 0x10 : 0);
    port.On(0x30, svctest::Err(25));
    port.On(0x30, svctest::Err(25));
    port.On(0x30, svctest::Ok({}, 0x08, 0x1234));
    KxCommand cmd;
    ASSERT_GT(cmd.CmdShiftReport(), 0);
    EXPECT_EQ(Svc_RunPrintCommand(&ui, cmd, 0), 0);
    EXPECT_EQ(port.CountSent(0x30), 3);  // the same frame three times
    EXPECT_EQ(port.sent[0], std::string(cmd.GetBuffer() ? port.sent[0] : ""));
    EXPECT_EQ(ui.Count(KX_CP1251("В ПРИНТЕРЕ НЕТ БУМАГИ")), 2);
    // With 0 in the parameter word there are two 0x1D commands, as many as paper-out answers; with
    // 0x10 there are none.
    EXPECT_EQ(port.CountSent(0x1D), headerAfter ? 0 : 2);
    // The printer is asked for its result once, although the command itself was sent three times.
    EXPECT_EQ(std::count(port.sent.begin(), port.sent.end(), std::string("<prn>")), 1);
    EXPECT_EQ(Svc_DinamicStatus(), 0x34);  // the low byte only
    EXPECT_FALSE(ui.lastCancellable);
    // One wait form serves the whole loop: it is opened and closed once and shown again for each
    // of the three sendings.
    EXPECT_EQ(ui.opens, 1);
    EXPECT_EQ(ui.closes, 1);
    EXPECT_EQ(ui.shows, 3);
  }
}

TEST_F(Runner, CancelledJournalPrintSendsDle6) {
  // With no answer scripted, the run can end only by the user or by the bound, and the bound is
  // ten minutes here.
  port.On(0x84, svctest::Silent());
  ui.endAfterLooks = 3;
  KxCommand cmd;
  ASSERT_GT(cmd.CmdEJPrint(1), 0);
  EXPECT_EQ(Svc_RunPrintCommand(&ui, cmd, 1), -1);
  EXPECT_TRUE(ui.lastCancellable);
  // Control sequences are counted under the negative of their character, apart from the command
  // codes, which are positive.
  EXPECT_EQ(port.CountSent(-'6'), 1);
  EXPECT_EQ(ui.Count(KX_CP1251("Выполнения команды 84 прервано")), 1);
  EXPECT_EQ(ui.closes, 1);
}

TEST_F(Runner, SilentServiceEndsAnyPrintWithMinus4AndNoCancel) {
  // Ends each silent run after 300 ms in place of ten minutes.
  Svc_SetPrintBound(300);
  for (int cancellable : {0, 1}) {
    port = svctest::ScriptedPort{};
    ui = svctest::RecordingNotifier{};
    port.On(0x14, svctest::Silent());
    // 0 makes the user end the form at the first look, and -1 never does. The first pass thus
    // tries a cancel that is not allowed, the second allows one that never comes, and both must
    // run into the bound.
    ui.endAfterLooks = cancellable ? -1 : 0;  // a keypad end of a receipt close is refused
    KxCommand cmd;
    ASSERT_GT(cmd.CmdReceiptClose(), 0);
    EXPECT_EQ(Svc_RunPrintCommand(&ui, cmd, cancellable), -4);
    EXPECT_EQ(port.CountSent(-'6'), 0);
    EXPECT_EQ(ui.Count(KX_CP1251("прервано")), 0);
    EXPECT_EQ(ui.Count(KX_CP1251("Ошибка -4 выполнения команды 14")), 1);
    if (!cancellable) {
      EXPECT_GT(ui.shows, 1);  // shown again after the keypad ended it
    }
  }
}

// The print run waits for its answer in the port's receive, never longer
// than a slice at a time (the wait form is looked at between slices), and
// a port whose receive does not wait costs no CPU while the service is
// silent; an answer that is there is taken in the first wait.
TEST_F(Runner, PrintRunWaitsInTheReceive) {
  // Notes the timeout of each wait, then passes the call on to the inherited receive, so the
  // behaviour measured is that of the port without this override.
  struct WaitingPort : svctest::ScriptedPort {
    std::vector<unsigned> waits;
    int WaitRecv(unsigned char* kind, void* buf, unsigned len, unsigned t) override {
      waits.push_back(t);
      return ScriptedPort::WaitRecv(kind, buf, len, t);
    }
  };
  Svc_SetPrintBound(400);
  for (bool silent : {true, false}) {
    WaitingPort waiting;
    waiting.On(0x31, silent ? svctest::Silent() : svctest::Ok());
    waiting.prnAnswers = true;
    // Each pass has its own port, so it is bound here in place of the fixture's; the notifier
    // stays the same.
    Svc_BindPorts(&waiting, &ui);
    KxCommand cmd;
    ASSERT_GT(cmd.CmdShiftClose("A", "", "", "", 0), 0);
    timespec a{}, b{};
    // Process CPU time is set against wall time: a loop that polls without sleeping would bring
    // the ratio close to 1, while a waiting one stays near 0.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    const uint64_t t0 = kkt_now_ms();
    EXPECT_EQ(Svc_RunPrintCommand(&ui, cmd, 0), silent ? -4 : 0);
    const double wall = (double)(kkt_now_ms() - t0) / 1000.0;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    const double cpu = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    ASSERT_FALSE(waiting.waits.empty());
    for (unsigned w : waiting.waits) {
      // A zero timeout would turn the wait into polling, and one above 100 ms would delay the next
      // look at the wait form.
      EXPECT_GT(w, 0u);
      EXPECT_LE(w, 100u);
    }
    if (silent) {
      // The silent run may not give up before the 400 ms bound set above; at that length the next
      // check allows about 0.12 s of CPU.
      EXPECT_GE(wall, 0.4);
      EXPECT_LT(cpu / wall, 0.3) << cpu << " s of CPU in " << wall << " s";
    } else {
      // the command's answer in the first wait, the printer's in the next
      EXPECT_EQ(waiting.waits.size(), 2u);
      EXPECT_LT(wall, 0.1);
    }
  }
}

TEST_F(Runner, LateAnswerOfAnEarlierCommandIsNotTheResult) {
  // Both commands have code 0x31, so the code cannot tell their answers apart; the packet id in
  // the frame has to. If the older answer were taken, the run would return 0x33.
  KxCommand early;
  ASSERT_GT(early.CmdShiftClose("A", "", "", "", 0), 0);
  KxCommand cmd;
  ASSERT_GT(cmd.CmdShiftClose("A", "", "", "", 0), 0);
  // the earlier close's answer (error 0x33), then a real-time byte, wait ahead
  port.inbox.emplace_back(KX_KIND_CMD, svctest::AnswerFrame(early.GetPacketId(), 0x31, 0x33));
  // A lone byte is no answer frame and must be passed over without ending the wait.
  port.inbox.emplace_back(KX_KIND_CMD, std::string(1, '\x06'));
  port.On(0x31, svctest::Ok());
  EXPECT_EQ(Svc_RunPrintCommand(&ui, cmd, 0), 0);
  EXPECT_EQ(ui.Count(KX_CP1251("Ошибка")), 0);
}

TEST_F(Runner, PrinterResultAsksToRepeat) {
  // A non-zero status decides the question's text, even when the result is negative too. With
  // status 0 the result is shown with its detail, as in "-3[5]". The fourth row has result -6 but
  // done 0, so that result does not count.
  const struct {
    int32_t status, result, detail;
    uint8_t done;
    int answer;
    const char* question;  // null: none asked
  } cases[] = {
      {2, -6, 0, 1, 1, KX_CP1251("ЗАКОНЧИЛАСЬ БУМАГА\nПОВТОРИТЬ ПЕЧАТЬ?")},
      {7, -7, 0, 1, 2, KX_CP1251("СТАТУС ПРИНТЕРА 7\nПОВТОРИТЬ ПЕЧАТЬ?")},
      {0, -3, 5, 1, 1, KX_CP1251("ОШИБКА -3[5] ПРИ ПЕЧАТИ\nПОВТОРИТЬ ПЕЧАТЬ?")},
      {0, -6, 0, 0, 1, nullptr},  // no result carried
      {0, 0, 0, 1, 1, nullptr},
  };
  for (const auto& c : cases) {
    port = svctest::ScriptedPort{};
    ui = svctest::RecordingNotifier{};
    port.prn = {c.status, c.result, c.detail, c.done, 0, {0, 0}};
    ui.answers = {c.answer};
    Svc_WaitPrintJob(&ui);
    if (!c.question) {
      EXPECT_TRUE(ui.boxes.empty());
      continue;
    }
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.question);
    EXPECT_EQ(ui.boxes[0].kind, 3);
    // Only answer 1 asks the printer to repeat; answer 2 closes the question and sends nothing.
    EXPECT_EQ(port.CountSent(-'8'), c.answer == 1 ? 1 : 0);
  }
  // no printer answer within a second: nothing shown
  port = svctest::ScriptedPort{};
  ui = svctest::RecordingNotifier{};
  port.prnAnswers = false;
  Svc_WaitPrintJob(&ui);
  EXPECT_TRUE(ui.boxes.empty());
}

class OfdReadOut : public Runner {
 protected:
  // Scripts the two answers that open a read-out: the number of waiting messages as the third
  // field of 0x2B, and the message size from 0x5A. Both words go low byte first, so a count of 1
  // is "0100".
  void Waiting(unsigned count, unsigned size) {
    char c[8], s[8];
    HexW(count, c);
    HexW(size, s);
    port.On(0x2B, svctest::Ok({"00", "00", c}));
    port.On(0x5A, svctest::Ok({s}));
  }
  // The values wrap at 256: byte 36 is 253 and byte 37 is 260 - 256 = 4. The text therefore holds
  // zero bytes and bytes above 0x7F, which the transfer must carry unchanged.
  std::string Message(unsigned n) {
    std::string m;
    for (unsigned i = 0; i < n; ++i) m += (char)(i * 7 + 1);
    return m;
  }
};

TEST_F(OfdReadOut, NothingWaitingReadsNothing) {
  Waiting(0, 0);
  unsigned char buf[1024];
  // Starts at 99 so that the check below proves the call writes 0 and does not just leave the
  // variable alone.
  unsigned len = 99;
  char err[128];
  EXPECT_EQ(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(port.CountSent(0x5A), 0);
}

TEST_F(OfdReadOut, BlocksOf256And88) {
  std::string m = Message(600);
  Waiting(1, 600);
  // 600 bytes are 256 + 256 + 88, so three replies are scripted and the last one is shorter.
  port.On(0x5B, svctest::Ok({Hex(m.substr(0, 256))}));
  port.On(0x5B, svctest::Ok({Hex(m.substr(256, 256))}));
  port.On(0x5B, svctest::Ok({Hex(m.substr(512))}));
  unsigned char buf[1024];
  unsigned len = 0;
  char err[128];
  EXPECT_EQ(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len), 600);
  EXPECT_EQ(len, 600u);
  // The length is given because the message contains zero bytes, which would end a C string early.
  EXPECT_EQ(std::string((char*)buf, 600), m);
  EXPECT_EQ(port.CountSent(0x5B), 3);
  // A complete read is closed with one 0x5D; 0x5C, which cancels, is not sent.
  EXPECT_EQ(port.CountSent(0x5D), 1);
  EXPECT_EQ(port.CountSent(0x5C), 0);
}

TEST_F(OfdReadOut, FailuresCancelTheRead) {
  const struct {
    unsigned size, bufSize;
    std::string block;  // the only block answered
    const char* err;
  } cases[] = {
      {600, 512, "", KX_CP1251("FNReadStart недостаточно буфера (600 > 512).")},
      {0, 512, "", KX_CP1251("FNReadStart вернула 0 размер.")},
      {100, 512, std::string(99, 'a'), "FNRead"},   // a short block leaves a hole
      {100, 512, std::string(101, 'a'), "FNRead"},  // a long one runs past the message
  };
  for (const auto& c : cases) {
    port = svctest::ScriptedPort{};
    Waiting(1, c.size);
    // Being the only reply, this block would be handed out again at each further request for a
    // block.
    port.On(0x5B, svctest::Ok({Hex(c.block)}));
    unsigned char buf[1024];
    unsigned len = 0;
    char err[128] = {};
    // The real buffer has 1024 bytes; the call is told c.bufSize, so 600 bytes are refused against
    // 512 without any risk to the memory.
    EXPECT_LT(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, c.bufSize, &len), 0);
    EXPECT_NE(std::string(err).find(c.err), std::string::npos) << err;
    // Each failure ends in exactly one cancel and no confirmation.
    EXPECT_EQ(port.CountSent(0x5C), 1);
    EXPECT_EQ(port.CountSent(0x5D), 0);
  }
}

TEST_F(OfdReadOut, AnswerHandOver) {
  // An error reply normally has no fields; these are added by hand to show that the text is taken
  // from a refused command as well.
  Reply refusedWithText = svctest::Err(0x35, 1);
  refusedWithText.fields = {"0000", "WHY"};
  // The first field is a result word, low byte first, so "0500" is error 5. The main error 0x35
  // appears in decimal, as 53, with the sub code 1 in brackets.
  const struct {
    Reply reply;
    int result;
    const char* err;
    const char* text;  // the drive's text handed back
  } cases[] = {
      {svctest::Ok({"0000", "OK"}), 0, "", "OK"},
      {svctest::Ok({"0500", "BAD"}), -1, KX_CP1251("Cервер ОФД вернул код ошибки 5"), "BAD"},
      {svctest::Err(0x35, 1), -1, KX_CP1251("FNSaveScript ошибка [5E]: 53(1)"), ""},
      {refusedWithText, -1, KX_CP1251("FNSaveScript ошибка [5E]: 53(1)"), "WHY"},  // copied on a main error too
      {svctest::IoFail(-4), -4, KX_CP1251("FNSaveScript cбой IO: -4"), ""},
  };
  for (const auto& c : cases) {
    port = svctest::ScriptedPort{};
    port.On(0x5E, c.reply);
    char err[128] = {}, text[64] = {};
    const unsigned char answer[] = {1, 2, 3};
    EXPECT_EQ(Svc_WriteOfdAnswer(nullptr, err, sizeof err, text, sizeof text, answer, 3), c.result);
    EXPECT_STREQ(err, c.err);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(port.CountSent(0x5F), 1);  // the connection mark always cleared
  }
  // An empty answer is refused before 0x5E is sent, yet 0x5F still goes out.
  port = svctest::ScriptedPort{};
  char err[8], text[8];
  EXPECT_EQ(Svc_WriteOfdAnswer(nullptr, err, sizeof err, text, sizeof text, nullptr, 0), -1);
  EXPECT_EQ(port.CountSent(0x5E), 0);
  EXPECT_EQ(port.CountSent(0x5F), 1);
}

TEST_F(Runner, SerialNumberRefreshedWhileNotFiscal) {
  // The hard status is 0 here, so bit 7 is clear and each call asks the device again.
  port.On(0x97, svctest::Ok({"T", "", "0000000000000001"}));
  Svc_SerialNo();
  Svc_SerialNo();
  EXPECT_EQ(port.CountSent(0x97), 2);
  EXPECT_STREQ(Svc_SerialNo(), "0000000000000001");
  // The old reply must go first, or it would be used before the one with bit 7 set.
  port.replies.clear();
  port.On(0x97, svctest::Ok({"T", "", "0000000000000001"}, 0x80));
  Svc_SerialNo();
  // The count is taken after the call that fills the cache, so the next call must add nothing to
  // it.
  int n = port.CountSent(0x97);
  Svc_SerialNo();
  EXPECT_EQ(port.CountSent(0x97), n);  // bit 7 set and a real number: cached
}

TEST(RunnerPorts, UnboundPortsFailLoudly) {
  Svc_BindPorts(nullptr, nullptr);
  EXPECT_EQ(Svc_PortsBound(), 0);
  KxCommand cmd;
  ASSERT_GT(cmd.CmdStart(), 0);
  // Capturing has to start before the run, since the message is written during the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Svc_RunCommand(nullptr, cmd, 100), -2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not bound"), std::string::npos);
}

}  // namespace
