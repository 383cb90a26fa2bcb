// The OFD dialogs and the certification (svc_fninfo.h).
#include <stdio.h>
#include <string.h>

#include <memory>

#include "field_check.h"
#include "kx_cp1251.h"
#include "svc_fninfo.h"
#include "svc_runner.h"
#include "svc_settings.h"

namespace {

// Runs the OFD and certification forms and two plain queries. A form is loaded, filled with known
// values, then shown until the input passes its checks or the user leaves, and is closed at the
// end. The parameter form takes its values from the core first and from the stored settings only
// where those are blank or zero; after sending, the typed values are stored again. One table links
// each widget to its setting and struct member, so filling, reading and storing use the same
// names.
const char* Title(const char* t) { return t ? t : ""; }

void BuildError(SvcNotifier* ui) {
  if (ui) ui->Box(Svc_TextError(), KX_CP1251("Ошибка создания команды."), kSvcBoxError);
}

// A decimal number of up to five digits (a 16-bit field), else -1.
long Number16(const std::string& s) {
  // The length limit keeps the sum at 99999 or less, so it can't overflow. "65535" passes, "65536"
  // gives -1, and so does a text with a sign, a space or a letter. Leading zeros count towards the
  // five characters.
  if (s.empty() || s.size() > 5) return -1;
  long v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
  }
  return v <= 0xFFFF ? v : -1;
}

// A number text reads as 0 (empty or zeros).
bool IsZero(const std::string& s) {
  // "00" and an empty text count as zero, "0a" does not.
  for (char ch : s)
    if (ch != '0') return false;
  return true;
}

std::string Field(KxCommand& c, unsigned n, unsigned size = 257) {
  std::string b(size, '\0');
  // A field that can't be read comes back as an empty text, so callers need only one test for both
  // cases.
  if (c.GetFieldValue(n, b.data(), size) < 0) return "";
  return b.c_str();
}

std::string U(unsigned v) { return std::to_string(v); }

struct Input {
  const char* widget;
  const char* setting;
  std::string SvcOfdParams::*value;
};
// A new parameter needs a row here and a member in SvcOfdParams. Read, the filling from settings
// and the storing then follow, but the check and the commands name their members one by one.
const Input kInputs[] = {
    {"addr", "URL", &SvcOfdParams::addr},          {"fns", "URL_CHECK", &SvcOfdParams::fns},
    {"port", "port", &SvcOfdParams::port},         {"period", "sleepTimeout", &SvcOfdParams::period},
    {"recv", "readTimeout", &SvcOfdParams::recv},  {"send", "writeTimeout", &SvcOfdParams::send},
};

SvcOfdParams Read(SvcPages& p) {
  SvcOfdParams v;
  for (const Input& i : kInputs) v.*i.value = p.Text(0, i.widget);
  return v;
}

}  // namespace

const char* Ofd_Refusal(const SvcOfdParams& p) {
  // a host or address that could end its field or the frame is no host
  const bool badAddr = Field_Check(p.addr.c_str(), FIELD_CASHIER) != 0;
  const bool badFns = Field_Check(p.fns.c_str(), FIELD_CASHIER) != 0;
  // The first failing check decides the message, in the order host, port, check address, timeouts.
  // Forbidden characters get the same text as an empty field.
  if (p.addr.empty() || badAddr) return KX_CP1251("НЕ ВВЕДЕН АДРЕС ХОСТА ОФД!");
  // Zero and -1 are refused together, so port "0", "70000" and "abc" all end here. What passes is
  // between 1 and 65535.
  if (Number16(p.port) <= 0) return KX_CP1251("НЕ ВВЕДЕН ПОРТ ХОСТА ОФД!");
  if (p.fns.empty() || badFns) return KX_CP1251("НЕ ВВЕДЕН АДРЕС ДЛЯ ПРОВЕРКИ ЧЕКОВ!");
  if (Number16(p.period) <= 0 || Number16(p.recv) <= 0 || Number16(p.send) <= 0)
    return KX_CP1251("ТАЙМАУТ НЕ МОЖЕТ БЫТЬ НУЛЕВЫМ!");
  return nullptr;
}

