// The information screen (svc_info.h).
#include "svc_info.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "KxCommand.h"
#include "KxService.h"
#include "kkt/clock.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_dialog.h"
#include "svc_runner.h"
#include "zuEvent.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"

namespace {

// Collects the register's details into one CP1251 text, shows it in a form and prints it if the
// form ends on key 0. Svc_InfoText runs its queries one after another through the fiscal port, and
// one that fails only leaves out its own lines. Field takes values from an answer and passes them
// through Clean, and Add appends the formatted line. Ask keeps the status words of the latest
// answered query in one Statuses value, decoded near the end. Svc_InfoScreen hands the same string
// to the form and to Svc_InfoPrint, so nothing is queried again for printing.
void Add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* fmt, ...) {
  char b[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  out += b;
}

// A field's text as it may stand in a line: control bytes dropped (line
// ends kept), so a field can neither end the print data nor move the head.
std::string Clean(const char* s) {
  // Null gives an empty string. Bytes from 0x80 up pass, so CP1251 Cyrillic survives, while tab
  // and carriage return are dropped with the other control bytes.
  std::string r;
  for (; s && *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c >= 0x20 && c != 0x7F) r += (char)c;
    else if (c == '\n') r += '\n';
  }
  return r;
}

// A field when present: raw (or CP1251 from CP866 with recode).
bool Field(KxCommand& c, unsigned n, std::string& out, bool recode = false) {
  // Returns false and leaves out untouched when the answer lacks the field, so callers must test
  // the result before using the string they share between queries.
  unsigned len = 0;
  if (c.GetField(n, &len) == nullptr) return false;
  char b[512] = {};
  if (recode)
    c.GetFieldString(n, b, sizeof b);
  else
    c.GetFieldValue(n, b, sizeof b);
  out = Clean(b);
  return true;
}

// The two status words that come with an answer; both stay zero until a query has been answered.
struct Statuses {
  uint8_t hard = 0;
  uint16_t dyn = 0;
};

// st changes only after a successful exchange, so a failed query keeps the statuses of the one
// before it.
bool Ask(KxCommand& c, Statuses& st) {
  if (Svc_Fiscal()->IO(c, 5000) != 0) return false;
  st.hard = (uint8_t)c.GetHardStatus();
  st.dyn = (uint16_t)c.GetDinamicStatus();
  return true;
}

// A kind-k answer of the service within 500 ms of each poll.
int Await(unsigned char want, void* buf, unsigned size) {
  // Answers of another kind are thrown away, up to 16 receives in all. A receive error ends the
  // wait at once, and -1 makes the caller skip its line.
  for (int i = 0; i < 16; ++i) {
    unsigned char kind = 0xFF;
    int n = Svc_Fiscal()->Recv(&kind, buf, size, 500);
    if (n < 0) return -1;
    if (kind == want) return n;
  }
  return -1;
}

}  // namespace

