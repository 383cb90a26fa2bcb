// The frame reader, the executor and the completion, in process: frames go
// through the real host line byte by byte and the answers come back through
// the real host answer buffer.
#include <atomic>
#include <thread>

#include "core_fixture.h"
#include "kkt/clock.h"

using namespace core;

using namespace coretest;

namespace {

// What a test handler saw.
std::vector<CDataRecord> g_seen;
std::vector<std::string> g_texts;
uint16_t g_field_no;

void CaptureAndOk() {
  g_seen.assign(CData, CData + 40);
  g_texts.clear();
  for (int i = 0; i < 40; ++i) {
    const CDataRecord& r = CData[i];
    bool is_text = r.letter == 'a' || r.letter == 'A' || r.letter == 'L' || (r.letter == 0 && r.present);
    g_texts.push_back(is_text && r.text ? std::string(r.text, r.len) : std::string());
  }
  g_field_no = FieldNo;
  EndCommandOk();
}

class ReaderTest : public CoreFixture {};

TEST_F(ReaderTest, HeaderRefusals) {
  struct Case {
    std::string frame;
    uint8_t error, sub;
    char id;
    uint8_t code;
  } cases[] = {
      // six characters before FS: CurCount 7 -> 7 - 16
      {std::string(1, STX) + "QJXW!3" + FS + ETX + "0000", 1, 0xF7, ' ', 0},
      {std::string(1, STX) + "QJXW!35X" + FS + ETX + "0000", 1, 0xF9, ' ', 0},
      {Frame(0x35, {}, '!', "QJXA"), 5, 0, ' ', 0},
      {Frame(0x00, {}, '#'), 6, 3, '#', 0},
      {Frame(0x20, {}, '$'), 6, 3, '$', 0x20},
  };
  for (auto& c : cases) {
    Answer a = Send(c.frame);
    ASSERT_EQ(a.fields.size(), 5u) << a.raw;
    EXPECT_TRUE(a.sum_ok);
    EXPECT_EQ(a.error(), c.error) << a.raw;
    EXPECT_EQ(a.sub(), c.sub) << a.raw;
    EXPECT_EQ(a.id(), c.id) << a.raw;
    EXPECT_EQ(a.code(), c.code) << a.raw;
    // header errors set flags 32 and 64
    EXPECT_TRUE(TestStateWord(kStRefused | kStNotCommitted));
  }
  // a code that is not hex
  std::string f = std::string(1, STX) + "QJXW!ZZ" + FS + ETX;
  uint16_t sum = 0;
  for (unsigned char ch : f) sum = (uint16_t)(sum + ch);
  Answer a = Send(f + Hex2(sum & 0xFF) + Hex2(sum >> 8));
  EXPECT_EQ(a.error(), 6);
  EXPECT_EQ(a.sub(), 0);
}

TEST_F(ReaderTest, FrameTailRefusals) {
  std::string good = Frame(0x35, {});
  std::string bad_sum = good;
  bad_sum[bad_sum.size() - 1] = bad_sum.back() == '0' ? '1' : '0';
  std::string not_hex = good.substr(0, good.size() - 4) + "ZZZZ";
  std::string short_sum = good.substr(0, good.size() - 2) + FS;
  struct Case {
    std::string frame;
    uint8_t error, sub;
  } cases[] = {{bad_sum, 4, 2}, {not_hex, 4, 1}, {short_sum, 4, 0}};
  for (auto& c : cases) {
    Answer a = Send(c.frame);
    ASSERT_GE(a.fields.size(), 4u) << a.raw;
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
  }
  // A lower-case sum that matches is accepted: the frame reaches the executor.
  Install(0x35, CaptureAndOk);
  Answer a = Send(Frame(0x35, {}, '!', "QJXW", true));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.code(), 0x35);
}

TEST_F(ReaderTest, CodesWithoutHandlerAreRefusedAsUnknown) {
  Remove(0x35);
  Remove(0x84);
  Answer a = Send(Frame(0x35, {}));  // ordinary, no handler
  EXPECT_EQ(a.error(), 6);
  EXPECT_EQ(a.sub(), 1);
  EXPECT_EQ(a.code(), 0x35);
  EXPECT_EQ(a.raw.size(), 34u);
  a = Send(Frame(0x84, {}));  // service, no handler
  EXPECT_EQ(a.error(), 6);
  EXPECT_EQ(a.sub(), 2);
  EXPECT_TRUE(TestStateWord(kStRefused));
}

