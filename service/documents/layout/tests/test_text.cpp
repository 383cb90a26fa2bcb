// The text layout by its print data and journal records: the message table
// with its image-backed names, the column rules (right alignment, word wrap,
// amounts ending at column 40, label and value), the document lines (serial
// and number, date, registration), the header and tail lines with the cut,
// and the document head and trailer.
#include "layout_fixture.h"

using namespace layouttest;

namespace {

class Text : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    ClearHeaderTail();
    SetParam1(0);
    SetParam2(0);
    CMOS[94] = 0;
  }
};

std::string Sp(int n) { return std::string((size_t)n, ' '); }

TEST_F(Text, MessageTable) {
  struct Case {
    uint8_t m;
    std::string utf8;
  } cases[] = {
      {1, "5.0 VIRT 01-05-20"}, {2, "N док: "},  {10, " X "},  {35, "ККТ готова к работе."},
      {60, "3АКРЫТЫХ СМЕН:"},   {63, "ИТОГ:"},   {146, " "},   {155, "АВ"},
      {156, "ПРИХОД"},          {159, "ВОЗВРАТ РАСХОДА"},      {166, "НАЛИЧНЫМИ:"},
      {164, ""},                {165, ""},       {182, ""},    {254, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MsgText(c.m), Cp866(c.utf8)) << (int)c.m;
  // The user texts point into the image: a changed name prints at once.
  SetText(cmos::kOperationNames + 30 * 2, Cp866("ВЫДАЧА"), 30);
  SetText(cmos::kPayments + 36 * 1, Cp866("КАРТА"), 30);
  SetText(cmos::kTaxes + 30 * 1, Cp866("НДС 20%"), 30);
  SetText(cmos::kDepartments + 20 * 0, Cp866("ОТДЕЛ 1"), 20);
  SetText(cmos::kDepartments + 20 * 63, Cp866("ОТДЕЛ 64"), 20);
  const Case names[] = {{158, "ВЫДАЧА"}, {167, "КАРТА"}, {184, "НДС 20%"}, {190, "ОТДЕЛ 1"}, {253, "ОТДЕЛ 64"}};
  for (const auto& c : names) {
    EXPECT_EQ(Printed([&] { return PrintMsg(c.m); }), Cp866(c.utf8) + "\r\n") << (int)c.m;
  }
  // The journal keeps the index, not the text.
  jt::ExpectSame(Records(), {jt::Text(ej::kMessage, 158, ""), jt::Text(ej::kMessage, 167, ""),
                             jt::Text(ej::kMessage, 184, ""), jt::Text(ej::kMessage, 190, ""),
                             jt::Text(ej::kMessage, 253, "")});
}

TEST_F(Text, RightAlignment) {
  struct Case {
    int column;  // printed before
    std::string text, want;
  } cases[] = {
      {0, "abc", Sp(37) + "abc\r\n"},
      {10, "abc", Sp(27) + "abc\r\n"},
      {38, "abc", Sp(2) + "\r\n" + Sp(37) + "abc\r\n"},  // does not fit: next line
      {0, std::string(40, 'x'), std::string(40, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    std::string lead(c.column, '.');
    std::string got = Printed([&] { return PrintTextPart(lead.c_str()) && PrintRight(c.text.c_str()); });
    EXPECT_EQ(got, lead + c.want) << c.column << " " << c.text;
    EXPECT_EQ(RealComment, 0);
  }
  // An empty text at column 0: nothing printed, nothing journalled.
  Mark();
  EXPECT_EQ(Printed([] { return PrintRight(""); }), "");
  EXPECT_TRUE(Records().empty());
}

TEST_F(Text, WordWrap) {
  std::string w35(35, 'a'), w14(14, 'b'), w45(45, 'c');
  struct Case {
    int column;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {0, w35 + " " + w14, {w35 + Sp(5), w14 + Sp(26)}},            // 50 characters, a blank at 35
      {0, w45, {std::string(40, 'c'), std::string(5, 'c') + Sp(35)}},  // no blank: cut after 40
      {5, w45, {"....." + Sp(35), std::string(40, 'c'), std::string(5, 'c') + Sp(35)}},  // the line first
      {0, "short", {"short" + Sp(35)}},
      {0, "", {Sp(40)}},
      {0, std::string(39, 'd') + " e", {std::string(39, 'd') + Sp(1), "e" + Sp(39)}},
      // "~20" switches double width: the wrapped line's text takes twice its
      // columns, and the escape itself takes none.
      {0, "~20" + std::string(10, 'W') + " " + std::string(36, 'n'),
       {"\x1B!\x20" + std::string(10, 'W') + Sp(20), std::string(36, 'n') + Sp(4)}},
  };
  for (const auto& c : cases) {
    std::string lead(c.column, '.');
    std::string got = Printed([&] { return PrintTextPart(lead.c_str()) && PrintWrapped(c.text.c_str()); });
    EXPECT_EQ(Lines(got), c.lines) << c.text;
  }
}

TEST_F(Text, Amounts) {
  struct Case {
    bool registered;
    uint16_t param2;
    uint8_t m;  // 0: PrintAmountRight
    int64_t amount;
    std::string want;
  } cases[] = {
      {true, 0, 0, 123450, Sp(28) + "\xFF" "1234.50" + Cp866(" РУБ") + "\r\n"},
      {true, 0x10, 0, 123450, Sp(32) + "\xFF" "1234.50\r\n"},  // no currency: still ends at 40
      {false, 0, 0, 123450, Sp(29) + "1234.50" + Cp866(" РУБ") + "\r\n"},
      {false, 0, 0, -5, Sp(31) + "-0.05" + Cp866(" РУБ") + "\r\n"},
      {false, 0, 63, 1000, Cp866("ИТОГ:") + Sp(26) + "10.00" + Cp866(" РУБ") + "\r\n"},
      // does not fit after its message: the next line, right-aligned
      {true, 0, 68, 9999999999, Cp866("СУММА КОРРЕКЦИИ ВОЗВР.ПРОДАЖИ ИЗ ЭКЛЗ") + Sp(3) + "\r\n" + Sp(24) +
                                   "\xFF" "99999999.99" + Cp866(" РУБ") + "\r\n"},
  };
  for (const auto& c : cases) {
    Registered(c.registered);
    SetParam2(c.param2);
    Mark();
    std::string got = Printed([&] { return c.m ? PrintMsgAmount(c.m, c.amount) : PrintAmountRight(c.amount); });
    EXPECT_EQ(got, c.want) << c.amount;
    for (const auto& line : Lines(got)) {
      // every line ends at column 40 (the fiscal sign takes a column)
      EXPECT_EQ(line.size(), 40u) << line;
    }
    char digits[24];
    MoneyToText(digits, c.amount);
    jt::ExpectSame(Records(), {jt::Text(ej::kAmount, c.m, digits)});
  }
  // Zero with param1 bit 0x04 is left out by the Nz form.
  SetParam1(0x04);
  EXPECT_EQ(Printed([] { return PrintMsgAmountNz(65, 0) && PrintMsgNumberNz(90, 0); }), "");
  SetParam1(0);
  Registered(false);
  EXPECT_EQ(Printed([] { return PrintMsgAmountNz(65, 0); }), Cp866("СДАЧА:") + Sp(26) + "0.00" + Cp866(" РУБ") + "\r\n");
  // The total line in double width: half the room after the message.
  EXPECT_EQ(Printed([] { return PrintMsgAmountCentered(63, 1000); }),
            Cp866("ИТОГ:") + Sp(17 - 9) + "10.00" + Cp866(" РУБ") + "\r\n");
}

TEST_F(Text, LabelsAndValues) {
  std::string v50 = std::string(30, 'v') + " " + std::string(19, 'w');
  struct Case {
    std::string label, value;
    std::vector<std::string> lines;
  } cases[] = {
      {"ИНН:", "7701", {"ИНН:" + Sp(32) + "7701"}},
      {"-", "value", {Sp(35) + "value"}},  // a label "-" prints empty
      {std::string(30, 'L'), std::string(15, 'V'), {std::string(30, 'L') + Sp(10), Sp(25) + std::string(15, 'V')}},
      {"", v50, {std::string(30, 'v') + Sp(10), std::string(19, 'w') + Sp(21)}},
      {"", std::string(90, 'z'), {std::string(40, 'z'), std::string(40, 'z'), std::string(10, 'z') + Sp(30)}},
  };
  for (const auto& c : cases) {
    std::string label = Cp866(c.label);
    std::string got = Printed([&] { return PrintLabelValue(label.c_str(), c.value.c_str()); });
    std::vector<std::string> want;
    for (auto& l : c.lines) want.push_back(Cp866(l));
    EXPECT_EQ(Lines(got), want) << c.label << "/" << c.value;
  }
  Mark();
  EXPECT_TRUE(Printed([] { return PrintLabelValue("a", "b"); }).size() > 0);
  EXPECT_TRUE(Records().empty());  // not journalled
}

TEST_F(Text, MessageAndValue) {
  struct Case {
    uint8_t m;
    std::string value;
    std::vector<std::string> lines;
  } cases[] = {
      {90, "12", {"ВЫПОЛНЕНО ОПЕРАЦИЙ:" + Sp(19) + "12"}},
      {66, "1234567890", {"СУММА КОРРЕКЦИИ ПРОДАЖИ ИЗ ЭКЛЗ" + Sp(9), Sp(30) + "1234567890"}},  // on the next line
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    for (auto& l : c.lines) want.push_back(Cp866(l));
    EXPECT_EQ(Lines(Printed([&] { return PrintMsgValue(c.m, c.value.c_str()); })), want);
  }
  EXPECT_EQ(Printed([] { return PrintMsgNumberLine(45, 7); }), Cp866("ИТОГИ СМЕНЫ N 7") + "\r\n");
  EXPECT_EQ(Printed([] { return PrintMsgNumber32(90, 4000000000u); }),
            Cp866("ВЫПОЛНЕНО ОПЕРАЦИЙ:") + Sp(11) + "4000000000\r\n");
  EXPECT_EQ(Printed([] { return PrintMsgRight(9, "5"); }), Sp(37) + "N 5\r\n");
}

TEST_F(Text, DocumentLines) {
  memcpy(FlashHeader, "0123456789", 11);
  EXPECT_EQ(Printed([] { return EmitSerialDocNo(12); }), Cp866("ЗН ККТ: 0123456789") + Sp(10) + Cp866("N док: 00012"));
  EXPECT_EQ(Cp866("ЗН ККТ: 0123456789" + Sp(10) + "N док: 00012").size(), 40u);
  CmosSetW(29230, PackDate(7, 11, 2026));
  CmosSetW(29232, 13 * 60 + 5);
  EXPECT_EQ(Printed([] { return EmitDateTimeLine(); }), "07.11.2026" + Sp(25) + "13:05\r\n");
  for (uint8_t code : {0x14, 0x73}) {
    CMOS[cmos::kCmdCode] = code;
    EXPECT_EQ(Printed([] { return EmitDateTimeLine(); }), "07.11.2026 13:05\r\n");
  }
  CMOS[cmos::kCmdCode] = 0;
  memcpy(FlashHeader + 28, "0000000001012345", 17);
  memcpy(FlashHeader + 49, "7701234567", 11);
  EXPECT_EQ(Printed([] { return EmitRegInnLine(); }),
            Cp866("РН ККТ:0000000001012345") + Sp(3) + Cp866("ИНН:7701234567") + "\r\n");
  EXPECT_EQ(Printed([] { return EmitLeftRightCp1251(Cp1251("Ошибка ФН").c_str(), Cp1251("ОШИБКА").c_str()); }),
            Cp866("Ошибка ФН") + Sp(31) + "\r\n" + Sp(34) + Cp866("ОШИБКА"));
}

TEST_F(Text, HeaderTailAndCut) {
  SetHeader(0, "H0");
  SetHeader(2, "H2");
  SetHeader(4, "H4");
  SetTail(1, "T1");
  const std::string cut = "\x1Bi", font = std::string("\x1B!\0", 3);
  struct Case {
    uint16_t param1, param2;
    uint8_t feeds;
    int start;
    std::string want;
  } cases[] = {
      {0x10, 0, 0, 1, "H0\r\nH2\r\nH4\r\n" + font},        // header at the start
      {0x00, 0, 0, 1, ""},
      {0x10, 0, 0, 0, "\r\n\r\n\r\n\r\n\r\n" + cut},        // five newlines and the cut
      {0x00, 0, 2, 0, "\r\n\r\n\r\nH0\r\nH2\r\n" + cut + "H4\r\n"},  // next header around the cut
      {0x00, 0x02, 0, 0, cut + std::string("\x1Cp\x01\0", 4) + "H0\r\nH2\r\nH4\r\n"},
  };
  for (const auto& c : cases) {
    SetParam1(c.param1);
    SetParam2(c.param2);
    CMOS[94] = c.feeds;
    EXPECT_EQ(Printed([&] { return PrintHeaderAndCut(c.start); }), c.want) << c.param1 << " " << c.start;
  }
  SetParam1(0);
  SetParam2(0);
  EXPECT_EQ(Printed([] { return PrintTailLines(); }), std::string(40, '-') + "\r\nT1\r\n");
  SetParam1(0x01);
  EXPECT_EQ(Printed([] { return PrintTailLines(); }), "");
}

TEST_F(Text, DocumentHeadAndTrailer) {
  memcpy(FlashHeader, "0000000042", 11);
  Registered(false);
  CmosSetW(17128, 99);  // last document number
  CmosSetW(17096, 3);   // documents of the shift
  CMOS[29224] = 2;      // document kind
  CmosSetW(29230, PackDate(1, 2, 2026));
  CmosSetW(29232, 8 * 60);
  SetParam1(0);
  CMOS[cmos::kCmdCode] = 0x50;
  std::string got = Printed([] { return PrintDocHead() && PrintMsg(25) && EndDocPrint(); });
  auto lines = Lines(got);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], Cp866("ЗН ККТ: 0000000042") + Sp(10) + Cp866("N док: 00100"));
  EXPECT_EQ(lines[1], "01.02.2026" + Sp(25) + "08:00");
  EXPECT_EQ(lines[2], Cp866("ЧЕК АННУЛИРОВАН"));
  EXPECT_EQ(lines[4], Cp866("НЕ ФИСКАЛЬНЫЙ РЕЖИМ"));  // not registered, drive before fiscal mode
  EXPECT_EQ(CmosW(17128), 100);
  EXPECT_EQ(CmosW(29234), 99);
  EXPECT_EQ(CmosW(17096), 4);
  EXPECT_EQ(CmosW(17098 + 4), 1);  // the kind's counter
  EXPECT_EQ(IncDocCounter, 0);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0], jt::DocStart(100, 8 * 60, PackDate(1, 2, 2026)));
  EXPECT_EQ(recs[1], jt::Text(ej::kMessage, 25, ""));
  EXPECT_EQ(recs[2], jt::DocEnd());
  EXPECT_EQ(recs[3], jt::Text(ej::kMessage, 26, ""));
  // The counter counts modulo 50000: after 49999 the document is number 0,
  // and the wrap is counted.
  IncDocCounter = 1;
  CmosSetW(17128, 49999);
  uint8_t wraps = CMOS[cmos::kDocNumberWraps];
  Mark();
  lines = Lines(Printed([] { return PrintDocHead(); }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "00000");
  EXPECT_EQ(CmosW(17128), 0);
  EXPECT_EQ(CMOS[cmos::kDocNumberWraps], (uint8_t)(wraps + 1));
  EXPECT_EQ(Records().at(0), jt::DocStart(0, 8 * 60, PackDate(1, 2, 2026)));
  CMOS[cmos::kCmdCode] = 0;
}

TEST_F(Text, FieldTexts) {
  // A field ended by ETX where text was expected.
  const char etx[] = "abc\x03";
  bool ok = true;
  Printed([&] { return PrintFieldWrapped(etx); }, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(CMOS[cmos::kCmdError], 165);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 3);
  const std::string field = std::string(50, 'f') + "\x1C";
  EXPECT_EQ(Lines(Printed([&] { return PrintFieldWrapped(field.c_str()); })),
            (std::vector<std::string>{std::string(40, 'f'), std::string(10, 'f') + Sp(30)}));
}

}  // namespace
