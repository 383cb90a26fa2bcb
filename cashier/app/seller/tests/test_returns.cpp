// Returns of recorded sales by the seller menu's keys: a cash sale through
// the receipt screen, its return as the last sale (booked by the drive as a
// return of the same amount, the drawer back, the sale marked returned), a
// second return refused, by number (the returned sale refused, an unknown
// number not found), a cancelled return keeping the sale returnable, and a
// sale of an earlier shift not found.
#include <mxml.h>

#include "seller_kit.h"

namespace {

using namespace sellertest;

class Returns : public SellerTest {
 protected:
  static const ScreenItem* Widget(const std::vector<ScreenItem>& s, const std::string& name) {
    return kkt::apptest::WidgetItem(s, name);
  }
  bool WaitWidget(const std::string& name, const std::string& field, const std::string& value, int ms = 20000) {
    return kit.WaitWidget(name, field, value, ms);
  }
  // In the payment dialog: its first entry (НАЛИЧНЫЕ).
  void Cash() {
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(kit.Key("#5"));
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  }
  // КАССИР -> ПРОДАЖА: one free position at price digits, paid in cash as
  // offered.
  void Sale(const std::string& priceDigits, const std::string& total) {
    ChooseIn("КАССИР", 1, "ПРОДАЖА");
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      return Box(s).kind.empty() && Widget(s, "price") != nullptr && Widget(s, "dep") != nullptr;
    })) << Report();
    ASSERT_TRUE(kit.Key("#3"));
    ASSERT_TRUE(WaitWidget("price", "focus", "1")) << Report();
    ASSERT_TRUE(kit.Type(priceDigits));
    ASSERT_TRUE(WaitWidget("price", "value", priceDigits)) << Report();
    ASSERT_TRUE(kit.Enter());
    // The receipt screen's payment action, the contacts passed.
    ASSERT_TRUE(WaitWidget("total", "text", total)) << Report();
    ASSERT_TRUE(kit.WaitScreen("widget form=0 name=\"menu\"")) << Report();
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(kit.Key("#5"));
    for (int i = 1; i < 3; ++i) ASSERT_TRUE(kit.Key("#6"));
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Widget(s, "phone") != nullptr; }))
        << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(WaitWidget("summa", "text", total)) << Report();
    ASSERT_NO_FATAL_FAILURE(Cash());
    ASSERT_TRUE(kit.WaitScreen("name=\"cash\"")) << Report();
    ASSERT_TRUE(kit.Enter());
    // Paid as offered: the change screen (when there is one) closed.
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if ((it.kind == "menu" && it.get("header") == "КАССИР") || it.get("name") == "zuruck") return Box(s).kind.empty();
      return false;
    }, 60000)) << Report();
    if (Widget(kit.Screen(), "zuruck")) {
      ASSERT_TRUE(kit.Enter());
    }
    ASSERT_TRUE(Seller()) << Report();
  }
  bool Seller() {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(s).kind.empty()) return true;
      return false;
    }, 60000);
  }
  // The return's question answered yes and its payment made in cash.
  void ConfirmAndPay(const std::string& question, const std::string& total) {
    ASSERT_TRUE(kit.WaitMessageBox(question, 30000)) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(WaitWidget("summa", "text", total)) << Report();
    ASSERT_NO_FATAL_FAILURE(Cash());
    ASSERT_TRUE(WaitWidget("value", "text", total)) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(Seller()) << Report();
  }
  void Refused(const std::string& text) {
    ASSERT_TRUE(kit.WaitMessageBox(text, 30000)) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(Seller()) << Report();
  }
  void ByNumber(const std::string& digits) {
    ChooseIn("КАССИР", 6, "ВОЗВРАТ ПО НОМЕРУ");
    ASSERT_NO_FATAL_FAILURE(Fill("num", digits));
  }
  std::string Xml() { return kit.root().read_file("/home/user0/cortalyfn/data/report.xml"); }
  // The document numbers of the XML report's cheques of a type, in order.
  std::vector<std::string> Docs(const std::string& type) {
    std::vector<std::string> out;
    std::string x = Xml(), open = "<cheque type=\"" + type + "\"";
    for (size_t at = x.find(open); at != std::string::npos; at = x.find(open, at + 1)) {
      size_t end = x.find('>', at), doc = x.find(" doc=\"", at);
      if (doc == std::string::npos || doc > end) continue;
      out.push_back(x.substr(doc + 6, x.find('"', doc + 6) - doc - 6));
    }
    return out;
  }
};