TEST_F(ReaderTest, FieldChecks) {
  Install(0x38, CaptureAndOk);
  Install(0x44, CaptureAndOk);
  Install(0x47, CaptureAndOk);
  Install(0x60, CaptureAndOk);
  Install(0x11, CaptureAndOk);
  struct Case {
    std::string frame;
    uint8_t error, sub;
  } cases[] = {
      {Frame(0x38, {"01", "02"}), 0, 0},
      {Frame(0x38, {"01", ""}), 2, 1},        // empty 'B'
      {Frame(0x38, {"41", "00"}), 2, 0},      // 0x41 above 64
      {Frame(0x38, {"1", "00"}), 2, 0},       // one hex digit
      {Frame(0x38, {"0G", "00"}), 2, 0},      // not hex
      {Frame(0x38, {"01"}), 2, 1},            // ETX in place of a field
      {Frame(0x44, {"05", "06", ""}), 0, 0},  // empty 'w' accepted
      {Frame(0x44, {"05", "06", "12"}), 2, 2},
      {Frame(0x11, {"Item", "", "12.50", "1.5", "", "12345678", ""}), 0, 0},
      {Frame(0x11, {"Item", "", "", "1", "", "12345678", ""}), 2, 2},        // empty money
      {Frame(0x11, {"Item", "", "123456789", "1", "", "12345678", ""}), 2, 2},  // nine digits
      {Frame(0x11, {"Item", "", "1", "", "", "12345678", ""}), 2, 3},        // empty quantity
      {Frame(0x11, {"Item", "", "1", "1", "", "1234567", ""}), 2, 5},        // A[8..10] too short
      {Frame(0x11, {std::string(129, 'x'), "", "1", "1", "", "12345678", ""}), 2, 0},
  };
  for (auto& c : cases) {
    Answer a = Send(c.frame);
    ASSERT_GE(a.fields.size(), 5u) << a.raw;
    EXPECT_EQ(a.error(), c.error) << c.frame;
    EXPECT_EQ(a.sub(), c.sub) << c.frame;
  }
}

TEST_F(ReaderTest, FieldValuesReachTheHandler) {
  Install(0x44, CaptureAndOk);
  Send(Frame(0x44, {"05", "FF", ""}));
  ASSERT_GE(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].b, 5);
  EXPECT_EQ(g_seen[0].present, 1);
  EXPECT_EQ(g_seen[1].b, 255);
  EXPECT_EQ(g_seen[2].w, 0);
  EXPECT_EQ(g_seen[2].present, 1);  // empty 'w' is present with 0

  Install(0x11, CaptureAndOk);
  Answer a = Send(Frame(0x11, {"Tea", "", "12,5", "-1.5", "", "12345678", "", "extra one"}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_texts[0], "Tea");
  EXPECT_EQ(g_seen[1].present, 0);  // empty 'a'
  EXPECT_EQ(g_seen[2].money, 1250);
  EXPECT_EQ(g_seen[3].money, -15000);
  EXPECT_EQ(g_texts[5], "12345678");
  // one field more than the descriptor: available as the next field
  EXPECT_EQ(g_texts[7], "extra one");
  EXPECT_EQ(g_seen[7].present, 1);
}

TEST_F(ReaderTest, CommandExceptionsEndTheFrameEarly) {
  Install(0x47, CaptureAndOk);
  Install(0x60, CaptureAndOk);
  Answer a = Send(Frame(0x47, {"a", "b", "c"}));  // ETX in place of the fourth field
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_seen[3].present, 0);
  a = Send(Frame(0x60, {"01", "ONE", "02", "TWO"}));  // two pairs of sixteen
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_texts[3], "TWO");
  // department names longer than their 20-byte slot are refused
  a = Send(Frame(0x60, {"01", std::string(20, 'N')}));
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 1);
}

