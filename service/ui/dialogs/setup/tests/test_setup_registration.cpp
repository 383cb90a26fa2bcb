// Registration of the drive with the real service and the drive simulator
// on the real toolkit: FFD 1.05 on the simulator's blank drive (a number of
// six characters refused, the core's field error bringing form 1 back with
// the values kept, then registered, the report printed, the values kept in
// the settings); FFD 1.1 through the FFD choice (the core's firmware level
// 3) with a nine-character number; nothing sent when form 1 or the choice
// is cancelled; a re-registration prefilled from the drive's totals, its
// reason codes with bit 0x40 refused.
#include "docs_fiscal.h"
#include "setup_screens.h"
#include "svc_settings.h"
#include "svc_shell.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using namespace setuptest;

const char kInn[] = "7701234567";

class Registration : public SetupScreens {
 protected:
  // The blank drive's register up: the core serving commands, the cache filled.
  void StartBlank() {
    ASSERT_NO_FATAL_FAILURE(StartProgram(false));
    ASSERT_TRUE(kkt::test::wait_until([] {
      KxCommand c;
      return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
    }, 30000, 200));
    Svc_StartupQuery(nullptr);
  }
  // A registration number the core takes: the order number and its check digits.
  static std::string Number(const std::string& order) {
    std::string full = ExpectedRegistrationNumber(order, kInn, Svc_SerialNo());
    return full.substr(16 - order.size() - 6);
  }
  static void FillForm1(const std::string& reg) {
    SetText("firmname", "OOO ROMASHKA");
    SetText("firminn", kInn);
    SetText("firmaddr", "MOSCOW, LENINA 1");
    SetText("firmplace", "SHOP 1");
    SetText("reg", reg);
    SetText("innofd", "7704358518");
    SetText("nameofd", "OFD");
    SetText("name", "IVANOV");
  }
  static std::vector<svcscreen::Step> Forms(const std::string& t, int from, int to) {
    std::vector<svcscreen::Step> s;
    for (int i = from; i <= to; ++i) s.push_back(On(t + " " + std::to_string(i), {kEnter}));
    return s;
  }
  static std::vector<svcscreen::Step> Join(std::vector<std::vector<svcscreen::Step>> parts) {
    std::vector<svcscreen::Step> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  bool Registered() {
    KxCommand c;
    return c.CmdGetInfo() > 0 && Do(c) == 0 && (c.GetHardStatus() & 0x08) != 0;
  }
};

TEST_F(Registration, Ffd105OnTheBlankDrive) {
  ASSERT_NO_FATAL_FAILURE(StartBlank());
  ASSERT_EQ(SimStatus("regs"), 0);
  const std::string t = KX_CP1251("РЕГИСТРАЦИЯ");
  const std::string reg = Number("1");  // seven characters
  ASSERT_EQ(reg.size(), 7u);
  std::string firmname, taxmode, kept;
  size_t jobs = kkt::test::printer_jobs(root).size();
  User(Join({{Box(KX_CP1251("ПРОЧИТАТЬ ИТОГИ РЕГИСТРАЦИИ"), {kEscape}),
              On(t + " 1", {kEnter}, [&] {
                firmname = svcscreen::WidgetText("firmname");
                FillForm1("123456");  // six characters
              }),
              On(t + " 2", {kEnter}, [&] { SetText("email", std::string(65, 'e') + "@x.ru"); }),
              On(t + " 3", {kEnter}, [&] { taxmode = std::to_string(Bits("taxmode")); })},
             Forms(t, 4, 6),
             {Box(KX_CP1251("ВВЕДЕН НЕ КОРРЕКТНЫЙ РЕГИСТРАЦИОННЫЙ НОМЕР КАССЫ"), {kEnter}),
              On(t + " 1", {kEnter}, [&] { SetText("reg", reg); })},
             Forms(t, 2, 6),
             {Box(KX_CP1251("ВЫ ПРОВОДИТЕ ФИСКАЛИЗАЦИЮ ККT"), {kEnter}),
              // the core's field error (an e-mail too long for its record)
              Box(KX_CP1251("Ошибка выполнения команды 04"), {kEnter}),
              On(t + " 1", {kEnter}, [&] { kept = svcscreen::WidgetText("reg") + "|" + svcscreen::WidgetText("firmname"); }),
              On(t + " 2", {kEnter}, [&] { SetText("email", "shop@example.com"); })},
             Forms(t, 3, 6),
             {Box(KX_CP1251("ВЫ ПРОВОДИТЕ ФИСКАЛИЗАЦИЮ ККT"), {kEnter}),
              Box(KX_CP1251("РЕГИСТРАЦИЯ ФН ВЫПОЛНЕНА УСПЕШНО!"), {kEnter})}}));
  Dlg_Registration_1_05(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_EQ(firmname, KX_CP1251("ООО"));  // nothing stored, no prefill
  EXPECT_EQ(taxmode, "1");
  EXPECT_EQ(kept, reg + "|OOO ROMASHKA");
  EXPECT_EQ(SimStatus("regs"), 1);
  EXPECT_EQ(SimStatus("phase"), 0x03);
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(kkt::test::wait_until([&] { return kkt::test::printer_jobs(root).size() > jobs; }, 15000));
  // the typed values are kept for the next run
  SvcSettings_Reset();
  SvcSettings_Load();
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "Reg"), reg.c_str());
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "FirmName"), "OOO ROMASHKA");
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "FirmINN"), kInn);
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "email"), "shop@example.com");
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "KKTmode"), "0");
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "TaxMode"), "1");
}