void Ofd_RunParams(SvcNotifier* ui, SvcPages& p) {
  static const char* const kFiles[] = {"kkt_dlg_ofd_param.xml"};
  if (p.Load(kFiles, 1) != 0) return;
  {
    KxCommand c;
    // If the query can't be built or run, the form simply opens without the core's values and the
    // stored settings may fill the gaps.
    if (c.CmdOFDGetParam() > 0 && Svc_RunCommand(ui, c, 5000) == 0) {
      std::string host = Field(c, 9);
      if (!host.empty()) p.SetText(0, "addr", host.c_str());
      p.SetText(0, "port", U((unsigned)c.GetFieldHexW(5) & 0xFFFF).c_str());
      const unsigned period = (unsigned)c.GetFieldHexW(6) & 0xFFFF, recv = (unsigned)c.GetFieldHexW(7) & 0xFFFF,
                     send = (unsigned)c.GetFieldHexW(8) & 0xFFFF;
      if (period <= 99999) p.SetText(0, "period", U(period).c_str());
      // A larger value is not put into the form; the widget keeps what it had.
      if (recv <= 9999) p.SetText(0, "recv", U(recv).c_str());
      if (send <= 9999) p.SetText(0, "send", U(send).c_str());
    }
  }
  {
    KxCommand c;
    if (c.CmdOFDGetInfoUrl() > 0 && Svc_RunCommand(ui, c, 5000) == 0) {
      std::string url = Field(c, 5);
      if (!url.empty()) p.SetText(0, "fns", url.c_str());
    }
  }
  // This must come after both queries, as it looks at what they left in the form. A stored host
  // never replaces one reported by the core, and a stored port is used only when the form shows 0
  // or nothing.
  for (const Input& i : kInputs) {
    const char* stored = SvcSettings_Get("CmdOFDParam", i.setting);
    if (stored == nullptr) continue;
    const std::string now = p.Text(0, i.widget);
    const bool text = i.value == &SvcOfdParams::addr || i.value == &SvcOfdParams::fns;
    if (text ? now.empty() : IsZero(now)) p.SetText(0, i.widget, stored);
  }
  for (;;) {
    if (p.Show(0) != 1) break;
    SvcOfdParams v = Read(p);
    if (const char* refusal = Ofd_Refusal(v)) {
      if (ui) ui->Box(Svc_TextError(), refusal, kSvcBoxError);
      continue;
    }
    // Answer 2 goes back to the form with nothing sent. Without a ui there is no question and the
    // parameters are sent directly.
    if (ui && ui->Box(Svc_TextAttention(),
                      KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ СОХРАНЕНИЯ ПАРАМЕТРОВ СЕРВЕРА ОФД!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"),
                      kSvcBoxQuestion) == 2)
      continue;
    KxCommand set;
    // The casts lose nothing, because Ofd_Refusal has already limited these four numbers to 1 to
    // 65535. A call that skips the check would send -1 as 65535.
    if (set.CmdOFDSetParam(v.addr.c_str(), (unsigned short)Number16(v.port), (unsigned short)Number16(v.period),
                           (unsigned short)Number16(v.recv), (unsigned short)Number16(v.send)) <= 0) {
      BuildError(ui);
    } else if (Svc_RunCommand(ui, set, 5000) == 0) {
      KxCommand url;
      if (url.CmdOFDSetInfoUrl(v.fns.c_str()) <= 0)
        BuildError(ui);
      else
        Svc_RunCommand(ui, url, 5000);
    }
    // The typed values are stored whatever became of the commands, so they can fill blank or zero
    // fields the next time.
    for (const Input& i : kInputs) SvcSettings_Set("CmdOFDParam", i.setting, (v.*i.value).c_str());
    SvcSettings_Save();
    break;
  }
  p.Close();
}

void Ofd_RunTicket(SvcNotifier* ui, const char* title, SvcPages& p) {
  static const char* const kFiles[] = {"kkt_dlg_ofd_get_ticket.xml"};
  if (p.Load(kFiles, 1) != 0) return;
  for (;;) {
    if (p.Show(0) != 1) break;
    const std::string num = p.Text(0, "num");
    unsigned long long n = 0;
    for (char ch : num) {
      if (ch < '0' || ch > '9') break;
      n = n * 10 + (unsigned long long)(ch - '0');
      // Leaving at the first value above 32 bits keeps the 64-bit sum from wrapping on a long
      // input. "4294967295" is accepted and "4294967296" refused; "12a" reads as 12.
      if (n > 0xFFFFFFFFull) break;
    }
    if (n == 0 || n > 0xFFFFFFFFull) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ ВВЕДЕН НОМЕР ДОКУМЕНТА!"), kSvcBoxError);
      continue;
    }
    KxCommand c;
    if (c.CmdOFDGetTicket((unsigned)n, (p.Sel(0, "isprint") & 1) ? 1 : 0) <= 0) {
      BuildError(ui);
    } else if (Svc_RunCommand(ui, c, 5000) == 0 && ui) {
      char text[1024];
      // The Field results are temporaries that live until the end of this statement, so their
      // c_str pointers are valid for the call. A longer text is cut at 1023 bytes.
      snprintf(text, sizeof text, KX_CP1251("ДАТА: '%s'\nНОМЕР ДОК: %u\n\nФИСКАЛЬНЫЙ ПРИЗНАК:\n%s"), Field(c, 5).c_str(),
               (unsigned)c.GetFieldHexDW(6), Field(c, 7).c_str());
      ui->Box(Title(title), text, kSvcBoxText);
    }
    // One request is made per opening of the form; only a refused number shows it again.
    break;
  }
  p.Close();
}