TEST_F(Returns, LastSaleReturnedOnceThenRefused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_NO_FATAL_FAILURE(Sale("4550", "45.50"));
  ASSERT_EQ(Drawer(), "45.50");
  // The copy of this receipt: no question, printed again.
  size_t jobs = PrintedJobs();
  ChooseIn("КАССИР", 4, "КОПИЯ ПОСЛЕД. ЧЕКА");
  ASSERT_TRUE(Seller()) << Report();
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() == jobs + 1; }, 30000)) << Report();
  std::vector<std::string> sales = Docs("sale");
  ASSERT_EQ(sales.size(), 1u) << Xml();
  const int fd = SimValue("fd");
  ChooseIn("КАССИР", 5, "ВОЗВРАТ ПОСЛЕДНЕГО");
  ASSERT_NO_FATAL_FAILURE(ConfirmAndPay("СДЕЛАТЬ ВОЗВРАТ ЧЕКА " + sales[0] + "\n\nНА СУММУ:\n45.50", "45.50"));
  // Booked by the drive, the cash given back, both cheques recorded.
  EXPECT_EQ(SimValue("fd"), fd + 1) << kit.SimCtl("status");
  EXPECT_EQ(Drawer(), "0.00");
  EXPECT_EQ(Docs("reverse").size(), 1u) << Xml();
  EXPECT_NE(Xml().find("is_reversed=\"1\""), std::string::npos) << Xml();
  // The last cheque is now the return: refused.
  ChooseIn("КАССИР", 5, "ВОЗВРАТ ПОСЛЕДНЕГО");
  ASSERT_NO_FATAL_FAILURE(Refused("ЧЕК НЕ ПРЕДНАЗНАЧЕН ДЛЯ ВОЗВРАТА\n\n(ВОЗВРАТ ПО ЧЕКУ УЖЕ ПРОИЗВЕДЕН)"));
  // By number: the returned sale refused, an unknown number not found.
  ASSERT_NO_FATAL_FAILURE(ByNumber(sales[0]));
  ASSERT_NO_FATAL_FAILURE(Refused("ЧЕК НЕ ПРЕДНАЗНАЧЕН ДЛЯ ВОЗВРАТА\n\n(ВОЗВРАТ ПО ЧЕКУ УЖЕ ПРОИЗВЕДЕН)"));
  ASSERT_NO_FATAL_FAILURE(ByNumber("999"));
  ASSERT_NO_FATAL_FAILURE(Refused("ЧЕК ДЛЯ ВОЗВРАТА НЕ НАЙДЕН"));
  EXPECT_EQ(SimValue("fd"), fd + 1);
}

TEST_F(Returns, CancelledReturnKeepsTheSaleAndAnEarlierShiftsSaleIsNotFound) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_NO_FATAL_FAILURE(Sale("1000", "10.00"));
  ASSERT_NO_FATAL_FAILURE(Sale("2000", "20.00"));
  std::vector<std::string> sales = Docs("sale");
  ASSERT_EQ(sales.size(), 2u) << Xml();
  const int fd = SimValue("fd");
  // The first sale by its number; the payment dialog is left: nothing booked.
  ASSERT_NO_FATAL_FAILURE(ByNumber(sales[0]));
  ASSERT_TRUE(kit.WaitMessageBox("СДЕЛАТЬ ВОЗВРАТ ЧЕКА " + sales[0] + "\n\nНА СУММУ:\n10.00", 30000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(WaitWidget("summa", "text", "10.00")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(Seller()) << Report();
  EXPECT_EQ(SimValue("fd"), fd);
  EXPECT_EQ(Xml().find("is_reversed"), std::string::npos) << Xml();
  // Still returnable.
  ASSERT_NO_FATAL_FAILURE(ByNumber(sales[0]));
  ASSERT_NO_FATAL_FAILURE(ConfirmAndPay("СДЕЛАТЬ ВОЗВРАТ ЧЕКА " + sales[0] + "\n\nНА СУММУ:\n10.00", "10.00"));
  EXPECT_EQ(SimValue("fd"), fd + 1);
  EXPECT_EQ(Drawer(), "20.00");
  // The shift closed and a new one opened: the second sale's number is an
  // earlier shift's.
  KxCommand close;
  ASSERT_GT(close.CmdShiftClose("IVANOV", "", "", "", 1), 0);
  ASSERT_NO_FATAL_FAILURE(Run(close));
  ASSERT_EQ(close.GetMainError(), 0);
  ChooseIn("КАССИР", 4, "КОПИЯ ПОСЛЕД. ЧЕКА");  // any item: the next pass ends the menu
  for (int i = 0; i < 3 && !kit.WaitScreen(kMainMenu, 3000); ++i) kit.Enter();
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 30000)) << Report();
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_EQ(SimValue("shift"), 2) << kit.SimCtl("status");
  ASSERT_NO_FATAL_FAILURE(ByNumber(sales[1]));
  ASSERT_NO_FATAL_FAILURE(Refused("ЧЕК ДЛЯ ВОЗВРАТА НЕ НАЙДЕН"));
}

