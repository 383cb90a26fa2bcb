// Device set-up: option words, payment types, tax rates, FFD choice, reason
// codes, test print (svc_setup.h).
#include <string.h>

#include "KxInterface.h"
#include "field_check.h"
#include "setup_ui.h"
#include "svc_setup.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuext_form.h"
#include "zuext_util.h"

using namespace setup;

namespace {

// Form 6's extended word shown only with the extended flag.
void ShowExtended(zuForm* f, bool ext) {
  if (auto* w = W<zuWidget>(f, "t4")) w->SetVisible(ext ? 1 : 0);
  if (auto* w = W<zuWidget>(f, "p4")) w->SetVisible(ext ? 1 : 0);
  if (auto* w = W<zuWidget>(f, "m4")) w->SetVisible(ext ? 0 : 1);
}

}  // namespace

// The words are read once into p, the forms then edit p alone, and nothing is sent to the device
// before OK on form 6. OK moves forward; any other end of a form steps back, and stepping back
// from form 1 makes i -1, which leaves the loop with nothing more written.
void Dlg_DeviceParams(SvcNotifier* ui, const char* title) {
  std::vector<zuForm*> forms = LoadWizard(ui, "kkt_dlg_param_%u.xml", 6, title);
  if (forms.empty()) return;
  KxCommand get;
  SetupParams p;
  if (get.CmdGetParams() <= 0) {
    BuildFailed(ui);
    DeleteForms(forms);
    return;
  }
  if (Svc_RunCommand(ui, get, 5000) != 0 || SetupParams_FromAnswer(get, &p) != 0) {
    DeleteForms(forms);
    return;
  }
  int i = 0;
  while (i >= 0 && i < 6) {
    // Refilled from p on each pass, so ticks or texts left in a form without OK are dropped, and
    // form 6 shows the words as the box forms have just changed them.
    for (int k = 0; k < 5; ++k) SetSelected(forms[k], "param", SetupParams_FormBits(p, k + 1));
    std::string p1, p2, lf, p4;
    SetupParams_Texts(p, &p1, &p2, &lf, &p4);
    SetInput(forms[5], "p1", p1);
    SetInput(forms[5], "p2", p2);
    SetInput(forms[5], "lf", lf);
    SetInput(forms[5], "p4", p4);
    ShowExtended(forms[5], p.ext);
    if (Svc_RunForm(forms[i], nullptr) != 1) {
      --i;
      continue;
    }
    if (i < 5) {
      SetupParams_StoreBits(&p, i + 1, (uint8_t)(Selected(forms[i], "param") & 0xFF));
      // The flag decides both whether form 6 shows p4 and whether SetupParams_Build sends N.
      if (i == 4) p.ext = Selected(forms[i], "is_ext") != 0;
      ++i;
      continue;
    }
    // With p4 hidden, the text made from p.n above is passed instead of the input, so a field the
    // operator does not see cannot be refused: N 0x0012 gives "0012" and reads back unchanged.
    int bad = SetupParams_ReadTexts(&p, InputText(forms[5], "p1").c_str(), InputText(forms[5], "p2").c_str(),
                                    InputText(forms[5], "lf").c_str(),
                                    p.ext ? InputText(forms[5], "p4").c_str() : p4.c_str());
    if (bad != 0) {
      static const char* const kNames[] = {"", "P1", "P2", "LF", "P4"};
      char text[160];
      snprintf(text, sizeof text, KX_CP1251("НЕВЕРНОЕ ЗНАЧЕНИЕ %s\n\nПОВТОРИТЕ ВВОД"), kNames[bad]);
      if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
      continue;
    }
    KxCommand set;
    // A failed build or a failed command leaves i at 5, so form 6 comes up again with the accepted
    // words and OK can retry.
    if (SetupParams_Build(set, p) <= 0) {
      BuildFailed(ui);
      continue;
    }
    if (Svc_RunCommand(ui, set, 5000) == 0) {
      // K is handed on after the device has taken the write, so a failed command never gets this
      // far.
      Svc_SetParamWord(p.k);
      break;
    }
  }
  DeleteForms(forms);
}

