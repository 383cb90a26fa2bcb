// The receipt dialogs' values and their machines over a scripted port and a
// scripted user: amounts, bytes that refuse to wrap, tag texts that refuse
// tag characters, the correction dates, the annul path's fresh status, the
// leave on page 0, and the FFD 1.05 correction's command as typed.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "kkt_test.h"
#include "kx_cp1251.h"
#include "svc_pages_script.h"
#include "svc_receipts.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_settings.h"

namespace {

using svctest::PageStep;

// The fields of a request frame (between its header and its end).
std::vector<std::string> FieldsOf(const std::string& frame) {
  std::vector<std::string> out;
  size_t at = frame.find('\x1C');
  while (at != std::string::npos) {
    size_t next = frame.find('\x1C', at + 1);
    if (next == std::string::npos) break;
    out.push_back(frame.substr(at + 1, next - at - 1));
    at = next;
  }
  return out;
}

TEST(ReceiptValues, AmountsBytesAndTypes) {
  const struct {
    const char* in;
    unsigned frac;
    const char* out;  // null: refused
  } amounts[] = {{"100", 2, "1.00"}, {"1000", 3, "1.000"}, {"5", 2, "0.05"}, {"", 2, "0.00"},
                 {"12345", 2, "123.45"}, {"1.00", 2, nullptr}, {"-5", 2, nullptr}, {"1 0", 2, nullptr}};
  for (const auto& a : amounts) {
    char b[64];
    int r = Rcpt_Amount(a.in, a.frac, b, sizeof b);
    if (a.out) {
      EXPECT_EQ(r, 0) << a.in;
      EXPECT_STREQ(b, a.out) << a.in;
    } else {
      EXPECT_EQ(r, -1) << a.in;
    }
  }
  EXPECT_EQ(Rcpt_DropPoint("12.50"), "1250");
  const struct {
    const char* in;
    int r;
    unsigned char v;
  } bytes[] = {{"", 0, 0}, {"0", 0, 0}, {"255", 0, 255}, {"256", -1, 0}, {"300", -1, 0}, {"1000", -1, 0},
               {"x1", -1, 0}, {"007", 0, 7}};
  for (const auto& b : bytes) {
    unsigned char v = 99;
    EXPECT_EQ(Rcpt_Byte(b.in, &v), b.r) << b.in;
    if (b.r == 0) {
      EXPECT_EQ(v, b.v) << b.in;
    }
  }
  const struct {
    unsigned sel;
    bool corr, noPrint;
    unsigned char type;
  } types[] = {{1, false, false, 0}, {2, false, false, 2}, {3, false, false, 4},  {4, false, false, 5},
               {5, false, false, 0}, {0, false, true, 0x80}, {4, false, true, 0x85}, {1, true, false, 6},
               {2, true, true, 0x88}, {3, true, false, 0}};
  for (const auto& t : types) EXPECT_EQ(Rcpt_ReceiptType(t.sel, t.corr, t.noPrint), t.type) << t.sel;
  for (unsigned s = 0; s <= 8; ++s) EXPECT_EQ(Rcpt_TaxSystem(s), s >= 2 && s <= 7 ? s - 1 : 0) << s;
  const struct {
    unsigned sel;
    const char* index;
    bool drop;
    int r;
    unsigned char type;
  } pays[] = {{1, "", false, 0, 0},  {5, "200", false, 0, 4},   {3, "", true, 0, 0x82}, {6, "9", false, 0, 9},
              {0, "12", true, 0, 0x8C}, {6, "256", false, -1, 0}, {6, "1a", false, -1, 0}};
  for (const auto& p : pays) {
    unsigned char t = 0;
    EXPECT_EQ(Rcpt_PaymentType(p.sel, p.index, p.drop, &t), p.r) << p.sel << " " << p.index;
    if (p.r == 0) {
      EXPECT_EQ(t, p.type) << p.sel << " " << p.index;
    }
  }
}

TEST(ReceiptValues, TagTextsAndTheirCharacters) {
  RcptTagText t;
  t.Add(1191, "REKV");
  t.Add(1162, "");
  t.Add(1073, "+7900");
  t.Comment("<1192>X");
  EXPECT_EQ(t.Text(), "<1191>REKV|<1073>+7900|<1192>X");
  RcptTagText c;
  c.Comment("ONLY");
  EXPECT_EQ(c.Text(), "ONLY");
  const struct {
    const char* v;
    bool multi, ok;
  } values[] = {{"plain", false, true}, {"a|<1008>b", false, false}, {"a<b", false, false}, {"a>b", false, false},
                {"two\nlines", true, true}, {"two\nlines", false, false}, {"esc\x1B", true, false},
                {"fs\x1C", false, false}, {"", false, true}};
  for (const auto& v : values) EXPECT_EQ(Rcpt_TagValueOk(v.v, v.multi), v.ok) << v.v;
}

TEST(ReceiptValues, CorrectionDates) {
  struct tm want = {};
  want.tm_mday = 15;
  want.tm_mon = 2;
  want.tm_year = 121;
  want.tm_isdst = 0;
  const uint32_t march15 = (uint32_t)mktime(&want);
  struct tm y2k = {};
  y2k.tm_mday = 1;
  y2k.tm_year = 100;
  const uint32_t jan2000 = (uint32_t)mktime(&y2k);
  y2k.tm_year = 118;
  const uint32_t jan2018 = (uint32_t)mktime(&y2k);
  struct tm leap = {};
  leap.tm_mday = 29;
  leap.tm_mon = 1;
  leap.tm_year = 124;
  const uint32_t feb29 = (uint32_t)mktime(&leap);
  const struct {
    const char* text;
    int r;
    uint32_t seconds;
  } dates[] = {{"150321", 0, march15}, {"000000", 0, jan2000}, {"", 0, jan2018},       {"290224", 0, feb29},
               {"320121", -1, 0},      {"311121", -1, 0},      {"011321", -1, 0},      {"290223", -1, 0},
               {"1503", 0, 0}};
  for (const auto& d : dates) {
    uint32_t s = 0;
    EXPECT_EQ(Rcpt_CorrectionDate(d.text, &s), d.r) << d.text;
    if (d.r == 0 && d.seconds) {
      EXPECT_EQ(s, d.seconds) << d.text;
    }
  }
  const struct {
    const char* text;
    const char* item;  // null: refused
  } items[] = {{"150321", "15.03.21"}, {"290224", "29.02.24"}, {"290223", nullptr}, {"1503", nullptr},
               {"000000", nullptr},    {"15032a", nullptr},    {"1503211", nullptr}};
  for (const auto& i : items) {
    std::string out;
    EXPECT_EQ(Rcpt_Tag1178(i.text, &out), i.item ? 0 : -1) << i.text;
    if (i.item) {
      EXPECT_EQ(out, i.item);
    }
  }
}

class ReceiptMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    SvcSettings_Reset();
    SvcSettings_Load();
    Svc_ResetCache();
    Svc_BindPorts(&port, &ui);
  }
  void TearDown() override {
    Svc_BindPorts(nullptr, nullptr);
    Svc_ResetCache();
    SvcSettings_Reset();
  }
  kkt::test::DeviceRoot root;
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
  svctest::ScriptedPages pages;
};