TEST_F(ReaderTest, DateAndTimePrefix) {
  Install(0x30, CaptureAndOk);
  ASSERT_EQ(CMOS[cmos::kPrefixCount], 2);
  Answer a = Send(Frame(0x30, {}));
  EXPECT_EQ(a.error(), 2) << a.raw;  // the prefix fields are required
  a = Send(Frame(0x30, {"150124", "1230"}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_seen[0].w, 15 | (1 << 5) | (28 << 9));
  EXPECT_EQ(g_seen[1].w, 12 * 60 + 30);
  a = Send(Frame(0x30, {"310424", "1230"}));  // 31 April
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 0);
  a = Send(Frame(0x30, {"150124", "2460"}));
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 1);
  // with the prefix setting off the same code takes no date
  CMOS[cmos::kPrefixCount] = 0;
  a = Send(Frame(0x30, {}));
  EXPECT_EQ(a.error(), 0) << a.raw;
}

TEST_F(ReaderTest, TimesWithSeconds) {
  Install(0x42, CaptureAndOk);
  CmosSetW(cmos::kParam4, 1);
  Answer a = Send(Frame(0x42, {"150124", "123005"}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_seen[1].w, 12 * 60 + 30);
  a = Send(Frame(0x42, {"150124", "1230"}));
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 1);
}

TEST_F(ReaderTest, NumberUnder94AcceptsAnyText) {
  Install(0x94, CaptureAndOk);
  Answer a = Send(Frame(0x94, {"abc", "00", "00", " ", "00", "00"}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  a = Send(Frame(0x94, {"", "00", "00", " ", "00", "00"}));
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 0);
}

TEST_F(ReaderTest, MoreFieldsThanRecordsAreRefused) {
  Install(0x35, CaptureAndOk);
  std::vector<std::string> many(1600, "");
  Answer a = Send(Frame(0x35, many));
  EXPECT_EQ(a.error(), 2) << a.raw.substr(0, 40);
  EXPECT_EQ(a.sub(), (uint8_t)kCDataRecords);
  // and the core goes on with the next frame
  a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0);
}

TEST_F(ReaderTest, FrameLongerThanItsBufferIsRefused) {
  Install(0x35, CaptureAndOk);
  Answer a = Send(Frame(0x35, {std::string(5000, 'x')}));
  EXPECT_EQ(a.error(), 2);
  a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0);
}

TEST_F(ReaderTest, FieldAcrossTheRingEndIsReadWhole) {
  Install(0x11, CaptureAndOk);
  // Put the ring's indexes just before its end, so that the item name wraps.
  HostLinkLock();
  OldPos = 4090;
  BPos = 4090;
  HostLinkUnlock();
  std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Answer a = Send(Frame(0x11, {name, "", "1", "1", "", "12345678", ""}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(g_texts[0], name);
}

TEST_F(ReaderTest, NakRepeatsTheLastAnswer) {
  Output();
  Feed(std::string(1, NAK));  // before any answer: an empty answer
  Answer empty = ParseAnswer(Output());
  ASSERT_EQ(empty.fields.size(), 5u);
  EXPECT_EQ(empty.code(), 0);
  EXPECT_EQ(empty.error(), 0);
  Answer a = Send(Frame(0x95, {}));
  ASSERT_TRUE(a.sum_ok);
  Feed(std::string(1, NAK));
  EXPECT_EQ(Output(), a.raw);
}

TEST_F(ReaderTest, SoAnd1FAnswerWithoutFrame) {
  Output();
  Feed("\x0E");
  Answer v = ParseAnswer(Output());
  ASSERT_TRUE(v.sum_ok) << v.raw;
  EXPECT_EQ(v.code(), 0x95);
  EXPECT_EQ(v.id(), ' ');
  ASSERT_GE(v.fields.size(), 7u);
  EXPECT_EQ(v.fields[5], "5.0 VIRT 01-05-20");
  EXPECT_EQ(v.fields[6], "115200");
  Feed("\x1F");
  Answer h = ParseAnswer(Output());
  ASSERT_TRUE(h.sum_ok) << h.raw;
  EXPECT_EQ(h.code(), 0x83);
  EXPECT_EQ(h.error(), 0);
  EXPECT_EQ(h.fields.size(), 5u + 8u);
  // the executor did not run the code again afterwards
  EXPECT_EQ(CMOS[cmos::kCmdCode], 0);
  EXPECT_EQ(Output(), "");
}

TEST_F(ReaderTest, StrayBytesBeforeAFrame) {
  Install(0x35, CaptureAndOk);
  // Without the drop option a stray byte makes the reader skip to the next STX.
  Output();
  Feed("xy");
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x4000));
  Feed("z");
  a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0) << a.raw;
}

