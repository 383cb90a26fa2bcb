// The XML and text sales reports on a device root with a settings file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fr_testkit.h"
#include "kkt_test.h"
#include "kx_cp1251.h"
#include "settings.h"
#include "shift_settings.h"
#include "text_report.h"
#include "xml_report.h"

namespace {

// The second delimiter stands after the sale template on purpose, to show that it governs the
// templates following it. The return template mixes formats that are accepted, such as %05u, with
// ones that must be refused, such as %n and %1$s. There is no openshift element and no report
// name, and tests rely on both.
const char* kSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<cortalyfn>
  <logxml delmode="1"/>
  <log delmode="1">
    <delimiter>|</delimiter>
    <sale>
      <total><counter/><date/><summa/></total>
      <items><counter/><name/><qty/><total/></items>
    </sale>
    <delimiter>#</delimiter>
    <reverse><total><counter>%05u</counter><numdoc>%s</numdoc><fd>%n</fd><summa>%s%s</summa><serial>%*s</serial><fn>%1$s</fn><opername>[%-6s]</opername></total></reverse>
    <cashboxin><total><string>IN</string><summa/><discount><name/></discount></total></cashboxin>
  </log>
</cortalyfn>
)";

// Gives each test a device root of its own, loaded settings with both reports on, and a ready sale
// in shift 12 with document 7. The report tree is global to the module and outlives a fixture, so
// it is freed both before and after a test.
class ReportsTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  frtest::RecordingNotifier ui;
  std::unique_ptr<ReceiptRecord> r{new ReceiptRecord()};
  void SetUp() override {
    // The root must be active before the settings are loaded, so that they come from the file
    // written just below.
    root.activate();
    root.write_file("/home/user0/cortalyfn/data/settings.xml", kSettings);
    ASSERT_EQ(0, Settings_Load());
    Shift_GetSettings()->xmlreport = 1;
    Shift_GetSettings()->textreport = 1;
    LogXml_Free();
    fill_sale(*r, 12, 7);
  }
  void TearDown() override {
    LogXml_Free();
    Settings_Free();
  }
  // The three positions cover separate paths: a discount per unit, a deleted line, and a marked
  // line with only a percent discount. Zeroing the record first leaves all other fields empty.
  static void fill_sale(ReceiptRecord& s, unsigned shift, unsigned doc) {
    memset(&s, 0, sizeof s);
    s.shiftNumber = shift;
    s.docNumber = doc;
    s.receiptNumber = 3;
    // The fields run from seconds up; the month counts from 0 and the year from 1900, so 2 is
    // March and 126 is 2026.
    s.tm[1] = 5;  // 2026-03-03 14:05:00 local time
    s.tm[2] = 14;
    s.tm[3] = 3;
    s.tm[4] = 2;
    s.tm[5] = 126;
    RECEIPT_SET(s.serial, "0001234567");
    RECEIPT_SET(s.fnNumber, "9999078900001234");
    RECEIPT_SET(s.cashier, KX_CP1251("Иванова"));
    RECEIPT_SET(s.total, "150.00");
    s.payIndex = 0;
    s.payKind = 1;
    s.fnDoc = 55;
    // Above the signed 32-bit range, so a signed conversion on the way to the file or back would
    // show.
    s.fiscalSign = 3000000000u;
    s.count = 3;
    RECEIPT_SET(s.pos[0].name, KX_CP1251("Хлеб"));
    RECEIPT_SET(s.pos[0].code, "101");
    RECEIPT_SET(s.pos[0].quantity, "3");
    RECEIPT_SET(s.pos[0].price, "50.00");
    RECEIPT_SET(s.pos[0].sum, "140.00");
    RECEIPT_SET(s.pos[0].discountName, KX_CP1251("Скидка"));
    // Times the quantity of 3 this makes 9.99, the value expected in the file.
    RECEIPT_SET(s.pos[0].discountPerUnit, "3.33");
    s.pos[0].discountKind = 1;
    RECEIPT_SET(s.pos[1].name, "deleted");
    s.pos[1].deleted = 1;
    RECEIPT_SET(s.pos[2].name, "Percent");
    RECEIPT_SET(s.pos[2].quantity, "1");
    RECEIPT_SET(s.pos[2].price, "10.00");
    RECEIPT_SET(s.pos[2].sum, "10.00");
    RECEIPT_SET(s.pos[2].discountPercent, "10");
    s.pos[2].marked = 1;
    RECEIPT_SET(s.pos[2].mark, "0104600000000008215abc");
  }
  // Reads the default file name, so it does not follow a name set in the settings.
  std::string report() { return root.read_file("/home/user0/cortalyfn/data/report.xml"); }
};