void Ofd_RunCertification(SvcNotifier* ui, SvcPages& p) {
  static const char* const kFiles[] = {"kkt_dlg_certification.xml"};
  if (p.Load(kFiles, 1) != 0) return;
  if (const char* v = SvcSettings_Get("CmdCertification", "Reg")) p.SetText(0, "num", v);
  if (const char* v = SvcSettings_Get("CmdCertification", "Code")) p.SetText(0, "code", v);
  for (;;) {
    p.Reset(0);
    if (p.Show(0) != 1) break;
    const std::string num = p.Text(0, "num"), code = p.Text(0, "code");
    if (num.empty()) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ ВВЕДЕН НОМЕР!"), kSvcBoxError);
      continue;
    }
    if (Field_Check(num.c_str(), FIELD_CASHIER) != 0 || Field_Check(code.c_str(), FIELD_CASHIER) != 0) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕДОПУСТИМЫЕ СИМВОЛЫ В НОМЕРЕ ИЛИ КОДЕ!"), kSvcBoxError);
      continue;
    }
    KxCommand c;
    // Without a code the one-argument builder is used, so an empty code is never passed on.
    int built = code.empty() ? c.CmdCertification(num.c_str()) : c.CmdCertification(num.c_str(), code.c_str());
    if (built <= 0)
      BuildError(ui);
    else
      Svc_RunCommand(ui, c, 5000);
    // Runs after a failed command as well, so the cached device information is asked anew in
    // either case.
    Svc_RefreshInfo();
    SvcSettings_Set("CmdCertification", "Reg", num.c_str());
    // An empty code is not stored, so a code saved earlier stays and is offered again next time.
    if (!code.empty()) SvcSettings_Set("CmdCertification", "Code", code.c_str());
    break;
  }
  p.Close();
}

void Dlg_OfdParams(SvcNotifier* ui, const char*) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Ofd_RunParams(ui, *p);
}

void Dlg_OfdTicket(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Ofd_RunTicket(ui, title, *p);
}

void Dlg_Certification(SvcNotifier* ui, const char*) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Ofd_RunCertification(ui, *p);
}

void Dlg_OfdWaitingDocs(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdGetWaitDocs() <= 0) return BuildError(ui);
  // A null ui is tested only after the command has run, since from here on there is only a box to
  // show.
  if (Svc_RunCommand(ui, c, 5000) != 0 || ui == nullptr) return;
  char text[128];
  snprintf(text, sizeof text, KX_CP1251("%u ДОКУМЕНТОВ ОЖИДАЕТ ОТПРАВКУ НА ОФД!"), (unsigned)c.GetFieldHexW(5) & 0xFFFF);
  ui->Box(Title(title), text, kSvcBoxOk);
}

void Dlg_OfdPaymentState(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdOFDGetPaymentState() <= 0) return BuildError(ui);
  // Waits with 10000, twice the value the other commands here pass.
  if (Svc_RunCommand(ui, c, 10000) != 0 || ui == nullptr) return;
  char text[512];
  snprintf(text, sizeof text,
           KX_CP1251("ФД: %u ФП: %u\n\nКОЛ. НЕПЕРЕДАННЫХ ФД: %u\nДАТА 1го НЕПЕРЕДАННОГО ФД: %s"),
           (unsigned)c.GetFieldHexDW(5), (unsigned)c.GetFieldHexDW(6), (unsigned)c.GetFieldHexDW(7),
           Field(c, 8, 13).c_str());
  ui->Box(Title(title), text, 17);
}
