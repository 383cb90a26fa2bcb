// The journal commands on the in-process core: a document replayed from the
// journal prints as it was printed; documents are selected by number, by a
// range of numbers and by time, shifts through the shift index (also after
// the index has moved on past 256 shifts); the erase takes a confirmation
// and no open shift; raw blocks come from the cache or the file; a DLE '6'
// stops a replay.
#include <gtest/gtest.h>

#include "ej_fixture.h"
#include "numbers.h"

using namespace ejtest;

namespace {

const uint16_t kDay = PackDate(24, 12, 2026);
const uint16_t kDay2 = PackDate(25, 12, 2026);

std::string Title(const char* utf8) { return Cp866(utf8); }

class JournalCmds : public EJTest {};

// The original printout of a document with every kind of line, and its copy
// from the journal: the copy is the title, then the document as printed,
// with one blank line before the tail lines.
TEST_F(JournalCmds, CopyOfADocumentReadsAsItWasPrinted) {
  SetTail(0, Cp866("СПАСИБО ЗА ПОКУПКУ"));
  SetParam2(0);  // amounts with the currency
  const std::string item = Cp866("МОЛОКО ПАСТЕРИЗОВАННОЕ 3,2% В БУТЫЛКЕ 0,9 Л ВЫСШИЙ СОРТ");
  const std::string goods = Cp866("ТОВАР");
  const std::string right = Cp866("СПРАВА");
  const std::string value = Cp866("ЗНАЧЕНИЕ");
  Simple(kDay, 600, "BEFORE");
  std::string original = Doc(kDay, 610, [&] {
    return PrintWrapped(item.c_str()) && PrintTextPart(goods.c_str()) && PrintAmountRight(12345) &&
           PrintRight(right.c_str()) && PrintMsgAmount(65, 55) && PrintMsgAmount(16, -700) &&
           PrintMsgValue(37, value.c_str()) && PrintMsgRight(16, "12") && PrintMsg(27) &&
           PrintMsgNumber(9, 4711) && PrintMsgPart(16) && PrintPart(" / ") && PrintMsgLine(14, " A") &&
           PrintMsgWrapped(15);
  }, true);
  Simple(kDay, 620, "AFTER");
  uint16_t number = CmosW(cmos::kLastDocNumber) - 1;

  Result r = ByNumber(number);
  ASSERT_EQ(r.error(), 0) << r.answer.raw;
  std::vector<std::string> want = Lines(StripMarkers(original));
  // the blank line the copy prints after the document, before its tail lines
  size_t reg = 0;
  while (reg < want.size() && want[reg].rfind(MsgText(58), 0) != 0) ++reg;
  ASSERT_LT(reg, want.size());
  want.insert(want.begin() + (long)reg + 1, "");
  want.insert(want.begin(), Title("КОПИЯ ДОКУМЕНТА ИЗ СКЛ"));
  EXPECT_EQ(r.lines, want);
  EXPECT_EQ(r.Count("BEFORE"), 0);
  EXPECT_EQ(r.Count("AFTER"), 0);
}

// 0x7F, 0x7E, 0x7D select documents; a start-up document in a range prints
// its first line in its place; a copy never runs into the next document.
TEST_F(JournalCmds, DocumentsByNumberRangeAndTime) {
  Simple(kDay, 9 * 60, "D1");       // 1
  Simple(kDay, 10 * 60, "D2");      // 2
  StartUp(kDay, 10 * 60 + 30);      // start-up document (number 0)
  Simple(kDay, 11 * 60, "D3");      // 3
  Simple(kDay, 12 * 60, "D4");      // 4
  Simple(kDay2, 10 * 60 + 15, "D5");  // 5, the next day
  ASSERT_EQ(CmosW(cmos::kLastDocNumber), 5);
  const std::string ready = MsgText(35);

  Result one = ByNumber(3);
  ASSERT_EQ(one.error(), 0) << one.answer.raw;
  EXPECT_EQ(Heads(one), std::vector<int>{3});
  EXPECT_EQ(Texts(one, "D"), std::vector<std::string>{"D3"});
  EXPECT_EQ(one.lines.front(), Title("КОПИЯ ДОКУМЕНТА ИЗ СКЛ"));
  Result newest = ByNumber(5);
  EXPECT_EQ(Heads(newest), std::vector<int>{5});

  Result range = Range(2, 4);
  ASSERT_EQ(range.error(), 0) << range.answer.raw;
  EXPECT_EQ(range.lines.front(), Title("ДОКУМЕНТЫ ИЗ СКЛ ПО НОМЕРУ"));
  EXPECT_EQ(Heads(range), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Texts(range, "D"), (std::vector<std::string>{"D2", "D3", "D4"}));
  EXPECT_TRUE(range.Has(ready)) << "the start-up document between 2 and 3";
  EXPECT_FALSE(ByNumber(2).Has(ready));

  Result day = ByTime(10 * 60, 11 * 60 + 59, D(kDay));
  ASSERT_EQ(day.error(), 0) << day.answer.raw;
  EXPECT_EQ(day.lines.front(), Title("ДОКУМЕНТЫ ИЗ СКЛ ПО ВРЕМЕНИ"));
  EXPECT_EQ(Texts(day, "D"), (std::vector<std::string>{"D2", "D3"}));
  EXPECT_EQ(Texts(ByTime(10 * 60, 10 * 60 + 20, D(kDay2)), "D"), std::vector<std::string>{"D5"});
  // nothing in the hours asked for
  Result none = ByTime(13 * 60, 14 * 60, D(kDay));
  ASSERT_EQ(none.error(), 0);
  EXPECT_TRUE(none.Has(MsgText(21)));
  EXPECT_TRUE(Heads(none).empty());

  // nothing of this changed the journal
  uint16_t w = CmosW(ej::kWriteBlock), off = CmosW(ej::kWriteOffset);
  ByNumber(1);
  EXPECT_EQ(CmosW(ej::kWriteBlock), w);
  EXPECT_EQ(CmosW(ej::kWriteOffset), off);
}

TEST_F(JournalCmds, RefusedSelections) {
  Simple(kDay, 600, "D1");
  Simple(kDay, 610, "D2");
  CMOS[ej::kDocCycle] = 1;
  struct Case {
    const char* what;
    std::string frame;
    uint8_t error, sub;
  } cases[] = {
      {"0x7F number 0", F(0x7F, {W(0)}), 0x0C, 0},
      {"0x7F above the last number", F(0x7F, {W(3)}), 0x0C, 0},
      {"0x7F cycle above the count", F(0x7F, {W(1), "02"}), 0x02, 1},
      {"0x7F cycle not hex", F(0x7F, {W(1), "0G"}), 0x02, 1},
      {"0x7F cycle of three digits", F(0x7F, {W(1), "001"}), 0x02, 1},
      {"0x7E from 0", F(0x7E, {W(0), W(2)}), 0x0C, 1},
      {"0x7E to below from", F(0x7E, {W(2), W(1)}), 0x0C, 1},
      {"0x7E cycle above the count", F(0x7E, {W(1), W(2), "02"}), 0x02, 2},
      {"0x7D to earlier than from", F(0x7D, {"1000", "0959"}), 0x0C, 1},
      {"0x7D bad date", F(0x7D, {"0900", "1000", "321226"}), 0x02, 2},
      {"0x7D short date", F(0x7D, {"0900", "1000", "2412"}), 0x02, 2},
      {"0x84 not hex", F(0x84, {"01G0"}), 0x0C, 0},
      {"0x84 before the index", F(0x84, {W(0)}), 0x0C, 0},
      {"0x84 after the open shift", F(0x84, {W(2)}), 0x0C, 0},
      {"0x7C a shift not closed", F(0x7C, {W(1)}), 0x0C, 0},
      {"0x86 past the file", F(0x86, {"32767"}), 0x0C, 0},
  };
  for (auto& c : cases) {
    Result r = Run(c.frame);
    EXPECT_EQ(r.error(), c.error) << c.what << ": " << r.answer.raw;
    EXPECT_EQ(r.sub(), c.sub) << c.what;
    EXPECT_TRUE(Heads(r).empty()) << c.what;
  }
  // the cycle asked for may go back as far as the count
  EXPECT_EQ(ByNumber(1, "01").error(), 0);
  // a document open: no journal printout
  DocState = 2;
  Result open = ByNumber(1);
  EXPECT_EQ(open.error(), 0x0D);
  EXPECT_EQ(open.sub(), 1);
}

// Three closed shifts and an open one: 0x84 prints each shift's documents,
// without a field the open shift's; 0x7C its close report only.
TEST_F(JournalCmds, ShiftsThroughTheIndex) {
  int doc = 0;
  for (int s = 1; s <= 3; ++s) {
    for (int k = 0; k < s + 1; ++k) Simple(kDay, (uint16_t)(600 + ++doc), "S" + std::to_string(s));
    CloseShift(kDay, (uint16_t)(700 + s));
  }
  Simple(kDay, 800, "S4");
  Simple(kDay, 801, "S4");
  CmosSetW(cmos::kShiftStartDate, kDay);  // shift 4 open
  Commit();
  for (int s = 1; s <= 3; ++s) {
    Result r = Shift(W((uint16_t)s));
    ASSERT_EQ(r.error(), 0) << s << ": " << r.answer.raw;
    EXPECT_EQ(r.lines.front(), Title("СМЕННЫЙ ОТЧЕТ ИЗ СКЛ"));
    EXPECT_EQ(Texts(r, "S"), std::vector<std::string>((size_t)s + 1, "S" + std::to_string(s))) << s;
    EXPECT_EQ(Texts(r, "Z "), std::vector<std::string>{"Z " + std::to_string(s)}) << s;
  }
  Result open = Shift();
  ASSERT_EQ(open.error(), 0) << open.answer.raw;
  EXPECT_EQ(Texts(open, "S"), (std::vector<std::string>{"S4", "S4"}));
  EXPECT_TRUE(Texts(open, "Z ").empty());
  EXPECT_EQ(Texts(Shift(W(4)), "S"), (std::vector<std::string>{"S4", "S4"}));
  // with no shift open the field defaults to the last closed one
  CmosSetW(cmos::kShiftStartDate, 0);
  Commit();
  EXPECT_EQ(Texts(Shift(), "Z "), std::vector<std::string>{"Z 3"});

  for (int s = 1; s <= 3; ++s) {
    Result z = CloseReport((uint16_t)s);
    ASSERT_EQ(z.error(), 0) << z.answer.raw;
    EXPECT_EQ(Texts(z, "Z "), std::vector<std::string>{"Z " + std::to_string(s)});
    EXPECT_TRUE(Texts(z, "S").empty()) << s;
    EXPECT_EQ(Heads(z).size(), 1u);
  }
}

// The same in a core not fiscalised: shifts are counted from the journal's start.
TEST_F(JournalCmds, ShiftsCountedWhenNotFiscalised) {
  FlashState = 0x14;
  FMState[4] = 0x04;
  for (int s = 1; s <= 3; ++s) {
    Simple(kDay, (uint16_t)(600 + s), "S" + std::to_string(s));
    Simple(kDay, (uint16_t)(650 + s), "Z " + std::to_string(s));
    ASSERT_TRUE(WriteJournalShiftEnd());
  }
  Simple(kDay, 800, "S4");
  for (int s = 1; s <= 4; ++s) {
    Result r = Shift(W((uint16_t)s));
    ASSERT_EQ(r.error(), 0) << r.answer.raw;
    EXPECT_EQ(Texts(r, "S"), std::vector<std::string>{"S" + std::to_string(s)}) << s;
  }
  EXPECT_EQ(Texts(CloseReport(2), "Z "), std::vector<std::string>{"Z 2"});
}

// After more than 256 closed shifts the index holds the newest 256: the
// newest shifts and the oldest one kept are found, an older one is reported
// as not in the journal's index.
TEST_F(JournalCmds, ShiftsAfterTheIndexMovedOn) {
  const int kShifts = 300;
  for (int s = 1; s <= kShifts; ++s) {
    Simple(kDay, 600, "S" + std::to_string(s));
    CloseShift(kDay, 601);
  }
  Simple(kDay, 700, "S" + std::to_string(kShifts + 1));
  CmosSetW(cmos::kShiftStartDate, kDay);
  Commit();
  for (int s : {kShifts + 1, kShifts, kShifts - 1, kShifts - 200, kShifts - 254}) {
    Result r = Shift(W((uint16_t)s));
    ASSERT_EQ(r.error(), 0) << s << ": " << r.answer.raw;
    EXPECT_EQ(Texts(r, "S"), std::vector<std::string>{"S" + std::to_string(s)}) << s;
  }
  for (int s : {kShifts, kShifts - 100, kShifts - 254}) {
    Result z = CloseReport((uint16_t)s);
    ASSERT_EQ(z.error(), 0) << z.answer.raw;
    EXPECT_EQ(Texts(z, "Z "), std::vector<std::string>{"Z " + std::to_string(s)}) << s;
  }
  // the index no longer holds where shift 45 began
  Result old = Shift(W(kShifts - 255));
  ASSERT_EQ(old.error(), 0);
  EXPECT_TRUE(old.Has(MsgText(21)));
  EXPECT_TRUE(Texts(old, "S").empty());
}

// The erase: refused while a shift is open (unless the journal is at the end
// of its file), asked to be confirmed first, and the confirmation must follow
// with no journalled line between.
TEST_F(JournalCmds, EraseOnlyWhereAllowed) {
  Simple(kDay, 600, "D1");
  CmosSetW(cmos::kShiftStartDate, kDay);
  Commit();
  Result r = Erase();
  EXPECT_EQ(r.error(), 0x15);
  r = Erase();
  EXPECT_EQ(r.error(), 0x15) << "a shift is open";
  EXPECT_EQ(Heads(ByNumber(1)), std::vector<int>{1});

  CmosSetW(cmos::kShiftStartDate, 0);
  Commit();
  EXPECT_EQ(Erase().error(), 0x51);
  Simple(kDay, 610, "D2");  // a printed line between
  EXPECT_EQ(Erase().error(), 0x51);
  EXPECT_EQ(Heads(ByNumber(2)), std::vector<int>{2});
  EXPECT_EQ(Erase().error(), 0) << "confirmed";
  Result after = ByNumber(2);
  EXPECT_TRUE(after.Has(MsgText(21)));
  EXPECT_EQ(CmosW(ej::kIndexBase), CmosW(cmos::kZReportCount));
  EXPECT_EQ(Erase().error(), 0x51) << "the next erase asks again";

  // at the end of the file the erase is allowed in an open shift
  Simple(kDay, 620, "D3");
  CmosSetW(cmos::kShiftStartDate, kDay);
  CmosSetW(ej::kFlushedBlock, 32763);
  Commit();
  EXPECT_EQ(Erase().error(), 0x51);
  EXPECT_EQ(Erase().error(), 0);
}

// 0x86: the block being filled from its cache slot (0xFF beyond the write
// position), a block written before from the file.
TEST_F(JournalCmds, RawBlocks) {
  for (int i = 0; i < 40; ++i) Simple(kDay, (uint16_t)(600 + i), "LINE " + std::to_string(i));
  uint16_t w = CmosW(ej::kWriteBlock), off = CmosW(ej::kWriteOffset);
  ASSERT_GT(w, 16);
  auto hex = [](const uint8_t* p) {
    std::string s;
    for (int i = 0; i < 256; ++i) s += coretest::Hex2(p[i]);
    return s;
  };
  uint16_t ib = iBlock, io = OffBlock;
  Result cur = Block(w);
  ASSERT_EQ(cur.error(), 0) << cur.answer.raw;
  ASSERT_GE(cur.answer.fields.size(), 6u);
  std::string data = cur.answer.fields[5];
  EXPECT_EQ(data, hex(CMOS + ej::kCache + (w % 4) * 256));
  EXPECT_EQ(data.substr(2 * off), std::string(2 * (256 - off), 'F'));
  EXPECT_EQ(cur.answer.raw.size(), 542u + 5u) << "the answer up to its last FS, then ETX and the sum";
  Result first = Block(16);
  ASSERT_EQ(first.error(), 0);
  EXPECT_EQ(first.answer.fields[5], hex(mem_.data() + 16 * 256));
  EXPECT_EQ(first.answer.fields[5].substr(0, 4), "0001") << "the first record: a document start";
  // the newest document's place is kept for its copies
  EXPECT_EQ(iBlock, ib);
  EXPECT_EQ(OffBlock, io);
}

// DLE '6' from the host while a long shift prints ends the printout with
// its message; the command itself succeeds.
TEST_F(JournalCmds, HostStopsAReplay) {
  for (int i = 0; i < 600; ++i) Simple(kDay, 600, "LINE " + std::to_string(i));
  bool sent = false;
  Result r = Run(F(0x84, {W(1)}), [&](const std::string& out) {
    if (!sent && out.find("LINE 20") != std::string::npos) {
      sent = true;
      HostReceiveByte(coretest::DLE);
      HostReceiveByte('6');
    }
  });
  ASSERT_TRUE(sent);
  ASSERT_EQ(r.error(), 0) << r.answer.raw;
  std::string stop = MsgText(23);
  stop.pop_back();  // the message ends with CR
  bool found = false;
  for (auto& l : r.lines) found = found || l.find(stop) != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_EQ(r.Count("LINE 599"), 0);
  EXPECT_LT(Heads(r).size(), 600u);
}

// The extra copies of a document come from the journal: Pages 3 prints the
// newest document twice more.
TEST_F(JournalCmds, ExtraCopiesFromTheJournal) {
  Simple(kDay, 600, "FIRST");
  Simple(kDay, 610, "NEWEST");
  Pages = 3;
  bool ok = false;
  std::string out = StripMarkers(Printed([] { return PrintExtraCopies(); }, &ok));
  Pages = 1;
  ASSERT_TRUE(ok);
  Result r;
  r.lines = Lines(out);
  EXPECT_EQ(Texts(r, "NEWEST").size(), 2u);
  EXPECT_TRUE(Texts(r, "FIRST").empty());
  EXPECT_EQ(Heads(r), (std::vector<int>{2, 2})) << ::testing::PrintToString(r.lines);
}

// A journalled barcode prints its printer commands and data again.
TEST_F(JournalCmds, BarcodeRecordsPrintAgain) {
  CmosSetW(cmos::kDocDate, kDay);
  CmosSetW(cmos::kDocTime, 600);
  IncDocCounter = 1;
  ASSERT_TRUE(PrintDocHead());
  const char ean[] = {80, 2, 2, 3, 1, '4', '6', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};
  ASSERT_TRUE(JournalAdd(ej::kBarcode, 0, ean, (int)sizeof ean - 1));
  const char c128[] = {60, 1, 73, 2, 0, '0', '1', 'F', 'F', 0};
  ASSERT_TRUE(JournalAdd(ej::kBarcode, 0, c128, (int)sizeof c128 - 1));
  ASSERT_TRUE(PrintDocTrailer());
  Result r = ByNumber(1);
  ASSERT_EQ(r.error(), 0) << r.answer.raw;
  const std::string want_ean = std::string("\x1DH\x50\x1D" "f\x01\x1Dh\x02\x1Dw\x03\x1Dk\x02", 15) + "460123456789" + '\0';
  EXPECT_NE(r.print.find(want_ean), std::string::npos);
  const std::string want_128 = std::string("\x1DH\x3C\x1D" "f\x00\x1Dh\x01\x1Dw\x02\x1Dk\x49\x02\x01\xFF", 18);
  EXPECT_NE(r.print.find(want_128), std::string::npos);
}

}  // namespace