TEST_F(ReportsTest, RecordsParseBackAndFileIsAtomic0644) {
  ASSERT_EQ(0, LogXml_Shift(&ui, 0, r.get()));
  ASSERT_EQ(0, LogXml_CashBox(&ui, 0, r.get()));
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  struct stat st;
  ASSERT_EQ(0, stat(LogXml_GetPath(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/report.xml.tmp"));
  // Freeing the tree and loading it again makes the checks below read what went through the file,
  // not what was left in memory.
  LogXml_Free();
  ASSERT_EQ(0, LogXml_Load());
  mxml_node_t* rep = LogXml_GetReport();
  ASSERT_TRUE(rep);
  EXPECT_STREQ("12", mxmlElementGetAttr(rep, "shift"));
  EXPECT_STREQ("0001234567", mxmlElementGetAttr(rep, "fr"));
  EXPECT_TRUE(mxmlElementGetAttr(rep, "save_dt"));
  mxml_node_t* sh = mxmlFindElement(rep, rep, "shift", nullptr, nullptr, MXML_DESCEND_FIRST);
  ASSERT_TRUE(sh && mxmlElementGetAttr(sh, "open_dt"));
  mxml_node_t* cb = mxmlFindElement(rep, rep, "cashbox", nullptr, nullptr, MXML_DESCEND_FIRST);
  ASSERT_TRUE(cb);
  // Kind 0 is money put in, and the amount is the record's total.
  EXPECT_STREQ("150.00", mxmlElementGetAttr(cb, "in"));
  mxml_node_t* ch = mxmlFindElement(rep, rep, "cheque", nullptr, nullptr, MXML_DESCEND_FIRST);
  ASSERT_TRUE(ch);
  EXPECT_STREQ("sale", mxmlElementGetAttr(ch, "type"));
  EXPECT_STREQ("2026-03-03 14:05:00", mxmlElementGetAttr(ch, "dt"));  // the record's date-time
  EXPECT_STREQ("2026-03-03 14:05:00", mxmlElementGetAttr(cb, "dt"));
  EXPECT_STREQ("7", mxmlElementGetAttr(ch, "doc"));
  EXPECT_STREQ("3000000000", mxmlElementGetAttr(ch, "fp"));
  EXPECT_STREQ("Иванова", mxmlElementGetAttr(ch, "operator_name"));
  mxml_node_t* goods = mxmlFindElement(ch, ch, "goods", nullptr, nullptr, MXML_DESCEND_FIRST);
  int items = 0;
  for (mxml_node_t* i = mxmlGetFirstChild(goods); i; i = mxmlGetNextSibling(i))
    if (mxmlGetType(i) == MXML_ELEMENT) items++;
  EXPECT_EQ(2, items);  // the deleted position left out
  // The discount lies inside an item and not directly under goods, so the search has to go down
  // all levels.
  mxml_node_t* d = mxmlFindElement(goods, goods, "discount", nullptr, nullptr, MXML_DESCEND);
  ASSERT_TRUE(d);
  EXPECT_STREQ("9.99", mxmlElementGetAttr(d, "value"));
  EXPECT_STREQ("1", mxmlElementGetAttr(d, "type"));
  // Goes on from the first discount and stays within goods, which leads to the one of the percent
  // position.
  mxml_node_t* d2 = mxmlFindElement(d, goods, "discount", nullptr, nullptr, MXML_DESCEND);
  ASSERT_TRUE(d2);
  EXPECT_STREQ("10", mxmlElementGetAttr(d2, "percent"));
  EXPECT_EQ(nullptr, mxmlElementGetAttr(d2, "value"));  // a percent discount has no per-unit value
  mxml_node_t* pay = mxmlFindElement(ch, ch, "payments", nullptr, nullptr, MXML_DESCEND_FIRST);
  ASSERT_TRUE(pay);
  EXPECT_STREQ("150.00", mxmlElementGetAttr(mxmlFindElement(pay, pay, "item", nullptr, nullptr, MXML_DESCEND_FIRST), "topay"));
  EXPECT_EQ(1, LogXml_HasCheques());
}

TEST_F(ReportsTest, ReturnLookupCases) {
  ASSERT_EQ(0, LogXml_Shift(&ui, 0, r.get()));
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  // the value of 10.00 on 3 pieces reads back as 3.33 per unit
  auto back = std::make_unique<ReceiptRecord>();
  back->shiftNumber = 12;
  // Document 0 takes the newest cheque of shift 12, and its number 7 is the result.
  ASSERT_EQ(7, LogXml_FindForReturn(&ui, back.get(), 0));
  // Three positions were sold but the deleted one was not stored, so back->pos[1] is the sale's
  // pos[2].
  ASSERT_EQ(2, back->count);
  EXPECT_STREQ("3.33", back->pos[0].discountPerUnit);
  EXPECT_STREQ("", back->pos[1].discountPerUnit);  // none: the percent holds
  EXPECT_STREQ("10", back->pos[1].discountPercent);
  EXPECT_EQ(1, back->pos[1].marked);
  EXPECT_EQ(55u, back->fnDoc);
  EXPECT_EQ(3000000000u, back->fiscalSign);
  EXPECT_EQ("Хлеб", frtest::Utf8(back->pos[0].name));

  // The box text is compared too, because -1 alone does not tell a cheque that was not found from
  // one that may not be returned.
  struct Case { const char* what; unsigned shift; int doc; const char* box; };
  // the sale returned, then a return receipt booked
  ASSERT_EQ(0, LogXml_MarkReversed(&ui, 7, 12));
  ReceiptRecord* ret = new ReceiptRecord(*r);
  ret->kind = RECEIPT_KIND_RETURN;
  ret->docNumber = 8;
  // This cheque becomes the newest of shift 12, so a lookup without a number meets it first.
  ASSERT_EQ(0, LogXml_Cheque(&ui, ret));
  delete ret;
  // a new shift with a sale numbered 7 again
  ReceiptRecord* next = new ReceiptRecord(*r);
  next->shiftNumber = 13;
  next->docNumber = 9;
  // Only the opening of shift 13 is booked, with no cheque after it; the walk for that shift stops
  // at once.
  ASSERT_EQ(0, LogXml_Shift(&ui, 0, next));
  delete next;
  Case cases[] = {
      {"the last is a return", 12, 0, "ЧЕК НЕ ПРЕДНАЗНАЧЕН ДЛЯ ВОЗВРАТА\n\n(ВОЗВРАТ ПО ЧЕКУ УЖЕ ПРОИЗВЕДЕН)"},
      {"a second return", 12, 7, "ЧЕК НЕ ПРЕДНАЗНАЧЕН ДЛЯ ВОЗВРАТА\n\n(ВОЗВРАТ ПО ЧЕКУ УЖЕ ПРОИЗВЕДЕН)"},
      {"another shift's cheque", 13, 7, "ЧЕК ДЛЯ ВОЗВРАТА НЕ НАЙДЕН"},
      {"nothing yet in the new shift", 13, 0, "ЧЕК ДЛЯ ВОЗВРАТА НЕ НАЙДЕН"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that exactly one box must come from this lookup.
    ui.boxes.clear();
    auto q = std::make_unique<ReceiptRecord>();
    q->shiftNumber = static_cast<uint16_t>(c.shift);
    EXPECT_EQ(-1, LogXml_FindForReturn(&ui, q.get(), c.doc));
    ASSERT_EQ(1u, ui.Shown().size());
    EXPECT_EQ(c.box, ui.Shown()[0].text);
    EXPECT_EQ(9, ui.Shown()[0].style);
  }
}

TEST_F(ReportsTest, LookupWalksNoFurtherThanTheShiftOpening) {
  // shift 12 opened twice in one file (the register's counter reset): the
  // walk of the later shift 12 must not reach the earlier one's sale
  ASSERT_EQ(0, LogXml_Shift(&ui, 0, r.get()));
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  ASSERT_EQ(0, LogXml_Shift(&ui, 0, r.get()));
  auto q = std::make_unique<ReceiptRecord>();
  q->shiftNumber = 12;
  // The walk goes backwards and meets the second opening first, so sale 7 before it stays out of
  // reach although both shift and document match.
  EXPECT_EQ(-1, LogXml_FindForReturn(&ui, q.get(), 7));
}

TEST_F(ReportsTest, MoreThan64PositionsRefused) {
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  mxml_node_t* goods = mxmlFindElement(LogXml_GetReport(), LogXml_GetReport(), "goods", nullptr, nullptr, MXML_DESCEND);
  // The stored cheque has two items, so 63 more make 65, one over the limit. They are put straight
  // into the tree without a save, which is enough as the lookup reads memory.
  for (int i = 0; i < 63; i++) mxmlElementSetAttr(mxmlNewElement(goods, "item"), "name", "x");
  auto q = std::make_unique<ReceiptRecord>();
  q->shiftNumber = 12;
  EXPECT_EQ(-1, LogXml_FindForReturn(&ui, q.get(), 0));
  // The refusal comes before any position is copied.
  EXPECT_EQ(0, q->count);
}

TEST_F(ReportsTest, OffCorruptAndNames) {
  // a report that does not parse is kept aside and a new one started
  root.write_file("/home/user0/cortalyfn/data/report.xml", "<report><cheque");
  // No tree is in memory at this point, so the cheque makes the module read the damaged file, set
  // it aside and start afresh, and still succeeds.
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  // The one message is the notice of the damaged file; starting the new report adds none.
  ASSERT_EQ(1u, ui.Shown().size());
  EXPECT_NE(std::string::npos, report().find("<cheque"));
  bool aside = false;
  // The name ends in the time of the renaming, so the file is looked for by its prefix.
  for (auto& e : std::filesystem::directory_iterator(root.path("/home/user0/cortalyfn/data")))
    if (e.path().filename().string().rfind("report.xml.bad.", 0) == 0) {
      aside = true;
      EXPECT_EQ("<report><cheque", root.read_file("/home/user0/cortalyfn/data/" + e.path().filename().string()));
    }
  EXPECT_TRUE(aside);

  // names: a base name inside the data folder, anything else the default
  mxml_node_t* lx = Settings_GetNode("cortalyfn/logxml");
  // The name is changed in the loaded settings tree only, which shows that the path is worked out
  // on each call.
  mxml_node_t* nm = mxmlNewElement(lx, "name");
  mxmlNewOpaque(nm, "shift.xml");
  EXPECT_EQ(root.path("/home/user0/cortalyfn/data/shift.xml"), LogXml_GetPath());
  // This name stays set to the end of the test, so the deletes below act on the default
  // report.xml.
  mxmlSetOpaque(mxmlGetFirstChild(nm), "../../../etc/x.xml");
  EXPECT_EQ(root.path("/home/user0/cortalyfn/data/report.xml"), LogXml_GetPath());

  // delmode
  EXPECT_EQ(0, LogXml_Delete(2));
  EXPECT_TRUE(root.exists("/home/user0/cortalyfn/data/report.xml"));
  EXPECT_EQ(0, LogXml_Delete(1));
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/report.xml"));

  // off: nothing written, returns refused
  Shift_GetSettings()->xmlreport = 0;
  ui.boxes.clear();
  // Success although nothing is written: a switched-off report must not make a sale fail.
  EXPECT_EQ(0, LogXml_Cheque(&ui, r.get()));
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/report.xml"));
  EXPECT_EQ(-1, LogXml_FindForReturn(&ui, r.get(), 0));
  EXPECT_EQ("ВОЗВРАТ НЕВОЗМОЖЕН\n\nXML-ОТЧЁТ ВЫКЛЮЧЕН", ui.Shown().at(0).text);
}

TEST_F(ReportsTest, GoodsSummary) {
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  r->kind = RECEIPT_KIND_RETURN;
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  // Each cheque holds 3 pieces of code 101, so two sales give 6 and the return is kept apart as 3.
  mxml_node_t* s = LogXml_SumGoods(12);
  mxml_node_t* bread = mxmlFindElement(s, s, "item", "code", "101", MXML_DESCEND_FIRST);
  ASSERT_TRUE(bread);
  EXPECT_STREQ("6", mxmlElementGetAttr(bread, "sale"));
  EXPECT_STREQ("3", mxmlElementGetAttr(bread, "reverse"));
  // The summary belongs to the caller, and the item checked above lies inside it, so it is freed
  // last.
  mxmlDelete(s);
}

TEST_F(ReportsTest, TextReportTemplates) {
  ASSERT_EQ(1, Log_Write("sale", r.get()));
  std::string t = root.read_file("/home/user0/cortalyfn/data/report.txt");
  // after the header line: the total, then one line per standing position
  char today[16];
  time_t now = time(nullptr);
  // The line carries today's date from the clock, not the record's date in March 2026.
  strftime(today, sizeof today, "%d.%m.%y", localtime(&now));
  // The deleted position takes neither a line nor a number, so the counter runs 1, 2, 3.
  EXPECT_EQ("\n1|" + std::string(today) + "|150.00\n2|" + std::string(KX_CP1251("Хлеб")) + "|3|140.00\n3|Percent|1|10.00\n", t);
  // The file keeps the next number to use: three lines were written, and the return below begins
  // with 00004.
  EXPECT_EQ("4", root.read_file("/data/tmp/counter"));
  struct stat st;
  ASSERT_EQ(0, stat(root.path("/data/tmp/counter").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(Log_GetPath(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);

  // the late delimiter holds for the return, and only the safe formats are taken
  r->docNumber = 42;
  ASSERT_EQ(1, Log_Write("reverse", r.get()));
  t = root.read_file("/home/user0/cortalyfn/data/report.txt");
  // The search starts before the final newline, so it finds the one that ends the line above the
  // last.
  std::string last = t.substr(t.rfind("\n", t.size() - 2) + 1);
  // %05u pads the counter to 00004, and the bracketed format is applied to the name, whose seven
  // letters need no padding to six. The fields with refused formats come out as plain values.
  EXPECT_EQ("00004#42#55#150.00#0001234567#9999078900001234#[" + std::string(KX_CP1251("Иванова")) + "]\n", last);

  // the counter restarts at a shift opening
  ASSERT_EQ(0, Log_Write("openshift", r.get()));  // no element: nothing written
  EXPECT_FALSE(root.exists("/data/tmp/counter"));
  ASSERT_EQ(1, Log_Write("cashboxin", r.get()));
  t = root.read_file("/home/user0/cortalyfn/data/report.txt");
  // a literal, the total, and the discount group of the first position
  std::string tail = "]\n\nIN#150.00#" + std::string(KX_CP1251("Скидка")) + "\n";
  // Checked first, since the subtraction below would wrap round if the text were shorter than the
  // tail.
  ASSERT_GE(t.size(), tail.size());
  EXPECT_EQ(tail, t.substr(t.size() - tail.size()));
}

// The letter is the kind of value, number or text, and ok is the expected answer. The accepted
// rows hold exactly one conversion fitting the kind, with literal text around it if wanted; %% may
// stand beside it but does not count as one. Arguments by position, widths taken from an argument,
// length letters and %n are refused.
TEST(TextFormats, Table) {
  struct { const char* f; char k; int ok; } t[] = {
      {"%05u", 'd', 1}, {"%d", 'd', 1}, {"<%x>", 'd', 1}, {"%s", 'd', 0}, {"%n", 'd', 0}, {"%*d", 'd', 0},
      {"%1$d", 'd', 0}, {"%d%d", 'd', 0}, {"100%%", 'd', 0}, {"%ld", 'd', 0}, {"%", 'd', 0},
      {"%-10s", 's', 1}, {"%.5s|", 's', 1}, {"%.*s", 's', 0}, {"%s%n", 's', 0}, {"%d", 's', 0},
      {"%%%s", 's', 1}, {"%2$s", 's', 0}};
  // The format is added to the message, so a failure names its row.
  for (auto& c : t) EXPECT_EQ(c.ok, Log_FormatOk(c.f, c.k)) << c.f;
}

}  // namespace

namespace {

// A writer killed (SIGKILL) while it saves receipt after receipt leaves a
// whole report: the last one it completed, never a torn one.
TEST_F(ReportsTest, KilledWriterLeavesAWholeReport) {
  // Saved before the fork, so there is a whole report on disk even if the child is killed before
  // its first save ends.
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int i = 0; i < 100000; i++) {
      r->docNumber = static_cast<uint16_t>(i + 8);
      // The child passes no notifier; the recorder in its memory would not reach the parent
      // anyway.
      LogXml_Cheque(nullptr, r.get());
    }
    // Leaves without running the exit handlers of the test program, which belong to the parent.
    _exit(0);
  }
  usleep(400 * 1000);
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  // Proves that the child was still in its loop when killed; an early normal exit would make the
  // test prove nothing.
  ASSERT_TRUE(WIFSIGNALED(st));
  // The parent still holds its own tree with the first cheque, so it is dropped to make the checks
  // depend on the file.
  LogXml_Free();
  ui.boxes.clear();
  ASSERT_EQ(0, LogXml_Load());  // parses, and ends with its root's closing tag
  EXPECT_EQ(1, LogXml_HasCheques());
  EXPECT_TRUE(ui.Shown().empty());
  // A report judged damaged would have been renamed, so no name with .bad. may be there.
  for (auto& e : std::filesystem::directory_iterator(root.path("/home/user0/cortalyfn/data")))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".bad.")) << e.path();
  std::string text = report();
  EXPECT_NE(std::string::npos, text.rfind("</report>"));
}

}  // namespace