// Leaving on page 0 sends nothing, and still writes what the pages hold.
TEST_F(ReceiptMachine, CancelOnTheFirstPageSendsNothingAndStores) {
  SvcSettings_Set("FiscalReceipt", "Seller", "ИВАНОВ");
  pages.steps = {{kPgOpen1, -1}};
  Rcpt_RunWizard(&ui, "T", pages, false);
  EXPECT_EQ(pages.failure, "");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(pages.closed);
  EXPECT_EQ(pages.Text(kPgOpen2, "seller"), KX_CP1251("ИВАНОВ"));
  EXPECT_EQ(pages.Text(kPgGood1, "name"), KX_CP1251("Товар"));
  EXPECT_EQ(pages.Text(kPgGood1, "unit"), KX_CP1251("шт."));
  EXPECT_EQ(pages.Sel(kPgMethod, "method"), 4u);
  EXPECT_NE(root.read_file("/home/user0/kkt/kktdata/kktsettings.xml").find("<GoodName>Товар</GoodName>"),
            std::string::npos);
}

// A byte number above 255 and a tag value holding a tag character are
// refused on their page: the page comes again, nothing is sent for it.
TEST_F(ReceiptMachine, RefusedValuesKeepTheirPage) {
  port.On(0x10, svctest::Ok({}, 0x08, 0x0801));
  port.On(0x17, svctest::Ok());
  ui.answers = {1};  // annul: yes
  pages.steps = {{kPgOpen1, 1, {{"copies", "300"}}},
                 {kPgOpen1, 1, {{"copies", "2"}}},
                 {kPgOpen2, 1, {{"seller", "A|B"}}},
                 {kPgOpen2, 1, {{"seller", "AB"}}},
                 {kPgOpen3, 1, {{"addr", "Street|<1008>x@y"}}},
                 {kPgOpen3, 1, {{"addr", "Street"}}},
                 {kPgGood1, 1, {{"dep_num", "257"}}},
                 {kPgGood1, 1, {{"tax", "256"}, {"dep_num", "1"}}},
                 {kPgGood1, -1}};
  Rcpt_RunWizard(&ui, "T", pages, false);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(ui.Count(KX_CP1251("НЕДОПУСТИМОЕ ЗНАЧЕНИЕ ПОЛЯ")), 5);
  ASSERT_EQ(port.CountSent(0x10), 1);
  auto f = FieldsOf(port.sent[0]);
  std::string all;
  for (auto& x : f) all += x + "#";
  EXPECT_NE(all.find("#02#"), std::string::npos) << all;  // the copies
  EXPECT_NE(all.find("<1187>Street"), std::string::npos) << all;
  EXPECT_EQ(port.CountSent(0x17), 1);  // the annul path
  EXPECT_EQ(ui.Count(KX_CP1251("ЧЕК АННУЛИРОВАН!")), 1);
}