std::string Svc_InfoText(SvcNotifier* ui) {
  if (ui) ui->Box(Svc_TextWaitTitle(), KX_CP1251("ИДЕТ СБОР ИНФОРМАЦИИ О КАССЕ"), kSvcBoxWait);
  std::string t;
  SvcFiscalPort* port = Svc_Fiscal();
  Add(t, KX_CP1251("ПРОГ: %u.%u.%u (%s)\n"), SVC_VERSION_1, SVC_VERSION_2, SVC_VERSION_3, SVC_BUILD_DATE);
  if (port->HasQueue()) {
    port->Flush();
    if (port->SendInfo() == 0) {
      // One byte more than Await may fill, which leaves room for the terminator set below.
      char b[16] = {};
      int n = Await(KX_KIND_INFO, b, 15);
      if (n >= 0) {
        b[n < 15 ? n : 15] = 0;
        Add(t, KX_CP1251("СЕРВ: %s\n"), Clean(b).c_str());
      }
    }
    if (port->SendVer() == 0) {
      unsigned char b[256] = {};
      int n = Await(KX_KIND_VER, b, sizeof b);
      // The version is four 32-bit numbers, 16 bytes; a shorter answer adds no line. The copy
      // avoids reading integers from a byte buffer that may not be aligned for them.
      if (n >= 16) {
        int32_t v[4];
        memcpy(v, b, sizeof v);
        Add(t, KX_CP1251("СЕРВ: %u.%u.%u.%u\n"), (unsigned)v[0], (unsigned)v[1], (unsigned)v[2], (unsigned)v[3]);
      }
    }
  }
  t += "\n";
  Statuses st;
  std::string f;
  {
    KxCommand c;
    if (c.CmdGetSerialNo() > 0 && Ask(c, st)) {
      if (Field(c, 5, f)) Add(t, "SN: %s\n", f.c_str());
    } else {
      st = Statuses{};
    }
  }
  {
    KxCommand c;
    if (c.CmdGetInfo() > 0 && Ask(c, st)) {
      if (Field(c, 5, f, true)) Add(t, KX_CP1251("ТИП: %s\n"), f.c_str());
      if (Field(c, 8, f)) Add(t, KX_CP1251("РЕГ: %s\n"), f.c_str());
      if (Field(c, 9, f)) Add(t, KX_CP1251("ИНН: %s\n"), f.c_str());
      // no activation code line: the service's 0x97 answer has no field 12
      t += KX_CP1251("РЕГИСТРАЦИЯ: ФФД ");
      // The version comes from a call of its own, whose statuses do not reach st.
      switch (Svc_ReadFfdVersion()) {
        case 2: t += "1.05\n"; break;
        case 3: t += "1.1\n"; break;
        default: t += KX_CP1251("НЕИЗВЕСТЕН\n"); break;
      }
    }
  }
  {
    KxCommand c;
    if (c.CmdFNGetStatus() > 0 && Ask(c, st)) {
      if (Field(c, 10, f)) Add(t, KX_CP1251("ФН DT: %s\n"), f.c_str());
      if (Field(c, 11, f)) Add(t, KX_CP1251("ФН: %s\n"), f.c_str());
      if (Field(c, 13, f)) Add(t, KX_CP1251("СРОК ДЕЙСТВИЯ ФН: '%s'\n"), f.c_str());
      if (Field(c, 14, f, true)) Add(t, KX_CP1251("ФН вер: %s\n"), f.c_str());
      if (Field(c, 15, f)) {
        int type = atoi(f.c_str());
        Add(t, KX_CP1251("ФН тип: %i (%s)\n"), type,
            type == 0 ? KX_CP1251("отладочный") : type == 1 ? KX_CP1251("боевой") : KX_CP1251("не опр."));
      }
      if (Field(c, 5, f)) {
        Add(t, KX_CP1251("ФН состояние: %s\n"), f.c_str());
        // Read as a decimal number and tested bit by bit, so "3" is 1 + 2 and adds the first two
        // lines below.
        int v = atoi(f.c_str());
        if (v & 1) t += KX_CP1251("ФН НАСТРОЕН\n");
        if (v & 2) t += KX_CP1251("ФИСКАЛЬНЫЙ РЕЖИМ ОТКРЫТ\n");
        if (v & 4) t += KX_CP1251("ФИСКФЛЬНЫЙ РЕЖИМ ЗАКРЫТ\n");
        if (v & 8) t += KX_CP1251("ЗАВЕРШЕН ОБМЕН С ОФД\n");
      }
      if (Field(c, 9, f)) {
        // f only shows that the field is there; the value is read again as hex. "0C" is 4 + 8 and
        // gives the archive and the OFD time-out lines.
        int w = c.GetFieldHexB(9);
        Add(t, KX_CP1251("ФН предупреждения: '%02X'\n"), w);
        if (w & 1) t += KX_CP1251("- до окончания срока действия 3 дня\n");
        if (w & 2) t += KX_CP1251("- до окончания срока действия 30 дней\n");
        if (w & 4) t += KX_CP1251("- архив ФН заполнен на 90%\n");
        if (w & 8) t += KX_CP1251("- превышено время ожидания ответа ОФД\n");
      }
    }
  }
  {
    KxCommand c;
    if (c.CmdOFDGetParam() > 0 && Ask(c, st)) {
      // The port is a hex word with its low byte first: "1234" is 0x3412, shown as 13330. The mask
      // keeps it within 0 to 65535. Without a host field there is no line.
      if (Field(c, 9, f)) Add(t, KX_CP1251("ОФД: %s:%u\n"), f.c_str(), (unsigned)(c.GetFieldHexW(5) & 0xFFFF));
    }
  }
  Add(t, KX_CP1251("\nПОСТОЯННЫЙ СТАТУС: %02X\n"), st.hard);
  if (st.hard & 0x01) t += KX_CP1251("КОНТРОЛЛЕР ФН НЕИСПРАВЕН\n");
  if (st.hard & 0x02) t += KX_CP1251("СБОЙ КОНТРОЛЯ ПАМЯТИ\n");
  if (st.hard & 0x04) t += KX_CP1251("СБОЙ ФИСКАЛЬНОГО НАКОПИТЕЛЯ\n");
  if (st.hard & 0x10) t += KX_CP1251("ФН БЛИЗОК К ЗАПОЛНЕНИЮ\n");
  if (st.hard & 0x20) t += KX_CP1251("ФН ПОЛНОСТЬЮ ЗАПОЛНЕН\n");
  if (st.hard & 0x40) t += KX_CP1251("КОЛ-ВО ПЕРЕРЕГИСТР.ФН ИСЧЕРПАНО\n");
  t += st.hard & 0x08 ? KX_CP1251("ФН ЗАРЕГИСТРИРОВАН\n") : KX_CP1251("ФН НЕ ЗАРЕГИСТРИРОВАН");
  Add(t, KX_CP1251("\nТЕКУЩИЙ СТАТУС: %04X\n"), st.dyn);
  // One set bit out of the lowest three is enough for this line.
  if (st.dyn & 0x0007) t += KX_CP1251("ОТКРЫТЫЙ ЧЕК\n");
  if (st.dyn & 0x0010) t += KX_CP1251("НУЖНО ЗАКРЫТЬ СМЕНУ\n");
  if (st.dyn & 0x0800) t += KX_CP1251("СМЕНА ОТКРЫТА\n");
  char sn[201] = {};
  sys_get_sn(sn, 200);
  char model[POS_HWCONFIG_LEN] = {}, extra[POS_HWCONFIG_LEN] = {};
  // On failure the model is emptied, so the line is still printed, with no name in it.
  if (sys_get_hardware_config("machine", model, extra) != 0) model[0] = 0;
  Add(t, KX_CP1251("\nPOS-ТЕРМИНАЛ: %s\nSN: %s\n"), Clean(model).c_str(), Clean(sn).c_str());
  return t;
}