// A shift's day by keys, and report.xml parsed back record by record: the
// opening, a cash-in, a sale with its goods and payment, its return (the
// sale marked), the close; save_dt stamped; the text report's blocks in the
// same order with its counter.
TEST_F(Returns, TheDaysXmlReportParsedBackPerRecordKind) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ChooseIn("КАССИР", 3, "ДЕНЕЖНЫЙ ЯЩИК");
  ChooseIn("ДЕНЕЖНЫЙ ЯЩИК", 1, "ВНЕСЕНИЕ");
  ASSERT_NO_FATAL_FAILURE(Fill("sum", "10000"));
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ДЕНЕЖНЫЙ ЯЩИК\"", 30000)) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(Seller()) << Report();
  ASSERT_NO_FATAL_FAILURE(Sale("4550", "45.50"));
  ChooseIn("КАССИР", 5, "ВОЗВРАТ ПОСЛЕДНЕГО");
  std::string doc = Docs("sale").at(0);
  ASSERT_NO_FATAL_FAILURE(ConfirmAndPay("СДЕЛАТЬ ВОЗВРАТ ЧЕКА " + doc + "\n\nНА СУММУ:\n45.50", "45.50"));
  ASSERT_TRUE(kit.Escape());
  Choose(5, "ОТЧЕТЫ");
  ASSERT_NO_FATAL_FAILURE(Login("24", "1234"));
  ChooseIn("ОТЧЕТЫ", 2, "Z-ОТЧЕТ");
  ASSERT_TRUE(kit.WaitMessageBox("НЕ НАЙДЕН РАЗДЕЛ 'connections'", 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_EQ(SimValue("shift_open"), 0);

  mxml_node_t* tree = mxmlLoadString(nullptr, Xml().c_str(), MXML_OPAQUE_CALLBACK);
  ASSERT_NE(tree, nullptr) << Xml();
  mxml_node_t* report = mxmlFindElement(tree, tree, "report", nullptr, nullptr, MXML_DESCEND);
  ASSERT_NE(report, nullptr);
  auto attr = [](mxml_node_t* n, const char* k) {
    const char* v = n ? mxmlElementGetAttr(n, k) : nullptr;
    return std::string(v ? v : "");
  };
  EXPECT_EQ(attr(report, "shift"), "1");
  EXPECT_EQ(attr(report, "fn"), "9999078900001234");
  EXPECT_EQ(attr(report, "save_dt").size(), 19u) << attr(report, "save_dt");
  std::vector<mxml_node_t*> rec;
  for (mxml_node_t* c = mxmlGetFirstChild(report); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) rec.push_back(c);
  ASSERT_EQ(rec.size(), 5u) << Xml();
  std::string kinds;
  for (mxml_node_t* r : rec) kinds += std::string(mxmlGetElement(r)) + " ";
  EXPECT_EQ(kinds, "shift cashbox cheque cheque shift ") << Xml();
  EXPECT_EQ(attr(rec[0], "open_dt").size(), 19u);
  EXPECT_EQ(attr(rec[0], "shift"), "1");
  EXPECT_EQ(attr(rec[1], "in"), "100.00");
  EXPECT_EQ(attr(rec[1], "shift"), "1");
  // The sale: returned, its goods and its payment.
  EXPECT_EQ(attr(rec[2], "type"), "sale");
  EXPECT_EQ(attr(rec[2], "doc"), doc);
  EXPECT_EQ(attr(rec[2], "total"), "45.50");
  EXPECT_EQ(attr(rec[2], "is_reversed"), "1");
  EXPECT_EQ(attr(rec[2], "operator_name"), "Иванов Иван");
  EXPECT_FALSE(attr(rec[2], "fd").empty());
  mxml_node_t* item = mxmlFindPath(rec[2], "goods/item");
  ASSERT_NE(item, nullptr) << Xml();
  if (mxmlGetType(item) != MXML_ELEMENT) item = mxmlGetParent(item);
  EXPECT_EQ(attr(item, "price"), "45.50");
  EXPECT_EQ(attr(item, "sum"), "45.50");
  EXPECT_FALSE(attr(item, "quantity").empty());
  mxml_node_t* pay = mxmlFindPath(rec[2], "payments/item");
  ASSERT_NE(pay, nullptr) << Xml();
  if (mxmlGetType(pay) != MXML_ELEMENT) pay = mxmlGetParent(pay);
  EXPECT_EQ(attr(pay, "topay"), "45.50");
  EXPECT_EQ(attr(pay, "type"), "0");
  // The return, and the close.
  EXPECT_EQ(attr(rec[3], "type"), "reverse");
  EXPECT_EQ(attr(rec[3], "total"), "45.50");
  EXPECT_EQ(attr(rec[4], "close_dt").size(), 19u);
  EXPECT_EQ(attr(rec[4], "shift"), "1");
  mxmlDelete(tree);
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/report.txt"),
            "\n1|openshift||1\n\n2|cashboxin|100.00|1\n\n3|sale|45.50|1\n\n4|reverse|45.50|1\n\n5|closeshift||1\n");
}

}  // namespace