namespace {

// What differs between the payment types and the tax rates.
struct TableDialog {
  const char* menu;
  const char* notice;
  const char* form;
  const char* question;
  const char* success;
  // Selects the commands in BuildQuery and BuildWrite and the field layout in FillRecord.
  bool tax;
};

const TableDialog kPayments = {
    "kkt_menu_select_pay_type.xml", KX_CP1251("ЧТЕНИЕ ВИДОВ ПЛАТЕЖЕЙ ИЗ КФН"), "kkt_dlg_pay_type.xml",
    KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ СОХРАНЕНИЯ ПАРАМЕТРОВ ВИДА ПЛАТЕЖА!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"),
    KX_CP1251("ПАРАМЕТРЫ ВИДА ПЛАТЕЖА УСПЕШНО СОХРАНЕНЫ"), false};
const TableDialog kTaxes = {
    "kkt_menu_select_tax_type.xml", KX_CP1251("ЧТЕНИЕ НАЛОГОВЫХ СТАВОК ИЗ КФН"), "kkt_dlg_tax_type.xml",
    KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ СОХРАНЕНИЯ ПАРАМЕТРОВ НАЛОГОВОЙ СТАВКИ!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"),
    KX_CP1251("ПАРАМЕТРЫ НАЛОГОВОЙ СТАВКИ УСПЕШНО СОХРАНЕНЫ"), true};

int BuildQuery(KxCommand& c, const TableDialog& d, unsigned index) {
  return d.tax ? c.CmdGetTax((unsigned char)index) : c.CmdGetPayment((unsigned char)index);
}

std::string Field(KxCommand& c, unsigned n, bool recode) {
  char b[256] = {};
  int r = recode ? c.GetFieldString(n, b, sizeof b) : c.GetFieldValue(n, b, sizeof b);
  return r >= 0 ? b : "";
}
bool HasField(KxCommand& c, unsigned n) {
  // Presence is asked apart from the value so that FillRecord can pass null for a missing rate,
  // which Setup_RateToInput shows as "0".
  unsigned len = 0;
  return c.GetField(n, &len) != nullptr;
}

std::string Dec(unsigned v) { return std::to_string(v); }

// The record form filled from the query's answer.
void FillRecord(zuForm* f, KxCommand& a, const TableDialog& d) {
  SetInput(f, "index", Dec((unsigned)a.GetFieldHexB(5)));
  SetInput(f, "name", Field(a, 6, true));
  if (d.tax) {
    // The temporary string behind c_str() lives to the end of the whole statement, so the pointer
    // stays valid during the call. A rate of "20.00" is shown as "2000".
    SetInput(f, "val", Setup_RateToInput(HasField(a, 7) ? Field(a, 7, false).c_str() : nullptr));
    SetInput(f, "sum", Setup_RateToInput(HasField(a, 8) ? Field(a, 8, false).c_str() : nullptr));
    SetInput(f, "type", Dec((unsigned)a.GetFieldHexB(9)));
    SetInput(f, "tag", Dec((unsigned)a.GetFieldHexW(10) & 0xFFFF));
  } else {
    SetSelected(f, "double", (unsigned)a.GetFieldHexB(7));
    SetSelected(f, "charge", (unsigned)a.GetFieldHexB(8));
    SetInput(f, "curindex", Dec((unsigned)a.GetFieldHexB(9)));
    SetSelected(f, "flag", (unsigned)a.GetFieldHexB(10));
    SetInput(f, "curcurs", Setup_RateToInput(HasField(a, 11) ? Field(a, 11, false).c_str() : nullptr));
    SetInput(f, "tag", Dec((unsigned)a.GetFieldHexW(12) & 0xFFFF));
  }
}

// The write of the form's values: the builder's result (-1 also for a
// value that is no number or a text the field check refuses).
int BuildWrite(KxCommand& c, zuForm* f, const TableDialog& d) {
  std::string name = InputText(f, "name");
  if (Field_Check(name.c_str(), FIELD_LINE) != 0) return -1;
  // The record written is the one named in the form's index input, which FillRecord took from
  // field 5 of the answer, not the menu's tag.
  unsigned index = zuext_StrToUint(InputText(f, "index").c_str());
  if (d.tax) {
    std::string val = Setup_InputToRate(InputText(f, "val").c_str());
    std::string sum = Setup_InputToRate(InputText(f, "sum").c_str());
    // An empty string means characters other than digits or too long a text. A blank input is not
    // refused, since it converts to "0.00".
    if (val.empty() || sum.empty()) return -1;
    return c.CmdSetTax((unsigned char)index, name.c_str(), val.c_str(), sum.c_str(),
                       (unsigned char)zuext_StrToUint(InputText(f, "type").c_str()),
                       (unsigned short)zuext_StrToUint(InputText(f, "tag").c_str()));
  }
  std::string rate = Setup_InputToRate(InputText(f, "curcurs").c_str());
  if (rate.empty()) return -1;
  return c.CmdSetPayment((unsigned char)index, name.c_str(), (unsigned char)(Selected(f, "double") ? 1 : 0),
                         (unsigned char)(Selected(f, "charge") ? 1 : 0),
                         (unsigned char)zuext_StrToUint(InputText(f, "curindex").c_str()),
                         (unsigned char)(Selected(f, "flag") ? 1 : 0), rate.c_str());
}

// Queries the chosen record again instead of using the menu's data, so the form starts from
// current values. A failed query ends the call before a form is loaded.
void EditRecord(SvcNotifier* ui, const TableDialog& d, unsigned index) {
  KxCommand q;
  if (BuildQuery(q, d, index) <= 0) {
    BuildFailed(ui);
    return;
  }
  if (Svc_RunCommand(ui, q, 5000) != 0) return;
  int err = 0;
  zuForm* f = zuextFormFromFile(Svc_ResourceDir().c_str(), d.form, &err);
  if (f == nullptr) {
    std::string text = std::string(KX_CP1251("СБОЙ ЗАГРУЗКИ ШАБЛОНА ФОРМЫ\n\n")) + d.form;
    if (ui) ui->Box(Svc_TextError(), text.c_str(), kSvcBoxError);
    return;
  }
  if (zuUI::Add(f) < 0) {
    // Until Add succeeds the form is owned here and must be deleted; afterwards it goes through
    // zuUI::Del.
    delete f;
    return;
  }
  f->Reset();
  FillRecord(f, q, d);
  for (;;) {
    if (Svc_RunForm(f, nullptr) != 1) break;
    // Answer 2 returns to the form with the typed values intact, because FillRecord ran before the
    // loop. Without a notifier no question is put and the write goes ahead.
    if (ui && ui->Box(Svc_TextAttention(), d.question, kSvcBoxQuestion) == 2) continue;
    KxCommand w;
    if (BuildWrite(w, f, d) <= 0) {
      BuildFailed(ui);
    } else if (Svc_RunCommand(ui, w, 5000) == 0) {
      if (ui) ui->Box(KX_CP1251("УСПЕШНО"), d.success, kSvcBoxError);
    }
    break;
  }
  zuUI::Del(f);
}

void TableRun(SvcNotifier* ui, const char* title, const TableDialog& d) {
  zuForm* form = Svc_LoadDialog(ui, d.menu);
  auto* menu = dynamic_cast<zuMenu*>(form);
  if (menu == nullptr) {
    delete form;
    return;
  }
  if (title) menu->SetHeaderText(title);
  if (ui) ui->Box(Svc_TextWaitTitle(), d.notice, kSvcBoxWait);
  unsigned count = 0;
  // The number of records is not asked for: indexes are probed from 0 up and the first that fails
  // ends the list. 256 is the limit because BuildQuery sends the index as one byte.
  for (unsigned index = 0; index < 256; ++index) {
    KxCommand q;
    if (BuildQuery(q, d, index) <= 0) break;
    // The result is judged here because an error past the last record is the normal end of the
    // list. It is reported just for index 0, when nothing could be read.
    int r = Svc_Fiscal()->IO(q, 5000);
    if (r != 0 || q.GetMainError() != 0) {
      if (index == 0 && ui) {
        char text[768];
        if (r != 0)
          Svc_FormatIoError(text, sizeof text, r, q.GetCmdCode());
        else
          Svc_FormatStatusError(text, sizeof text, q);
        ui->Box(Svc_TextError(), text, kSvcBoxError);
      }
      break;
    }
    char line[300];
    snprintf(line, sizeof line, " %u: %s", (unsigned)q.GetFieldHexB(5), Field(q, 6, true).c_str());
    MENU_ITEM_EXT ext{};
    ext.text = line;
    ext.tag = (intptr_t)index;
    menu->AddItemExt(&ext, nullptr);
    ++count;
  }
  if (count == 0 || zuUI::Add(menu) < 0) {
    delete menu;
    return;
  }
  menu->Reset();
  for (;;) {
    if (Svc_RunForm(menu, nullptr) != 1) break;
    MENU_ITEM_EXT* ext = menu->GetSelectedExt();
    if (ext == nullptr) continue;
    EditRecord(ui, d, (unsigned)ext->tag);
  }
  zuUI::Del(menu);
}

}  // namespace

