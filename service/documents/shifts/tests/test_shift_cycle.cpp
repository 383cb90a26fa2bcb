// A shift of the core outside fiscal mode: opening, cash in and out, the X
// report with its body, the Z report that closes the shift, and the next
// opening; the printed lines are read from the print data of each command.
#include <string.h>

#include <string>
#include <vector>

#include "docs_shifts.h"
#include "docs_totals.h"
#include "layout_fixture.h"
#include "numbers.h"
#include "storage.h"

using namespace core;
using namespace coretest;
using namespace layouttest;

namespace {

std::string Today() { return ClockDate(); }

// Blanks between a label and its amount dropped, trailing blanks too.
std::string Squeezed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class ShiftCycle : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    FlashState = 0x14;  // not fiscalised, room for shift closes
    ClearHeaderTail();
    SetParam2((uint16_t)(CmosW(cmos::kParam2) | 0x0010));  // amounts without the currency
  }
  // The answer of a frame and, in printed_, the print data's lines (ESC
  // sequences dropped, blanks squeezed).
  Answer Cmd(const std::string& frame) {
    Output();
    Feed(frame);
    std::string out = Output();
    size_t at = out.rfind(STX);
    std::string print = at == std::string::npos ? out : out.substr(0, at);
    for (size_t m; (m = print.find(kMarker)) != std::string::npos;) print.erase(m, kMarker.size());
    printed_.clear();
    std::string clean;
    for (size_t i = 0; i < print.size(); ++i) {
      unsigned char c = (unsigned char)print[i];
      if (c == 0x1B) {  // ESC and its command
        i += (i + 1 < print.size() && (print[i + 1] == '!' || print[i + 1] == 'J')) ? 2 : 1;
        continue;
      }
      if (c == 0xFF || (c < 0x20 && c != '\r' && c != '\n')) continue;
      clean += (char)c;
    }
    for (auto& l : Lines(clean)) printed_.push_back(Squeezed(l));
    return ParseAnswer(at == std::string::npos ? out : out.substr(at));
  }
  bool Printed(const std::string& utf8) {
    std::string want = Squeezed(Cp866(utf8));
    for (auto& l : printed_)
      if (l == want) return true;
    return false;
  }
  std::vector<std::string> Data(const Answer& a) {
    return a.fields.size() > 5 ? std::vector<std::string>(a.fields.begin() + 5, a.fields.end())
                               : std::vector<std::string>{};
  }
  std::vector<std::string> printed_;
};

TEST_F(ShiftCycle, OpenCashReportsCloseAndOpenAgain) {
  const std::string d = Today();
  Answer a = Cmd(Frame(0x02, {d, "0900", "IVANOV", "", ""}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_NE(CmosW(cmos::kShiftStartDate), 0);
  EXPECT_TRUE(TestStateWord(kStShiftOpen));
  EXPECT_TRUE(Printed("ОТКРЫТИЕ СМЕНЫ 1")) << ::testing::PrintToString(printed_);
  EXPECT_TRUE(Printed("Кассир: Кассир: IVANOV"));  // the title, then the cashier text
  EXPECT_EQ(Cmd(Frame(0x02, {d, "0901", "IVANOV", "", ""}, '"')).error(), 41);

  // cash: in, too much out, exactly what is left out
  a = Cmd(Frame(0x32, {d, "0910", "100.00"}, '#'));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), (std::vector<std::string>{"0.00", "100.00"}));
  EXPECT_TRUE(Printed("ПОДКРЕПЛЕНИЕ 100.00")) << ::testing::PrintToString(printed_);
  a = Cmd(Frame(0x33, {d, "0911", "100.01"}, '$'));
  EXPECT_EQ(a.error(), 18);
  a = Cmd(Frame(0x33, {d, "0912", "40.00"}, '%'));
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(Data(a), (std::vector<std::string>{"100.00", "60.00"}));

  // X report: the body with the cash of the shift; the shift stays open
  a = Cmd(Frame(0x30, {d, "1000"}, '&'));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_TRUE(Printed("СМЕННЫЙ ОТЧЕТ N 1")) << ::testing::PrintToString(printed_);
  for (const char* l : {"НАЛИЧНЫМИ:", "БЕЗНАЛИЧНЫМИ:", "ИТОГ", "ПОДКРЕПЛЕНИЕ: 100.00", "ИНКАССАЦИЯ: 40.00",
                        "НАРАСТАЮЩИЙ ИТОГ", "СУММА В КАССЕ: 60.00"})
    EXPECT_TRUE(Printed(l)) << l;
  EXPECT_NE(CmosW(cmos::kShiftStartDate), 0);

  // Z report: closes the shift; the next opening works
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x0001));  // all cash out at the close
  a = Cmd(Frame(0x31, {d, "1800", "IVANOV", "", ""}, '\''));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_TRUE(Printed("ИНКАССАЦИЯ 60.00")) << ::testing::PrintToString(printed_);
  EXPECT_TRUE(Printed("СУММА В КАССЕ: 0.00"));
  EXPECT_EQ(CmosW(cmos::kShiftStartDate), 0);
  EXPECT_FALSE(TestStateWord(kStShiftOpen));
  EXPECT_EQ(CmosMoney(cmos::kCashInTotal), 0);
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 0);
  EXPECT_EQ(Cmd(Frame(0x31, {d, "1801", "IVANOV", "", ""}, '(')).error(), 37);
  a = Cmd(Frame(0x02, {d, "1900", "PETROV", "", ""}, ')'));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_NE(CmosW(cmos::kShiftStartDate), 0);
}

