// The receipt blocks by their print data and journal records: head, item
// (with the quantity-one form), agent label, discount, tax line, total line
// and payment lines with the change.
#include <deque>
#include <map>

#include "layout_fixture.h"
#include "receipt_state.h"

using namespace layouttest;

namespace {

// The count is cast to size_t, so a negative n would turn into a huge length and throw; widths
// computed by a caller have to stay at zero or above.
std::string Sp(int n) { return std::string((size_t)n, ' '); }

// These stand at namespace scope because the seams are plain function pointers: the lambdas put
// there cannot capture the fixture, so they read their data from here.
std::map<uint16_t, std::string> g_labels;
ItemMarks g_marks;
// The result of the latest LookupTag call. It points into a string owned by g_labels, so it holds
// only while that entry stays in the map.
const char* g_label = nullptr;

// Replaces the core's tag lookup and item marks with the tables above, so each test decides what
// labels and marks the blocks see. Print data is compared whole, padding included; apart from the
// double-width totals, the full lines come to 40 characters.
class Blocks : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    ClearHeaderTail();
    SetParam1(0x02);  // no empty line before an item
    SetParam2(0);
    Registered(false);
    g_labels = {{3, Cp866("КАССОВЫЙ ЧЕК:")}, {0x4202, Cp866("ПОВЕРЕННЫЙ")}};
    g_marks = {false, 0, 0};
    // The bound functions are kept before they are replaced, since TearDown puts them back for the
    // tests that follow in the same process.
    saved_lookup_ = core::seams.LookupTag;
    saved_label_ = core::seams.LookupTagLabel;
    core::seams.LookupTag = [](uint16_t tag) {
      auto it = g_labels.find(tag);
      g_label = it == g_labels.end() ? nullptr : it->second.c_str();
      return g_label != nullptr;
    };
    // Takes no tag: it answers for the tag of the preceding LookupTag call, and with an empty text
    // when that one found nothing.
    core::seams.LookupTagLabel = [] { return g_label ? g_label : ""; };
    saved_marks_ = layout_seams.CurrentItemMarks;
    layout_seams.CurrentItemMarks = [] { return g_marks; };
    // Tax names lie 30 bytes apart; this fills slot 1, the one TaxAndTotalLines asks for.
    SetText(cmos::kTaxes + 30 * 1, Cp866("НДС 20%"), 30);
    ClearCData();
    fields_.clear();
    FieldCount = 7;  // the trailing text follows the declared fields
  }
  void TearDown() override {
    core::seams.LookupTag = saved_lookup_;
    core::seams.LookupTagLabel = saved_label_;
    layout_seams.CurrentItemMarks = saved_marks_;
    ClearCData();
    CMOS[cmos::kCmdCode] = 0;
    LayoutTest::TearDown();
  }
  // Field k of the command holds the text.
  void SetField(unsigned k, const std::string& cp866) {
    // The stored text ends with the separator 0x1C, while len leaves it out. CData keeps a bare
    // pointer, so the strings live in a deque: push_back there does not move earlier elements, as
    // a growing vector would. Setting a field again adds a string and repoints the entry.
    fields_.push_back(cp866 + "\x1C");
    CData[k].present = 1;
    CData[k].text = fields_.back().c_str();
    CData[k].len = (uint16_t)cp866.size();
  }
  std::deque<std::string> fields_;
  bool (*saved_lookup_)(uint16_t) = nullptr;
  ItemMarks (*saved_marks_)() = nullptr;
  const char* (*saved_label_)() = nullptr;
};