TEST_F(ReaderTest, FramePendingWhileDocumentPhase) {
  Install(0x35, CaptureAndOk);
  CMOS[cmos::kCmdPhase] = 5;
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 13);
  EXPECT_EQ(a.sub(), 2);
  CMOS[cmos::kCmdPhase] = 2;  // a refused command leaves phase 2: frames go on
  a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0);
}

// ---- executor ----

uint8_t g_live_before[64];

void ChangeRegistersAndFail() {
  CMOS[cmos::kLive] = 0xAA;         // inside the first 52 bytes: kept
  CMOS[cmos::kLive + 100] = 0xBB;   // rolled back
  AnswerAddText("dropped");
  SetCmdError(16, 1);
  EndCommandRollback();
}

void ChangeRegistersAndCommit() {
  CMOS[cmos::kLive + 100] = 0xCC;
  AnswerAddText("kept");
  EndCommandCommit();
}

class ExecutorTest : public CoreFixture {};

TEST_F(ExecutorTest, RollbackKeepsOnlyTheFirst52Bytes) {
  Install(0x35, ChangeRegistersAndFail);
  memcpy(g_live_before, CMOS + cmos::kLive, sizeof g_live_before);
  uint8_t before100 = CMOS[cmos::kLive + 100];
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 16);
  EXPECT_EQ(a.fields.size(), 5u);  // the error dropped the data field
  EXPECT_EQ(CMOS[cmos::kLive], 0xAA);
  EXPECT_EQ(CMOS[cmos::kBackup], 0xAA);
  EXPECT_EQ(CMOS[cmos::kLive + 100], before100);
  EXPECT_TRUE(CheckCmosRegion(1));
  EXPECT_TRUE(CheckCmosRegion(2));
  EXPECT_TRUE(TestStateWord(kStNotCommitted));  // not committed
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
  EXPECT_TRUE(CurCmdState & 0x08);
}

TEST_F(ExecutorTest, CommitCopiesLiveToBackupAndFile) {
  Install(0x35, ChangeRegistersAndCommit);
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0);
  ASSERT_EQ(a.fields.size(), 6u);
  EXPECT_EQ(a.fields[5], "kept");
  EXPECT_EQ(CMOS[cmos::kBackup + 100], 0xCC);
  EXPECT_FALSE(TestStateWord(kStNotCommitted));
  std::string file = root_.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(file.size(), cmos::kSize);
  EXPECT_EQ((uint8_t)file[cmos::kLive + 100], 0xCC);
}

TEST_F(ExecutorTest, StateChecksInOrder) {
  Install(0x35, CaptureAndOk);
  Install(0x96, CaptureAndOk);
  // Work not started (param1 bit 0x80 clear): ordinary codes need 0x01,
  // service codes are served.
  ClearStateWord(kStWorkStarted);
  EXPECT_EQ(Send(Frame(0x35, {})).error(), 7);
  EXPECT_EQ(Send(Frame(0x96, {})).error(), 0);
  Remove(0x01);
  EXPECT_EQ(Send(Frame(0x01, {"150124", "1200"})).error(), 6);  // 0x01 without a handler
  SetStateWord(kStWorkStarted);
  // fatal kinds by status bits
  CMOS[cmos::kCoreStatus] = 0x82;
  CMOS[cmos::kFatalFlags] = 0x10;
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 35);
  EXPECT_EQ(a.sub(), 0x10);
  EXPECT_EQ(Send(Frame(0x83, {})).error(), 0);  // service still answers
  CMOS[cmos::kCoreStatus] = 0x08;
  EXPECT_EQ(Send(Frame(0x35, {})).error(), 112);
  CMOS[cmos::kCoreStatus] = 0x04;
  CmosSetW(cmos::kFatalReg32, 0x0203);
  a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 48);
  EXPECT_EQ(a.sub(), 0x03);
  CMOS[cmos::kCoreStatus] = 0;
  FlashState = 0x01;
  EXPECT_EQ(Send(Frame(0x35, {})).error(), 50);
  FlashState = 0;
  SetStateWord(kStBlocked);
  EXPECT_EQ(Send(Frame(0x35, {})).error(), 27);
  EXPECT_EQ(Send(Frame(0x96, {})).error(), 27);
  ClearStateWord(kStBlocked);
  EXPECT_EQ(Send(Frame(0x35, {})).error(), 0);
}