// The annul path after an exchange that got no answer: a fresh status
// decides, not the cache of the answer before.
TEST_F(ReceiptMachine, AnnulAfterASilentExchangeAsksTheStatus) {
  const struct {
    unsigned short dyn;  // of the fresh status
    int cancels;
  } cases[] = {{0x0801, 1}, {0x0800, 0}};
  for (const auto& c : cases) {
    svctest::ScriptedPort p;
    svctest::RecordingNotifier n;
    Svc_BindPorts(&p, &n);
    Svc_ResetCache();
    p.On(0x10, svctest::Ok({}, 0x08, 0x0800));  // the cache: nothing open
    p.On(0x11, svctest::Silent());              // the item: no answer (the core opened it all the same)
    p.On(0x43, svctest::Ok({"010121", "1200"}, 0x08, c.dyn));
    p.On(0x17, svctest::Ok());
    n.answers = {1};
    svctest::ScriptedPages s;
    s.steps = {{kPgOpen1}, {kPgOpen2}, {kPgOpen3}, {kPgGood1}, {kPgMethod}, {kPgObject},
               {kPgAgent1}, {kPgGood2}, {kPgGood2, -1}, {kPgAgent1, -1}, {kPgObject, -1},
               {kPgMethod, -1}, {kPgGood1, -1}};
    Rcpt_RunWizard(&n, "T", s, false);
    EXPECT_EQ(s.failure, "");
    EXPECT_EQ(p.CountSent(0x43), 1) << c.dyn;
    EXPECT_EQ(p.CountSent(0x17), c.cancels) << c.dyn;
  }
}

