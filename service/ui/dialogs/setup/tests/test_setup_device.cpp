// The device set-up dialogs with the real service and the drive simulator
// on the real toolkit: the option words through their six forms (bits
// shown, the typed word winning, four words with the extended flag, read
// back with 0x4D; a word that is no hexadecimal number refused), the
// payment types (a programmable one written and read back, one of the
// core's own 0 to 4 refused by the core) and the tax
// rates (whose write the core refuses: the runner's box).
#include "setup_screens.h"
#include "svc_scripted.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using namespace setuptest;

class DeviceSetup : public SetupScreens {
 protected:
  static void Params(unsigned* k, unsigned* l, unsigned* m, unsigned* n) {
    KxCommand c;
    ASSERT_GT(c.CmdGetParams(), 0);
    ASSERT_EQ(Do(c), 0);
    *k = (unsigned)c.GetFieldHexW(5);
    *l = (unsigned)c.GetFieldHexW(6);
    *m = (unsigned)c.GetFieldHexW(7);
    *n = (unsigned)c.GetFieldHexW(8);
  }
};

TEST_F(DeviceSetup, OptionWordsThroughTheSixForms) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  unsigned k0, l0, m0, n0;
  ASSERT_NO_FATAL_FAILURE(Params(&k0, &l0, &m0, &n0));
  {
    KxCommand set;  // word 1 = 0x1234 (its bit 0x0200 is one the core keeps set)
    ASSERT_GT(set.CmdSetParams(0x1234, (unsigned short)l0, (unsigned short)m0), 0);
    ASSERT_EQ(Do(set), 0);
  }
  const std::string t = KX_CP1251("ПАРАМЕТРЫ");
  unsigned form1 = 0, form2 = 0;
  std::string p1Shown, p4Visible, m4Visible;
  User({On(t + " 1", {kEnter}, [&] { form1 = Bits("param"); SetBits("param", 0xFF); }),
        On(t + " 2", {kEnter}, [&] { form2 = Bits("param"); }),
        On(t + " 3", {kEnter}),
        On(t + " 4", {kEnter}),
        On(t + " 5", {kEnter}, [&] { SetBits("param", 0x5A); SetBits("is_ext", 1); }),
        On(t + " 6", {kEnter}, [&] {
          p1Shown = Text("p1");
          zuForm* f = Modal();
          p4Visible = dynamic_cast<zuWidget*>(f->GetByName("p4"))->IsVisible() ? "1" : "0";
          m4Visible = dynamic_cast<zuWidget*>(f->GetByName("m4"))->IsVisible() ? "1" : "0";
          SetText("p1", "1634");  // typed over the bits of form 1
        })});
  Dlg_DeviceParams(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_EQ(form1, 0x34u);
  EXPECT_EQ(form2, 0x12u);
  EXPECT_EQ(p1Shown, "12FF");
  EXPECT_EQ(p4Visible, "1");
  EXPECT_EQ(m4Visible, "0");
  unsigned k, l, m, n;
  ASSERT_NO_FATAL_FAILURE(Params(&k, &l, &m, &n));
  EXPECT_EQ(k, 0x1634u | 0x0200u);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(m, m0);
  EXPECT_EQ(n & 0xFF, 0x5Au);  // the fourth word went too

  // a word that is no hexadecimal number: refused, form 6 again, nothing sent
  std::string again;
  User({On(t + " 1", {kEnter}), On(t + " 2", {kEnter}), On(t + " 3", {kEnter}), On(t + " 4", {kEnter}),
        On(t + " 5", {kEnter}), On(t + " 6", {kEnter}, [&] { SetText("p2", "12G4"); }),
        Box(KX_CP1251("НЕВЕРНОЕ ЗНАЧЕНИЕ P2"), {kEnter}),
        On(t + " 6", {kEscape}, [&] { again = Text("p2"); }),
        On(t + " 5", {kEscape}), On(t + " 4", {kEscape}), On(t + " 3", {kEscape}), On(t + " 2", {kEscape}),
        On(t + " 1", {kEscape})});
  Dlg_DeviceParams(Svc_Notifier(), t.c_str());
  WaitUser();
  char want[8];
  snprintf(want, sizeof want, "%04X", l0);
  EXPECT_EQ(again, want);  // the word as it was
  unsigned k2, l2, m2, n2;
  ASSERT_NO_FATAL_FAILURE(Params(&k2, &l2, &m2, &n2));
  EXPECT_EQ(k2, k);
  EXPECT_EQ(l2, l);
}

