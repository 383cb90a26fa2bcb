// The print stream layer byte by byte: the font escape (also cut between two
// writes), the 40-column cut of long texts, the command strings that pass,
// print mode and print suppression, the ring going round, the printer status
// checks, the cut settings and the journal records of a document.
#include "layout_fixture.h"

using namespace layouttest;

namespace {

class Stream : public LayoutTest {};

struct EscapeCase {
  std::vector<std::string> writes;  // the last one ends the text
  std::string want;
};

TEST_F(Stream, FontEscape) {
  const EscapeCase cases[] = {
      {{"~20AB"}, "\x1B!\x20" "AB"},
      {{"A~2"}, "A~2"},                    // "~" with one character behind it at the text's end
      {{"A~"}, "A~"},
      {{"~"}, "~"},
      {{"x~08y"}, "x\x1B!\x08y"},
      {{"~0a~1B"}, "\x1B!\x0A\x1B!\x1B"},  // either case of the digits
      {{"~zz!"}, "~zz!"},                  // not a font value: ordinary bytes
      {{"~2z"}, "~2z"},
      {{"~~20"}, "~\x1B!\x20"},
      {{"A~", "20B"}, "A\x1B!\x20" "B"},   // the "~" ends one write, its digits begin the next
      {{"A~2", "0B"}, "A\x1B!\x20" "B"},
      {{"A~", "2"}, "A~2"},                // the text ends before the escape is whole
      {{"A~", "zB"}, "A~zB"},
  };
  for (const auto& c : cases) {
    std::string got = Printed([&] {
      bool ok = true;
      for (size_t i = 0; i < c.writes.size(); ++i) {
        const std::string& w = c.writes[i];
        ok &= i + 1 < c.writes.size() ? PrinterPutTextPart(w.data(), (uint16_t)w.size())
                                      : PrinterPutText(w.data(), (uint16_t)w.size());
      }
      return ok;
    });
    EXPECT_EQ(got, c.want) << c.writes[0];
  }
}

TEST_F(Stream, LongTextsAreCutEvery40Characters) {
  std::string a(40, 'a'), b(40, 'b'), c(20, 'c');
  struct Case {
    std::string text, want;
    int column_after;  // RealComment after the text (journalling adds the text's length later)
  } cases[] = {
      {a + b + c, a + "\r\n" + b + "\r\n" + c, -80},
      {a + b + "\n" + c, a + b + "\n" + c, 0},  // a newline in it: emitted whole
      {a, a, 0},
      {std::string(39, 'a') + "~20" + b, std::string(39, 'a') + "\r\n\x1B!\x20" + std::string(38, 'b') + "\r\nbb", -80},
  };
  for (const auto& k : cases) {
    RealComment = 0;
    EXPECT_EQ(Printed([&] { return EmitText(k.text.c_str()); }), k.want);
    EXPECT_EQ(RealComment, k.column_after);
  }
}

TEST_F(Stream, CommandStrings) {
  struct Case {
    const uint8_t* cmd;
    std::string want;
  } cases[] = {
      {cmHiFont, "\x1B!\x20"},
      {cmLoFont, std::string("\x1B!\0", 3)},
      {cmdSetFont1, std::string("\x1B!\0", 3)},
      {cmdCutReceipt, "\x1Bi"},
      {cmdPrintFeed, "\x1BJ"},
      {cmdPrintHeader2, std::string("\x1Cp\x01\0", 4)},
      {cmdPageMode, "\x1BL"},
      {cmdPageModeArea, std::string("\x1BW\x0A\0\0\0\x8C\x02\x9C\x01", 10)},
      {cmdPageModeVPosition, std::string("\x1D$0\0", 4)},
      {cmdPageModePrint, "\x0C"},
      {msgsym_Fiscal, "\xFF"},  // the fiscal sign in use
      {cmdRestorePrim, ""},     // accepted, not passed on
      {cmdOpenDrawer, ""},
      {cmdJust, ""},
      {cmdSetFont20, ""},
      {msgCopyR, ""},
      {cmdRubSpace, ""},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Printed([&] { return EmitPrnCmd(c.cmd); }, &ok), c.want);
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(cmdRestorePrim[0], 23);
  EXPECT_EQ(msgCopyR[0], 36);
  EXPECT_EQ(cmdRubSpace[0], 79);
}

TEST_F(Stream, NothingOutsidePrintMode) {
  Output();
  EXPECT_TRUE(PrinterPutText("abc", 3));
  PrinterPutRaw("abc", 3);
  EXPECT_TRUE(EmitText("text"));
  EXPECT_TRUE(EmitNewLine());
  EXPECT_EQ(LenBufPrinter, 0);
  EXPECT_EQ(Output(), "");
}

TEST_F(Stream, SuppressedPrintingStillJournals) {
  IsWrite = 1;
  bool flushed = false;
  std::string got = Printed([&] {
    flushed = FlushPrinter();
    return EmitText("abc") && EmitRaw("x", 1) && EmitPrnCmd(cmdCutReceipt) && EmitSpaces(5) &&
           EmitPrnCmd(msgsymFiscal) && PrintWrapped("a line") && PrintMsg(31) && JournalDocEnd();
  });
  EXPECT_TRUE(flushed);
  EXPECT_EQ(got, "");
  jt::ExpectSame(Records(), {jt::Text(ej::kWrapped, 0, "a line"), jt::Text(ej::kMessage, 31, ""), jt::DocEnd()});
}

// A journal whose storage has died: nothing can be written or erased.
int DeadWrite(int, const uint8_t*) { return 0; }
int DeadErase(int) { return 0; }
const JournalStorage kDeadStorage = {DeadWrite, jmem::MemRead, DeadErase};

// Every printed line has its copy in the journal: a line the journal cannot
// keep fails its print operation, and the command is answered with the
// journal's error (sub-code: the storage fault's detail), never with 0/0.
TEST_F(Stream, LinesTheJournalCannotKeepFailWithTheJournalError) {
  JournalSetStorage(&kDeadStorage);
  // the storage dies under the first block that fills: every segment it
  // tries is given up, and from then on the journal has no place to write
  const std::string line(40, 'x');
  int taken = 0;
  while (taken < 100 && JournalAdd(ej::kLine, 0, line.c_str())) ++taken;
  ASSERT_LT(taken, 100);
  const uint8_t detail = (uint8_t)CmosW(ej::kStorageFault);
  ASSERT_NE(detail, 0);
  const struct {
    const char* what;
    std::function<bool()> op;
  } ops[] = {
      {"message", [] { return PrintMsg(31); }},
      {"message line", [] { return PrintMsgLine(31, "x"); }},
      {"message and right text", [] { return PrintMsgRight(31, "x"); }},
      {"label and value", [] { return PrintMsgValue(31, "x"); }},
      {"right text", [] { return PrintRight("abc"); }},
      {"wrapped text", [] { return PrintWrapped("a line"); }},
      {"amount", [] { return PrintMsgAmount(65, 12345); }},
      {"amount on the right", [] { return PrintAmountRight(12345); }},
      {"a line's part, then its end", [] { return PrintPart("part") && PrintRight("end"); }},
      {"document start", [] { return JournalDocStart(7); }},
      {"document end", [] { return JournalDocEnd(); }},
  };
  for (const auto& o : ops) {
    SCOPED_TRACE(o.what);
    CMOS[cmos::kCmdError] = CMOS[cmos::kCmdSubError] = 0;
    bool ok = true;
    Printed([&] { return ok = o.op(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(CMOS[cmos::kCmdError], 0x52);
    EXPECT_EQ(CMOS[cmos::kCmdSubError], detail);
  }
  // an error the command already has is the one it is answered with
  SetCmdError(24, 1);
  EXPECT_FALSE(PrintMsg(31));
  EXPECT_EQ(CMOS[cmos::kCmdError], 24);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 1);
}

TEST_F(Stream, RingGoesRoundInOrder) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += (char)('0' + i % 43);
  EXPECT_EQ(Printed([&] { return EmitRaw(big.data(), (int)big.size()); }), big);
  EXPECT_EQ(LenBufPrinter, 0);
  EXPECT_TRUE(FlushPrinter());
}

TEST_F(Stream, PrinterStatusChecks) {
  struct Case {
    uint8_t b1, b3;
    bool ready;
    uint8_t err, sub;
    bool cover;
  } cases[] = {
      {0x12, 0x12, true, 0, 0, false},     // the fixed bytes
      {0x52, 0x12, false, 23, 0, false},   // fault
      {0x12, 0x52, false, 24, 1, false},   // paper end
      {0x16, 0x12, false, 24, 0, true},    // cover open
      {0x16, 0x52, false, 24, 1, true},    // paper end is reported before the cover
      {0x56, 0x52, false, 23, 0, false},   // a fault before both
      {0x12, 0x1A, true, 0, 0, false},     // paper near its end does not stop printing
  };
  for (const auto& c : cases) {
    PrinterStatus[1] = c.b1;
    PrinterStatus[3] = c.b3;
    CMOS[cmos::kCmdError] = 0;
    CMOS[cmos::kCmdSubError] = 0;
    EXPECT_EQ(CheckPrinterReady(), c.ready) << std::hex << (int)c.b1 << " " << (int)c.b3;
    EXPECT_EQ(CMOS[cmos::kCmdError], c.err);
    EXPECT_EQ(CMOS[cmos::kCmdSubError], c.sub);
    CMOS[cmos::kCmdError] = 0;
    EXPECT_EQ(PrinterCoverOpen(), c.cover);
    EXPECT_EQ(PrinterNoFault(), (c.b1 & 0x40) == 0);
  }
}

TEST_F(Stream, CutSettings) {
  struct Case {
    uint8_t mode;
    uint16_t param2;
    uint8_t byte33;
    bool cuts;
  } cases[] = {
      {0, 0x0000, 0, true}, {0, 0x0020, 1, false}, {1, 0x0000, 0, false},
      {1, 0x0020, 1, true}, {2, 0x0020, 0, true},
  };
  for (const auto& c : cases) {
    SetParam2(c.param2);
    CMOS[33] = c.byte33;
    std::string got = Printed([&] {
      CMOS[cmos::kMonitorMode] = c.mode;
      bool ok = CutPaper();
      CMOS[cmos::kMonitorMode] = 0;
      return ok;
    });
    EXPECT_EQ(got, c.cuts ? "\x1Bi" : "") << (int)c.mode << " " << c.param2;
  }
}

TEST_F(Stream, CashDrawerPulses) {
  CMOS[cmos::kDrawerPulse1] = 0x11;
  CMOS[cmos::kDrawerPulse2] = 0x22;
  CMOS[cmos::kMonDrawerPulse1] = 0x33;
  CMOS[cmos::kMonDrawerPulse2] = 0x44;
  EXPECT_EQ(Printed([] { return OpenCashDrawer(); }), "\x11\x22");
  EXPECT_EQ(Printed([] {
              CMOS[cmos::kMonitorMode] = 1;
              bool ok = OpenCashDrawer();
              CMOS[cmos::kMonitorMode] = 0;
              return ok;
            }),
            "\x33\x44");
}

TEST_F(Stream, DocumentRecordsAndSpace) {
  CmosSetW(29232, 600);  // 10:00
  CmosSetW(29230, PackDate(5, 3, 2026));
  std::string got = Printed([] {
    return JournalDocStart(513) && PrintTextPart("ab") && PrintSpace() && PrintRight("cd") && JournalDocEnd();
  });
  EXPECT_EQ(got, "ab " + std::string(35, ' ') + "cd\r\n");
  uint16_t date = PackDate(5, 3, 2026);
  // The blank joins the pending part of the line.
  jt::ExpectSame(Records(), {jt::DocStart(513, 600, date), jt::Text(ej::kTextPart, 0, "ab "),
                             jt::Text(ej::kLabelValue, 0, "cd"), jt::DocEnd()});
}

TEST_F(Stream, OneCopyPrintsNoReprint) {
  Pages = 1;
  EXPECT_EQ(Printed([] { return PrintExtraCopies(); }), "");
  EXPECT_EQ(CurPage, 1);
}

}  // namespace