// The item's tag text: 1191 and 1162 first; the agent and provider tags
// only with an agent box checked, and only for non-empty fields; the agent
// mask as the fifth packed byte.
TEST_F(ReceiptMachine, ItemTagsAndAgentData) {
  const struct {
    unsigned agent;
    const char* bin;  // department, tax, method, object[, agent]
    const char* tags;
  } cases[] = {
      {0, "01020403", "<1191>R|<1162>450D01|C1"},
      {4, "0102040304", "<1191>R|<1162>450D01|<1073>+7900|<1026>OPER|<1226>7701|<1225>PROV|C1"},
  };
  for (const auto& c : cases) {
    svctest::ScriptedPort p;
    svctest::RecordingNotifier n;
    Svc_BindPorts(&p, &n);
    p.On(0x10, svctest::Ok({}, 0x08, 0x0801));
    p.On(0x11, svctest::Ok({}, 0x08, 0x0802));
    p.On(0x17, svctest::Ok());
    n.answers = {1};
    svctest::ScriptedPages s;
    SvcSettings_Set("FiscalReceipt", "AgentPhone", "+7900");
    SvcSettings_Set("FiscalReceipt", "OperTransName", "OPER");
    SvcSettings_Set("FiscalReceipt", "ProviderINN", "7701");
    SvcSettings_Set("FiscalReceipt", "ProviderName", "PROV");
    std::vector<PageStep> steps = {{kPgOpen1}, {kPgOpen2}, {kPgOpen3}, {kPgGood1, 1, {{"tax", "2"}}},
                                   {kPgMethod}, {kPgObject, 1, {}, {{"object", 3}}},
                                   {kPgAgent1, 1, {}, {{"agent", c.agent}}}};
    if (c.agent) steps.insert(steps.end(), {{kPgAgent2}, {kPgAgent3}});
    steps.push_back({kPgGood2, 1, {{"good_rekv", "R"}, {"good_nom_code", "450D01"}, {"comment", "C1"}}});
    steps.push_back({kPgDiscount, -1});
    for (auto& st : steps) s.steps.push_back(st);
    Rcpt_RunWizard(&n, "T", s, false);
    EXPECT_EQ(s.failure, "") << c.agent;
    ASSERT_EQ(p.CountSent(0x11), 1);
    std::string item;
    for (auto& f : p.sent)
      if (f.find("\x1C" + std::string(c.bin) + "\x1C") != std::string::npos) item = f;
    ASSERT_FALSE(item.empty()) << c.bin;
    EXPECT_NE(item.find(std::string("\x1C") + c.tags + "\x1C"), std::string::npos) << item;
  }
}

// The correction menu stays until it is cancelled: its first entry runs the
// FFD 1.05 correction, its second the FFD 1.1 wizard, each on new pages.
SvcPages* MakePages(SvcNotifier*) {
  auto* p = new svctest::ScriptedPages;
  p->steps = {{0, -1}};  // whatever page opens first is left at once
  return p;
}

