// The registration wizards of FFD 1.05 and 1.1 and the prefill from the
// drive's registration totals (svc_setup.h).
#include <string.h>

#include "setup_ui.h"
#include "svc_settings.h"
#include "svc_setup.h"

using namespace setup;

namespace {

// Runs the registration as a six-form wizard and hands the checked values to the device.
// Dlg_Registration picks the format, and both variants go through Wizard, which first offers to
// read the drive's totals, fills the forms, then loops between the forms, the checks and the
// confirmation. Setup_RegisterValues sets the clock, sends the registration and saves the values
// as settings. The totals live in this shared g_prefill, which is cleared at the start of each
// read and counts as filled only once valid is set, so Dlg_ReadRegistrationTotals has to run
// before the fields are filled.
SetupRegPrefill g_prefill;

std::string Cut(const std::string& s, size_t width) { return s.size() > width ? s.substr(0, width) : s; }
std::string CutAtBlank(const std::string& s) { return s.substr(0, s.find(' ')); }

// A field as CP1251 text ("" when absent).
std::string Text(KxCommand& c, unsigned n) {
  // The buffer is zeroed, so a shorter answer still ends as a string.
  char b[512] = {};
  return c.GetFieldString(n, b, sizeof b) >= 0 ? b : "";
}

// A silent read of one registration parameter: its answer on success.
bool RegParam(KxCommand& c, unsigned short tag) {
  // The null notifier keeps a missing parameter from raising a box. The main error is tested as
  // well, since a completed exchange may still carry a refusal.
  return c.CmdGetRegParam(tag) > 0 && Svc_RunCommand(nullptr, c, 5000) == 0 && c.GetMainError() == 0;
}

// The order must match the pointer table in TextOf, which pairs the two by index.
const char* const kTextInputs[] = {"firmname", "firminn", "firmaddr", "firmplace", "reg",
                                   "innofd",   "nameofd", "name",     "inn"};

// Returns the member that belongs to an input name, or null for an unknown one. ReadForms and
// WriteForms dereference the result unchecked, so they pass only names from kTextInputs.
std::string* TextOf(SetupRegValues& v, const char* name) {
  std::string* t[] = {&v.firmname, &v.firminn, &v.firmaddr, &v.firmplace, &v.reg, &v.innofd, &v.nameofd, &v.name, &v.inn};
  for (unsigned i = 0; i < 9; ++i)
    if (strcmp(kTextInputs[i], name) == 0) return t[i];
  return nullptr;
}

// Needs all six forms in wizard order, because each value is looked up on a fixed form index.
SetupRegValues ReadForms(const std::vector<zuForm*>& f) {
  SetupRegValues v;
  for (const char* n : kTextInputs) *TextOf(v, n) = InputText(f[0], n);
  v.email = InputText(f[1], "email");
  v.fns = InputText(f[1], "fns");
  v.itog = Selected(f[1], "itog");
  v.taxmode = Selected(f[2], "taxmode");
  // The form's check boxes and the stored mode use different bit layouts; WriteForms converts back
  // with Setup_ModeToBoxes.
  v.kktmode = Setup_BoxesToMode(Selected(f[3], "kktmode"));
  v.agent = Selected(f[4], "agent");
  unsigned reason = Selected(f[5], "reason");
  // The selection counts from one and the stored reason from zero: selection 3 gives reason 2,
  // while selection 1 and no selection both give 0.
  v.reason = reason > 0 ? (reason - 1) & 0xFF : 0;
  return v;
}

// The itog and reason selections are not written, so they keep what the form files set.
void WriteForms(const std::vector<zuForm*>& f, SetupRegValues& v) {
  for (const char* n : kTextInputs) SetInput(f[0], n, *TextOf(v, n));
  SetInput(f[1], "email", v.email);
  SetInput(f[1], "fns", v.fns);
  SetSelected(f[2], "taxmode", v.taxmode);
  SetSelected(f[3], "kktmode", Setup_ModeToBoxes(v.kktmode));
  SetSelected(f[4], "agent", v.agent);
}

// Index i is the form on show, and 6 means all were accepted. Cancel steps back one form, and from
// the first form it makes i negative, which ends the loop without registering. A failed check sets
// i to the form where the input has to be changed.
void Wizard(SvcNotifier* ui, const char* title, bool ffd11) {
  Dlg_ReadRegistrationTotals(ui);
  std::vector<zuForm*> forms = LoadWizard(ui, "kkt_dlg_registration_%u.xml", 6, title);
  if (forms.empty()) return;
  SetupRegValues v = ReadForms(forms);  // what the form files set
  if (g_prefill.valid)
    Setup_RegFromPrefill(g_prefill, &v);
  else
    Setup_RegFromSettings(&v);
  WriteForms(forms, v);
  int i = 0;
  while (i >= 0) {
    if (i < 6) {
      if (Svc_RunForm(forms[i], nullptr) != 1)
        --i;
      else
        ++i;
      continue;
    }
    v = ReadForms(forms);
    uint32_t mask = 0;
    if (ffd11 && v.reason != 0) {
      // The signed 64-bit result leaves room for a negative refusal beside a full 32-bit mask.
      int64_t m = Dlg_ReasonCodes(ui);
      if (m < 0) {
        // Back to the last form, where the reason is selected.
        i = 5;
        continue;
      }
      mask = (uint32_t)m;
    }
    if (mask & 0x40) {
      if (ui)
        ui->Box(Svc_TextError(),
                KX_CP1251("Ошибка при исполнении команды 04: Для смены версии ККТ вы должны обратиться к изготовителю ККТ!"),
                kSvcBoxError);
      i = 0;
      continue;
    }
    const char* bad = nullptr;
    int check = Setup_CheckRegistration(v, &bad);
    if (check == 2 || check == 3) {
      if (ui)
        ui->Box(Svc_TextError(), KX_CP1251("ВВЕДЕН НЕ КОРРЕКТНЫЙ РЕГИСТРАЦИОННЫЙ НОМЕР КАССЫ\n\nПОВТОРИТЕ ВВОД"),
                kSvcBoxError);
      i = 0;
      continue;
    }
    if (check == 1) {
      char text[160];
      snprintf(text, sizeof text, KX_CP1251("НЕДОПУСТИМЫЙ СИМВОЛ В ПОЛЕ %s\n\nПОВТОРИТЕ ВВОД"), bad ? bad : "");
      if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
      i = 0;
      continue;
    }
    const char* question = ffd11 ? KX_CP1251("ВЫ ПРОВОДИТЕ ФИСКАЛИЗАЦИЮ ККМ\n\nПРОДОЛЖИТЬ?")
                                 : KX_CP1251("ВЫ ПРОВОДИТЕ ФИСКАЛИЗАЦИЮ ККT\n\nПРОДОЛЖИТЬ?");
    // Without a notifier nobody can confirm, so the registration is not sent.
    if (ui == nullptr || ui->Box(Svc_TextAttention(), question, kSvcBoxQuestion) != 1) {
      i = 5;
      continue;
    }
    int r = Setup_RegisterValues(ui, v, ffd11, mask);
    // Result 2 reopens the first form with the inputs kept; any other result, success or failure,
    // ends the wizard.
    if (r == 2) {
      i = 0;
      continue;
    }
    break;
  }
  DeleteForms(forms);
}

}  // namespace

