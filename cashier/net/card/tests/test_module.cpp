// The facade by module type and the printing of the modules' documents.
#include "card_test.h"

namespace {

using cardtest::Bound;
using frtest::Utf8;

// With no module the facade still has to answer each call: money operations return -1, and the
// user gets a box instead of silence.
TEST(CardModule, TypeZeroRefusesAndRunsTheListRunner) {
  Bound b;
  CardModule_Reset(&b.ui);  // no cortalyfn/kavret type: no module
  EXPECT_EQ(0, CardModule_GetType());
  EXPECT_EQ(1, b.env.listRuns);
  // The "keep" marks prove that a refused operation leaves the caller's buffers as they were.
  char amount[24] = "keep", text[32] = "keep", ref[80] = "keep", t13[16] = "keep", t14[16] = "keep";
  EXPECT_EQ(-1, CardModule_Operation(&b.ui, "10", 0, 0, amount, text, ref, t13, t14));
  for (const char* f : {amount, text, ref, t13, t14}) EXPECT_STREQ("keep", f);
  EXPECT_EQ(-1, CardModule_Cancel(&b.ui, "10", ref, t13, t14));
  CardModule_MakeTotal(&b.ui);
  CardModule_Service(&b.ui);
  CardModule_PrintSlip(&b.ui, 1, 0);
  auto shown = b.ui.Shown();
  ASSERT_EQ(4u, shown.size());
  EXPECT_EQ("ВНИМАНИЕ", shown[0].title);
  EXPECT_EQ("ОПЛАТА КАРТОЙ НЕ ПОДДЕРЖИВАЕТСЯ\n\nНЕ УСТАНОВЛЕН МОДУЛЬ ПОДДЕРЖКИ ПЛАТЕЖНЫХ КАРТ", shown[0].text);
  for (int i = 1; i < 4; ++i) EXPECT_EQ("МОДУЛЬ РАБОТЫ С КАРТАМИ ОТСУТСТВУЕТ", shown[i].text);
  // The reset accounts for one run of the list runner; the calls after it add two more.
  EXPECT_EQ(3, b.env.listRuns);
  EXPECT_TRUE(b.port.texts.empty());
  EXPECT_STREQ("", CardModule_GetName());
  // an unknown type in the installation is no module either
  b.env.attrs["type"] = "7";
  // The type is taken from the attributes during a reset, so changing env.attrs has no effect
  // until this call.
  CardModule_Reset(&b.ui);
  EXPECT_EQ(0, CardModule_GetType());
}

TEST(CardModule, QueueTypeEndToEndWithSlip) {
  for (int noPick : {0, 1}) {
    Bound b;
    b.env.attrs["type"] = "2";
    b.env.noPick = noPick;
    // The simulator must have made its queue before the reset, which opens it for type 2. That is
    // why Start is told not to call CardQueue_Init itself.
    b.Start({}, false);
    CardModule_Reset(&b.ui);
    ASSERT_EQ(2, CardModule_GetType());
    ASSERT_GE(CardQueue_Id(), 0);
    char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
    ASSERT_EQ(0, CardModule_Operation(&b.ui, "99.90", 0, 0, amount, text, ref, t13, t14));
    EXPECT_STREQ("99.90", amount);
    EXPECT_STREQ("KAVRET-SIM", CardModule_GetName());
    // The payment has only stored its slip; this call prints it and, with 0 as the last argument,
    // removes the files.
    CardModule_PrintSlip(&b.ui, 0, 0);
    ASSERT_EQ(1u, b.port.texts.size());
    EXPECT_EQ("CARD SLIP\nAMOUNT 9990\n", b.port.texts[0]);
    // PrintPort takes the mode while the driver is printing, because the temporary file is gone
    // afterwards. The slip text must be readable by its owner alone.
    EXPECT_EQ(0600u, b.port.modes[0]);
    auto shown = b.ui.Shown();
    // BankNoPickDoc() returning 1 suppresses the request to take the document, but the slip is
    // printed all the same.
    EXPECT_EQ(noPick ? 0u : 1u, shown.size());
    if (!noPick) {
      EXPECT_EQ("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!", shown[0].text);
    }
    EXPECT_FALSE(b.root.exists("/data/tmp/uni_check.dat"));
    EXPECT_FALSE(b.root.exists("/data/tmp/r.tmp"));
    // Clearing the boxes makes the next count cover just the last-document call, which this module
    // type does not support.
    b.ui.boxes.clear();
    CardModule_PrintLastDocument(&b.ui);
    ASSERT_EQ(1u, b.ui.Shown().size());
    EXPECT_EQ("ФУНКЦИЯ НЕ ПОДДЕРЖИВАЕТСЯ", b.ui.Shown()[0].text);
  }
}

TEST(CardModule, FileTypeStartsItsDriver) {
  Bound b;
  b.env.attrs["type"] = "1";
  b.env.attrs["program"] = kkt::test::bin_path("cardsim");
  b.root.write_file("/tmp/answer", "0,FILE-MODULE\n");
  // The program is run inside CardModule_Reset, so the variable is needed for that one call. Plain
  // Bound does not clear it, hence the unsetenv right after.
  setenv("KKT_CARDSIM_FILE", b.root.path("/tmp/answer").c_str(), 1);
  CardModule_Reset(&b.ui);
  unsetenv("KKT_CARDSIM_FILE");
  EXPECT_EQ(1, CardModule_GetType());
  EXPECT_STREQ("FILE-MODULE", CardModule_GetName());
  EXPECT_STREQ("FILE-MODULE", CardModule_GetDriverName());
  EXPECT_EQ(1, b.env.listRuns);
}

// A record is a four-character type, then ^, a field, ^, the text and a closing ~. Extra copies
// repeat the last record alone: with one copy, ONE and TWO come out as ONE, TWO, TWO. Each printed
// sheet brings its own box.
TEST(CardPrint, TextRecords) {
  struct Case {
    const char* name;
    std::string file;
    int copies;
    std::vector<std::string> printed;
    std::vector<std::string> boxes;  // non-wait boxes, in order
  };
  const std::string take = "ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!";
  const Case cases[] = {
      {"two records, one copy", "0218^a^ONE~0223^b^TWO~", 1, {"ONE", "TWO", "TWO"}, {take, take, take}},
      {"two records, no copy", "0218^a^ONE~0223^b^TWO~", 0, {"ONE", "TWO"}, {take, take}},
      {"X218 printed, 219 skipped", "X218^a^ONE~0219^b^NO~", 0, {"ONE"}, {take}},
      {"empty second text skipped", "0218^a^~", 0, {}, {}},
      {"broken record", "0218^a", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bound b;
    b.root.write_file("/data/tmp/uni_check.dat", c.file);
    CardQueue_PrintDocuments(&b.ui, c.copies, 0);
    EXPECT_EQ(c.printed, b.port.texts);
    std::vector<std::string> got;
    for (const auto& box : b.ui.Shown()) got.push_back(box.text);
    EXPECT_EQ(c.boxes, got);
    // The file goes even when its record was broken or skipped; one left behind would be offered
    // as an unprinted slip at the next start.
    EXPECT_FALSE(b.root.exists("/data/tmp/uni_check.dat"));
    EXPECT_FALSE(b.root.exists("/data/tmp/r.tmp"));
  }
  Bound b;  // two copies: asked before the second extra one
  b.root.write_file("/data/tmp/uni_check.dat", "0218^a^ONE~");
  // The first extra copy is printed without asking. The single FR_NO then meets the question
  // before the second, so two sheets come out of a possible three.
  b.ui.answers = {FR_NO};
  // The last argument 1 keeps the record file, where the rows above pass 0 and lose it.
  CardQueue_PrintDocuments(&b.ui, 2, 1);
  EXPECT_EQ((std::vector<std::string>{"ONE", "ONE"}), b.port.texts);
  EXPECT_TRUE(b.root.exists("/data/tmp/uni_check.dat"));  // kept
}

TEST(CardPrint, Bitmaps) {
  {
    Bound b;
    b.root.write_file("/data/public/cheque_1.bmp", "BM1");
    b.root.write_file("/data/public/cheque_2.bmp", "BM2");
    b.root.write_file("/data/public/report_1.bmp", "BMR");
    CardQueue_PrintDocuments(&b.ui, 0, 0);
    ASSERT_EQ(2u, b.port.bitmaps.size());
    // The cheque bitmaps are printed in the order of their numbers and then deleted; a report
    // bitmap in the same directory is left alone.
    EXPECT_NE(std::string::npos, b.port.bitmaps[1].find("cheque_2.bmp"));
    EXPECT_FALSE(b.root.exists("/data/public/cheque_1.bmp"));
    EXPECT_FALSE(b.root.exists("/data/public/cheque_2.bmp"));
    EXPECT_TRUE(b.root.exists("/data/public/report_1.bmp"));
    EXPECT_EQ(2u, b.ui.Shown().size());
    EXPECT_EQ("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ", b.ui.Shown()[0].text);
  }
  // The size limit is the one CardFile_Init applies: 62 bytes are not printed, 63 are.
  for (size_t size : {62u, 63u}) {
    Bound b;
    b.root.write_file("/data/tmp/check.bmp", std::string(size, 'B'));
    CardFile_PrintDocument(&b.ui, 0, 0);
    EXPECT_EQ(size == 63 ? 1u : 0u, b.port.bitmaps.size());
  }
}

}  // namespace

namespace {

TEST(CardModule, UnboundEnvironmentFailsLoudly) {
  Bound b;
  Card_BindEnv(nullptr);
  EXPECT_FALSE(Card_EnvBound());
  // The test makes the queue itself and runs no simulator, so a message sent by mistake would stay
  // there to be counted.
  int q = msgget(b.root.card_key(), IPC_CREAT | 0600);
  ASSERT_GE(q, 0);
  ASSERT_EQ(0, CardQueue_Init(&b.ui));
  SAproto r;
  r.AddText(25, "26");
  // The exchange needs the environment's mutex. Without it the call must fail before the UI is
  // stopped and before a frame is sent.
  EXPECT_EQ(-1, CardQueue_Exchange(&b.ui, &r));  // no mutex port: nothing sent
  EXPECT_EQ(0, b.ui.stops - 1);                  // only the start's stop
  struct msqid_ds ds;
  ASSERT_EQ(0, msgctl(q, IPC_STAT, &ds));
  EXPECT_EQ(0u, ds.msg_qnum);
  CardModule_Reset(&b.ui);
  EXPECT_EQ(0, CardModule_GetType());
  // A System V queue outlives the process that made it, so the test has to remove it.
  msgctl(q, IPC_RMID, nullptr);
}

}  // namespace