TEST_F(DeviceSetup, PaymentTypesAndTaxRates) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // the menu lists what the core holds; type 5 edited, written, read back
  std::string entries, rate;
  const std::string title = KX_CP1251("ВИДЫ ПЛАТЕЖЕЙ");
  User({On(title, {kDown, kDown, kDown, kDown, kDown, kEnter},
           [&] {
             auto* menu = dynamic_cast<zuMenu*>(Modal());
             int n = 0;
             for (zuViewObject* o = menu ? menu->GetFirst() : nullptr; o; o = menu->GetNext(o))
               if (dynamic_cast<zuMenuItem*>(o)) ++n;
             entries = std::to_string(n);
           }),
        {[] { return svcscreen::HasWidget("curcurs") && svcscreen::BoxText().empty(); },
         {kEnter},
         [&] {
           rate = Text("curcurs");
           SetText("name", "CARD");
         }},
        Box(KX_CP1251("ВИДА ПЛАТЕЖА!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"), {kEnter}),
        Box(KX_CP1251("ПАРАМЕТРЫ ВИДА ПЛАТЕЖА УСПЕШНО СОХРАНЕНЫ"), {kEnter}),
        On(title, {kEscape})});
  Dlg_PaymentTypes(Svc_Notifier(), title.c_str());
  WaitUser();
  EXPECT_EQ(entries, "16");  // types 0 to 15
  EXPECT_EQ(rate, "100");    // the core's 1.00
  KxCommand get;
  ASSERT_GT(get.CmdGetPayment(5), 0);
  ASSERT_EQ(Do(get), 0);
  char name[64] = {};
  get.GetFieldString(6, name, sizeof name);
  EXPECT_NE(std::string(name).find("CARD"), std::string::npos) << name;

  // the types 0 to 4 are the core's own: their write ends in the runner's box
  std::string refused;
  User({On(title, {kEnter}),
        {[] { return svcscreen::HasWidget("curcurs") && svcscreen::BoxText().empty(); }, {kEnter}, {}},
        Box(KX_CP1251("ВИДА ПЛАТЕЖА!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"), {kEnter}),
        Box(KX_CP1251("Ошибка выполнения команды 4A:"), {kEnter}, [&] { refused = svcscreen::BoxText(); }),
        On(title, {kEscape})});
  Dlg_PaymentTypes(Svc_Notifier(), title.c_str());
  WaitUser();
  EXPECT_FALSE(refused.empty());

  // a tax rate: the core refuses every write (0x58): the runner's box
  const std::string taxes = KX_CP1251("НАЛОГИ");
  std::string shown;
  std::string rates;
  User({On(taxes, {kEnter}, [&] {
          auto* menu = dynamic_cast<zuMenu*>(Modal());
          int n = 0;
          for (zuViewObject* o = menu ? menu->GetFirst() : nullptr; o; o = menu->GetNext(o))
            if (dynamic_cast<zuMenuItem*>(o)) ++n;
          rates = std::to_string(n);
        }),
        {[] { return svcscreen::HasWidget("val") && svcscreen::BoxText().empty(); }, {kEnter}, {}},
        Box(KX_CP1251("НАЛОГОВОЙ СТАВКИ!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"), {kEnter}),
        Box(KX_CP1251("Ошибка выполнения команды 58:"), {kEnter}, [&] { shown = svcscreen::BoxText(); }),
        On(taxes, {kEscape})});
  Dlg_TaxRates(Svc_Notifier(), taxes.c_str());
  WaitUser();
  EXPECT_NE(shown.find(KX_CP1251("СТАТУСЫ")), std::string::npos) << shown;
  EXPECT_EQ(rates, "8");  // rates 0 to 7
}

}  // namespace

namespace {

// A rate the core would answer as 1.5 (the real core keeps 1.00): the form
// shows 150 and the write carries 1.50.  A scripted port answers: two types
// listed, the third query refused (the list ends), then the chosen record.
TEST_F(DeviceSetup, RateShownWithoutPointAndWrittenWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  svctest::ScriptedPort port;
  port.On(0x4B, svctest::Ok({"00", "CASH", "00", "00", "00", "00", "1.00", "0000"}));
  port.On(0x4B, svctest::Ok({"01", "CARD", "00", "00", "00", "00", "1.00", "0000"}));
  port.On(0x4B, svctest::Err(2, 1));
  port.On(0x4B, svctest::Ok({"07", "USD", "00", "00", "02", "00", "1.5", "3904"}));
  port.On(0x4A, svctest::Ok());
  Svc_BindPorts(&port, Svc_ToolkitNotifier());
  const std::string title = KX_CP1251("ВИДЫ ПЛАТЕЖЕЙ");
  std::string rate, index, currency;
  User({On(title, {kDown, kEnter}),
        {[] { return svcscreen::HasWidget("curcurs") && svcscreen::BoxText().empty(); },
         {kEnter},
         [&] {
           rate = Text("curcurs");
           index = Text("index");
           currency = Text("curindex");
         }},
        Box(KX_CP1251("ВИДА ПЛАТЕЖА!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"), {kEnter}),
        Box(KX_CP1251("ПАРАМЕТРЫ ВИДА ПЛАТЕЖА УСПЕШНО СОХРАНЕНЫ"), {kEnter}),
        On(title, {kEscape})});
  Dlg_PaymentTypes(Svc_Notifier(), title.c_str());
  WaitUser();
  Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
  EXPECT_EQ(rate, "150");
  EXPECT_EQ(index, "7");
  EXPECT_EQ(currency, "2");
  ASSERT_EQ(port.CountSent(0x4A), 1);
  std::string frame;
  for (const std::string& s : port.sent)
    if (s.find("4A\x1C") != std::string::npos) frame = s;
  EXPECT_NE(frame.find("\x1C" "07\x1C" "USD\x1C" "00\x1C" "00\x1C" "02\x1C" "00\x1C" "1.50\x1C"), std::string::npos) << frame;
}

}  // namespace