TEST_F(ReceiptMachine, CorrectionMenuStaysUntilCancelled) {
  pages.steps = {{0, 1, {}, {{"", 1}}}, {0, 1, {}, {{"", 2}}}, {0, 1, {}, {{"", 7}}}, {0, -1}};
  Rcpt_RunCorrectionMenu(&ui, "CORR", pages, MakePages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(pages.shown.size(), 4u);
  EXPECT_EQ(pages.header[0], "CORR");
  ASSERT_EQ(pages.files.size(), 1u);
  EXPECT_EQ(pages.files[0], "kkt_menu_correction.xml");
  EXPECT_TRUE(port.sent.empty());  // both left on their first page
  EXPECT_TRUE(pages.closed);
  // both stored what their pages held
  EXPECT_STREQ(SvcSettings_Get("CmdCorrection", "Total"), "100");
  EXPECT_NE(SvcSettings_Get("FiscalCorr", "GoodName"), nullptr);
}

// A payment answer without the rest keeps the payment page (an empty rest
// is no paid receipt); the next answer's rest of 0.00 moves on.
TEST_F(ReceiptMachine, PaymentWithoutTheRestKeepsItsPage) {
  port.On(0x10, svctest::Ok({}, 0x08, 0x0801));
  port.On(0x11, svctest::Ok({"1.00", "1.00"}, 0x08, 0x0802));
  port.On(0x12, svctest::Ok({"1.00"}, 0x08, 0x0803));
  port.On(0x13, svctest::Ok({}, 0x08, 0x0803));
  port.On(0x13, svctest::Ok({"0.00", "0.00"}, 0x08, 0x0804));
  port.On(0x14, svctest::Ok({}, 0x08, 0x0800));
  ui.answers = {2};
  pages.steps = {{kPgOpen1, 1, {}, {{"isprint", 1}}}, {kPgOpen2}, {kPgOpen3}, {kPgGood1}, {kPgMethod}, {kPgObject},
                 {kPgAgent1}, {kPgGood2}, {kPgDiscount}, {kPgPayment}, {kPgPayment}, {kPgClient}};
  Rcpt_RunWizard(&ui, "T", pages, false);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(port.CountSent(0x13), 2);
  EXPECT_EQ(ui.Count(Rcpt_TextDone()), 1);
}

TEST_F(ReceiptMachine, CorrectKeyOpensTheWizardOnlyForBoth11) {
  const struct {
    uint16_t level, ffd;
    bool wizard;
  } cases[] = {{3, 3, true}, {3, 2, false}, {2, 3, false}, {0, 0, false}};
  for (const auto& c : cases) {
    Svc_ResetCache();
    Svc_StoreFirmware(c.level, 413);
    if (c.ffd) {
      svctest::ScriptedPort p;
      Svc_BindPorts(&p, nullptr);
      p.On(0x88, svctest::Ok({c.ffd == 3 ? "03" : "02"}));
      Svc_ReadFfdVersion();
    }
    EXPECT_EQ(Rcpt_CorrectOpensWizard(), c.wizard) << c.level << " " << c.ffd << " " << Svc_FfdVersion();
  }
}

// The FFD 1.05 correction: the command carries what was typed; the day is
// refused when it does not exist; the values are stored however it ends.
TEST_F(ReceiptMachine, Correction105CommandAsTyped) {
  port.On(0x3C, svctest::Ok({"2A000000", "EFBEADDE"}));  // double words as their bytes
  ui.answers = {1, 1};
  pages.steps = {{kPgCorr1, 1, {{"name", "PETROV"}, {"inn", "7701"}, {"copies", "1"}}, {{"type", 2}}},
                 {kPgCorrTax, 1, {}, {{"type", 3}}},
                 {kPgCorr3, 1, {{"total", "1234"}, {"oncome", "5"}, {"cash", "1000"}, {"nocash", "234"}}, {{"taxindex", 3}}},
                 {kPgCorr4, 1, {{"date", "310221"}, {"numdoc", "N7"}}, {{"type", 2}}},
                 {kPgCorr4, 1, {{"date", "150321"}}}};
  Rcpt_RunCorrection105(&ui, "T", pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(ui.Count(KX_CP1251("НЕДОПУСТИМОЕ ЗНАЧЕНИЕ ПОЛЯ 'date'")), 1);
  ASSERT_EQ(port.CountSent(0x3C), 1);
  std::vector<std::string> f = FieldsOf(port.sent.back());
  std::string all;
  for (auto& x : f) all += x + "#";
  struct tm want = {};
  want.tm_mday = 15;
  want.tm_mon = 2;
  want.tm_year = 121;
  char date[16];
  const unsigned secs = (unsigned)mktime(&want);
  snprintf(date, sizeof date, "%02X%02X%02X%02X", secs & 0xFF, (secs >> 8) & 0xFF, (secs >> 16) & 0xFF, secs >> 24);
  // type 2, copies, tax system 2, the six amounts, kind 1, the date, the order, tax index 2
  for (std::string part : {std::string("#02#PETROV"), std::string("#01#02#12.34#10.00#2.34#0.00#0.00#0.05#01#"),
                           std::string("#") + date + "#N7#02#"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;
  EXPECT_EQ(ui.Count(KX_CP1251("УСПЕШНО!\n\nДОКУМЕНТ: 42\n\nФИСК.ПРИЗНАК: 3735928559")), 1);
  EXPECT_STREQ(SvcSettings_Get("CmdCorrection", "OnCome"), "5");
  EXPECT_STREQ(SvcSettings_Get("CmdCorrection", "SellerName"), "PETROV");
}

}  // namespace