namespace {

// After the ring has gone round, the oldest documents lie after the write
// position and their index entries are gone: a copy is still found there.
TEST_F(JournalCmds, OldestDocumentsAfterTheRingWentRound) {
  const std::string line(37, 'x');
  std::vector<std::pair<uint16_t, uint16_t>> starts;  // document number, block of its start
  uint16_t doc = 0;
  while (!TestStateWord(kStJournalFull) || CmosW(ej::kWriteBlock) < 2000) {
    for (int d = 0; d < 40; ++d) {
      ++doc;
      CmosSetW(cmos::kLastDocNumber, doc);
      starts.emplace_back(doc, CmosW(ej::kWriteBlock));
      ASSERT_TRUE(JournalDocStart(doc));
      for (int l = 0; l < 40; ++l) ASSERT_TRUE(JournalAdd(ej::kLine, 0, line.data(), (int)line.size()));
      ASSERT_TRUE(JournalDocEnd());
    }
    CmosSetW(cmos::kZReportCount, (uint16_t)(CmosW(cmos::kZReportCount) + 1));
    ASSERT_TRUE(JournalIndexShiftClose(kDay, 600));
    ASSERT_TRUE(WriteJournalShiftEnd());
  }
  Commit();
  // a document of the first round three segments ahead of the writer: still whole
  uint16_t w = CmosW(ej::kWriteBlock), ahead = (uint16_t)((w / 16 + 3) * 16);
  uint16_t old = 0;
  for (auto& [n, b] : starts)
    if (b >= ahead) {
      old = n;
      break;
    }
  ASSERT_NE(old, 0);
  ASSERT_EQ(JournalIndexSegment(0), 0) << "the index entry of the journal's start is gone";
  Result r = ByNumber(old);
  ASSERT_EQ(r.error(), 0) << r.answer.raw;
  EXPECT_EQ(Heads(r), std::vector<int>{old});
  EXPECT_EQ(r.Count(line), 40);
  // and a range across the end of the file
  Result range = Range(old, (uint16_t)(old + 1));
  EXPECT_EQ(Heads(range), (std::vector<int>{old, old + 1}));
  // the newest still by its number
  EXPECT_EQ(Heads(ByNumber(doc)), std::vector<int>{doc});
}

}  // namespace