TEST_F(Registration, Ffd11ThroughTheChoiceAndCancelsSendNothing) {
  ASSERT_NO_FATAL_FAILURE(StartBlank());
  ASSERT_EQ(Svc_FirmwareFfd(), 3);  // the core's version text "1110413"
  const std::string t = KX_CP1251("РЕГИСТРАЦИЯ");
  // the choice cancelled, then form 1 cancelled: nothing sent
  sim->ctl("history clear");
  User({On(KX_CP1251("ВЫБОР ФФД"), {kEscape})});
  Dlg_Registration(Svc_Notifier(), t.c_str());
  WaitUser();
  User({On(KX_CP1251("ВЫБОР ФФД"), {kEnter}, [] { SetBits("select", 2); }),
        Box(KX_CP1251("ПРОЧИТАТЬ ИТОГИ РЕГИСТРАЦИИ"), {kEscape}), On(t + " 1", {kEscape})});
  Dlg_Registration(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_FALSE(Registered());
  EXPECT_EQ(SimStatus("regs"), 0);

  const std::string reg = Number("123");  // nine characters: seven '0' in front
  ASSERT_EQ(reg.size(), 9u);
  User(Join({{On(KX_CP1251("ВЫБОР ФФД"), {kEnter}, [] { SetBits("select", 2); }),
              Box(KX_CP1251("ПРОЧИТАТЬ ИТОГИ РЕГИСТРАЦИИ"), {kEscape}),
              On(t + " 1", {kEnter}, [&] { FillForm1(reg); }),
              On(t + " 2", {kEnter}, [&] { SetText("email", "shop@example.com"); }),
              On(t + " 3", {kEnter}),
              // boxes 0 and 6 (the automatic mode, box 2, would need an automat
              // number, which the wizard never sends: the core refuses it)
              On(t + " 4", {kEnter}, [] { SetBits("kktmode", 0x41); })},
             Forms(t, 5, 6),
             {Box(KX_CP1251("ВЫ ПРОВОДИТЕ ФИСКАЛИЗАЦИЮ ККМ"), {kEnter}),
              Box(KX_CP1251("РЕГИСТРАЦИЯ ФН ВЫПОЛНЕНА УСПЕШНО!"), {kEnter})}}));
  Dlg_Registration(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_TRUE(Registered());
  EXPECT_EQ(SimStatus("regs"), 1);
  KxCommand info;
  ASSERT_GT(info.CmdGetInfo(), 0);
  ASSERT_EQ(Do(info), 0);
  EXPECT_EQ(Field(info, 8), "0000000" + reg);
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "KKTmode"), "257");  // 0x0101 without 0x4000
}

TEST_F(Registration, ReRegistrationPrefilledFromTheTotalsWithReasonCodes) {
  Drive([](fiscaltest::Line& line) {
    fiscaltest::Registration r;
    r.modes = 0x21;  // encryption and settlements on the Internet
    ASSERT_NE(fiscaltest::RegisterDrive(line, r), 0u);
  });
  ASSERT_NO_FATAL_FAILURE(StartBlank());
  const std::string t = KX_CP1251("РЕГИСТРАЦИЯ");
  std::string inn, addr, ofd;
  unsigned tax = 0, modes = 0;
  std::string codes;
  User(Join({{Box(KX_CP1251("ПРОЧИТАТЬ ИТОГИ РЕГИСТРАЦИИ"), {kEnter}),
              On(t + " 1", {kEnter}, [&] {
                inn = svcscreen::WidgetText("firminn");
                addr = svcscreen::WidgetText("firmaddr");
                ofd = svcscreen::WidgetText("innofd");
              }),
              On(t + " 2", {kEnter}), On(t + " 3", {kEnter}, [&] { tax = Bits("taxmode"); }),
              On(t + " 4", {kEnter}, [&] { modes = Bits("kktmode"); })},
             Forms(t, 5, 5),
             {On(t + " 6", {kEnter}, [] { SetBits("reason", 4); }),  // a re-registration
              // the reason codes: form 3 cancelled goes back to form 2 with its boxes kept
              On(KX_CP1251("КОДЫ ПРИЧИН  1"), {kEnter}, [] { SetBits("param", 0x04); }),
              On(KX_CP1251("КОДЫ ПРИЧИН  2"), {kEnter}, [] { SetBits("param", 0x01); }),  // bit 0x40
              On(KX_CP1251("КОДЫ ПРИЧИН  3"), {kEscape}),
              On(KX_CP1251("КОДЫ ПРИЧИН  2"), {kEnter}, [&] { codes = std::to_string(Bits("param")); }),
              On(KX_CP1251("КОДЫ ПРИЧИН  3"), {kEnter}), On(KX_CP1251("КОДЫ ПРИЧИН  4"), {kEnter}),
              On(KX_CP1251("КОДЫ ПРИЧИН  5"), {kEnter}),
              Box(KX_CP1251("Для смены версии ККТ вы должны обратиться к изготовителю ККТ!"), {kEnter}),
              On(t + " 1", {kEscape})}}));
  Dlg_Registration_1_1(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_EQ(inn, kInn);  // the drive's registration
  EXPECT_EQ(addr, "MOSCOW, LENINA 1");
  EXPECT_EQ(ofd, "7704358518");
  EXPECT_EQ(tax, 0x01u);
  EXPECT_EQ(modes, 0x21u);  // the drive's mode word in the boxes
  EXPECT_EQ(Svc_RegistrationPrefill().mode & 0xFF, 0x21);
  EXPECT_EQ(codes, "1");
  EXPECT_EQ(Svc_RegistrationPrefill().valid, 1);
  EXPECT_EQ(SimStatus("regs"), 1);  // nothing registered again
}

}  // namespace
