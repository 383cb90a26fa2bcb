// The file-exchange driver with the simulator as the card program.
#include <stdlib.h>

#include "KxCommand.h"
#include "card_test.h"
#include "kx_cp1251.h"

namespace {

using cardtest::Bound;

// Bound's members are built first, so this constructor can already fill env.attrs. The
// KKT_CARDSIM_* variables belong to the whole test process and are inherited by the program the
// driver starts, so the destructor must clear them or the next test would run with this one's
// paths. Unless a test says otherwise, the program answers with an approval.
struct FileBound : Bound {
  FileBound() {
    env.attrs["program"] = kkt::test::bin_path("cardsim");
    log = root.path("/tmp/program.log");
    setenv("KKT_CARDSIM_LOG", log.c_str(), 1);
    Answer("0,OK\n");
  }
  ~FileBound() {
    unsetenv("KKT_CARDSIM_LOG");
    unsetenv("KKT_CARDSIM_FILE");
    unsetenv("KKT_CARDSIM_BMP");
  }
  // The answer file the program leaves (CP1251 text written as CP866).
  void Answer(std::string text) {
    // The conversion works in place and keeps the byte count, so one letter of the literal is one
    // byte of the answer file.
    if (!text.empty()) KxCommand::CP1251toCP866(&text[0], static_cast<unsigned>(text.size()));
    root.write_file("/tmp/answer", text);
    // Overwriting lets a later Answer() replace the approval set in the constructor.
    setenv("KKT_CARDSIM_FILE", root.path("/tmp/answer").c_str(), 1);
  }
  // A missing log reads as an empty string, so comparing with "" proves that the program was not
  // started.
  std::string Runs() const { return root.exists("/tmp/program.log") ? root.read_file("/tmp/program.log") : ""; }
  std::string log;
};

const char kEleven[] = "0,OK\nTEXT2\n12345\nAUTH13\nL5\nL6\nL7\nL8\nL9\nT14\t\r\nREF11\n";

TEST(CardFileOps, CommandLinesAndAnswer) {
  struct Case { int kind, withRef; const char* ref; const char* run; };
  const Case cases[] = {
      {0, 0, "", "RUN 1 1250\n"},
      {0, 1, "R1", "RUN 8 1250 0 R1\n"},
      {2, 0, "", "RUN 3 1250\n"},
      {2, 1, "R1", "RUN 3 1250 0 R1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    // A fresh fixture for each row keeps the log to one run, because runs add up in the same file.
    FileBound b;
    b.Answer(kEleven);
    // The values "x" and "old" show that an approval overwrites what the buffers held before.
    char amount[24] = "", text[32] = "x", ref[80] = "", t13[16] = "", t14[16] = "old";
    snprintf(ref, sizeof ref, "%s", c.ref);
    EXPECT_EQ(0, CardFile_Operation(&b.ui, "12.5", c.kind, c.withRef, amount, text, ref, t13, t14));
    EXPECT_EQ(c.run, b.Runs());
    EXPECT_STREQ("12.5", amount);
    EXPECT_STREQ("TEXT2", text);
    EXPECT_STREQ("AUTH13", t13);
    EXPECT_STREQ("T14", t14);  // TAB and CR trimmed
    EXPECT_STREQ("REF11", ref);
    EXPECT_TRUE(b.ui.Shown().empty());
    EXPECT_EQ(1, b.ui.stops);
    EXPECT_EQ(1, b.ui.starts);
  }
  FileBound b;
  char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
  EXPECT_EQ(-1, CardFile_Operation(&b.ui, "12.5", 1, 0, amount, text, ref, t13, t14));
  ASSERT_EQ(1u, b.ui.Shown().size());
  EXPECT_EQ("Операция код 1 (0) не поддерживается карточным модулем", b.ui.Shown()[0].text);
  // Text that is not an amount is refused before it can become part of a command line. The empty
  // log below covers both refused calls.
  EXPECT_EQ(-1, CardFile_Operation(&b.ui, "1;rm", 0, 0, amount, text, ref, t13, t14));
  EXPECT_EQ("", b.Runs());
}

// The number before the comma is returned as it stands, so "5,..." gives 5. A first line without a
// number gives -1 and is shown whole in the box.
TEST(CardFileOps, RefusalsAndMissingAnswer) {
  struct Case { const char* answer; bool program; bool stale; int result; const char* box; };
  const Case cases[] = {
      {KX_CP1251("5,ОТКАЗ\n"), true, false, 5, "КОД 5\nОТКАЗ"},
      {"garbage\n", true, false, -1, "КОД -1\ngarbage"},
      {"", true, false, -1, "ФАЙЛ ОТВЕТА КАРТОЧНОГО МОДУЛЯ НЕ НАЙДЕН"},
      // a success left by an earlier run approves nothing: no program set
      {"", false, true, -1, "ФАЙЛ ОТВЕТА КАРТОЧНОГО МОДУЛЯ НЕ НАЙДЕН"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    FileBound b;
    // Without this override the constructor's approval would still be in force and the
    // missing-answer rows would see 0.
    if (*c.answer) b.Answer(c.answer);
    else setenv("KKT_CARDSIM_FILE", "", 1);
    if (!c.program) b.env.attrs.erase("program");
    // The driver looks for the program's answer in /data/tmp/e, so an old success placed there
    // must not count for this payment.
    if (c.stale) b.root.write_file("/data/tmp/e", "0,OK\n");
    char amount[24] = "", text[32] = "", ref[80] = "", t13[16] = "", t14[16] = "";
    EXPECT_EQ(c.result, CardFile_Operation(&b.ui, "1", 0, 0, amount, text, ref, t13, t14));
    ASSERT_EQ(1u, b.ui.Shown().size());
    EXPECT_EQ("ОТКЛОНЕНО", b.ui.Shown()[0].title);
    EXPECT_EQ(c.box, b.ui.Shown()[0].text);
    EXPECT_STREQ("", amount);
  }
}

TEST(CardFileOps, CancelInitAndRuns) {
  {
    FileBound b;  // cancel without reference: line 4 of the current answer
    b.root.write_file("/data/tmp/e", "0,OK\nx\ny\nAUTH9\n");
    EXPECT_EQ(0, CardFile_Cancel(&b.ui, "3", ""));
    EXPECT_EQ("RUN 13 300 AUTH9\n", b.Runs());
  }
  {
    FileBound b;  // the current answer refused: nothing run
    b.root.write_file("/data/tmp/e", "4,NO\nx\ny\nAUTH9\n");
    EXPECT_EQ(-1, CardFile_Cancel(&b.ui, "3", ""));
    EXPECT_EQ("", b.Runs());
  }
  // A leftover check.bmp of 62 bytes is passed over in silence; one byte more and the driver asks
  // about it. FR_NO answers that question, and the start run follows in both cases.
  for (int size : {62, 63}) {
    FileBound b;
    b.Answer("0,BANK-PROG 1.0\t\n");
    b.root.write_file("/data/tmp/check.bmp", std::string(static_cast<size_t>(size), 'B'));
    b.ui.answers = {FR_NO};
    EXPECT_EQ(0, CardFile_Init(&b.ui));
    EXPECT_EQ(size == 63 ? 1u : 0u, b.ui.Shown().size());
    EXPECT_STREQ("BANK-PROG 1.0", CardFile_GetName());
    EXPECT_EQ("RUN 40726\n", b.Runs());
  }
  {
    FileBound b;  // service runs and their bitmap printed, then deleted
    // PrintPort records just the path of a bitmap, so an ordinary source file longer than 62 bytes
    // can stand for one.
    setenv("KKT_CARDSIM_BMP", kkt::test::source_path("cashier/net/card/tests/card_test.h").c_str(), 1);
    CardFile_Report(&b.ui, 1);
    CardFile_MakeTotal(&b.ui);
    EXPECT_EQ("RUN 1\nRUN\n", b.Runs());
    EXPECT_EQ(2u, b.port.bitmaps.size());
    EXPECT_FALSE(b.root.exists("/data/tmp/check.bmp"));
  }
  {
    FileBound b;  // a program that cannot start: the answer is missing
    b.env.attrs["program"] = b.root.path("/nothing/here");
    EXPECT_EQ(-1, CardFile_RunCode(&b.ui, 7, nullptr, 0));
  }
}

// The tags of a record in order.
std::vector<unsigned> Tags(const SAproto& r) {
  std::vector<unsigned> t;
  for (unsigned i = 0; i < r.FieldCount(); ++i) {
    unsigned n, tag;
    r.GetFieldAt(i, &n, &tag);
    t.push_back(tag);
  }
  return t;
}

// The reply is written into the request's own record. In the first row tags 25 and 0 stay and 4 is
// dropped; in the second the requested 26 moves ahead of 39 and is not added twice. A row with no
// tags leaves the reply's layout unchecked.
TEST(CardFileServe, RequestsAsTable) {
  struct Case {
    std::vector<std::pair<unsigned, std::string>> request;
    int result;
    const char* run;
    std::vector<unsigned> tags;
  };
  const Case cases[] = {
      {{{25, "1"}, {0, "12345"}, {4, "643"}}, 0, "RUN 1 12345\n",
       {25, 0, 15, 19, 39, 10, 11, 13, 26, 63, 62, 27, 6, 14, 12, 24, 28}},
      {{{25, "1"}, {0, "12345"}, {26, "77"}}, 0, "RUN 1 12345\n",
       {25, 0, 15, 19, 26, 39, 10, 11, 13, 63, 62, 27, 6, 14, 12, 24, 28}},
      {{{25, "4"}, {0, "5"}, {12, "RR"}, {14, "T"}}, 0, "RUN 8 5 0 RR T\n", {}},
      {{{25, "29"}, {0, "5"}, {12, "RR"}}, 0, "RUN 3 5 0 RR\n", {}},
      {{{25, "53"}, {0, "5"}, {13, "A1"}}, 0, "RUN 13 5 A1\n", {}},
      {{{25, "59"}}, 0, "RUN 7\n", {}},
      {{{25, "63"}, {65, "21"}}, 0, "RUN 9 1\n", {25, 65, 15, 19, 67, 10, 11, 13, 26, 63, 62, 27, 6, 14, 12, 24, 28}},
      {{{25, "63"}, {65, "40"}}, 0, "RUN 11\n", {}},
      {{{25, "63"}, {65, "99"}}, -1, "", {}},
      {{{25, "1"}, {0, "5"}, {4, "840"}}, -1, "", {}},
      {{{25, "99"}}, -1, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    FileBound b;
    b.Answer("0,SIM\n");
    ASSERT_EQ(0, CardFile_Init(&b.ui));  // the module name
    b.Answer(kEleven);
    // CardFile_Init has already logged its own run, so the log moves to a new file and holds the
    // served request alone.
    setenv("KKT_CARDSIM_LOG", b.root.path("/tmp/serve.log").c_str(), 1);
    SAproto r;
    for (const auto& [tag, v] : c.request) r.AddText(tag, v.c_str());
    EXPECT_EQ(c.result, CardFile_ServeRequest(&b.ui, &r));
    std::string runs = b.root.exists("/tmp/serve.log") ? b.root.read_file("/tmp/serve.log") : "";
    EXPECT_EQ(c.run, runs);
    if (!c.tags.empty()) {
      EXPECT_EQ(c.tags, Tags(r));
      unsigned n;
      const uint8_t* v = r.GetField(11, &n);
      ASSERT_NE(nullptr, v);
      EXPECT_EQ("4512", std::string(reinterpret_cast<const char*>(v), n));
    }
  }
  FileBound b;
  b.Answer("7,NO\n");
  SAproto r;
  r.AddText(25, "1");
  r.AddText(0, "1");
  // A refusal by the program still counts as a served request: the call returns 0, the code 7 goes
  // into tag 15, and no box is shown.
  EXPECT_EQ(0, CardFile_ServeRequest(&b.ui, &r));
  EXPECT_EQ(0, r.GetInt(39) + 0);
  EXPECT_EQ(7, r.GetInt(15));
  unsigned n;
  // GetInt gives 0 for an absent tag too, so the field itself has to be looked up to prove that 39
  // was written.
  EXPECT_NE(nullptr, r.GetField(39, &n));
  EXPECT_TRUE(b.ui.Shown().empty());
}

}  // namespace