// The stored number 6 prints as 00007, one above the counter, even with IncDocCounter at 0. The
// label's closing colon gives way to "/" and the operation name: 19 characters, 9 blanks and 12
// for the number make 40.
TEST_F(Blocks, ReceiptHead) {
  CMOS[cmos::kCmdCode] = 0x10;
  CMOS[cmos::kDocOperation] = 0;
  CmosSetW(cmos::kDocNumber, 6);
  IncDocCounter = 0;
  const std::string cashier = Cp866("КАССИР ИВАНОВА");
  std::string got = Printed([&] { return PrintReceiptHead(cashier.c_str()); });
  auto lines = Lines(got);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Cp866("КАССОВЫЙ ЧЕК/ПРИХОД") + Sp(9) + Cp866("N док: 00007"));
  EXPECT_EQ(lines[1], cashier + Sp(26));
  // An unknown label ends the head with its error.
  g_labels.erase(3);
  bool ok = true;
  Printed([&] { return PrintReceiptHead(""); }, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(CMOS[cmos::kCmdError], 0x61);
}

// Quantity counts ten-thousandths, so 25000 prints as 2.5, and money counts hundredths. Total
// stays 2500 even for one unit at 10.00, which shows that the block prints the given total and
// does not multiply. Quantity -10000 takes the one-unit form too.
TEST_F(Blocks, ItemBlock) {
  struct Case {
    int64_t quantity;
    uint16_t param1;
    bool marked;
    std::vector<std::string> lines;
  } cases[] = {
      {25000, 0x02, false, {"A1" + Sp(36) + "B6", "МОЛОКО" + Sp(34), "10.00 X 2.5 ШТ" + Sp(17) + "25.00 РУБ"}},
      {25000, 0x02, true, {"A1" + Sp(36) + "B6", "[M] МОЛОКО" + Sp(30), "10.00 X 2.5 ШТ" + Sp(17) + "25.00 РУБ"}},
      // one unit with param1 bit 0x40: the name on the total's line, no price line
      {10000, 0x42, false, {"A1" + Sp(36) + "B6", "МОЛОКО" + Sp(25) + "25.00 РУБ"}},
      {10000, 0x02, false, {"A1" + Sp(36) + "B6", "МОЛОКО" + Sp(34), "10.00 X 1 ШТ" + Sp(19) + "25.00 РУБ"}},
      // the empty line before the item
      {-10000, 0x40, false, {"", "A1" + Sp(36) + "B6", "МОЛОКО" + Sp(25) + "25.00 РУБ"}},
  };
  CMOS[cmos::kCmdCode] = 0x11;
  for (const auto& c : cases) {
    SetField(0, Cp866("МОЛОКО"));
    SetField(1, "A1");
    SetField(4, Cp866("ШТ"));
    SetField(6, "B6");
    Price = 1000;
    Quantity = c.quantity;
    Total = 2500;
    SetParam1(c.param1);
    g_marks.marked = c.marked;
    std::vector<std::string> want;
    for (auto& l : c.lines) want.push_back(Cp866(l));
    EXPECT_EQ(Lines(Printed([] { return PrintItemBlock(); })), want) << c.quantity << " " << c.param1;
  }
}