TEST_F(ExecutorTest, DateConfirmationSurvivesOnlyInto42) {
  Install(0x35, CaptureAndOk);
  Install(0x42, CaptureAndOk);
  WasSetDayTime = 1;
  Send(Frame(0x42, {"150124", "1200"}));
  EXPECT_EQ(WasSetDayTime, 1);
  Send(Frame(0x35, {}));
  EXPECT_EQ(WasSetDayTime, 0);
}

void PrintSomething() {
  PrintModeOn();
  PrinterPutRaw("line\r\n", 6);
  EndCommandCommit();
}

TEST_F(ExecutorTest, PrintDataGoesOutBetweenMarkersBeforeTheAnswer) {
  Install(0x35, PrintSomething);
  Output();
  Feed(Frame(0x35, {}));
  std::string out = Output();
  EXPECT_EQ(out.substr(0, 12), "\x1B\x1B\x1Bline\r\n\x1B\x1B\x1B");
  Answer a = ParseAnswer(out.substr(12));
  EXPECT_TRUE(a.sum_ok) << out;
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(KX410_PrintMode, 0);
}

TEST_F(ExecutorTest, MonitorModeSendsNothing) {
  Install(0x35, ChangeRegistersAndCommit);
  CMOS[cmos::kMonitorMode] = 1;
  Output();
  Feed(Frame(0x35, {}));
  EXPECT_EQ(Output(), "");
  CMOS[cmos::kMonitorMode] = 0;
}

kkt::test::FakeClock* g_clock;

void PrintNotTaken() {
  PrintModeOn();
  PBfinish = 0;  // the host line does not take print data
  PrinterPutRaw("line\r\n", 6);
  CMOS[cmos::kLive + 120] = 0x5C;
  // time runs fast while the completion waits for the print data
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      g_clock->advance(500);
      kkt_sleep_ms(1);
    }
  });
  EndCommandCommit();
  done = true;
  ticker.join();
}

TEST_F(ExecutorTest, PrintDataNotTakenIn10sAnswers24_3AndStillCommits) {
  Install(0x35, PrintNotTaken);
  kkt::test::FakeClock clock;
  g_clock = &clock;
  Output();
  Feed(Frame(0x35, {}));
  std::string out = Output();
  EXPECT_EQ(out.substr(0, 3), "\x1B\x1B\x1B");  // the start marker went out, the rest did not
  Answer a = ParseAnswer(out.substr(out.find(STX)));
  PBfinish = 1;
  ASSERT_GE(a.fields.size(), 4u) << a.raw;
  EXPECT_EQ(a.error(), 24);
  EXPECT_EQ(a.sub(), 3);
  EXPECT_EQ(CMOS[cmos::kBackup + 120], 0x5C);  // committed all the same
  EXPECT_EQ(KX410_PrintMode, 0);
  HostLinkLock();
  LenBufPrinter = 0;
  HostLinkUnlock();
}

TEST_F(ReaderTest, FrameThatStopsArrivingIsAbandoned) {
  Install(0x35, CaptureAndOk);
  kkt::test::FakeClock clock;
  Output();
  std::string f = Frame(0x35, {"abc"});
  Feed(f.substr(0, 9));  // stops inside its first field
  clock.advance(1999);
  Run();
  EXPECT_NE(ReadCommand, WaitCommand);
  clock.advance(1);
  Run();
  EXPECT_EQ(ReadCommand, WaitCommand);
  EXPECT_EQ(Output(), "");  // the broken frame gets no answer
  Answer a = Send(Frame(0x35, {}));
  EXPECT_EQ(a.error(), 0) << a.raw;
}

}  // namespace