namespace {

// The result of the command is not looked at, so a header that fails does not stop the rest of the
// printing.
void PrintHeader() {
  KxCommand c;
  if (c.CmdPrintHeader() > 0) Svc_RunCommand(nullptr, c, 5000);
}

void PrintCp866(const std::string& text) {
  // The conversion works in place, so it runs on a copy and the caller's text stays in CP1251.
  std::string b = text;
  KxCommand::CP1251toCP866(b.data(), (unsigned)b.size());
  Svc_Fiscal()->Print(b.data(), (unsigned)b.size(), 3000);
}

}  // namespace

void Svc_InfoPrint(SvcNotifier* ui, const std::string& text) {
  if (ui) ui->Box(Svc_TextWaitTitle(), KX_CP1251("ИДЕТ ПEЧАТЬ ИНФОРМАЦИИ"), kSvcBoxWait);
  // The option is read once, before printing starts, so the header comes out on just one side of
  // the text.
  const bool headerFirst = (Svc_ParamWord() & 0x10) != 0;
  if (headerFirst) PrintHeader();
  PrintCp866(KX_CP1251("         ИНФОРМАЦИЯ О КАССЕ\n========================================\n"));
  PrintCp866(text);
  if (!headerFirst) PrintHeader();
}

// The 100 comes back as the form's state in Svc_InfoScreen and starts the printing there. A null
// event counts as no key.
int Svc_InfoRowKey(zuEvent* event, intptr_t) { return event && event->keyCode == '0' ? 100 : 0; }

void Svc_InfoScreen(SvcNotifier* ui, const char* title) {
  (void)title;
  std::string text = Svc_InfoText(ui);
  zuForm* form = Svc_LoadDialog(ui, "kkt_dlg_info.xml");
  if (form == nullptr) return;
  // If the widget is missing or of another type, the form still opens without the text, and key 0
  // can still print it.
  if (auto* info = dynamic_cast<zuMultiLine*>(form->GetByName("info"))) info->SetValue(text.c_str());
  // A form that could not be added is still owned here and must be deleted; once added, it is
  // taken off with zuUI::Del instead.
  if (zuUI::Add(form) < 0) {
    delete form;
    return;
  }
  form->Reset();
  int state = Svc_RunForm(form, Svc_InfoRowKey);
  if (state == 100) Svc_InfoPrint(ui, text);
  zuUI::Del(form);
}