// The item's marks not bound: the item block fails with 0x61/0 and the
// entry is named once in the log, nothing printed as if unmarked.
TEST_F(Blocks, AnItemBlockWithoutItsMarksFails) {
  CMOS[cmos::kCmdCode] = 0x11;
  SetField(0, Cp866("МОЛОКО"));
  Price = 1000;
  Quantity = 10000;
  Total = 1000;
  layout_seams.CurrentItemMarks = nullptr;
  testing::internal::CaptureStderr();
  // Two passes, because the log line may appear once only while the failure must repeat; the error
  // bytes are cleared before each pass so that the second 0x61 is a new one.
  for (int i = 0; i < 2; ++i) {
    bool ok = true;
    SetCmdError(0, 0);
    Printed([] { return PrintItemBlock(); }, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CMOS[cmos::kCmdError], 0x61);
    EXPECT_EQ(CMOS[cmos::kCmdSubError], 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kkt: layout.CurrentItemMarks is not bound: the work it stands for is not done\n");
}

TEST_F(Blocks, AgentLabelAndDiscount) {
  EXPECT_EQ(Printed([] { return PrintAgentLabel(0x0C); }), Cp866("ПОВЕРЕННЫЙ") + Sp(30) + "\r\n");
  bool ok = true;
  Printed([] { return PrintAgentLabel(0); }, &ok);
  EXPECT_FALSE(ok);

  // Percent is in thousandths: 10500 prints as 10.5. The line adds up as 8 + 4 + 3 + 7 + 4
  // characters, 5 blanks, then 9 for the sum after the discount.
  Sign = 1;
  Percent = 10500;
  Comission = -1050;
  // Moves the reading position past whatever the label calls above may have journalled.
  Mark();
  std::string got = Printed([] { return PrintDiscountBlock(true, 8950, false); });
  EXPECT_EQ(got, Cp866(" СКИДКА ") + "10.5" + " % " + " -10.50" + Cp866(" РУБ") + Sp(5) + "89.50" + Cp866(" РУБ") + "\r\n");
  EXPECT_EQ(Lines(got).at(0).size(), 40u);
  // The journal gets the percentage and the resulting sum, but no record with the discount amount
  // -10.50.
  jt::ExpectSame(Records(), {jt::Text(ej::kLinePart, 73, ""), jt::Text(ej::kTextPart, 0, "10.5"),
                             jt::Text(ej::kLinePart, 6, ""), jt::Text(ej::kAmount, 0, "89.50")});
  Sign = 0;
  Comission = 200;
  EXPECT_EQ(Printed([] { return PrintDiscountBlock(false, 1200, false); }),
            Cp866(" НАЦЕНКА ") + " 2.00" + Cp866(" РУБ") + Sp(13) + "12.00" + Cp866(" РУБ") + "\r\n");
}

// The last argument decides whether the amount is shown: with true, 417 prints as 4.17 after the
// longer label; with false only the tax name remains, padded with blanks to 40.
TEST_F(Blocks, TaxAndTotalLines) {
  BCDTax = 417;
  EXPECT_EQ(Printed([] { return PrintTaxLine(-1, 1, true); }),
            Cp866("СУММА С НДС 20% ") + " " + Sp(15) + "4.17" + Cp866(" РУБ") + "\r\n");
  EXPECT_EQ(Printed([] { return PrintTaxLine(-1, 1, false); }), Cp866("НДС 20% ") + Sp(32) + "\r\n");
  CmosSetMoney(cmos::kDocTotal, 250000);
  // The closing sequence ends in a zero byte, so its length is given explicitly; built from the
  // bare literal, the string would stop before that byte.
  const std::string wide = "\x1B!\x20", normal = std::string("\x1B!\0", 3);
  // The amount with its currency takes 11 characters, right-aligned in 17 columns after this label
  // and in 16 after the subtotal's.
  EXPECT_EQ(Printed([] { return PrintTotalLine(true); }),
            wide + Cp866("ИТОГ:") + Sp(17 - 11) + "2500.00" + Cp866(" РУБ") + "\r\n" + normal);
  EXPECT_EQ(Printed([] { return PrintTotalLine(false); }),
            wide + Cp866("ПОДИТОГ:") + Sp(16 - 11) + "2500.00" + Cp866(" РУБ") + "\r\n" + normal);
}

TEST_F(Blocks, PaymentLinesAndChange) {
  PayType = 0;
  memset(PaySum, 0, sizeof PaySum);
  PaySum[0] = 10000;
  CmosSetMoney(cmos::kDocToPay, 1050);
  CMOS[cmos::kPayments + 31] = 1;  // cash gives change
  DocState = 0x20;
  std::string name = MsgText(166);
  // The name comes from the message table, so its padding is computed: 40 less the name and less
  // the 10 characters of "100.00 РУБ".
  int pad = 40 - (int)name.size() - 10;
  EXPECT_EQ(Printed([] { return PrintPaymentLines(); }),
            name + Sp(pad) + "100.00" + Cp866(" РУБ") + "\r\n" + Cp866("СДАЧА:") + Sp(25) + "10.50" + Cp866(" РУБ") +
                "\r\n");
  DocState = 0x08;  // not in the change state: no change line
  EXPECT_EQ(Printed([] { return PrintPaymentLines(); }), name + Sp(pad) + "100.00" + Cp866(" РУБ") + "\r\n");
  DocState = 1;
}

}  // namespace