void Dlg_PaymentTypes(SvcNotifier* ui, const char* title) { TableRun(ui, title, kPayments); }
void Dlg_TaxRates(SvcNotifier* ui, const char* title) { TableRun(ui, title, kTaxes); }

int Dlg_ChooseFfd(SvcNotifier* ui) {
  zuForm* f = Svc_LoadDialog(ui, "kkt_dlg_select_registration.xml");
  if (f == nullptr) return 0;
  f->SetHeaderText(KX_CP1251("ВЫБОР ФФД"));
  // The 0 returned on failure is also the index of the first choice, so a caller cannot tell the
  // two apart.
  if (zuUI::Add(f) < 0) {
    delete f;
    return 0;
  }
  f->Reset();
  int state = Svc_RunForm(f, nullptr);
  int r = state == 1 ? (int)Selected(f, "select") : -1;
  zuUI::Del(f);
  return r;
}

int64_t Dlg_ReasonCodes(SvcNotifier* ui) {
  std::vector<zuForm*> forms = LoadWizard(ui, "kkt_dlg_reason_1_1_%u.xml", 5, KX_CP1251("КОДЫ ПРИЧИН "));
  if (forms.empty()) return -1;
  uint32_t mask = 0;
  int i = 0;
  int64_t result = -1;
  while (i >= 0) {
    // Filled from mask each time, so codes confirmed with OK are still ticked after stepping back.
    SetSelected(forms[i], "param", Setup_ReasonFormBits(mask, i + 1));
    if (Svc_RunForm(forms[i], nullptr) != 1) {
      --i;
      continue;
    }
    mask = Setup_ReasonStore(mask, i + 1, Selected(forms[i], "param"));
    if (++i == 5) {
      // The unsigned mask widens without a sign: bit 31 alone gives 2147483648, which cannot be
      // mistaken for the -1 of a cancel.
      result = mask;
      break;
    }
  }
  DeleteForms(forms);
  return result;
}

void Dlg_TestPrint(SvcNotifier* ui) {
  if (ui) ui->Box(Svc_TextWaitTitle(), KX_CP1251("TECT2\r\nИДЕТ ПЕЧАТЬ"), kSvcBoxWait);
  // The bitmap of the program's own resource folder; it stays there.
  std::string bmp = Svc_ResourceDir() + "/r512_mono.bmp";
  KxInterface::PrintBitmap(bmp.c_str(), 0, 45000);
  if (ui) ui->Box(Svc_TextWaitTitle(), KX_CP1251("ТЕСТЫ ЗАВЕРШЕНЫ"), kSvcBoxOk);
}
