// USSD requests through the GSM modem.
#include <stdlib.h>
#include <string.h>

#include "conn.h"
#include "dev_internal.h"
#include "libpos.h"
#include "strutil.h"

namespace {
constexpr size_t kMaxCode = 11;
constexpr int kTries = 6;
constexpr size_t kAnswerSize = 2048;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int Ussd_Key(std::string* code, int key) {
  if (code == nullptr) return 0;
  if (key == 8) {
    if (code->empty()) return 0;
    code->pop_back();
    return 1;
  }
  char c = 0;
  if (key == 21) c = '*';
  else if (key >= '0' && key <= '9') c = static_cast<char>(key);
  if (c == 0 || code->size() >= kMaxCode) return 0;
  code->push_back(c);
  return 1;
}

bool Ussd_CodeIsSafe(const std::string& code) {
  if (code.size() > kMaxCode) return false;
  for (char c : code)
    if (!((c >= '0' && c <= '9') || c == '*')) return false;
  return true;
}

std::string Ussd_Decode(const char* hex) {
  const std::string table = KX_CP1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
  std::string out;
  if (hex == nullptr) return out;
  const char* p = hex;
  for (;;) {
    if (static_cast<unsigned char>(*p) < '0') break;  // the end, or a separator
    unsigned unit = 0;
    int n = 0;
    for (; n < 4 && p[n] != 0; ++n) {
      int d = HexDigit(p[n]);
      if (d < 0) break;
      unit = unit * 16 + static_cast<unsigned>(d);
    }
    if (n == 0) break;                 // not a hexadecimal group
    if (n < 4 && p[n] != 0) break;     // a group broken by another character
    if (unit == 0) break;
    if (unit >= 0x20 && unit <= 0x7F) out.push_back(static_cast<char>(unit));
    else if (unit >= 0x410 && unit <= 0x44F && unit - 0x410 < table.size()) out.push_back(table[unit - 0x410]);
    p += n;
  }
  return out;
}

void USSD_Request(DevPorts* ui) {
  static const UssdTexts cashier = {"common_dlg_ussd_request.xml", T("GPRS модуль не открыт (%i)\n\n"),
                                    T("Слот SIM карты не выбран (%i)\n\n"),
                                    T("Ошибка получения ответа беспроводного модуля")};
  USSD_Request(ui, cashier);
}

void USSD_Request(DevPorts* ui, const UssdTexts& texts) {
  if (ui == nullptr || ui->ui == nullptr) return;
  DevEnv* env = Dev_Env();
  const int slots = env != nullptr ? env->SimSlots() : Conn_SimSlotCount();
  std::string code;
  DevForm form;
  form.values["ussd"] = "*#";
  if (slots <= 1) {
    form.hidden.insert("slot");
    form.hidden.insert("slotn");
  } else {
    form.values["slot"] = "1";
  }
  int state = ui->ui->Form(texts.form, "ussd", &form, [&code](int key, DevForm* f) {
    if (!Ussd_Key(&code, key)) return 0;
    f->values["ussd"] = "*" + code + "#";
    return 1;
  });
  if (state != 1) return;
  int slot = 1;
  if (slots > 1) {
    slot = atoi(form.values["slot"].c_str());
    if (slot < 1 || slot > slots) slot = 1;
  }
  if (!Ussd_CodeIsSafe(code)) {
    dev::Box(ui, T("ОШИБКА"), T("НЕДОПУСТИМЫЙ USSD-ЗАПРОС"), 9);
    return;
  }
  dev::Box(ui, T("СОЕДИНЕНИЕ"), T("ИНИЦИАЛИЗАЦИЯ"), 4);
  int r = Conn_ModemPowerOn();
  if (r != 0) {
    Conn_ModemPowerOff();
    dev::Box(ui, T("ОШИБКА"), dev::Format(texts.noModem, r, ErrorCodeText(r)).c_str(), 9);
    return;
  }
  r = wnet_select_sim(slot - 1);
  if (r != 0) {
    Conn_ModemPowerOff();
    dev::Box(ui, T("ОШИБКА"), dev::Format(texts.noSlot, r).c_str(), 9);
    return;
  }
  const std::string request = "*" + code + "#";
  static char answer[kAnswerSize + 1];
  bool ok = false;
  int last = 0;
  for (int i = 0; i < kTries && !ok; ++i) {
    memset(answer, 0, sizeof answer);
    int status = 0, coding = 0;
    last = wnet_ussd_cmd(1, request.c_str(), 15, &status, answer, &coding);
    ok = last == 0;
  }
  answer[kAnswerSize] = 0;
  Conn_ModemPowerOff();
  if (!ok) {
    dev::Box(ui, T("ОШИБКА"), dev::Format(texts.noAnswer, last).c_str(), 9);
    return;
  }
  dev::Box(ui, T("ОТВЕТ"), Ussd_Decode(answer).c_str(), 1);
}