// A failed build leaves the result at 0, so callers cannot tell it from success by the return
// value alone.
int Setup_RegisterValues(SvcNotifier* ui, const SetupRegValues& v, bool ffd11, uint32_t mask) {
  {
    // The clock goes first so that the registration runs with the current time; its result is not
    // examined and does not stop the registration.
    KxCommand clock;
    if (clock.CmdSetDateTime() > 0) Svc_RunCommand(ui, clock, 5000);
  }
  int r = 0;
  KxCommand reg;
  if (Setup_BuildRegistration(reg, v, ffd11, mask) <= 0) {
    BuildFailed(ui);
  } else {
    r = Svc_RunPrintCommand(ui, reg, 0);
    if (r == 0 && ui) ui->Box(Svc_TextAttention(), KX_CP1251("РЕГИСТРАЦИЯ ФН ВЫПОЛНЕНА УСПЕШНО!"), kSvcBoxOk);
  }
  // The values are kept even when the registration failed, so the next run can offer them again.
  Setup_RegToSettings(v);
  SvcSettings_Save();
  return r;
}

const SetupRegPrefill& Svc_RegistrationPrefill() { return g_prefill; }

void Dlg_ReadRegistrationTotals(SvcNotifier* ui) {
  g_prefill = SetupRegPrefill{};
  // Declining leaves the prefill cleared, and Wizard then falls back to the settings.
  if (ui == nullptr || ui->Box(KX_CP1251("ИТОГИ РЕГИСТРАЦИИ"),
                               KX_CP1251("ПРОЧИТАТЬ ИТОГИ РЕГИСТРАЦИИ И ЗАПОЛНИТЬ ПОЛЯ РЕГИСТРАЦИИ?"),
                               kSvcBoxQuestion) != 1)
    return;
  KxCommand t;
  if (t.CmdFNGetTotal() <= 0 || Svc_RunCommand(nullptr, t, 5000) != 0 || t.GetMainError() != 0) return;
  SetupRegPrefill& p = g_prefill;
  p.userInn = Cut(CutAtBlank(Text(t, 6)), 99);
  p.regNumber = Cut(CutAtBlank(Text(t, 7)), 99);
  char b[16] = {};
  // One byte takes two hex digits, so a shorter answer leaves the field at its default.
  if (t.GetFieldValue(8, b, sizeof b) > 1) p.taxSystems = KxCommand::HexToByte(b);
  memset(b, 0, sizeof b);
  if (t.GetFieldValue(9, b, sizeof b) > 1 && strlen(b) >= 4) {
    p.mode = KxCommand::HexToWord(b);
    static const unsigned short kTags[4] = {1207, 1193, 1126, 1221};
    for (unsigned k = 0; k < 4; ++k) {
      KxCommand c;
      // Each parameter with bit 0 set adds one flag above the low byte: 1126 has k = 2 and adds
      // 0x0400.
      if (RegParam(c, kTags[k]) && (c.GetFieldHexB(5) & 1)) p.mode = (uint16_t)(p.mode | (0x0100u << k));
    }
  }
  {
    KxCommand c;
    p.agent = RegParam(c, 1057) ? (uint32_t)c.GetFieldHexB(5) : 0;
  }
  const struct {
    unsigned short tag;
    std::string* field;
    size_t width;
    bool blank;
  } texts[] = {
      {1046, &p.ofdName, 499, false}, {1017, &p.ofdInn, 99, true},   {1021, &p.cashierName, 499, false},
      {1203, &p.cashierInn, 99, false}, {1048, &p.userName, 499, false}, {1117, &p.email, 499, false},
      {1009, &p.address, 499, false}, {1187, &p.place, 499, false},  {1060, &p.site, 199, false},
  };
  for (const auto& x : texts) {
    KxCommand c;
    // A parameter that cannot be read is skipped, and its field stays as the reset left it.
    if (!RegParam(c, x.tag)) continue;
    std::string s = Text(c, 5);
    if (x.blank) s = CutAtBlank(s);
    if (x.tag == 1117 && s.empty()) continue;
    *x.field = Cut(s, x.width);
  }
  // Set last, so an early return above never leaves a half-read prefill marked as usable.
  p.valid = 1;
}

void Dlg_Registration_1_1(SvcNotifier* ui, const char* title) { Wizard(ui, title, true); }
void Dlg_Registration_1_05(SvcNotifier* ui, const char* title) { Wizard(ui, title, false); }

void Dlg_Registration(SvcNotifier* ui, const char* title) {
  // Only firmware value 3 offers a choice. There -1 leaves without registering, 2 takes the 1.1
  // wizard, and everything else goes on to 1.05.
  if (Svc_FirmwareFfd() == 3) {
    int choice = Dlg_ChooseFfd(ui);
    if (choice == -1) return;
    if (choice == 2) {
      Dlg_Registration_1_1(ui, title);
      return;
    }
  }
  Dlg_Registration_1_05(ui, title);
}