TEST_F(ShiftCycle, CashierFieldAndZTexts) {
  const std::string d = Today();
  struct Case {
    std::string cashier;
    uint8_t error, sub;
  } cases[] = {
      {"|123", 2, 2},
      {"", 2, 2},
      {"IVANOV|1234567890123", 9, 2},
      {"IVANOV|12345A", 2, 2},
      {std::string(57, 'A'), 2, 2},
  };
  char id = '!';
  for (auto& c : cases) {
    Answer a = Cmd(Frame(0x02, {d, "0900", c.cashier, "", ""}, id++));
    EXPECT_EQ(a.error(), c.error) << c.cashier;
    EXPECT_EQ(a.sub(), c.sub) << c.cashier;
    EXPECT_EQ(CmosW(cmos::kShiftStartDate), 0);
  }
  ASSERT_EQ(Cmd(Frame(0x02, {d, "0900", "Старший: " + std::string(40, 'A') + "|771234567890", "", ""}, id++)).error(), 0);
  // a Z report whose extra field is given needs "name|value" texts
  Answer a = Cmd(Frame(0x31, {d, "1800", "IVANOV", "NOPIPE", "", "00"}, id++));
  EXPECT_EQ(a.error(), 0x65);
  EXPECT_EQ(a.sub(), 3);
  EXPECT_NE(CmosW(cmos::kShiftStartDate), 0);
  // a print-suppressing extra field refused under param1 0x2000
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) | 0x2000));
  a = Cmd(Frame(0x31, {d, "1800", "IVANOV", "", "", "01"}, id++));
  EXPECT_EQ(a.error(), 2);
  EXPECT_EQ(a.sub(), 5);
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) & ~0x2000));
  // and otherwise the report is formed without printing
  a = Cmd(Frame(0x31, {d, "1800", "IVANOV", "A|1", "", "01"}, id++));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(CmosW(cmos::kShiftStartDate), 0);
  EXPECT_FALSE(Printed("ИТОГ"));
}

TEST_F(ShiftCycle, ReportBodyByPaymentAndOperation) {
  const std::string d = Today();
  ASSERT_EQ(Cmd(Frame(0x02, {d, "0900", "IVANOV", "", ""})).error(), 0);
  FlashHeader[19] = 1;  // expense types shown
  FlashHeader[21] = 2;
  // programmed type 7 with tag 1081, as 0x4A stores it
  unsigned t7 = PaymentSetting(7);
  memcpy(CMOS + t7, "KARTA2:", 8);
  CMOS[t7 + 33] = 7;
  CmosSetW(t7 + 34, 1081);
  CmosSetMoney(PaymentReg(0, 0), 10000);
  CmosSetMoney(PaymentReg(1, 0), 2500);
  CmosSetMoney(PaymentReg(7, 0), 500);
  CmosSetMoney(PaymentReg(2, 0), 700);  // advance: listed, not in the totals
  CmosSetMoney(TaxReg(3, 0), 1750);
  CmosSetW(ReceiptCountReg(0), 4);
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) | 0x0004));  // zero lines left out
  Answer a = Cmd(Frame(0x30, {d, "1000"}, '"'));
  ASSERT_EQ(a.error(), 0) << a.raw;
  // cash, then the electronic types: type 1 with the sum of both, type 7 its own
  std::vector<std::string> want = {"НАЛИЧНЫМИ:", "ПРИХОД 100.00", "АВАНС:", "ПРИХОД 7.00", "БЕЗНАЛИЧНЫМИ:",
                                   "ПРИХОД 30.00", "KARTA2:", "ПРИХОД 5.00", "ИТОГ", "ПРИХОД 130.00",
                                   "В Т.Ч. НДС 20/120 17.50", "ОФОРМЛЕНО ДОКУМЕНТОВ: 2", "ВЫПОЛНЕНО ОПЕРАЦИЙ:",
                                   "ПРИХОД 4", "НАРАСТАЮЩИЙ ИТОГ"};
  size_t at = 0;
  for (auto& w : want) {
    std::string cw = Squeezed(Cp866(w));
    while (at < printed_.size() && printed_[at] != cw) ++at;
    EXPECT_LT(at, printed_.size()) << "missing or out of order: " << w << "\n" << ::testing::PrintToString(printed_);
    if (at == printed_.size()) at = 0;
  }
  EXPECT_FALSE(Printed("КРЕДИТ:"));  // no turnover: left out under param1 0x0004
}

}  // namespace
